// Table-driven translation of the PDF library's codes, bit flags and names
// into the engine's.
#pragma once

#include <cstdint>
#include <span>

namespace PdfIntake {

class FlagsConverter {
public:
    struct Pair {
        std::int32_t key;
        std::int32_t value;
    };
    struct StringPair {
        const char* key;
        std::int32_t value;
    };
    // As a default: there is none.
    static constexpr std::int32_t kNoDefault = static_cast<std::int32_t>(0x80000000u);

    // A bit map, or a value map with a default.
    explicit FlagsConverter(std::span<const Pair> pairs, std::int32_t defaultValue = kNoDefault);
    FlagsConverter(std::span<const StringPair> pairs, std::int32_t defaultValue = kNoDefault);

    // The OR of the values of every pair whose key shares a set bit with
    // `flags`; 0 when none does.
    std::int32_t MapBits(std::uint32_t flags) const;
    // The value of the first pair whose key is `key`; else the default; with
    // no default an internal error, then kNoDefault.
    std::int32_t MapValue(std::int32_t key) const;
    // The same for the string pairs, comparing byte for byte.
    std::int32_t MapString(const char* key) const;

private:
    std::int32_t Unmatched() const;

    std::span<const Pair> m_pairs;
    std::span<const StringPair> m_stringPairs;
    std::int32_t m_default;
};

} // namespace PdfIntake
