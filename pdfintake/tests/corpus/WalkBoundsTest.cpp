// The walk's bounds over a document of 2,000 pages (page N shows "PN" and
// N % 10 + 1 letters x): with the default bounds it is walked whole, every
// page's characters counted; with bounds set low the walk stops, says which
// bound stopped it and at which page, and prints no page it did not walk.
#include "CorpusSupport.h"
#include "PdfWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kPages = 2000;
const char* const kDocument = PL_PDF_FIXTURES "/two-thousand-pages.pdf";

// 1955 as "1,955".
std::string Grouped(std::int64_t number)
{
    const std::string digits = std::to_string(number);
    return number < 1000 ? digits : Grouped(number / 1000) + "," + digits.substr(digits.size() - 3);
}

std::size_t CharsOnPage(int page)
{
    return ("P" + std::to_string(page)).size() + static_cast<std::size_t>(page % 10 + 1);
}

pdfwalk::WalkOptions TextOnly()
{
    pdfwalk::WalkOptions options;
    options.collectText = true;
    options.rasterDpi = 0; // the bitmaps would only make the test slow
    return options;
}

// Pages [0, count) walked to their end with all their characters.
void ExpectWalkedWhole(const pdfwalk::WalkReport& report, int count)
{
    for (int index = 0; index < count; ++index) {
        const pdfwalk::PageReport& page = report.pages.at(static_cast<std::size_t>(index));
        EXPECT_TRUE(page.walked) << "page " << index + 1;
        EXPECT_EQ(page.chars.size(), CharsOnPage(index + 1)) << "page " << index + 1;
        if (testing::Test::HasFailure())
            return;
    }
}

TEST(WalkBounds, TheDefaultBoundsWalkTwoThousandPagesWhole)
{
    pltest::CorpusPlugin plugin;
    const pdfwalk::WalkReport report = pdfwalk::WalkDocument(plugin.service(), kDocument, TextOnly());
    ASSERT_TRUE(report.opened);
    EXPECT_EQ(report.pageCount, kPages);
    EXPECT_FALSE(report.stopped);
    EXPECT_EQ(report.exceptionCount(), 0) << report.exceptionSummary();
    ASSERT_EQ(report.pages.size(), static_cast<std::size_t>(kPages));
    ExpectWalkedWhole(report, kPages);
    const std::string printed = pdfwalk::FormatReport(report);
    EXPECT_EQ(printed.find("Stopped:"), std::string::npos);
    EXPECT_NE(printed.find("Page 2000     612.00 x 792.00 pt, 612 x 792 pixels at 72 dpi, 6 characters, 1 words\n"),
        std::string::npos)
        << printed.substr(printed.find("Page 2000"), 120);
}

TEST(WalkBounds, ABoundThatStopsTheWalkIsNamedWithThePage)
{
    pltest::CorpusPlugin plugin;
    const pdfwalk::WalkReport whole = pdfwalk::WalkDocument(plugin.service(), kDocument, TextOnly());
    ASSERT_FALSE(whole.stopped);

    struct Case {
        const char* what;
        int maxPages;
        std::int64_t maxObjects;
        const char* bound;
        int page; // -1: somewhere among the last pages
        const char* line;
    };
    const std::int64_t nearTheEnd = whole.visited - 50;
    const Case cases[] = {
        {"pages", 5, whole.visited, "pages", 6, "Stopped:      5 pages walked, at page 6 of 2,000\n"},
        {"objects among the last pages", kPages, nearTheEnd, "objects", -1, nullptr},
        {"objects in the catalogue", kPages, 10, "objects", 0,
            "Stopped:      10 objects visited, before the first page of 2,000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pdfwalk::WalkOptions options = TextOnly();
        options.maxPages = c.maxPages;
        options.maxObjects = c.maxObjects;
        const pdfwalk::WalkReport report = pdfwalk::WalkDocument(plugin.service(), kDocument, options);
        ASSERT_TRUE(report.stopped);
        EXPECT_EQ(report.stopped->bound, c.bound);
        EXPECT_EQ(report.stopped->limit, c.bound == std::string("pages") ? c.maxPages : c.maxObjects);
        EXPECT_EQ(report.exceptionCount(), 0) << report.exceptionSummary();
        const int page = report.stopped->page;
        ASSERT_GE(page, 0);
        if (c.page >= 0)
            EXPECT_EQ(page, c.page);
        else
            EXPECT_GT(page, kPages - 50);
        EXPECT_LE(report.visited, c.maxObjects);

        // Every page before the stop was walked whole; the one the walk
        // stopped in is marked, and none after it is reported.
        const bool pagesBound = c.bound == std::string("pages");
        const int walked = std::max(page - 1, 0);
        ASSERT_EQ(report.pages.size(), static_cast<std::size_t>(pagesBound ? walked : page));
        ExpectWalkedWhole(report, walked);
        if (!pagesBound && page > 0) {
            EXPECT_FALSE(report.pages.back().walked);
        }

        const std::string printed = pdfwalk::FormatReport(report);
        const std::string line = c.line ? std::string(c.line)
                                        : "Stopped:      " + Grouped(c.maxObjects) + " objects visited, at page "
                + Grouped(page) + " of 2,000\n";
        EXPECT_NE(printed.find(line), std::string::npos) << line << printed.substr(printed.size() - 300);
        char head[32];
        std::snprintf(head, sizeof head, "Page %4d ", page);
        EXPECT_EQ(printed.find(head), std::string::npos) << "the page the walk stopped in is not printed";
        EXPECT_EQ(printed.find(" 0 characters"), std::string::npos);
    }
}

} // namespace
