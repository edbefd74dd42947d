// Exact numbers of the object library: a fraction of two 32-bit terms.
#pragma once

#include "lxobj/LxObjApi.h"

#include <compare>
#include <cstdint>

namespace LxObj {

// Always in lowest terms with a positive denominator; both terms lie within
// +-(2^31 - 1). Arithmetic is exact whenever the exact result fits; otherwise
// it gives the nearest fraction whose terms fit, saturating at +-(2^31 - 1).
class LXOBJ_API rational {
public:
    static constexpr std::int64_t kLimit = 2147483647;

    constexpr rational() noexcept = default;
    // An integer; -2^31 does not fit and is an internal error.
    rational(std::int32_t value);

    // Exactly num/den. A zero denominator, or a value whose lowest terms do
    // not fit, is an internal error (when the report returns: the nearest
    // fraction, as safeMake gives).
    static rational make(std::int64_t num, std::int64_t den);
    // num/den when it fits, else the nearest fraction whose terms fit. A zero
    // denominator is an internal error.
    static rational safeMake(std::int64_t num, std::int64_t den);

    std::int32_t numerator() const noexcept { return m_num; }
    std::int32_t denominator() const noexcept { return m_den; }
    double toDouble() const noexcept { return static_cast<double>(m_num) / m_den; }

    rational operator-() const noexcept;
    friend LXOBJ_API rational operator+(const rational& a, const rational& b);
    friend LXOBJ_API rational operator-(const rational& a, const rational& b);
    friend LXOBJ_API rational operator*(const rational& a, const rational& b);
    // Division by zero is an internal error.
    friend LXOBJ_API rational operator/(const rational& a, const rational& b);
    rational& operator+=(const rational& b) { return *this = *this + b; }
    rational& operator-=(const rational& b) { return *this = *this - b; }
    rational& operator*=(const rational& b) { return *this = *this * b; }
    rational& operator/=(const rational& b) { return *this = *this / b; }

    friend bool operator==(const rational&, const rational&) = default;
    friend std::strong_ordering operator<=>(const rational& a, const rational& b) noexcept
    {
        // Terms below 2^31: each cross product fits in 63 bits.
        const std::int64_t left = static_cast<std::int64_t>(a.m_num) * b.m_den;
        const std::int64_t right = static_cast<std::int64_t>(b.m_num) * a.m_den;
        return left <=> right;
    }

private:
    constexpr rational(std::int32_t num, std::int32_t den, int) noexcept
        : m_num(num)
        , m_den(den)
    {
    }

    std::int32_t m_num = 0;
    std::int32_t m_den = 1;
};

// The fraction p/q (q >= 1, p <= maxNum, q <= maxDen) nearest to
// num/den (den > 0); on a tie the smaller denominator. The bounds are at
// least 1. Exposed for tests that check it against a search.
struct Fraction {
    std::uint64_t num;
    std::uint64_t den;
};
LXOBJ_API Fraction ClosestFraction(
    std::uint64_t num, std::uint64_t den, std::uint64_t maxNum, std::uint64_t maxDen);

} // namespace LxObj
