// Seeded random texts and patterns for the differential tests: small
// alphabets give many near matches and ties, planted and mutated copies of
// a piece of the text give matches at every cost.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace textsearch_test {

struct RandomCase {
    std::string text;
    std::string pattern;
};

// Every draw comes from the one mt19937, so the same seed and sequence of calls reproduce the same
// cases with a given standard library.
class CaseGenerator {
public:
    explicit CaseGenerator(std::uint32_t seed) : rng_(seed) {}

    RandomCase next(std::size_t maxText, std::size_t maxPattern)
    {
        static const std::string kAlphabets[] = {
            "ab", "abc", "abcdefghij", "abcdefghijklmnopqrstuvwxyz ",
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,"};
        const std::string& alphabet = kAlphabets[pick(std::size(kAlphabets))];
        RandomCase c;
        // Text length is uniform in 0..maxText, so empty texts occur; the pattern length below is
        // 1..maxPattern.
        c.text = randomString(alphabet, pick(maxText + 1));
        const std::size_t m = 1 + pick(maxPattern);
        // Two draws in three, when the text is longer than m, the pattern starts as a copy of m
        // text characters and then takes up to five random substitutions, deletions or insertions.
        if (c.text.size() > m && pick(3) != 0) {
            c.pattern = c.text.substr(pick(c.text.size() - m), m);
            const std::size_t edits = pick(6);
            for (std::size_t k = 0; k < edits && !c.pattern.empty(); ++k) {
                const std::size_t at = pick(c.pattern.size());
                switch (pick(3)) {
                case 0:
                    c.pattern[at] = alphabet[pick(alphabet.size())];
                    break;
                case 1:
                    // Deleting only from longer patterns keeps the pattern from becoming empty.
                    if (c.pattern.size() > 1) {
                        c.pattern.erase(at, 1);
                    }
                    break;
                default:
                    c.pattern.insert(at, 1, alphabet[pick(alphabet.size())]);
                    break;
                }
            }
        } else {
            c.pattern = randomString(alphabet, m);
        }
        return c;
    }

    // Returns a value in 0..bound-1; bound must be at least 1, since 0 - 1 wraps to the largest
    // size_t.
    std::size_t pick(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng_); }

    std::string randomString(const std::string& alphabet, std::size_t length)
    {
        std::string s;
        for (std::size_t i = 0; i < length; ++i) {
            s += alphabet[pick(alphabet.size())];
        }
        return s;
    }

private:
    std::mt19937 rng_;
};

} // namespace textsearch_test
