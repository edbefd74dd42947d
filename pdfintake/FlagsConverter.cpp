/*
 * Translates codes by linear search over a table the caller owns. Bit flags are ORed together,
 * single values and names return the first match, and a miss falls back on the default.
 */
#include "FlagsConverter.h"

#include "lxobj/Errors.h"

#include <cstring>

namespace PdfIntake {

FlagsConverter::FlagsConverter(std::span<const Pair> pairs, std::int32_t defaultValue)
    : m_pairs(pairs)
    , m_default(defaultValue)
{
}

FlagsConverter::FlagsConverter(std::span<const StringPair> pairs, std::int32_t defaultValue)
    : m_stringPairs(pairs)
    , m_default(defaultValue)
{
}

std::int32_t FlagsConverter::MapBits(std::uint32_t flags) const
{
    std::uint32_t result = 0;
    for (const Pair& pair : m_pairs) {
        // With pairs 1 to 0x10 and 6 to 0x200 and flags 4, only key 6 shares bit 4, so the result
        // is 0x200.
        if ((static_cast<std::uint32_t>(pair.key) & flags) != 0)
            result |= static_cast<std::uint32_t>(pair.value);
    }
    return static_cast<std::int32_t>(result);
}

std::int32_t FlagsConverter::MapValue(std::int32_t key) const
{
    for (const Pair& pair : m_pairs) {
        if (pair.key == key)
            return pair.value;
    }
    return Unmatched();
}

std::int32_t FlagsConverter::MapString(const char* key) const
{
    for (const StringPair& pair : m_stringPairs) {
        // A null key matches nothing and goes to the default. A converter built from int pairs has
        // no string pairs, so it always misses here.
        if (key != nullptr && std::strcmp(pair.key, key) == 0)
            return pair.value;
    }
    return Unmatched();
}

std::int32_t FlagsConverter::Unmatched() const
{
    if (m_default == kNoDefault)
        LX_INTERNAL_ERROR();
    return m_default;
}

} // namespace PdfIntake
