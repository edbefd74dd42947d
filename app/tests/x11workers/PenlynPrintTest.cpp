// The penlyn program as a user starts it, with a window manager and a tray
// host on an X server of the test's own and no printer listed: a long line
// of the scans collection is zoomed out for as long as the grid marks where
// the printed page would end on it, then printed to the PDF file the print
// dialog offers, and comes out whole on the page. The test works penlyn with
// the mouse and the keyboard, finds the Print button by reading the screen,
// and reads the PDF file back with poppler.
#include "../PenlynProgramRun.h"

#include "PLFrameImageCollectorFile.h"

#include "QtTestSupport.h"
#include "TempDir.h"
#include "VirtualPen.h"
#include "registry/Registry.h"
#include "swipegen/SwipeGen.h"
#include "swipegen/TextRender.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

// Xlib last: its macros clash with names above.
#include "PenlynScreen.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using pltest::ChooseFromTrayMenu;
using pltest::ImageCollector;
using pltest::Screen;
using pltest::Xdotool;

const std::string Penlyn = PL_BIN_DIR "/penlyn";

// Lines of a swipe over print set in DejaVu Sans: 128 pixels high, black
// letters on white, the letters as large as the 92 characters of the whole
// sentence allow in a line 4,368 pixels wide.
const std::string Sentence = "When in the course of human events it becomes necessary for one "
                             "people to dissolve the bands";
constexpr int SentenceWidth = 4368;
constexpr int LineHeight = 128;

// The first `characters` of the sentence with `paper` columns of paper on
// each side; with none given, as much as makes the line 4,368 pixels wide.
pl::TBitmap LineImage(std::size_t characters, std::optional<int> paper)
{
    auto render = [](const std::string& text, int capHeight) {
        return swipegen::detail::renderLine(swipegen::kDefaultFont, text, capHeight).picture;
    };
    int capHeight = 70;
    for (;; --capHeight) {
        const auto whole = render(Sentence, capHeight);
        if (whole.width <= SentenceWidth - 80 && whole.height <= LineHeight - 16)
            break;
    }
    const auto text = render(Sentence.substr(0, characters), capHeight);
    const int left = paper.value_or((SentenceWidth - text.width) / 2);
    const int width = paper ? text.width + 2 * *paper : SentenceWidth;
    pl::TBitmap bitmap(width, LineHeight, pl::TPixelFormat::pf8bit, pl::CreateGrayPalette());
    std::fill(bitmap.Pixels().begin(), bitmap.Pixels().end(), 255);
    const int top = (LineHeight - text.height) / 2;
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x)
            if (text.at(x, y))
                bitmap.ScanLine(top + y)[left + x] = 0;
    return bitmap;
}

// The first and the last column of the image that hold ink.
std::pair<int, int> InkColumns(const pl::TBitmap& line)
{
    int first = line.Width(), last = -1;
    for (int y = 0; y < line.Height(); ++y)
        for (int x = 0; x < line.Width(); ++x)
            if (line.ScanLine(y)[x] < 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return { first, last };
}

// The output of a program run with its arguments.
std::string Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return process.readAllStandardOutput().toStdString();
}

// Where a word stands on the screen, read by the OCR engine from the screen
// enlarged three times: the centre of its box.
std::optional<std::pair<int, int>> FindWord(
    const Screen& screen, const std::string& word, const fs::path& folder)
{
    const Screen::Shot shot = screen.Grab();
    if (shot.Width == 0)
        return std::nullopt;
    constexpr int scale = 3;
    const fs::path picture = folder / "screen.pgm";
    {
        std::ofstream out(picture, std::ios::binary);
        out << "P5\n" << shot.Width * scale << ' ' << shot.Height * scale << "\n255\n";
        std::string row(static_cast<std::size_t>(shot.Width) * scale, '\0');
        for (int y = 0; y < shot.Height; ++y) {
            for (int x = 0; x < shot.Width; ++x)
                std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(x) * scale, scale,
                    static_cast<char>(shot.At(x, y)));
            for (int i = 0; i < scale; ++i)
                out << row;
        }
    }
    const fs::path words = folder / "screen";
    if (pltest::runProgram({ "tesseract", picture.string(), words.string(), "--psm", "11", "tsv" })
        != 0)
        return std::nullopt;
    std::ifstream in(words.string() + ".tsv");
    std::string line;
    while (std::getline(in, line)) {
        const QStringList fields = QString::fromStdString(line).split('\t');
        if (fields.size() < 12 || fields[11].trimmed().toStdString() != word)
            continue;
        const int left = fields[6].toInt(), top = fields[7].toInt();
        const int width = fields[8].toInt(), height = fields[9].toInt();
        return std::make_pair((left + width / 2) / scale, (top + height / 2) / scale);
    }
    return std::nullopt;
}

// The pixels of the screen that are nearly black: letters and rules.
int DarkPixels(const Screen::Shot& shot)
{
    return static_cast<int>(
        std::count_if(shot.Grey.begin(), shot.Grey.end(), [](std::uint8_t g) { return g < 64; }));
}

// A page-width mark on the screen: three black columns side by side, black
// over as many rows each and as tall as the row of the grid they stand in,
// with no such column beside them; nothing else on penlyn's screen is drawn
// so.
struct Mark {
    int X = 0; // its right column
    int Rows = 0;
};

std::vector<Mark> PageWidthMarks(const Screen::Shot& shot)
{
    constexpr int lowest = 12; // the row of a swiped line at zoom 10 is 13
    std::vector<int> tallest(static_cast<std::size_t>(shot.Width), 0);
    for (int x = 0; x < shot.Width; ++x) {
        int run = 0;
        for (int y = 0; y < shot.Height; ++y) {
            run = shot.At(x, y) < 64 ? run + 1 : 0;
            tallest[static_cast<std::size_t>(x)]
                = std::max(tallest[static_cast<std::size_t>(x)], run);
        }
    }
    auto tall = [&](int x) {
        return x >= 0 && x < shot.Width && tallest[static_cast<std::size_t>(x)] >= lowest;
    };
    std::vector<Mark> marks;
    for (int x = 0; x + 2 < shot.Width; ++x) {
        const int rows = tallest[static_cast<std::size_t>(x)];
        if (!tall(x - 1) && !tall(x + 3) && tall(x)
            && tallest[static_cast<std::size_t>(x + 1)] == rows
            && tallest[static_cast<std::size_t>(x + 2)] == rows)
            marks.push_back({ x + 2, rows });
    }
    return marks;
}

struct Line {
    const char* name;
    std::size_t characters;
    std::optional<int> paper;
};

void PrintTo(const Line& line, std::ostream* out)
{
    *out << line.name;
}

class PenlynPrint : public ::testing::TestWithParam<Line> { };

// At the default zoom of 20 on the PDF file's A4 page, the 92 characters of
// 4,368 pixels print 9.1 inches wide, more than an inch beyond the page;
// the first 80 with 40 pixels of paper on each side print their last
// letters beyond it, and are drawn less than 8 inches wide on the screen.
INSTANTIATE_TEST_SUITE_P(Lines, PenlynPrint,
    ::testing::Values(
        Line { "Of92Characters", 92, std::nullopt }, Line { "Of80Characters", 80, 40 }),
    [](const ::testing::TestParamInfo<Line>& info) { return std::string(info.param.name); });

TEST_P(PenlynPrint, ALongLineZoomedOutUntilNoMarkShowsIsPrintedWholeOnThePdfFilesPage)
{
    auto& display = pltest::TestDisplay::current();
    ASSERT_TRUE(display.startWindowManager());
    ASSERT_TRUE(display.startTray());
    pltest::TempHome home;
    const fs::path log = pltest::PreparePenlynUser();
    // The splash would stand over the window for its first seconds.
    pl::platform::RegistryKey::create(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey)
        .writeDWord("Show splash", 0);
    const fs::path documents = home.path() / "Documents";
    const pl::TBitmap line = LineImage(GetParam().characters, GetParam().paper);
    {
        pl::app::TPLScrollCollection collection;
        collection.InsertImage(0, line);
        collection.SaveToFile(documents / "line.plscroll");
    }

    pltest::VirtualPen pen;
    pltest::ChildProcess penlyn({ Penlyn }, { "QT_QPA_PLATFORM=xcb" });
    ASSERT_TRUE(pltest::waitUntil(pltest::AllPenlynWorkersRun, 90s));
    pen.plug();
    ASSERT_TRUE(pltest::waitUntil([&] { return pltest::PenlynLoopRuns(log); }, 60s));
    Screen screen;
    ASSERT_TRUE(pltest::waitUntil([&] { return screen.TrayIcon().has_value(); }, 30s));
    ASSERT_TRUE(ChooseFromTrayMenu(screen, ImageCollector));
    std::optional<Window> main;
    ASSERT_TRUE(pltest::waitUntil([&] { return (main = screen.MainWindow()).has_value(); }, 30s));
    // As large as the screen, so that the tool bar shows every button.
    ASSERT_TRUE(Xdotool({ "windowsize", "--sync", std::to_string(*main), "100%", "100%" }));
    ASSERT_TRUE(Xdotool({ "windowactivate", "--sync", std::to_string(*main) }));

    // Document, Insert another collection: the line.
    const int emptyGrid = DarkPixels(screen.Grab());
    ASSERT_TRUE(Xdotool({ "key", "--delay", "200", "alt+d", "i" }));
    std::optional<Window> open;
    ASSERT_TRUE(pltest::waitUntil([&] { return (open = screen.DialogOf(*main)).has_value(); }, 30s))
        << "no open dialog";
    ASSERT_TRUE(Xdotool({ "windowactivate", "--sync", std::to_string(*open), "type", "--delay",
        "50", (documents / "line.plscroll").string() }));
    ASSERT_TRUE(Xdotool({ "key", "Return" }));
    ASSERT_TRUE(pltest::waitUntil([&] { return !screen.DialogOf(*main); }, 30s));
    // Escape leaves the menu bar a command was chosen from, which would
    // take the next key or click for itself.
    ASSERT_TRUE(Xdotool({ "windowactivate", "--sync", std::to_string(*main), "key", "Escape" }));

    // The grid shows the line at the default zoom of 20. Then View, Zoom
    // out while a mark shows on it: 5 less each time, until the grid shows
    // the line at the new zoom, its row and any mark in it as high as the
    // line at that zoom.
    ASSERT_TRUE(pltest::waitUntil([&] { return DarkPixels(screen.Grab()) > emptyGrid + 500; }, 30s))
        << "the line is not in the grid";
    auto rowHeight = [](int zoom) { return pl::app::RoundHalfEven(LineHeight * zoom / 100.0); };
    int zoom = 20;
    std::vector<Mark> marks = PageWidthMarks(screen.Grab());
    while (!marks.empty()) {
        ASSERT_EQ(marks.size(), 1u);
        ASSERT_EQ(marks[0].Rows, rowHeight(zoom));
        ASSERT_GT(zoom, 10) << "the mark shows at the smallest zoom";
        ASSERT_TRUE(Xdotool({ "windowactivate", "--sync", std::to_string(*main), "key", "--delay",
            "200", "alt+v", "o", "Escape" }));
        zoom -= 5;
        ASSERT_TRUE(pltest::waitUntil(
            [&] {
                marks = PageWidthMarks(screen.Grab());
                return marks.empty() || marks[0].Rows == rowHeight(zoom);
            },
            10s))
            << "zoom " << zoom;
    }
    EXPECT_EQ(zoom, 15) << "the line fits the page at zoom 15, not at 20";

    // Print, and the print dialog's PDF file as it offers it.
    std::optional<std::pair<int, int>> print;
    ASSERT_TRUE(pltest::waitUntil(
        [&] { return (print = FindWord(screen, "Print", home.path())).has_value(); }, 30s))
        << "no Print button on the screen";
    ASSERT_TRUE(Xdotool({ "mousemove", "--sync", std::to_string(print->first),
        std::to_string(print->second), "click", "1" }));
    std::optional<Window> dialog;
    ASSERT_TRUE(
        pltest::waitUntil([&] { return (dialog = screen.DialogOf(*main)).has_value(); }, 30s))
        << "no print dialog";
    ASSERT_TRUE(Xdotool({ "windowactivate", "--sync", std::to_string(*dialog), "key", "Return" }));
    const fs::path pdf = documents / "print.pdf";
    const QString pdfName = QString::fromStdString(pdf.string());
    ASSERT_TRUE(pltest::waitUntil(
        [&] {
            return !screen.DialogOf(*main) && fs::exists(pdf)
                && Output("pdfinfo", { pdfName }).find("Pages:") != std::string::npos;
        },
        30s))
        << "nothing printed to " << pdf;

    // The line as placed on the page: the picture's resolution there.
    const QStringList images = QString::fromStdString(Output("pdfimages", { "-list", pdfName }))
                                   .split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(images.size(), 3) << "one picture on the page";
    const QStringList picture = images[2].simplified().split(' ');
    ASSERT_GE(picture.size(), 14);
    ASSERT_EQ(picture[3].toInt(), line.Width());
    const double printedInches = line.Width() / picture[12].toDouble();
    EXPECT_NEAR(printedInches, line.Width() * zoom / 100.0 / 96, 0.02)
        << "printed at the zoom of the screen, 96 dpi";
    // The header and the footer around it.
    const std::string words = Output("pdftotext", { pdfName, "-" });
    EXPECT_NE(words.find("Page -1-"), std::string::npos) << words;
    EXPECT_NE(words.find("Printed with Penlyn on"), std::string::npos) << words;

    // The page as a reader shows it at 100 dpi: the ink of the whole line,
    // its first and last letters included, lies on the page.
    const fs::path rendered = home.path() / "page";
    ASSERT_EQ(pltest::runProgram({ "pdftoppm", "-r", "100", "-gray", "-singlefile", pdf.string(),
                  rendered.string() }),
        0);
    const QImage page(QString::fromStdString(rendered.string() + ".pgm"));
    ASSERT_FALSE(page.isNull());
    // The rows of the printed line: those in the upper half of the page
    // with ink beyond two inches, where neither the header's text nor the
    // footer's reaches.
    auto ink = [&](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
    int first = page.width(), last = -1;
    for (int y = 0; y < page.height() / 2; ++y) {
        bool lineRow = false;
        for (int x = 200; x < page.width() && !lineRow; ++x)
            lineRow = ink(x, y);
        for (int x = 0; x < page.width() && lineRow; ++x)
            if (ink(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    }
    ASSERT_GE(last, 0) << "no line on the page";
    const auto [inkFirst, inkLast] = InkColumns(line);
    const double dotsPerPixel = 100 * printedInches / line.Width();
    EXPECT_NEAR(last - first, (inkLast - inkFirst) * dotsPerPixel, 3)
        << "the line's ink is " << (inkLast - inkFirst) * dotsPerPixel << " dots wide at 100 dpi";
    EXPECT_LT(last, page.width() - 1) << "the line runs off the page";
}

} // namespace
