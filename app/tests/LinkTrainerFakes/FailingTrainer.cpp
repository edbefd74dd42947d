// A trainer library whose tutorial always fails, as one whose movie is
// damaged would.
#include <cstdint>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT std::int32_t ShowTrainer(std::int32_t) { return 0; }
EXPORT std::int32_t ShowWarning(std::int32_t, const char16_t*) { return -1; }
EXPORT void TerminateTrainer() {}
EXPORT const char16_t* TrainerLastError() { return u"Failed to load Trainer"; }
