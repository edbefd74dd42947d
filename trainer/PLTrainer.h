/* The exported face of the trainer library libPLTrainer.so: the tutorial
 * and the scan-warning animations, each in a window of its own that closes
 * itself after a while.
 *
 * Every function must be called on the GUI thread of the caller's running
 * QApplication (the windows live in its event loop) and throws nothing. At
 * most one trainer or warning window is open after any call returns: each
 * show closes the others, a tutorial player of another process included. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PLTRAINER_BUILD)
#define PLTRAINER_API __attribute__((visibility("default")))
#else
#define PLTRAINER_API
#endif

/* Shows the tutorial unless a tutorial window is open; with topmost 1 it
 * stays above other windows. Returns 1 when the tutorial is shown or was
 * open already, 0 when it failed (see TrainerLastError). */
PLTRAINER_API int32_t ShowTrainer(int32_t topmost);

/* Shows the warning movie of warning code `code` (16 too slow, 18 out of
 * line, 19 jerky) under `message`, a null-terminated UTF-16 text (null: no
 * text). Returns 1, 0 when the window's check box "Show Corrections as
 * Animations" is unchecked on return, or -1 when it failed. */
PLTRAINER_API int32_t ShowWarning(int32_t code, const char16_t* message);

/* Closes every tutorial and warning window, and tells a tutorial player
 * running in another process to quit. */
PLTRAINER_API void TerminateTrainer(void);

/* The failure text of the last call that failed, valid until the next call
 * of the three functions above; empty after a call that succeeded. */
PLTRAINER_API const char16_t* TrainerLastError(void);

#ifdef __cplusplus
}
#endif
