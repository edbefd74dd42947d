#include "OVOAFS.h"

#include "ApproxSearch.h"

#include <cstring>
#include <limits>
#include <new>

extern "C" int32_t SearchForText(const char* text, const char* pattern, int32_t* start, int32_t* end)
{
    if (text == nullptr || pattern == nullptr) {
        return 0;
    }
    try {
        const std::string_view haystack(text);
        // Positions are reported as 32-bit ints; a longer text cannot be
        // answered faithfully.
        if (haystack.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
            return 0;
        }
        const auto match = ovoafs::search(haystack, pattern);
        if (!match) {
            return 0;
        }
        if (start != nullptr && end != nullptr) {
            *start = static_cast<int32_t>(match->start);
            *end = static_cast<int32_t>(match->end);
        }
        return 1;
    } catch (...) {
        // Memory shortage (or any other failure) is "no match": nothing may
        // escape into a C caller.
        return 0;
    }
}
