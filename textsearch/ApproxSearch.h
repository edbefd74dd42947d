// The search behind SearchForText, as C++ for the library and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ovoafs {

// Costs of the edit distance.
inline constexpr int kSubstitutionCost = 1;
inline constexpr int kIndelCost = 4;

// The highest cost a match of a pattern of `patternLength` characters may
// have: a single character must match exactly; longer patterns allow one
// error plus one per five characters.
int costLimit(std::size_t patternLength);

struct Match {
    std::size_t start = 0; // first character
    std::size_t end = 0;   // just after the last character
    int cost = 0;          // the edit cost of the best match
};

// The whole search: forward pass, the start of each best match by a
// backward pass, and the choice among them.
std::optional<Match> search(std::string_view text, std::string_view pattern);

// The start of the match that ends with text[last] (inclusive), found by the
// backward pass over the reversed window of at most 2m characters before it.
// `best` is the cost of the match, `limit` the cost limit.
std::size_t matchStart(std::string_view text, std::string_view pattern, std::size_t last, int best,
                       int limit);

} // namespace ovoafs
