// What one thesaurus-mode swipe costs in the spell layer with the installed
// English files: opening the dictionary and the thesaurus (the thesaurus is
// opened again for every such swipe), counting the misspellings of a
// scanned line, suggesting for a misspelled word, looking a word up.
#include "spell/Spell.h"

#include <benchmark/benchmark.h>

namespace {

namespace spell = pl::platform::spell;

const char* const Line = "The quick brown fox jumps over the lazy dog, recieving 42 aplauses.";

void BM_OpenDictionary(benchmark::State& state)
{
    auto files = spell::DictionaryOfRow(0);
    if (!files) {
        state.SkipWithError("en_US dictionary not installed");
        return;
    }
    for (auto _ : state) {
        spell::SpellChecker checker(spell::HunspellBackend(), {});
        checker.SetMainDictionary(*files);
        benchmark::DoNotOptimize(checker.HasDictionary());
    }
}
BENCHMARK(BM_OpenDictionary)->Unit(benchmark::kMillisecond);

void BM_OpenThesaurus(benchmark::State& state)
{
    auto files = spell::ThesaurusOfRow(0);
    if (!files) {
        state.SkipWithError("en_US thesaurus not installed");
        return;
    }
    for (auto _ : state) {
        spell::Thesaurus thesaurus;
        thesaurus.Open(*files);
        benchmark::DoNotOptimize(thesaurus.IsOpen());
    }
}
BENCHMARK(BM_OpenThesaurus)->Unit(benchmark::kMillisecond);

class English : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override
    {
        if (auto files = spell::DictionaryOfRow(0))
            checker.SetMainDictionary(*files);
        if (auto files = spell::ThesaurusOfRow(0))
            thesaurus.Open(*files);
    }
    spell::SpellChecker checker{spell::HunspellBackend(), {}};
    spell::Thesaurus thesaurus;
};

BENCHMARK_F(English, CountMisspellings)(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(checker.CountMisspellings(Line));
}

BENCHMARK_F(English, Suggest)(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(checker.Suggest("recieving"));
}

BENCHMARK_F(English, LookUpByStem)(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(thesaurus.LookUp("Jumps", &checker));
}

} // namespace

BENCHMARK_MAIN();
