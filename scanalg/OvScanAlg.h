// The exported face of the scan-line assembly library libOvScanAlg.so.
//
// One swipe at a time: xOVScanInitAlg, xSetLOICapacity, xDataScannedEvent,
// xAlgDoProc until it returns 0 or less, then xGetOVEvent and xGetLOI.
// The library keeps one scan context; the functions are not re-entrant and
// must be called from one thread. Diagnostic files go to ./tmp below the
// current directory.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OVSCANALG_BUILD)
#define OVSCANALG_API __attribute__((visibility("default")))
#else
#define OVSCANALG_API
#endif

// algFlags bits
#define OVSCAN_ALG_SHORT_LINES 0x01 /* 16-byte sensor lines, else 26-byte */
#define OVSCAN_ALG_BARCODE 0x02
#define OVSCAN_ALG_INVERTED 0x04
#define OVSCAN_ALG_TURNED 0x08
#define OVSCAN_ALG_RAW 0x20
// options bits
#define OVSCAN_OPT_FULL_WIDTH 0x01
#define OVSCAN_OPT_STATUS_NIBBLE 0x02
#define OVSCAN_OPT_AUTO_POLARITY 0x04
#define OVSCAN_OPT_MIRROR 0x08

// Starts a new configuration; lineImage is the caller's buffer for the line
// image. Forgets the capacity given for an earlier buffer. Returns 1.
OVSCANALG_API int32_t xOVScanInitAlg(int32_t algFlags, int32_t options, int32_t reserved,
                                     int32_t debugFlags, uint8_t* lineImage);

// Tells the library how many bytes the buffer bound by xOVScanInitAlg holds.
// A line image that would not fit fails the scan (event 0x10000 + 0x0400)
// instead of being written. Until it is called the capacity is 0. Returns 1.
OVSCANALG_API int32_t xSetLOICapacity(uint32_t bytes);

// Hands over one whole swipe (length > 0) or a control value: -1 the pen is
// scanning, -2 reset request, 0 nothing. Returns 1 when the value was taken.
OVSCANALG_API int32_t xDataScannedEvent(const uint8_t* data, int32_t length, int32_t forceInverted,
                                        int32_t reverseBits);

// Does a bounded amount of work; returns the bytes still pending (0: done).
OVSCANALG_API int32_t xAlgDoProc(void);

// Reports the outcome. *event on entry: non-zero consumes the event. On
// return: event code + 1 (1..0xFFFF success, 0x10000 and more failure), -1
// busy, -2 reset, 0 nothing. Returns 1 when an event was delivered.
OVSCANALG_API int32_t xGetOVEvent(int32_t* event, int32_t* width, int32_t* height);

// Copies (width / 8) x height bytes of the last successful line image to
// destination (nothing after a failed or pass-through scan). Returns 1.
OVSCANALG_API int32_t xGetLOI(uint8_t* destination);

// Arms playback of a recorded archive. Returns 1 when armed, else 0.
OVSCANALG_API int32_t xFile2Load(const char* archivePath, const char* imagePath, const char* logPath,
                                 int32_t spare);

#ifdef __cplusplus
}
#endif
