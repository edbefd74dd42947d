// Reversing the bit order of a byte (bit 0 becomes bit 7): the swipe's copy,
// mirrored sensor lines and turned pictures all use this one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ovscan {

namespace detail {

constexpr std::array<uint8_t, 256> makeReversedBytes()
{
    // Each nibble reversed, and the two nibbles swapped.
    constexpr uint8_t nibble[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = static_cast<uint8_t>((nibble[b & 0x0F] << 4) | nibble[b >> 4]);
    return table;
}

inline constexpr std::array<uint8_t, 256> kReversedBytes = makeReversedBytes();

} // namespace detail

inline uint8_t reversedBits(uint8_t b)
{
    return detail::kReversedBytes[b];
}

} // namespace ovscan
