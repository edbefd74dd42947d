#include "lxobj/Rational.h"

#include "lxobj/Errors.h"

#include <algorithm>
#include <numeric>

namespace LxObj {

namespace {

using u128 = unsigned __int128;

// A signed exact value num/den with den > 0, both below 2^64 in magnitude.
struct Exact {
    bool negative;
    std::uint64_t num;
    std::uint64_t den;
};

std::uint64_t magnitude(std::int64_t v)
{
    return v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

Exact exactOf(std::int64_t num, std::int64_t den)
{
    return { (num < 0) != (den < 0) && num != 0, magnitude(num), magnitude(den) };
}

bool fits(const Exact& e)
{
    const std::uint64_t g = std::gcd(e.num, e.den);
    return e.num / g <= rational::kLimit && e.den / g <= rational::kLimit;
}

} // namespace

Fraction ClosestFraction(
    std::uint64_t num, std::uint64_t den, std::uint64_t maxNum, std::uint64_t maxDen)
{
    const std::uint64_t g = std::gcd(num, den);
    const u128 P = num / g;
    const u128 Q = den / g;
    if (P <= maxNum && Q <= maxDen)
        return { static_cast<std::uint64_t>(P), static_cast<std::uint64_t>(Q) };

    // Stern-Brocot descent with whole runs of steps at once: a/b < x < c/d
    // are neighbours (bc - ad = 1), so every fraction strictly between them
    // has terms at least a + c and b + d. When neither bound can move
    // without leaving the limits, they are the nearest fitting fractions on
    // each side of x. x itself never fits here, so both gaps stay positive.
    u128 a = 0, b = 1, c = 1, d = 0;
    for (;;) {
        bool moved = false;
        u128 gapLeft = P * b - a * Q;
        u128 gapRight = c * Q - P * d;
        // Move the left bound k mediants to the right while it stays below x.
        u128 k = (gapLeft - 1) / gapRight;
        k = std::min<u128>(k, (maxNum - a) / c);
        if (d != 0)
            k = std::min<u128>(k, (maxDen - b) / d);
        if (k > 0) {
            a += k * c;
            b += k * d;
            moved = true;
            gapLeft = P * b - a * Q;
        }
        // Move the right bound k mediants to the left while it stays above x.
        k = (gapRight - 1) / gapLeft;
        if (a != 0)
            k = std::min<u128>(k, (maxNum - c) / a);
        k = std::min<u128>(k, (maxDen - d) / b);
        if (k > 0) {
            c += k * a;
            d += k * b;
            moved = true;
        }
        if (!moved)
            break;
    }
    if (d == 0)
        return { static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b) };
    // |x - a/b| = gapLeft / (Q b), |c/d - x| = gapRight / (Q d).
    const u128 left = (P * b - a * Q) * d;
    const u128 right = (c * Q - P * d) * b;
    const bool takeLeft = left < right || (left == right && b <= d);
    return takeLeft ? Fraction { static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b) }
                    : Fraction { static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(d) };
}

namespace {

// The nearest fitting fraction of an exact value (the value itself when it
// fits); always fits, so make() takes it without a report.
rational fromExact(const Exact& e)
{
    const Fraction f = ClosestFraction(e.num, e.den, rational::kLimit, rational::kLimit);
    const auto num = static_cast<std::int64_t>(f.num);
    return rational::make(e.negative ? -num : num, static_cast<std::int64_t>(f.den));
}

// The exact value n/d of two 128-bit magnitudes brought below 2^64 first:
// the callers' values are all below 2^63, so this is just a narrowing.
Exact exact128(bool negative, u128 num, u128 den)
{
    return { negative && num != 0, static_cast<std::uint64_t>(num),
        static_cast<std::uint64_t>(den) };
}

} // namespace

rational::rational(std::int32_t value)
{
    *this = make(value, 1);
}

rational rational::make(std::int64_t num, std::int64_t den)
{
    if (den == 0)
        LX_RAISE_INTERNAL_ERROR();
    const Exact e = exactOf(num, den);
    if (!fits(e)) {
        LX_INTERNAL_ERROR();
        return safeMake(num, den);
    }
    const std::uint64_t g = std::gcd(e.num, e.den);
    const auto n = static_cast<std::int32_t>(e.num / g);
    return rational(e.negative ? -n : n, static_cast<std::int32_t>(e.den / g), 0);
}

rational rational::safeMake(std::int64_t num, std::int64_t den)
{
    if (den == 0)
        LX_RAISE_INTERNAL_ERROR();
    return fromExact(exactOf(num, den));
}

rational rational::operator-() const noexcept
{
    return rational(-m_num, m_den, 0);
}

rational operator+(const rational& a, const rational& b)
{
    const __int128 num
        = static_cast<__int128>(a.m_num) * b.m_den + static_cast<__int128>(b.m_num) * a.m_den;
    const u128 den = static_cast<u128>(a.m_den) * static_cast<u128>(b.m_den);
    const u128 mag = num < 0 ? static_cast<u128>(-num) : static_cast<u128>(num);
    return fromExact(exact128(num < 0, mag, den));
}

rational operator-(const rational& a, const rational& b)
{
    return a + (-b);
}

rational operator*(const rational& a, const rational& b)
{
    const __int128 num = static_cast<__int128>(a.m_num) * b.m_num;
    const u128 den = static_cast<u128>(a.m_den) * static_cast<u128>(b.m_den);
    const u128 mag = num < 0 ? static_cast<u128>(-num) : static_cast<u128>(num);
    return fromExact(exact128(num < 0, mag, den));
}

rational operator/(const rational& a, const rational& b)
{
    if (b.m_num == 0)
        LX_RAISE_INTERNAL_ERROR();
    const __int128 num = static_cast<__int128>(a.m_num) * b.m_den;
    const __int128 den = static_cast<__int128>(a.m_den) * b.m_num;
    const u128 numMag = num < 0 ? static_cast<u128>(-num) : static_cast<u128>(num);
    const u128 denMag = den < 0 ? static_cast<u128>(-den) : static_cast<u128>(den);
    return fromExact(exact128((num < 0) != (den < 0), numMag, denMag));
}

} // namespace LxObj
