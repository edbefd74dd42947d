// The OCR engine's message resources: a sorted table of message names, each
// mapped to the string id of its English text.
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define LXENGINERES_EXPORT __attribute__((visibility("default")))

// The string id of a message name (zero-terminated UTF-16, compared
// ordinally and case-sensitively), or 0 when the table has no such name or
// `name` is null.
LXENGINERES_EXPORT uint32_t GetResourceID(const char16_t* name);

// The number of names in the table.
LXENGINERES_EXPORT uint32_t NumberOfMessages(void);

// The name at `index` of the sorted table, or null when `index` is not
// below NumberOfMessages().
LXENGINERES_EXPORT const char16_t* GetMessageName(uint32_t index);

// The version of the message system: 200.
LXENGINERES_EXPORT uint32_t GetMessageSystemVersion(void);

// The text (zero-terminated UTF-16) of a string id, or null for an id no
// message uses. The texts may hold the parameters "%0" to "%3" and "\r\n"
// line breaks.
LXENGINERES_EXPORT const char16_t* GetMessageText(uint32_t id);

#ifdef __cplusplus
}
#endif
