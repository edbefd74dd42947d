#include "PLFrameImageCollectorPrint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include <string>
#include <vector>

namespace {

using pl::TBitmap;
using pl::TPixelFormat;
using namespace pl::app;

// Records what the layout draws. Text is 50 pixels high and 10 wide per
// character unless told otherwise, so "M" is 10 and the left margin 50.
class RecordingCanvas : public TPrintCanvas {
public:
    explicit RecordingCanvas(int charWidth = 10)
        : charWidth_(charWidth)
    {
    }
    struct Text {
        int page, x, y;
        std::string text;
    };
    struct Rule {
        int page, x1, y1, x2, y2;
    };
    struct Picture {
        int page;
        TCellRect rect;
        int width, height;
    };

    int TextWidth(const std::string& text) override
    {
        return charWidth_ * static_cast<int>(text.size());
    }
    int TextHeight(const std::string&) override { return 50; }
    void TextOut(int x, int y, const std::string& text) override { texts.push_back({page, x, y, text}); }
    void Line(int x1, int y1, int x2, int y2) override { rules.push_back({page, x1, y1, x2, y2}); }
    void StretchDraw(const TCellRect& rect, const TBitmap& bitmap) override
    {
        pictures.push_back({page, rect, bitmap.Width(), bitmap.Height()});
    }
    void NewPage() override { ++page; }

    int page = 1;
    std::vector<Text> texts;
    std::vector<Rule> rules;
    std::vector<Picture> pictures;

private:
    int charWidth_;
};

TPLScrollCollection collectionOf(const std::vector<std::pair<int, int>>& sizes)
{
    TPLScrollCollection collection;
    for (const auto& [w, h] : sizes)
        collection.InsertImage(collection.GetImageCount(), TBitmap(w, h, TPixelFormat::pf1bit));
    return collection;
}

TPrintTexts bothOn(std::string header = "Head", std::string footer = "Foot")
{
    TPrintTexts texts;
    texts.PrintHeader = true;
    texts.PrintFooter = true;
    texts.HeaderText = std::move(header);
    texts.FooterText = std::move(footer);
    texts.Date = "12/13/26";
    texts.Time = "7:05:09 PM";
    return texts;
}

TEST(PrintLayout, PrintFactorsComeFromThePrinterOrAreOneAndAQuarter)
{
    for (int zoom : {10, 20, 50}) {
        const TPrintMetrics none = ComputePrintMetrics(std::nullopt, 96, zoom);
        EXPECT_EQ(none.FactorX, 1.25) << zoom;
        EXPECT_EQ(none.FactorY, 1.25) << zoom;
        EXPECT_EQ(none.PageWidth, 4900);
        EXPECT_EQ(none.PageHeight, 6400);
        EXPECT_EQ(none.ResolutionX, 600);
    }
    const TPrintMetrics printer = ComputePrintMetrics(TPrinterFacts{4800, 6600, 600, 300}, 96, 20);
    EXPECT_EQ(printer.FactorX, 1.25);
    EXPECT_EQ(printer.FactorY, 0.625);
    EXPECT_EQ(printer.PageWidth, 4800);
    EXPECT_EQ(ComputePrintMetrics(TPrinterFacts{4800, 6600, 600, 600}, 96, 40).FactorX, 2.5);

    // 800 image pixels print 1000 printer pixels wide, at a margin of 5 "M".
    for (const TPrintMetrics& metrics : {ComputePrintMetrics(std::nullopt, 96, 40), printer}) {
        RecordingCanvas canvas;
        PrintCollectionLayout(canvas, metrics, collectionOf({{800, 8}}), {});
        ASSERT_EQ(canvas.pictures.size(), 1u);
        EXPECT_EQ(canvas.pictures[0].rect.Left, 50);
        EXPECT_EQ(canvas.pictures[0].rect.Width, 1000);
    }
}

TEST(PrintLayout, HeaderFooterAndImagesAreWhereTheRulesPutThem)
{
    TPrintMetrics metrics;
    metrics.PageWidth = 900;
    metrics.PageHeight = 1000;
    metrics.FactorX = metrics.FactorY = 1.0;
    RecordingCanvas canvas;
    EXPECT_EQ(PrintCollectionLayout(canvas, metrics, collectionOf({{100, 20}, {31, 7}}), bothOn()), 1);

    ASSERT_EQ(canvas.texts.size(), 2u);
    EXPECT_EQ(canvas.texts[0].text, "Head");
    EXPECT_EQ(canvas.texts[0].y, 0);
    EXPECT_EQ(canvas.texts[1].text, "Foot");
    EXPECT_EQ(canvas.texts[1].y, 948);   // footer top 1000 - 50 - 1, minus 1
    ASSERT_EQ(canvas.rules.size(), 4u);
    EXPECT_EQ((std::vector<int>{canvas.rules[0].x1, canvas.rules[0].y1, canvas.rules[0].x2, canvas.rules[0].y2}),
              (std::vector<int>{0, 51, 900, 51}));
    EXPECT_EQ((std::vector<int>{canvas.rules[1].x1, canvas.rules[1].y1, canvas.rules[1].x2, canvas.rules[1].y2}),
              (std::vector<int>{0, 948, 900, 949}));
    // The first image half a text line below the header rule, a rule above
    // each image.
    EXPECT_EQ((std::vector<int>{canvas.rules[2].x1, canvas.rules[2].y1, canvas.rules[2].x2}),
              (std::vector<int>{50, 76, 150}));
    EXPECT_EQ(canvas.pictures[0].rect.Top, 77);
    EXPECT_EQ(canvas.pictures[0].rect.Height, 20);
    EXPECT_EQ(canvas.pictures[1].rect.Top, 98);
    EXPECT_EQ(canvas.rules[3].y1, 97);
}

// With a header and footer of 50 pixels on a 1000-pixel page the images
// start at 77 (the header rule at 51, half a line of paper) and must end by
// the footer top, 947.
TEST(PrintLayout, ANewPageStartsExactlyWhenAnImageWouldPassTheFooter)
{
    TPrintMetrics metrics;
    metrics.PageWidth = 900;
    metrics.PageHeight = 1000;
    metrics.FactorX = metrics.FactorY = 1.0;
    struct Case {
        std::vector<std::pair<int, int>> images;
        std::vector<int> pages;
        std::vector<int> tops;
    };
    const std::vector<Case> cases{
        {{{10, 870}}, {1}, {77}},                                   // ends on 947
        {{{10, 500}, {10, 369}}, {1, 1}, {77, 578}},                // 578 + 369 = 947
        {{{10, 500}, {10, 370}}, {1, 2}, {77, 77}},                 // 948: passes
        {{{10, 500}, {10, 370}, {10, 870}, {10, 1}}, {1, 2, 3, 4}, {77, 77, 77, 77}},
        {{{10, 2000}, {10, 10}}, {1, 2}, {77, 77}},                 // taller than a page: no empty page before it
    };
    for (const Case& c : cases) {
        RecordingCanvas canvas;
        const int pages = PrintCollectionLayout(canvas, metrics, collectionOf(c.images), bothOn());
        std::vector<int> gotPages, gotTops;
        for (const auto& p : canvas.pictures) {
            gotPages.push_back(p.page);
            gotTops.push_back(p.rect.Top);
        }
        EXPECT_EQ(gotPages, c.pages);
        EXPECT_EQ(gotTops, c.tops);
        EXPECT_EQ(pages, c.pages.back());
        // Every page has its header and footer.
        EXPECT_EQ(canvas.texts.size(), 2u * pages);
    }
}

TEST(PrintLayout, PlaceholdersAreExpandedIgnoringCaseAndNoOthers)
{
    EXPECT_EQ(ExpandPrintLine("Page -[page]-", 2, "d", "t"), "Page -2-");
    EXPECT_EQ(ExpandPrintLine("[DATE] [Time] [PaGe]", 7, "12/13/26", "7:05:09 PM"), "12/13/26 7:05:09 PM 7");
    EXPECT_EQ(ExpandPrintLine("[path] [page [date", 1, "d", "t"), "[path] [page [date");
    EXPECT_EQ(ExpandPrintLine("[page][page]", 10, "", ""), "1010");
    // A replacement is not searched again.
    EXPECT_EQ(ExpandPrintLine("[date]", 1, "[time]", "x"), "x");

    TPrintMetrics metrics;
    metrics.PageHeight = 300;
    metrics.FactorX = metrics.FactorY = 1.0;
    RecordingCanvas canvas;
    PrintCollectionLayout(canvas, metrics, collectionOf({{10, 150}, {10, 150}}), bothOn("Page -[page]- [path]"));
    std::vector<std::string> headers;
    for (const auto& t : canvas.texts)
        if (t.y == 0)
            headers.push_back(t.text);
    EXPECT_EQ(headers, (std::vector<std::string>{"Page -1- [path]", "Page -2- [path]"}));
}

TEST(PrintLayout, ASwitchedOffHeaderOrFooterPrintsNeitherTextNorRule)
{
    TPrintMetrics metrics;
    metrics.PageHeight = 1000;
    metrics.FactorX = metrics.FactorY = 1.0;
    TPrintTexts texts = bothOn();
    texts.PrintHeader = false;
    texts.PrintFooter = false;
    RecordingCanvas canvas;
    EXPECT_EQ(PrintCollectionLayout(canvas, metrics, collectionOf({{10, 600}, {10, 400}, {10, 1}}), texts), 2);
    EXPECT_TRUE(canvas.texts.empty());
    ASSERT_EQ(canvas.rules.size(), 3u);   // one above each image, nothing else
    EXPECT_EQ(canvas.pictures[0].rect.Top, 0);
    EXPECT_EQ(canvas.pictures[1].rect.Top, 0);   // 601 + 400 passes 1000
    EXPECT_EQ(canvas.pictures[1].page, 2);

    texts.PrintFooter = true;
    RecordingCanvas footerOnly;
    PrintCollectionLayout(footerOnly, metrics, collectionOf({{10, 10}}), texts);
    ASSERT_EQ(footerOnly.texts.size(), 1u);
    EXPECT_EQ(footerOnly.texts[0].text, "Foot");
    EXPECT_EQ(footerOnly.rules.size(), 2u);
}

// The page-width mark against the print itself: for each image, zoom, cell
// and printer, the layout prints the image, and the mark must show exactly
// when the printed image passes the page's printable width, on the column
// of the drawn picture that shows the image column under the page's edge:
// an image white but for that one column is drawn, and the mark must stand
// where the picture shows it.
TEST(PrintLayout, ThePageWidthMarkStandsWhereThePrintedPageEndsOnTheDrawnLine)
{
    struct Printer {
        const char* name;
        TPrinterFacts facts;
    };
    // A listed 600-dpi printer with Letter paper and quarter-inch margins,
    // and, with none listed, the A4 PDF file of the print dialog at 1200 dpi
    // with its 10-point margins; each with 5 "M" of its 10-point text.
    const std::vector<Printer> printers { { "listed 600 dpi", { 4800, 6300, 600, 600, 360 } },
        { "none: the PDF file", { 9583, 13699, 1200, 1200, 720 } } };
    const int screen = 96;
    const int lineHeight = 128; // a swiped line

    int shown = 0, hidden = 0, leftOut = 0;
    for (const Printer& printer : printers) {
        for (int zoom : { 10, 15, 20, 35, 50 }) {
            const TPrintMetrics metrics = ComputePrintMetrics(printer.facts, screen, zoom);
            // Widths far from the page, and the widest that fits and the
            // narrowest that passes.
            const int fits
                = static_cast<int>((metrics.PageWidth - metrics.LeftMargin) / metrics.FactorX);
            for (int width : { 300, 4368, 12000, fits - 1, fits, fits + 1, fits + 2 }) {
                for (int widerCell : { 0, 500 }) {
                    const std::string what = std::string(printer.name) + ", zoom "
                        + std::to_string(zoom) + ", width " + std::to_string(width)
                        + ", cell wider by " + std::to_string(widerCell);
                    SCOPED_TRACE(what);
                    TPLScrollCollection collection;
                    collection.SetZoom(zoom);
                    collection.InsertImage(0,
                        TBitmap(width, lineHeight, TPixelFormat::pf8bit, pl::CreateGrayPalette()));
                    RecordingCanvas canvas(printer.facts.LeftMargin / 5);
                    PrintCollectionLayout(canvas, metrics, collection, {});
                    ASSERT_EQ(canvas.pictures.size(), 1u);
                    const TCellRect printed = canvas.pictures[0].rect;
                    ASSERT_EQ(printed.Left, printer.facts.LeftMargin);
                    const bool passes = printed.Left + printed.Width > metrics.PageWidth;

                    const int displayed = collection.DisplayWidth(0);
                    const TCellRect cell { 46, 21, displayed + widerCell, collection.RowHeight(0) };
                    const TCellRect picture = ImageRectInCell(cell, displayed, false);
                    const std::optional<int> mark
                        = PageWidthMark(metrics, width, lineHeight, picture.Width, picture.Height);
                    ASSERT_EQ(mark.has_value(), passes);
                    if (!passes) {
                        ++hidden;
                        continue;
                    }
                    ++shown;
                    // The image column the page's right edge falls on.
                    const int edge = static_cast<int>(
                        static_cast<std::int64_t>(metrics.PageWidth - printed.Left) * width
                        / printed.Width);
                    TBitmap image(width, lineHeight, TPixelFormat::pf8bit, pl::CreateGrayPalette());
                    std::fill(image.Pixels().begin(), image.Pixels().end(), 255);
                    for (int y = 0; y < lineHeight; ++y)
                        image.ScanLine(y)[edge] = 0;
                    const TBitmap drawn = DrawScaledImage(image, picture.Width, picture.Height);
                    std::vector<int> grey;
                    for (int x = 0; x < drawn.Width(); ++x)
                        if (drawn.ScanLine(0)[x] < 255)
                            grey.push_back(x);
                    if (grey.empty()) {
                        // The picture, squeezed by its row's height, leaves
                        // the edge column out: the mark stands right after
                        // the drawn line.
                        ++leftOut;
                        std::fill(image.Pixels().begin(), image.Pixels().end(), 0);
                        const TBitmap ink = DrawScaledImage(image, picture.Width, picture.Height);
                        int last = -1;
                        for (int x = 0; x < ink.Width(); ++x)
                            if (ink.ScanLine(0)[x] < 255)
                                last = x;
                        EXPECT_EQ(*mark, last + 1);
                    } else {
                        EXPECT_EQ(grey, std::vector<int> { *mark });
                    }
                }
            }
        }
    }
    EXPECT_GT(shown, 20);
    EXPECT_GT(hidden, 20);
    EXPECT_GT(leftOut, 0);

    // The 92-character line of 4,368 pixels on the PDF file's A4 page: at
    // zoom 20 it prints 9.1 inches wide and the mark stands 720 pixels into
    // its 874; at zoom 15 it prints 6.8 inches wide and fits.
    EXPECT_EQ(PageWidthMark(
                  ComputePrintMetrics(printers[1].facts, screen, 20), 4368, lineHeight, 874, 26),
        720);
    EXPECT_EQ(PageWidthMark(
                  ComputePrintMetrics(printers[1].facts, screen, 15), 4368, lineHeight, 655, 19),
        std::nullopt);
}

} // namespace
