// The print set (lines cut from typeset pages) and the sizes set (rendered
// text from the smallest to the largest print the pen reads).
#include "OcrRoundTrip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace scantest {

namespace {

const char kLiberationSans[] = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Plain prose, set without hyphenation and ligatures so that every line of
// the page is whole words of this text.
const char kPrintSource[] = R"(.nh
.lg 0
.LP
Every spring the small town by the lake holds a market where farmers,
bakers and weavers sell what they made during the long winter. Early in
the morning the square fills with carts and tables, and by nine o clock
the first visitors arrive with baskets and bags. Some come for the honey
and the cheese, others for the wool, and many simply walk around to meet
friends they have not seen since the autumn.
.LP
The market began more than a century ago, when the railway reached the
valley and traders from the city could travel there in a single day. At
first only a few families took part, but the fair soon grew, and today
the council closes three streets for it and asks volunteers to help with
parking, first aid and the lost children who wait at the fountain for
their parents.
.LP
In the afternoon a band plays near the church, and the older people sit
on benches under the trees while the young dance or play games on the
grass. When the sun goes down the stalls close one by one, the carts are
loaded again, and the square is swept clean before the lamps are lit.
Most visitors say that the best part of the day is the quiet walk home
along the shore, with the mountains turning blue above the water.
)";

struct Word {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;
};

// The words of page 1 as pdftotext -bbox gives them.
std::vector<Word> wordsOf(const std::string& html)
{
    std::vector<Word> words;
    std::istringstream in(html);
    std::string line;
    while (std::getline(in, line)) {
        Word w;
        const auto open = line.find("<word ");
        if (open == std::string::npos)
            continue;
        if (std::sscanf(line.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &w.xMin,
                        &w.yMin, &w.xMax, &w.yMax)
            != 4)
            continue;
        const auto from = line.find('>', open) + 1;
        const auto to = line.find("</word>", from);
        if (to == std::string::npos)
            continue;
        w.text = line.substr(from, to - from);
        words.push_back(w);
    }
    return words;
}

// A page of the prose in one family, rendered so that its x-height is about
// `xHeight` pixels: the full lines of its paragraphs as strips with their
// text. Empty when a program cannot run.
struct CutLine {
    swipegen::GreyStrip strip;
    std::string text;
};

std::vector<CutLine> cutPage(const std::filesystem::path& folder, const std::string& family, double xHeightEm,
                             int xHeight)
{
    std::vector<CutLine> lines;
    const std::string name = "page-" + family + "-" + std::to_string(xHeight);
    const auto source = folder / (name + ".ms");
    const auto pdf = folder / (name + ".pdf");
    {
        std::ofstream out(source);
        out << ".nr PS 10\n.nr VS 12\n.nr LL 3.2i\n.fam " << family << "\n" << kPrintSource;
    }
    std::string bytes;
    if (!runProgram({"groff", "-ms", "-Tpdf", "-P-e", source.string()}, &bytes))
        return lines;
    std::ofstream(pdf, std::ios::binary) << bytes;
    const double dpi = std::round(xHeight * 72.0 / (10.0 * xHeightEm));
    const double scale = dpi / 72.0;
    std::string ignored;
    if (!runProgram({"pdftoppm", "-r", std::to_string(static_cast<int>(dpi)), "-gray", "-singlefile", "-f", "1", "-l",
                     "1", pdf.string(), (folder / name).string()},
                    &ignored))
        return lines;
    std::string html;
    if (!runProgram({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf.string(), "-"}, &html))
        return lines;
    const std::optional<GreyPicture> page = readGreyPicture(folder / (name + ".pgm"));
    if (!page)
        return lines;

    // Words on one baseline make a line, in reading order.
    std::map<long, std::vector<Word>> rows;
    for (const Word& w : wordsOf(html))
        rows[std::lround(w.yMax * 10)].push_back(w);
    double widest = 0;
    for (auto& [y, words] : rows) {
        std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.xMin < b.xMin; });
        widest = std::max(widest, words.back().xMax - words.front().xMin);
    }
    for (const auto& [y, words] : rows) {
        // Only full (justified) lines: the last line of a paragraph is not.
        const double left = words.front().xMin;
        const double right = words.back().xMax;
        if (right - left < 0.97 * widest || words.size() < 4)
            continue;
        double top = 1e9;
        double bottom = 0;
        std::string text;
        for (const Word& w : words) {
            top = std::min(top, w.yMin);
            bottom = std::max(bottom, w.yMax);
            text += (text.empty() ? "" : " ") + w.text;
        }
        const int centre = static_cast<int>(std::lround((top + bottom) / 2 * scale));
        const int x0 = std::max(0, static_cast<int>(std::floor(left * scale)) - 6);
        const int x1 = std::min(page->width, static_cast<int>(std::ceil(right * scale)) + 6);
        lines.push_back({cutStrip(*page, centre - swipegen::kSensorRows / 2, x0, x1), text});
    }
    return lines;
}

// A pause of 60..200 lines at a random place of a text `width` pixels wide,
// from the case's own stream.
swipegen::Stall pauseOf(uint64_t seed, double width)
{
    uint64_t state = seed * 0x9E3779B97F4A7C15ull;
    auto unit = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    const double at = std::floor(unit() * width);
    return {at, 60 + static_cast<int>(unit() * 141)};
}

} // namespace

std::optional<GreyPicture> readGreyPicture(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    GreyPicture picture;
    int maximum = 0;
    in >> magic >> picture.width >> picture.height >> maximum;
    in.get();
    if (!in || magic != "P5" || picture.width <= 0 || picture.height <= 0 || maximum != 255)
        return std::nullopt;
    picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    in.read(reinterpret_cast<char*>(picture.pixels.data()), static_cast<std::streamsize>(picture.pixels.size()));
    if (!in)
        return std::nullopt;
    return picture;
}

swipegen::GreyStrip cutStrip(const GreyPicture& picture, int firstRow, int x0, int x1)
{
    swipegen::GreyStrip strip;
    strip.width = x1 - x0;
    strip.grey.assign(static_cast<size_t>(swipegen::kSensorRows) * static_cast<size_t>(strip.width), 255);
    for (int r = 0; r < swipegen::kSensorRows; ++r) {
        const int y = firstRow + r;
        if (y < 0 || y >= picture.height)
            continue;
        for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x)
            strip.grey[static_cast<size_t>(r) * static_cast<size_t>(strip.width) + static_cast<size_t>(x - x0)] =
                picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)];
    }
    return strip;
}

std::vector<OcrCase> printSet(const std::filesystem::path& folder)
{
    struct Page {
        const char* family;
        double xHeightEm; // of the family's regular face
        int xHeight;      // pixels, as rendered
    };
    const Page pages[] = {{"T", 0.448, 24}, {"H", 0.523, 28}, {"T", 0.448, 32}};
    std::vector<OcrCase> cases;
    for (const Page& page : pages) {
        const std::vector<CutLine> lines = cutPage(folder, page.family, page.xHeightEm, page.xHeight);
        if (lines.empty())
            return {};
        for (const CutLine& line : lines) {
            const size_t k = cases.size();
            OcrCase c;
            c.text = line.text;
            c.strip = line.strip;
            c.profile = {2.0 + static_cast<double>((k / 2 + k) % 4)};
            c.jitter = 0.3;
            c.rightToLeft = (k / 2) % 2 == 1;
            c.seed = 3000 + k;
            if (k % 3 == 1)
                c.stalls.push_back(pauseOf(c.seed, line.strip.width));
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

std::vector<OcrCase> sizeSet()
{
    static const char* const sentences[] = {
        "Fold the map along the red line.",
        "Two owls nested in the old barn.",
        "Lunch is served at noon today.",
        "The kettle boiled while we talked.",
    };
    // Capital heights whose x-heights run from 16 pixels, the smallest
    // print the pen reads (at 14 the line images come out a quarter too
    // narrow or too wide and letters are lost), to the largest print whose
    // ascenders and descenders still fit the sensor.
    const int xHeights[] = {16, 18, 24, 32, 40, 48, 52};
    std::vector<OcrCase> cases;
    for (const char* font : {kLiberationSans, kDejaVuSans}) {
        swipegen::SwipeOptions probe;
        probe.text = "x";
        probe.fontPath = font;
        probe.charHeightPx = 60;
        const double ratio = swipegen::generate(probe).truth.xHeightPx / 60.0;
        for (const int xHeight : xHeights) {
            for (const char* sentence : sentences) {
                const size_t k = cases.size();
                OcrCase c;
                c.text = sentence;
                c.font = font;
                c.capHeight = static_cast<int>(std::lround(xHeight / ratio));
                c.profile = {2.0 + static_cast<double>((k / 2 + k) % 4)};
                c.jitter = 0.3;
                c.rightToLeft = (k / 2) % 2 == 1;
                c.seed = 5000 + k;
                cases.push_back(std::move(c));
            }
        }
    }
    return cases;
}

} // namespace scantest
