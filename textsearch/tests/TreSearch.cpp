/*
 * Wraps TRE's approximate search for one literal pattern: the constructor compiles it and sets the
 * costs, find searches a whole text for one span and its cost, and the destructor frees the
 * compiled regex before the Impl that holds it.
 */
#include "TreSearch.h"

#include <tre/tre.h>

#include <stdexcept>
#include <string>

namespace textsearch_test {

struct TreSearch::Impl {
    regex_t regex;
    regaparams_t params;
};

TreSearch::TreSearch(std::string_view pattern, int maxCost) : impl_(new Impl)
{
    if (tre_regncomp(&impl_->regex, pattern.data(), pattern.size(), REG_LITERAL) != REG_OK) {
        // A constructor that throws never reaches the destructor, so Impl is freed here before
        // throwing.
        delete impl_;
        throw std::runtime_error("TRE cannot compile '" + std::string(pattern) + "'");
    }
    tre_regaparams_default(&impl_->params);
    impl_->params.cost_ins = 4;
    impl_->params.cost_del = 4;
    impl_->params.cost_subst = 1;
    impl_->params.max_cost = maxCost;
    // Per-kind limits set far out of reach leave max_cost as the only bound on a match.
    impl_->params.max_ins = impl_->params.max_del = impl_->params.max_subst = impl_->params.max_err = 1 << 30;
}

TreSearch::~TreSearch()
{
    tre_regfree(&impl_->regex);
    delete impl_;
}

std::optional<TreMatch> TreSearch::find(std::string_view text) const
{
    regmatch_t span[1];
    regamatch_t match{};
    match.nmatch = 1;
    match.pmatch = span;
    if (tre_reganexec(&impl_->regex, text.data(), text.size(), &match, impl_->params, 0) != REG_OK) {
        return std::nullopt;
    }
    return TreMatch{static_cast<std::size_t>(span[0].rm_so), static_cast<std::size_t>(span[0].rm_eo), match.cost};
}

} // namespace textsearch_test
