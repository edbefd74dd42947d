/*
 * Serves the engine's message table through C exports: GetResourceID binary-searches the sorted
 * names and returns kFirstMessageId plus the matching index, GetMessageText maps such an id back
 * to that entry's text, and GetMessageName gives the name at an index. Null, unknown or
 * out-of-range input yields 0 or null.
 */
#include "LXEngineRes.h"

#include "MessageTable.h"

using lxengineres::compareNames;
using lxengineres::kFirstMessageId;
using lxengineres::kMessageCount;
using lxengineres::kMessages;

extern "C" uint32_t GetResourceID(const char16_t* name)
{
    if (name == nullptr) {
        return 0;
    }
    // Signed bounds: an empty range ends the search with high = -1.
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(kMessageCount) - 1;
    while (low <= high) {
        const int64_t middle = (low + high) / 2;
        const int order = compareNames(name, kMessages[middle].name);
        if (order == 0) {
            return kFirstMessageId + static_cast<uint32_t>(middle);
        }
        if (order < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return 0;
}

extern "C" uint32_t NumberOfMessages(void)
{
    return kMessageCount;
}

extern "C" const char16_t* GetMessageName(uint32_t index)
{
    return index < kMessageCount ? kMessages[index].name : nullptr;
}

extern "C" uint32_t GetMessageSystemVersion(void)
{
    return 200;
}

extern "C" const char16_t* GetMessageText(uint32_t id)
{
    // Checking the lower bound before subtracting keeps the unsigned difference from wrapping, so
    // ids below the first yield null.
    if (id < kFirstMessageId || id - kFirstMessageId >= kMessageCount) {
        return nullptr;
    }
    return kMessages[id - kFirstMessageId].text;
}
