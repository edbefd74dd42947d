// Lines rendered by other programs than the generator's own renderer, read
// back through the scan-line library: Russian and Greek sentences in serif
// fonts, set by pango-view (its FreeType backend writes the grey picture)
// or by hb-view as a PDF rasterised by pdftoppm, at several x-heights, cut
// 128 rows tall around the line's ink and swiped at 2..5 lines per pixel
// with smooth speed variation in both directions (PT Serif has no Greek).
// Prints one line per swipe (-q: only those with edits) with the edits of
// tesseract on the strip itself, and per renderer and font the character
// error rate of the swipes and of the strips themselves; --keep FOLDER keeps
// every strip (.pgm) and line image (.bmp).
// Usage: scanalg_rendered_strips [-q] [--keep FOLDER] [--font NAME ...]
//   [--size X ...] [--renderer pango|hb ...]
#include "OcrRoundTrip.h"

#include "EditDistance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Font {
    const char* family; // for pango-view
    const char* file; // for hb-view
    bool greek; // has Greek letters (pango-view would take them from another font)
};

const Font kFonts[] = {
    { "DejaVu Serif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", true },
    { "Liberation Serif", "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
        true },
    { "FreeSerif", "/usr/share/fonts/truetype/freefont/FreeSerif.ttf", true },
    { "PT Serif", "/usr/share/fonts/truetype/paratype/PTF55F.ttf", false },
};

struct Sentence {
    const char* text;
    const char* language;
};

const Sentence kSentences[] = {
    { "Каждое утро здесь будет новый дом.", "rus" },
    { "Где же ты будешь жить, дорогой друг?", "rus" },
    { "Цветы в саду стоят вдоль дорожки.", "rus" },
    { "Щука ищет еду среди длинной травы.", "rus" },
    { "Он ждал поезда целый день.", "rus" },
    { "Ο ξυλουργός ζύγισε τα ξύλα.", "ell" },
    { "Η ζάχαρη είναι στο ξύλινο κουτί.", "ell" },
};

// The picture of `text` in `font` at `size` (pixels per em at 72 dpi).
std::optional<scantest::GreyPicture> render(const std::string& renderer, const Font& font, double size,
    const std::string& text, const std::filesystem::path& folder)
{
    std::string ignored;
    const auto pgm = folder / "render.pgm";
    std::filesystem::remove(pgm);
    char sizeText[32];
    std::snprintf(sizeText, sizeof sizeText, "%.2f", size);
    if (renderer == "pango") {
        if (!scantest::runProgram({ "pango-view", "-q", "--backend=ft2", "--pixels", "--margin=20",
                                      std::string("--font=") + font.family + " " + sizeText, "-o",
                                      pgm.string(), "--text=" + text },
                &ignored))
            return std::nullopt;
    } else {
        const auto pdf = folder / "render.pdf";
        if (!scantest::runProgram(
                { "hb-view", std::string("--font-size=") + sizeText, "--margin=20", "-O", "pdf",
                    "-o", pdf.string(), font.file, text },
                &ignored))
            return std::nullopt;
        if (!scantest::runProgram({ "pdftoppm", "-gray", "-r", "72", "-singlefile", pdf.string(),
                                      (folder / "render").string() },
                &ignored))
            return std::nullopt;
    }
    return scantest::readGreyPicture(pgm);
}

// Rows and columns that hold ink (darker than mid-grey).
struct Box {
    int top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
};

Box inkBox(const scantest::GreyPicture& g)
{
    Box b;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.pixels[static_cast<size_t>(y) * static_cast<size_t>(g.width)
                    + static_cast<size_t>(x)]
                < 128) {
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
            }
    return b;
}

// The line cut 128 rows tall with its ink centred on row 66 (ink rows
// 4..127 seen), 6 paper columns either side.
swipegen::GreyStrip cut(const scantest::GreyPicture& g)
{
    const Box b = inkBox(g);
    return scantest::cutStrip(g, (b.top + b.bottom + 1) / 2 - 62, b.left - 6, b.right + 7);
}

void writePgm(const std::filesystem::path& path, const swipegen::GreyStrip& s)
{
    std::ofstream o(path, std::ios::binary);
    o << "P5\n" << s.width << " " << swipegen::kSensorRows << "\n255\n";
    o.write(
        reinterpret_cast<const char*>(s.grey.data()), static_cast<std::streamsize>(s.grey.size()));
}

// What tesseract reads from the strip itself (ink darker than mid-grey,
// every pixel doubled, as the line images are read): the line as the
// renderer drew it, without the swipe.
int cleanEdits(const swipegen::GreyStrip& s, const scantest::OcrCase& c)
{
    {
        std::ofstream o("tmp/strip-x2.pgm", std::ios::binary);
        o << "P5\n" << 2 * s.width << " " << 2 * swipegen::kSensorRows << "\n255\n";
        std::string row(static_cast<size_t>(2 * s.width), '\0');
        for (int r = 0; r < swipegen::kSensorRows; ++r) {
            for (int x = 0; x < s.width; ++x)
                row[static_cast<size_t>(2 * x)] = row[static_cast<size_t>(2 * x + 1)]
                    = static_cast<char>(s.grey[static_cast<size_t>(r) * static_cast<size_t>(s.width)
                                            + static_cast<size_t>(x)]
                                < s.threshold
                            ? 0
                            : 255);
            o.write(row.data(), static_cast<std::streamsize>(row.size()));
            o.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
    }
    std::string text;
    if (!scantest::runProgram(
            { "tesseract", "tmp/strip-x2.pgm", "stdout", "--psm", "7", "-l", c.language }, &text))
        return static_cast<int>(scantest::codePoints(c.text).size());
    const std::string read = scantest::collapseSpaces(text);
    return static_cast<int>(
        pltest::EditDistance(scantest::codePoints(read), scantest::codePoints(c.text)));
}

struct Tally {
    long characters = 0;
    long edits = 0;
    long cleanEdits = 0;
    int swipes = 0;
    int exact = 0;
    int failed = 0;
};

} // namespace

int main(int argc, char** argv)
{
    bool quiet = false;
    std::filesystem::path keep;
    std::vector<std::string> fonts;
    std::vector<int> sizes;
    std::vector<std::string> renderers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-q") {
            quiet = true;
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = std::filesystem::absolute(argv[++i]);
        } else if (arg == "--font" && i + 1 < argc) {
            fonts.emplace_back(argv[++i]);
        } else if (arg == "--size" && i + 1 < argc) {
            sizes.push_back(std::atoi(argv[++i]));
        } else if (arg == "--renderer" && i + 1 < argc) {
            renderers.emplace_back(argv[++i]);
        } else {
            std::fprintf(stderr,
                "usage: %s [-q] [--keep FOLDER] [--font NAME ...] [--size X ...] [--renderer "
                "pango|hb ...]\n",
                argv[0]);
            return 2;
        }
    }
    if (sizes.empty())
        sizes = { 16, 20, 24, 32, 40 };
    if (renderers.empty())
        renderers = { "pango", "hb" };
    if (!keep.empty())
        std::filesystem::create_directories(keep);
    char folder[] = "/tmp/scanalg-rendered-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    std::filesystem::create_directory(std::filesystem::path(folder) / "tmp");
    std::filesystem::current_path(folder);

    std::map<std::string, Tally> tallies;
    Tally all;
    size_t k = 0;
    for (const std::string& renderer : renderers) {
        for (const Font& font : kFonts) {
            if (!fonts.empty() && std::find(fonts.begin(), fonts.end(), font.family) == fonts.end())
                continue;
            // The x-height of the font at 100 pixels per em.
            const std::optional<scantest::GreyPicture> probe = render(renderer, font, 100, "x", folder);
            if (!probe) {
                std::fprintf(stderr, "%s could not render %s\n", renderer.c_str(), font.family);
                return 1;
            }
            const Box xb = inkBox(*probe);
            const double xHeightEm = (xb.bottom - xb.top + 1) / 100.0;
            for (const int xHeight : sizes) {
                for (const Sentence& sentence : kSentences) {
                    if (!font.greek && std::string(sentence.language) == "ell")
                        continue;
                    const std::optional<scantest::GreyPicture> picture
                        = render(renderer, font, xHeight / xHeightEm, sentence.text, folder);
                    if (!picture)
                        continue;
                    const swipegen::GreyStrip strip = cut(*picture);
                    scantest::OcrCase clean;
                    clean.text = sentence.text;
                    clean.language = sentence.language;
                    const int cleanDistance = cleanEdits(strip, clean);
                    for (int direction = 0; direction < 2; ++direction, ++k) {
                        scantest::OcrCase c;
                        c.text = sentence.text;
                        c.language = sentence.language;
                        c.strip = strip;
                        c.profile = { 2.0 + static_cast<double>((k / 2 + k) % 4) };
                        c.jitter = k % 3 == 0 ? 0.3 : 0.2;
                        c.rightToLeft = direction == 1;
                        c.seed = 7000 + k;
                        const scantest::OcrOutcome out = scantest::runOcrCase(c);
                        const bool ok = out.event >= 1 && out.event <= 0xFFFF && out.ran;
                        const long characters
                            = static_cast<long>(scantest::codePoints(c.text).size());
                        const int distance = ok ? out.distance : static_cast<int>(characters);
                        for (Tally* t : { &tallies[renderer + " " + font.family], &all }) {
                            t->characters += characters;
                            t->edits += distance;
                            t->cleanEdits += cleanDistance;
                            t->swipes += 1;
                            t->exact += distance == 0 ? 1 : 0;
                            t->failed += ok ? 0 : 1;
                        }
                        char name[128];
                        std::snprintf(name, sizeof name, "%04zu", k);
                        if (!quiet || distance > 0)
                            std::printf("%s %-5s %-16s x%2d %.0f %s edits %2d (clean %2d)  %s\n",
                                name, renderer.c_str(), font.family, xHeight, c.profile[0],
                                c.rightToLeft ? "rtl" : "ltr", distance, cleanDistance,
                                out.read.c_str());
                        if (!keep.empty()) {
                            writePgm(keep / (std::string(name) + ".pgm"), strip);
                            std::error_code ec;
                            std::filesystem::copy_file("tmp/loi.bmp",
                                keep / (std::string(name) + ".bmp"),
                                std::filesystem::copy_options::overwrite_existing, ec);
                        }
                        std::fflush(stdout);
                    }
                }
            }
        }
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    auto print = [](const std::string& name, const Tally& t) {
        std::printf("%-24s swipes %3d, failed %d, exact %3d, characters %5ld, edits %4ld, "
                    "character error rate "
                    "%.2f %% (the strips themselves %.2f %%)\n",
            name.c_str(), t.swipes, t.failed, t.exact, t.characters, t.edits,
            t.characters ? 100.0 * static_cast<double>(t.edits) / static_cast<double>(t.characters)
                         : 0.0,
            t.characters
                ? 100.0 * static_cast<double>(t.cleanEdits) / static_cast<double>(t.characters)
                : 0.0);
    };
    for (const auto& [name, t] : tallies)
        print(name, t);
    print("all", all);
    return 0;
}
