// Character error rate of tesseract (single-line mode, loi.bmp scaled by 2)
// on sets of generated swipes read through the scan-line library:
//   the clean set: every sentence in two fonts, speeds 2..5 lines per pixel,
//     some with a varying speed or a stall, both directions;
//   the hand set: other sentences, +-30 % speed variation, one or two pauses
//     of 60..200 lines anywhere in the text, half of them with sensor specks;
//   the print set: lines cut from pages typeset by groff, pdfTeX and
//     Pango with cairo, rendered by pdftoppm, the neighbouring lines'
//     fragments in the strip, +-30 % speed variation, every third swipe
//     with a pause;
//   the sizes set: other sentences at x-heights 16..52 pixels, two fonts,
//     +-30 % speed variation;
//   the scripts set: Russian, Greek, French and German lines in a serif and
//     a sans font, each read with its own language;
//   the mono set: monospaced print in five faces at x-heights 16..40
//     pixels, rendered and cut from groff's pages, +-30 % speed variation,
//     every third swipe with a pause.
// Prints one line per swipe (-q: only those with edits) and, per set, the
// failed swipes, the exact lines and the rate in characters, and the rate
// once the text manager has mapped the look-alikes of the line's script
// (Greek breathings and old accents, Latin twins of Greek and Cyrillic
// letters) as it does after every recognition; exits 1 when a
// swipe fails or tesseract cannot run. --ltr or --rtl swipes every case of
// every set left to right or right to left ("Scan From Left" off, the pen
// turned round). Usage: scanalg_ocr_error_rate [-q] [--ltr|--rtl]
// [clean|hand|print|sizes|scripts|mono ...] (default every set, each in the
// directions of its cases).
#include "OcrRoundTrip.h"

#include "EditDistance.h"
#include "LookAlikes.h"
#include "PLConsts.h"
#include "unicode/Unicode.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct SetResult {
    size_t swipes = 0;
    int failed = 0;
    long characters = 0;
    long edits = 0;
    int exact = 0;
    long mappedEdits = 0; // after the text manager's look-alike mapping
};

// The row of the product's language table that recognises with the
// tesseract language, -1 for none.
int languageRow(const std::string& tesseractLanguage)
{
    static const std::pair<const char*, const char*> names[] = {
        {"rus", "Russian"}, {"ell", "Greek"}, {"ukr", "Ukrainian"}};
    for (const auto& [code, name] : names) {
        if (tesseractLanguage != code)
            continue;
        for (size_t row = 0; row < pl::TLanguageDefinition.size(); ++row)
            if (pl::TLanguageDefinition[row].DisplayName == name)
                return static_cast<int>(row);
    }
    return -1;
}

// The edits left once the recognised line has been through MapLookAlikes.
int mappedDistance(const scantest::OcrCase& c, const std::string& read)
{
    std::string mapped = read;
    if (const int row = languageRow(c.language); row >= 0) {
        std::u16string wide = pl::platform::Utf8ToUtf16(read);
        pl::MapLookAlikes(wide, row);
        mapped = pl::platform::Utf16ToUtf8(wide);
    }
    return static_cast<int>(pltest::EditDistance(scantest::codePoints(mapped), scantest::codePoints(c.text)));
}

SetResult runSet(const char* name, const std::vector<scantest::OcrCase>& set, bool quiet)
{
    SetResult r;
    r.swipes = set.size();
    for (size_t i = 0; i < set.size(); ++i) {
        const auto& c = set[i];
        const auto out = scantest::runOcrCase(c);
        const bool ok = out.event >= 1 && out.event <= 0xFFFF && out.ran;
        if (!ok)
            ++r.failed;
        const long characters = static_cast<long>(scantest::codePoints(c.text).size());
        const int distance = ok ? out.distance : static_cast<int>(characters);
        r.edits += distance;
        r.mappedEdits += ok ? mappedDistance(c, out.read) : distance;
        r.exact += distance == 0 ? 1 : 0;
        r.characters += characters;
        if (!quiet || distance > 0)
            std::printf("%-5s %2zu %-3s %-24s event %#7x edits %2d  %s\n", name, i, c.rightToLeft ? "rtl" : "ltr",
                        std::filesystem::path(c.font).filename().c_str(), static_cast<unsigned>(out.event),
                        distance, out.read.c_str());
    }
    return r;
}

void print(const char* name, const SetResult& r)
{
    std::printf("%-5s swipes %zu, failed %d, exact %d, characters %ld, edits %ld, character error rate %.2f %%"
                " (look-alikes mapped: %.2f %%)\n",
                name, r.swipes, r.failed, r.exact, r.characters, r.edits,
                100.0 * static_cast<double>(r.edits) / static_cast<double>(r.characters),
                100.0 * static_cast<double>(r.mappedEdits) / static_cast<double>(r.characters));
}

// The cases of a set, every one turned to the direction asked for, if any.
std::vector<scantest::OcrCase> inDirection(std::vector<scantest::OcrCase> set, int direction)
{
    if (direction != 0)
        for (scantest::OcrCase& c : set)
            c.rightToLeft = direction < 0;
    return set;
}

} // namespace

int main(int argc, char** argv)
{
    bool quiet = false;
    std::vector<std::string> chosen;
    int direction = 0; // 1 every swipe left to right, -1 right to left
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-q") {
            quiet = true;
        } else if (arg == "--ltr" || arg == "--rtl") {
            direction = arg == "--ltr" ? 1 : -1;
        } else if (arg == "clean" || arg == "hand" || arg == "print" || arg == "sizes" || arg == "scripts"
                   || arg == "mono") {
            chosen.push_back(arg);
        } else {
            std::fprintf(stderr, "usage: %s [-q] [--ltr|--rtl] [clean|hand|print|sizes|scripts|mono ...]\n", argv[0]);
            return 2;
        }
    }
    if (chosen.empty())
        chosen = {"clean", "hand", "print", "sizes", "scripts", "mono"};
    char folder[] = "/tmp/scanalg-ocr-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    std::filesystem::create_directory(std::filesystem::path(folder) / "tmp");
    std::filesystem::current_path(folder);

    std::vector<std::pair<std::string, SetResult>> results;
    bool ok = true;
    for (const std::string& name : chosen) {
        std::vector<scantest::OcrCase> set;
        if (name == "clean") {
            set = scantest::ocrSet();
        } else if (name == "hand") {
            set = scantest::handSet();
        } else if (name == "print" || name == "mono") {
            const auto pages = std::filesystem::path(folder) / ("pages-" + name);
            std::filesystem::create_directory(pages);
            set = name == "print" ? scantest::printSet(pages) : scantest::monoSet(pages);
            if (set.empty()) {
                std::fprintf(stderr, "%s: groff, pdftex, pango-view, pdftoppm or pdftotext could not make the pages\n",
                             name.c_str());
                ok = false;
                continue;
            }
        } else if (name == "sizes") {
            set = scantest::sizeSet();
        } else {
            set = scantest::scriptSet();
        }
        results.emplace_back(name, runSet(name.c_str(), inDirection(std::move(set), direction), quiet));
        ok = ok && results.back().second.failed == 0;
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    for (const auto& [name, result] : results)
        print(name.c_str(), result);
    return ok ? 0 : 1;
}
