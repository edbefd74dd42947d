// Times SearchForText and TRE's approximate matcher on the same seeded
// English-like texts of 1 MB and 10 MB, with patterns of 10, 30 and 60
// characters. A copy of the pattern with one changed character is planted
// near the end of the text, so both must read all of it and both find the
// same match. Prints the median of each and their ratio.
#include "OVOAFS.h"
#include "TreSearch.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Draws words uniformly from kWords with a seeded mt19937, so a seed always yields the same text.
// It then cuts the text to exactly size, which may split the last word.
std::string englishLikeText(std::size_t size, std::uint32_t seed)
{
    static const char* const kWords[] = {
        "the", "of", "and", "to", "in", "is", "was", "that", "for", "with", "as", "his", "on", "be",
        "at", "by", "had", "not", "are", "but", "from", "or", "have", "an", "they", "which", "one",
        "you", "were", "her", "all", "she", "there", "would", "their", "we", "him", "been", "has",
        "when", "who", "will", "more", "no", "if", "out", "so", "said", "what", "up", "its", "about",
        "into", "than", "them", "can", "only", "other", "new", "some", "could", "time", "these",
        "two", "may", "then", "do", "first", "any", "my", "now", "such", "like", "our", "over",
        "man", "me", "even", "most", "made", "after", "also", "did", "many", "before", "must",
        "through", "back", "years", "where", "much", "your", "way", "well", "down", "should",
        "because", "each", "just", "those", "people", "scanner", "line", "image", "text", "pen",
        "recognition", "character", "document", "search", "pattern", "printed", "paper", "swipe"};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::string text;
    // The loop stops at most one word plus ". " past size; the longest word has 11 letters, so 16
    // spare bytes avoid a reallocation.
    text.reserve(size + 16);
    while (text.size() < size) {
        text += kWords[word(rng)];
        // This draw also advances rng, so the word and separator draws interleave; changing their
        // order changes every generated text.
        text += (rng() % 12 == 0) ? ". " : " ";
    }
    text.resize(size);
    return text;
}

struct Input {
    std::string text;
    std::string pattern;
};

// Builds each text and pattern pair once and caches it in a static map, so both searchers and all
// repetitions see identical bytes. References to std::map values stay valid as more pairs are
// added.
const Input& input(std::size_t textSize, std::size_t patternLength)
{
    static std::map<std::pair<std::size_t, std::size_t>, Input> inputs;
    auto [it, added] = inputs.try_emplace({textSize, patternLength});
    if (added) {
        it->second.text = englishLikeText(textSize, 2024);
        // The pattern is patternLength characters taken from offset 20 of a text made with a
        // different seed.
        it->second.pattern = englishLikeText(patternLength + 40, 99).substr(20, patternLength);
        std::string planted = it->second.pattern;
        // Changes the middle character to 'x', or to 'y' if it already is 'x', so the planted copy
        // differs from the pattern by exactly one substitution.
        planted[patternLength / 2] = planted[patternLength / 2] == 'x' ? 'y' : 'x';
        // Same-length replacement keeps the text size. For 1 MB and m = 10, the copy starts at
        // 1048576 - 110 and ends 100 characters before the end.
        it->second.text.replace(textSize - patternLength - 100, patternLength, planted);
    }
    return it->second;
}

void searchForText(benchmark::State& state, std::size_t textSize, std::size_t patternLength)
{
    const Input& in = input(textSize, patternLength);
    int32_t start = 0;
    int32_t end = 0;
    for (auto _ : state) {
        // Anything but 1 counts as a miss, and the benchmark is marked as failed rather than
        // timing a search that found nothing.
        if (SearchForText(in.text.c_str(), in.pattern.c_str(), &start, &end) != 1) {
            state.SkipWithError("the planted match was not found");
            return;
        }
        benchmark::DoNotOptimize(start);
    }
    // Reports throughput as the whole text read per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * textSize));
}

void tre(benchmark::State& state, std::size_t textSize, std::size_t patternLength)
{
    const Input& in = input(textSize, patternLength);
    // The limit grows with pattern length: 3, 7 and 13 for 10, 30 and 60 characters.
    const int limit = 1 + static_cast<int>(patternLength / 5);
    // Built before the loop, so only find is timed.
    const textsearch_test::TreSearch search(in.pattern, limit);
    for (auto _ : state) {
        const auto match = search.find(in.text);
        if (!match) {
            state.SkipWithError("the planted match was not found");
            return;
        }
        benchmark::DoNotOptimize(match->start);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * textSize));
}

// Keeps the median of each benchmark beside the usual console output.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // With ReportAggregatesOnly the runs are aggregates; only the median is kept, keyed by the
    // registered name such as "TRE/1MB/m30".
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians; // in the runs' time unit (ms)
};

} // namespace

// Registers 12 benchmarks: two text sizes times three pattern lengths, each once for SearchForText
// and once for TRE. Each runs five repetitions of 3 iterations, or of 1 iteration at 10 MB.
int main(int argc, char** argv)
{
    const std::size_t sizes[] = {1u << 20, 10u << 20};
    const std::size_t lengths[] = {10, 30, 60};
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t size : sizes) {
        for (std::size_t m : lengths) {
            // size >> 20 turns the byte count into 1 or 10 for the name, giving "/1MB/m10".
            const std::string suffix = "/" + std::to_string(size >> 20) + "MB/m" + std::to_string(m);
            pairs.emplace_back("SearchForText" + suffix, "TRE" + suffix);
            for (const auto& [name, fn] : {std::pair{pairs.back().first, &searchForText}, std::pair{pairs.back().second, &tre}}) {
                benchmark::RegisterBenchmark(name.c_str(), fn, size, m)
                    ->Unit(benchmark::kMillisecond)
                    ->Repetitions(5)
                    ->Iterations(size >= (10u << 20) ? 1 : 3)
                    ->ReportAggregatesOnly(true);
            }
        }
    }
    // Flags such as a filter are parsed after registration and before running, so they apply to
    // the benchmarks above.
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-28s %14s %14s %8s\n", "case", "ours median ms", "TRE median ms", "TRE/ours");
    for (const auto& [ours, theirs] : pairs) {
        const auto a = reporter.medians.find(ours);
        const auto b = reporter.medians.find(theirs);
        // Pairs lacking either median, such as ones excluded by a filter, are left out of the
        // table.
        if (a == reporter.medians.end() || b == reporter.medians.end()) {
            continue;
        }
        // The case column drops the "SearchForText" prefix; a ratio above 1 means TRE took longer.
        std::printf("%-28s %14.2f %14.2f %8.1f\n", ours.substr(std::string("SearchForText").size()).c_str(), a->second,
                    b->second, b->second / a->second);
    }
    benchmark::Shutdown();
    return 0;
}
