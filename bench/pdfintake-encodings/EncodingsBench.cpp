// Cost of a glyph-name lookup (a hit in the glyph list, a dingbats name, a
// miss through every rule), of filling a table from a built-in encoding, and
// of reading the encoding of a compact font program that ps2pdf embedded.
#include "1CFileParser.h"
#include "EncodingTables.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

void BM_LookupGlyphName(benchmark::State& state, const char* name, bool dingbats)
{
    PdfIntake::LookupGlyphName(name, dingbats); // builds the lists
    for (auto _ : state)
        benchmark::DoNotOptimize(PdfIntake::LookupGlyphName(name, dingbats));
}
BENCHMARK_CAPTURE(BM_LookupGlyphName, glyph_list, "afii10017", false);
BENCHMARK_CAPTURE(BM_LookupGlyphName, dingbats, "a191", true);
BENCHMARK_CAPTURE(BM_LookupGlyphName, miss, "uni0041", true);

void BM_ApplyEncodingTable(benchmark::State& state)
{
    PdfIntake::TranslatorTable table;
    for (auto _ : state) {
        PdfIntake::ApplyEncodingTable(table, PdfIntake::kStandardEncoding);
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_ApplyEncodingTable);

void BM_CompactFontEncoding(benchmark::State& state)
{
    std::ifstream in(
        PL_SOURCE_DIR "/pdfintake/tests/fixtures/manpage/Times-Roman.cff", std::ios::binary);
    const std::vector<std::uint8_t> program { std::istreambuf_iterator<char>(in),
        std::istreambuf_iterator<char>() };
    PdfIntake::TranslatorTable table {};
    for (auto _ : state) {
        PdfIntake::C1CFileParser parser(program.data(), program.size(), false);
        parser.Parse();
        parser.FillEncoding(table);
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * program.size()));
}
BENCHMARK(BM_CompactFontEncoding);

} // namespace

BENCHMARK_MAIN();
