// Approximate text search: finds a pattern in a text allowing a few typing
// or recognition errors (a changed character costs 1, a missing or extra
// character costs 4).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Searches `text` for `pattern` (both zero-terminated, compared as bytes,
// case-sensitively). Returns 1 when a match within the error threshold was
// found, else 0; a null or empty text or pattern finds nothing. When both
// `start` and `end` are non-null and a match was found, *start receives the
// 0-based index of its first character and *end the index just after its
// last one; otherwise neither is written.
__attribute__((visibility("default"))) int32_t SearchForText(const char* text, const char* pattern,
                                                             int32_t* start, int32_t* end);

#ifdef __cplusplus
}
#endif
