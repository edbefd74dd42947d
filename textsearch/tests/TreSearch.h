// TRE's approximate matcher with the costs of SearchForText, behind a
// header of its own: TRE's regex declarations clash with the system's
// <regex.h>, which GoogleTest pulls in.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace textsearch_test {

struct TreMatch {
    std::size_t start;
    std::size_t end;
    int cost;
};

// A compiled literal pattern, searched with missing and extra characters
// costing 4, a changed one 1, and the given maximum cost.
class TreSearch {
public:
    TreSearch(std::string_view pattern, int maxCost);
    ~TreSearch();
    TreSearch(const TreSearch&) = delete;
    TreSearch& operator=(const TreSearch&) = delete;

    std::optional<TreMatch> find(std::string_view text) const;

private:
    struct Impl;
    Impl* impl_;
};

} // namespace textsearch_test
