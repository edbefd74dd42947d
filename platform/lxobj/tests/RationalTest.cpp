/*
 * Tests of LxObj::rational, a fraction whose numerator and denominator read back as 32-bit values
 * in lowest terms, with the sign on the numerator. The tests cover exact arithmetic and reduction,
 * and exact comparison where doubles cannot tell two values apart. They also cover the internal
 * errors raised by make and by division by zero, and the rounding helpers. ClosestFraction is
 * checked against an exhaustive search. safeMake and overflowing products are checked against
 * ClosestFraction bounded by rational::kLimit.
 */
#include "LxHost.h"
#include "lxobj/LxObj.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

using LxObj::rational;

namespace {

// One expected result: the label printed on failure, the computed value, and the numerator and
// denominator it must reduce to.
struct Case {
    const char* what;
    rational result;
    std::int32_t num;
    std::int32_t den;
};

// A short form of make. Its 64-bit arguments let cases go beyond the 32-bit range, where make
// raises an internal error.
rational r(std::int64_t num, std::int64_t den)
{
    return rational::make(num, den);
}

TEST(LxObjRational, ExactResults)
{
    // Signs move to the numerator and zero becomes 0/1. For example, 4/-8 reduces by 4 to -1/2,
    // and 98304/65536 squared is 3/2 times 3/2 = 9/4. 6442450941 needs more than 32 bits, yet over
    // twice itself it reduces to 1/2.
    const Case cases[] = {
        { "1/3 + 1/6", r(1, 3) + r(1, 6), 1, 2 },
        { "-1/2 + 1/3", r(-1, 2) + r(1, 3), -1, 6 },
        { "1/2 - 3/4", r(1, 2) - r(3, 4), -1, 4 },
        { "-2/3 x 3/4", r(-2, 3) * r(3, 4), -1, 2 },
        { "-2/3 x -3/4", r(-2, 3) * r(-3, 4), 1, 2 },
        { "1/2 / -1/4", r(1, 2) / r(-1, 4), -2, 1 },
        { "4 / -8", r(4, -8), -1, 2 },
        { "-4 / -8", r(-4, -8), 1, 2 },
        { "0 / -5", r(0, -5), 0, 1 },
        { "1/2 - 1/2", r(1, 2) - r(1, 2), 0, 1 },
        { "-(3/7)", -r(3, 7), -3, 7 },
        { "1.5 x 1.5 as 16.16", r(98304, 65536) * r(98304, 65536), 9, 4 },
        { "big terms cancel", r(2147483647, 2) * r(2, 2147483647), 1, 1 },
        { "64-bit inputs in lowest terms", r(6442450941LL, 6442450941LL * 2), 1, 2 },
        { "integer", rational(-7), -7, 1 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.numerator(), c.num) << c.what;
        EXPECT_EQ(c.result.denominator(), c.den) << c.what;
    }
}

TEST(LxObjRational, ComparisonsAreExactForLargeTerms)
{
    const rational a = r(2147483647, 2147483646);
    const rational b = r(2147483646, 2147483645);
    // a - 1 = 1/2147483646 < b - 1 = 1/2147483645: a is the smaller, though
    // both are 1.0000000004656613 as doubles.
    EXPECT_LT(a, b);
    EXPECT_GT(b, a);
    EXPECT_LT(-b, -a);
    // Two negative terms reduce to the same stored form as the positive pair, so the values
    // compare equal.
    EXPECT_EQ(r(2147483646, 2147483647), r(-2147483646, -2147483647));
    EXPECT_NE(a, b);
    EXPECT_LT(r(-2147483647, 1), r(1, 2147483647));
    // 2/6 reduces to 1/3, so LE holds through equality.
    EXPECT_LE(r(1, 3), r(2, 6));
}

TEST(LxObjRational, MakeOfAValueThatDoesNotFitIsAnInternalError)
{
    // 2^31 is one past INT32_MAX, 3000000000 is too large for a denominator, and a zero
    // denominator has no value. Each is an internal error.
    EXPECT_THROW(rational::make(std::int64_t(1) << 31, 1), LxObj::CInternalError);
    EXPECT_THROW(rational::make(1, 3000000000LL), LxObj::CInternalError);
    EXPECT_THROW(rational::make(1, 0), LxObj::CInternalError);
    // INT32_MIN fits in int32 but is refused too; its negation would not fit.
    EXPECT_THROW(rational(INT32_MIN), LxObj::CInternalError);
    // rational() is zero, so this division is refused.
    EXPECT_THROW(r(1, 2) / rational(), LxObj::CInternalError);

    // A handler that returns lets make go on with the nearest fraction.
    pltest::InternalErrorRecorder recorder;
    // With the recorder installed the report is recorded, not thrown, and make returns what
    // safeMake gives for the same input.
    const rational near = rational::make(std::int64_t(1) << 31, 1);
    EXPECT_EQ(near, rational::safeMake(std::int64_t(1) << 31, 1));
    // Exactly one report, from make, so safeMake reported nothing.
    EXPECT_EQ(recorder.reports().size(), 1u);
}

// The nearest p/q with p <= maxNum, 1 <= q <= maxDen, by trying them all;
// on a tie the smaller denominator.
LxObj::Fraction bruteForce(
    std::uint64_t num, std::uint64_t den, std::uint64_t maxNum, std::uint64_t maxDen)
{
    using i128 = __int128;
    // Starts at 0/1. A candidate replaces the best only when it is strictly nearer, and q rises in
    // the outer loop, so on a tie the smaller denominator stays.
    LxObj::Fraction best { 0, 1 };
    auto distance = [&](std::uint64_t p, std::uint64_t q) {
        // |num*q - p*den| is the distance times den*q. It is computed in 128 bits, where the small
        // inputs of this file fit easily.
        const i128 d = static_cast<i128>(num) * q - static_cast<i128>(p) * den;
        return d < 0 ? -d : d; // over den * q
    };
    for (std::uint64_t q = 1; q <= maxDen; ++q) {
        for (std::uint64_t p = 0; p <= maxNum; ++p) {
            // distance(p, q) / q against distance(best) / best.den
            const i128 here = distance(p, q) * best.den;
            const i128 there = distance(best.num, best.den) * q;
            if (here < there)
                best = { p, q };
        }
    }
    return best;
}

TEST(LxObjRational, ClosestFractionMatchesASearch)
{
    // A fixed seed makes every run draw the same cases. The bounds give a square, a tall and a
    // wide box.
    std::mt19937_64 random(29);
    const std::pair<std::uint64_t, std::uint64_t> bounds[] = { { 30, 30 }, { 17, 40 }, { 50, 7 } };
    for (const auto& [maxNum, maxDen] : bounds) {
        for (int i = 0; i < 400; ++i) {
            // Even i draws denominators up to 1000 and odd i up to a million. num reaches 3 or 80
            // times den, so values above maxNum occur and must be clamped.
            const std::uint64_t den = 1 + random() % (i % 2 == 0 ? 1000 : 1000000);
            const std::uint64_t num = random() % (den * (i % 3 == 0 ? 3 : 80));
            const LxObj::Fraction expected = bruteForce(num, den, maxNum, maxDen);
            const LxObj::Fraction got = LxObj::ClosestFraction(num, den, maxNum, maxDen);
            // Compared by cross-multiplication, so only the values must agree, not the terms.
            EXPECT_EQ(got.num * expected.den, expected.num * got.den)
                << num << "/" << den << " within " << maxNum << "/" << maxDen << ": " << got.num
                << "/" << got.den << " against " << expected.num << "/" << expected.den;
            EXPECT_LE(got.num, maxNum);
            EXPECT_LE(got.den, maxDen);
        }
    }
}

TEST(LxObjRational, SafeMakeAndProductsGiveTheNearestFittingFraction)
{
    // Every saturation and rounding case below is written in terms of kLimit.
    const std::int64_t limit = rational::kLimit;
    // Exact where it fits.
    EXPECT_EQ(rational::safeMake(-6, 4), r(-3, 2));
    // Saturation beyond the range.
    EXPECT_EQ(rational::safeMake(limit + 1, 1), r(limit, 1));
    // -(3 kLimit)/2 lies below -kLimit, so it saturates to -kLimit/1.
    EXPECT_EQ(rational::safeMake(-(limit * 3), 2), r(-limit, 1));
    // Arithmetic saturates the same way: kLimit times 2 stays kLimit, and -kLimit minus kLimit
    // stays -kLimit.
    EXPECT_EQ(r(limit, 1) * rational(2), r(limit, 1));
    EXPECT_EQ(r(-limit, 1) - r(limit, 1), r(-limit, 1));
    // Below the smallest step: 0 or 1/limit, whichever is nearer.
    EXPECT_EQ(rational::safeMake(1, limit * 3), rational());
    EXPECT_EQ(rational::safeMake(2, limit * 3), r(1, limit));

    // Products of 16.16 values whose exact result (over 2^32) does not fit.
    const std::int64_t values[][2] = { { 0x7FFFFFFF, 0x7FFFFFFD }, { -0x12345, 0x7654321 },
        { 1, 1 }, { 3, 0x10001 }, { 0x40000001, -0x3 } };
    // For each pair the exact product of the reduced terms is formed in 64 bits. a*b must equal
    // safeMake of it, and its terms must equal ClosestFraction of the magnitude bounded by kLimit.
    for (const auto& v : values) {
        const rational a = rational::safeMake(v[0], 65536);
        const rational b = rational::safeMake(v[1], 65536);
        // Each term is below 2^31 in magnitude, so the product fits in int64.
        const std::int64_t num = static_cast<std::int64_t>(a.numerator()) * b.numerator();
        const std::int64_t den = static_cast<std::int64_t>(a.denominator()) * b.denominator();
        EXPECT_EQ(a * b, rational::safeMake(num, den)) << v[0] << " x " << v[1];
        const LxObj::Fraction nearest
            = LxObj::ClosestFraction(static_cast<std::uint64_t>(num < 0 ? -num : num),
                static_cast<std::uint64_t>(den), limit, limit);
        // ClosestFraction works on magnitudes only. The sign is covered by the safeMake comparison
        // above.
        EXPECT_EQ(static_cast<std::uint64_t>(std::abs((a * b).numerator())), nearest.num);
        EXPECT_EQ(static_cast<std::uint64_t>((a * b).denominator()), nearest.den);
    }
    // 32767.99998 x 32767.99995 is just below 2^30 with a denominator of
    // 2^32: the nearest integer.
    EXPECT_EQ(r(0x7FFFFFFF, 65536) * r(0x7FFFFFFD, 65536), r(1073741822, 1));
    // 65535.99997^2 lies beyond 2^31: saturated.
    EXPECT_EQ(r(0x7FFFFFFF, 32768) * r(0x7FFFFFFF, 32768), r(limit, 1));
    // The negative product saturates to -kLimit in the same way.
    EXPECT_EQ(r(-0x7FFFFFFF, 32768) * r(0x7FFFFFFF, 32768), r(-limit, 1));
    // 1/65536 x 1/65536 = 2^-32 is nearest to 0.
    EXPECT_EQ(r(1, 65536) * r(1, 65536), rational());
}

} // namespace
