// The print set (lines cut from typeset pages) and the sizes set (rendered
// text from the smallest to the largest print the pen reads).
#include "OcrRoundTrip.h"
#include "TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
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

// Plain TeX: a prose text in the roman face and instructions in the
// typewriter face (whose spaces TeX may stretch here), justified without
// hyphenation or ligatures, one page of 3.2 inches wide lines.
const char kTexSource[] = R"(\pdfnoligatures\tenrm \pdfnoligatures\tentt
\hsize=3.2in \vsize=9in \parindent=0pt \parskip=6pt \baselineskip=12pt
\hyphenpenalty=10000 \exhyphenpenalty=10000 \tolerance=9999 \emergencystretch=2em
\nopagenumbers
\def\ttpar{\tt \spaceskip=.525em plus .15em minus .05em \xspaceskip=\spaceskip}
When the river rose in the spring of that year, a few of the old houses by
the water had to be left for a while. The town sent boats to carry people
and their animals to the school on the hill, and it was there that most of
them spent two weeks. Nobody was hurt, and when the water went down again
the houses were dried, painted and lived in as before. A small stone by the
bridge now shows how high the river came, and children like to stand next to
it to see if they are as tall as the flood was.

{\ttpar To build the program, go to the folder of the source and type make.
If it stops with an error, read the log file and check that the tools it
needs are installed. Then type make install to copy it into place, and run
it once with the option -v to see which version you have.\par}

{\ttpar Each line of the input file holds a name, a date and an amount, with
one space between them. Lines that start with a hash sign are skipped. The
output is written to a new file with the same name and the ending .out, so
the input is never changed.\par}
\bye
)";

// Text for the pages that Pango lays out and cairo writes.
const char kFormText[] =
    "Please fill in this form in block letters and return it to the office by the end of the month. Write your "
    "full name, your address and the number of your account in the boxes at the top of the page. If you need "
    "more room, use the back of the sheet and sign it as well.";
const char kGardenText[] =
    "The garden behind the library was planted by a teacher who wanted her pupils to learn the names of trees. "
    "Today it has an oak, a beech, two old apple trees and a row of young birches, and on warm days the reading "
    "room opens its doors so that people can sit outside with a book.";

// A typewritten letter, set by groff in its Courier family.
const char kLetterSource[] = R"(.nh
.lg 0
.LP
Thank you for your letter of the fourth of May and for the photographs of
the house. We have looked at the plans again and think that the new kitchen
can be ready by the end of the summer, if the weather allows it. The builder
will call you next week to agree on a day when he can start. Please keep
this letter with the other papers, as it lists the prices we agreed on, and
send us a copy of the signed form when you have one.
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

// A full line of a typeset page, as the sensor sees it, with its text.
struct CutLine {
    swipegen::GreyStrip strip;
    std::string text;
};

// The first page of `pdf` rendered at `dpi` in grey, cut into its full
// (justified) lines of at least four words, each 128 rows tall around its
// words, with whatever the lines above and below leave in the strip, and
// its text as pdftotext gives it. Empty when a program cannot run.
std::vector<CutLine> cutFullLines(const std::filesystem::path& pdf, double dpi)
{
    std::vector<CutLine> lines;
    const double scale = dpi / 72.0;
    const auto picturePrefix = pdf.parent_path() / pdf.stem();
    std::string ignored;
    if (!runProgram({"pdftoppm", "-r", std::to_string(static_cast<int>(dpi)), "-gray", "-singlefile", "-f", "1", "-l",
                     "1", pdf.string(), picturePrefix.string()},
                    &ignored))
        return lines;
    std::string html;
    if (!runProgram({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf.string(), "-"}, &html))
        return lines;
    const std::optional<GreyPicture> page = readGreyPicture(picturePrefix.string() + ".pgm");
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

// The resolution at which print of `xHeightPoints` comes out `xHeight`
// pixels tall.
double dpiFor(double xHeightPoints, int xHeight)
{
    return std::round(xHeight * 72.0 / xHeightPoints);
}

// A page of groff's ms macros in one family at 10 points on 12, 3.2 inches
// wide, set by groff's own PDF writer with its fonts embedded; its x-height
// in ems is `xHeightEm`.
std::vector<CutLine> groffLines(const std::filesystem::path& folder, const std::string& family, double xHeightEm,
                                int xHeight, const char* body)
{
    const std::string name = "page-" + family + "-" + std::to_string(xHeight);
    const auto source = folder / (name + ".ms");
    const auto pdf = folder / (name + ".pdf");
    pltest::writeFile(source, ".nr PS 10\n.nr VS 12\n.nr LL 3.2i\n.fam " + family + "\n" + body);
    std::string bytes;
    if (!runProgram({"groff", "-ms", "-Tpdf", "-P-e", source.string()}, &bytes))
        return {};
    pltest::writeFile(pdf, bytes);
    return cutFullLines(pdf, dpiFor(10.0 * xHeightEm, xHeight));
}

// A page of plain TeX typeset by pdfTeX in Computer Modern at 10 points,
// whose roman and typewriter faces share an x-height of 4.3 points.
std::vector<CutLine> texLines(const std::filesystem::path& folder, int xHeight)
{
    const std::string name = "page-tex-" + std::to_string(xHeight);
    const auto source = folder / (name + ".tex");
    pltest::writeFile(source, kTexSource);
    std::string log;
    if (!runProgram({"pdftex", "-interaction=batchmode", "-halt-on-error", "-output-directory=" + folder.string(),
                     source.string()},
                    &log))
        return {};
    return cutFullLines(folder / (name + ".pdf"), dpiFor(4.30554, xHeight));
}

// A justified paragraph laid out by Pango and written by cairo's PDF
// surface, 230 points wide at 10 points, in a font whose x-height in ems
// is `xHeightEm`.
std::vector<CutLine> cairoLines(const std::filesystem::path& folder, const std::string& font, double xHeightEm,
                                int xHeight, const char* body)
{
    std::string name = "page-cairo-" + font + "-" + std::to_string(xHeight);
    std::replace(name.begin(), name.end(), ' ', '-');
    const auto source = folder / (name + ".txt");
    const auto pdf = folder / (name + ".pdf");
    pltest::writeFile(source, body);
    std::string ignored;
    if (!runProgram({"pango-view", "-q", "--justify", "--width=230", "--margin=20", "--font=" + font + " 10",
                     "--output=" + pdf.string(), source.string()},
                    &ignored))
        return {};
    return cutFullLines(pdf, dpiFor(10.0 * xHeightEm, xHeight));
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

namespace {

// Case k of a set is swiped at 2..5 lines per pixel +-30 %, in both
// directions by turns, with the seed `seed0` + k (reseeded).
void swipeAsCase(OcrCase& c, size_t k, uint64_t seed0, uint64_t reseed)
{
    c.profile = {2.0 + static_cast<double>((k / 2 + k) % 4)};
    c.jitter = 0.3;
    c.rightToLeft = (k / 2) % 2 == 1;
    c.seed = reseeded(seed0 + k, reseed);
}

// Swipes of cut lines, every third with a pause.
void addCutLines(
    std::vector<OcrCase>& cases, const std::vector<CutLine>& lines, uint64_t seed0, uint64_t reseed)
{
    for (const CutLine& line : lines) {
        const size_t k = cases.size();
        OcrCase c;
        c.text = line.text;
        c.strip = line.strip;
        swipeAsCase(c, k, seed0, reseed);
        if (k % 3 == 1)
            c.stalls.push_back(pauseOf(c.seed, line.strip.width));
        cases.push_back(std::move(c));
    }
}

} // namespace

std::vector<OcrCase> printSet(const std::filesystem::path& folder, uint64_t reseed)
{
    struct Page {
        const char* family;
        double xHeightEm; // of the family's regular face
        int xHeight;      // pixels, as rendered
    };
    const Page pages[] = {{"T", 0.448, 24}, {"H", 0.523, 28}, {"T", 0.448, 32}};
    std::vector<std::vector<CutLine>> pageLines;
    for (const Page& page : pages)
        pageLines.push_back(groffLines(folder, page.family, page.xHeightEm, page.xHeight, kPrintSource));
    pageLines.push_back(texLines(folder, 24));
    pageLines.push_back(cairoLines(folder, "Nimbus Mono PS", 0.419, 26, kFormText));
    pageLines.push_back(cairoLines(folder, "DejaVu Serif", 0.519, 26, kGardenText));
    std::vector<OcrCase> cases;
    for (const std::vector<CutLine>& lines : pageLines) {
        if (lines.empty())
            return {};
        addCutLines(cases, lines, 3000, reseed);
    }
    return cases;
}

namespace {

// Case k of a set of rendered sentences: the font, whose x-height is
// `ratio` of its capital height, at an x-height of `xHeight` pixels.
OcrCase renderedCase(size_t k, const char* sentence, const char* font, double ratio, int xHeight,
    uint64_t seed0, uint64_t reseed)
{
    OcrCase c;
    c.text = sentence;
    c.font = font;
    c.capHeight = static_cast<int>(std::lround(xHeight / ratio));
    swipeAsCase(c, k, seed0, reseed);
    return c;
}

} // namespace

std::vector<OcrCase> sizeSet(uint64_t reseed)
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
        const double ratio = xHeightRatio(font);
        for (const int xHeight : xHeights)
            for (const char* sentence : sentences)
                cases.push_back(
                    renderedCase(cases.size(), sentence, font, ratio, xHeight, 5000, reseed));
    }
    return cases;
}

std::vector<OcrCase> monoSet(const std::filesystem::path& folder, uint64_t reseed)
{
    static const char* const sentences[] = {
        "Enter the date in the second box.",
        "Total due 42.15, paid by card.",
        "Press any key to go back.",
        "Dear Mr Brown, thank you again.",
        "Copy the file and run it twice.",
        "Keep this receipt as your proof.",
        "Sign below and send one copy.",
        "The server came back at noon.",
        "Print only the odd pages (1 to 9).",
        "Turn left at the second light.",
    };
    // The typewriter face of TeX in its Latin Modern form, and three faces
    // of code listings and forms.
    static const char* const fonts[] = {
        "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/truetype/freefont/FreeMono.ttf",
        "/usr/share/texmf/fonts/opentype/public/lm/lmmono10-regular.otf",
    };
    const int xHeights[] = {16, 20, 24, 28, 32, 36, 40};
    std::vector<OcrCase> cases;
    for (const char* font : fonts) {
        const double ratio = xHeightRatio(font);
        for (const int xHeight : xHeights) {
            for (int twice = 0; twice < 2; ++twice) {
                const size_t k = cases.size();
                OcrCase c = renderedCase(k, sentences[(k + k / 14) % std::size(sentences)], font,
                    ratio, xHeight, 7000, reseed);
                if (k % 3 == 2) {
                    swipegen::SwipeOptions measure = swipeOptions(c);
                    measure.speedProfile = {1};
                    measure.speedJitter = 0;
                    c.stalls.push_back(pauseOf(c.seed, swipegen::generate(measure).truth.textWidthPx));
                }
                cases.push_back(std::move(c));
            }
        }
    }
    // A typewritten letter, set in groff's Courier at two sizes.
    for (const int xHeight : {22, 34}) {
        const std::vector<CutLine> lines = groffLines(folder, "C", 0.419, xHeight, kLetterSource);
        if (lines.empty())
            return {};
        addCutLines(cases, lines, 7000, reseed);
    }

    // The four faces swiped by an uneven hand, each in both directions, with
    // stops on ink and on paper.
    const int unevenXHeights[] = { 20, 24, 28, 32 };
    for (size_t j = 0; j < 20; ++j) {
        const char* font = fonts[(j / 2) % std::size(fonts)];
        const int xHeight = unevenXHeights[j / 5];
        OcrCase c = renderedCase(cases.size(), sentences[j % std::size(sentences)], font,
            xHeightRatio(font), xHeight, 7000, reseed);
        c.rightToLeft = j % 2 == 1;
        unevenHand(c);
        addStops(c, stopPlaces(j));
        cases.push_back(std::move(c));
    }

    // Light faces right to left, where their thin strokes are seen last:
    // FreeMono and the Courier clone of the URW fonts, at steady speeds,
    // every third with a stop.
    static const char* const lightFonts[] = {
        "/usr/share/fonts/truetype/freefont/FreeMono.ttf",
        "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf",
    };
    static const StopPlace stopKinds[]
        = { StopPlace::OnInk, StopPlace::BetweenLetters, StopPlace::OnWordSpace };
    size_t j = 0;
    for (const char* font : lightFonts) {
        const double ratio = xHeightRatio(font);
        for (const int xHeight : { 20, 24, 28, 32 }) {
            for (int twice = 0; twice < 2; ++twice, ++j) {
                OcrCase c
                    = renderedCase(cases.size(), sentences[(3 * j + 1) % std::size(sentences)],
                        font, ratio, xHeight, 7000, reseed);
                c.rightToLeft = true;
                if (j % 3 == 2)
                    addStops(c, { stopKinds[(j / 3) % 3] });
                cases.push_back(std::move(c));
            }
        }
    }
    return cases;
}

} // namespace scantest
