// Every corpus document read by the plug-in and by poppler-utils, compared:
// page count, boxes and encryption (pdfinfo), fonts with their type,
// embedding and ToUnicode (pdffonts), the text (pdftotext -raw: character
// error rate after NFKC with white space removed), word boxes (pdftotext
// -bbox against the union of our characters' boxes) and the pages rendered
// grey at 100 dpi (pdftoppm: means of 16 x 16-pixel blocks). Each test
// prints its document's row of the table.
#include "CorpusSupport.h"
#include "EditDistance.h"
#include "IPDFFont.h"
#include "Poppler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using pltest::CorpusDocument;

constexpr int kGreyDpi = 100;
constexpr double kBoxTolerance = 0.01;
constexpr double kMaxCharacterErrorRate = 0.01;
constexpr double kMaxBlockDifference = 0.12;
constexpr int kBlock = 16;

struct Row {
    std::string pages, boxes, encryption, fonts, cer, words, render;
};

void PrintRow(const std::string& name, const Row& row)
{
    static bool header = false;
    if (!header) {
        std::printf("%-30s %-7s %-6s %-5s %-7s %-7s %-11s %-8s\n", "document", "pages", "boxes", "enc",
            "fonts", "CER %", "words", "blocks %");
        header = true;
    }
    std::printf("%-30s %-7s %-6s %-5s %-7s %-7s %-11s %-8s\n", name.c_str(), row.pages.c_str(),
        row.boxes.c_str(), row.encryption.c_str(), row.fonts.c_str(), row.cer.c_str(), row.words.c_str(),
        row.render.c_str());
    std::fflush(stdout);
}

std::string Fixed(double value, int digits)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// The font type code the plug-in gives for pdffonts' type name.
int ExpectedFontType(const std::string& type)
{
    if (type.rfind("CID", 0) == 0)
        return PdfIntake::kType0Font;
    if (type.rfind("TrueType", 0) == 0)
        return PdfIntake::kTrueTypeFont;
    if (type == "Type 3")
        return PdfIntake::kType3Font;
    if (type.rfind("Type 1", 0) == 0)
        return PdfIntake::kType1Font;
    return PdfIntake::kOtherFont;
}

double BoxDifference(const double (&ours)[4], const double (&theirs)[4])
{
    double worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    return worst;
}

// Whether our characters inside a word's box make that box: horizontal
// edges within 1 pt, vertical centres within a third of the word's height.
bool WordMatches(const pdfwalk::WordBox& word, const std::vector<pdfwalk::WordBox>& chars)
{
    const double height = word.y1 - word.y0;
    const double centre = (word.y0 + word.y1) / 2;
    bool any = false;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (const pdfwalk::WordBox& c : chars) {
        const double cx = (c.x0 + c.x1) / 2;
        const double cy = (c.y0 + c.y1) / 2;
        if (cx < word.x0 - 0.5 || cx > word.x1 + 0.5 || std::abs(cy - centre) > height / 3)
            continue;
        if (!any)
            x0 = c.x0, x1 = c.x1, y0 = c.y0, y1 = c.y1;
        x0 = std::min(x0, c.x0), x1 = std::max(x1, c.x1), y0 = std::min(y0, c.y0), y1 = std::max(y1, c.y1);
        any = true;
    }
    return any && std::abs(x0 - word.x0) <= 1 && std::abs(x1 - word.x1) <= 1
        && std::abs((y0 + y1) / 2 - centre) <= height / 3;
}

// The largest difference of 16 x 16-block means, as a share of full scale.
double BlockDifference(const pdfwalk::GreyImage& ours, const pdfwalk::GreyImage& theirs)
{
    const int width = std::min(ours.width, theirs.width);
    const int height = std::min(ours.height, theirs.height);
    double worst = 0;
    for (int by = 0; by < height; by += kBlock) {
        for (int bx = 0; bx < width; bx += kBlock) {
            double a = 0, b = 0;
            int n = 0;
            for (int y = by; y < std::min(by + kBlock, height); ++y) {
                for (int x = bx; x < std::min(bx + kBlock, width); ++x) {
                    a += ours.pixels[static_cast<std::size_t>(y) * ours.stride + x];
                    b += theirs.pixels[static_cast<std::size_t>(y) * theirs.stride + x];
                    ++n;
                }
            }
            worst = std::max(worst, std::abs(a - b) / n / 255.0);
        }
    }
    return worst;
}

class Differential : public testing::TestWithParam<CorpusDocument> { };

TEST_P(Differential, AgreesWithPoppler)
{
    const CorpusDocument& document = GetParam();
    const std::string password = document.password();
    const pltest::PopplerView poppler
        = pltest::ReadWithPoppler(document.path, password, document.copyForbidden(), kGreyDpi);

    pltest::CorpusPlugin plugin;
    pdfwalk::WalkOptions options;
    if (!password.empty())
        options.password = password;
    options.rasterDpi = 0;
    options.collectText = true;
    options.greyRenderDpi = kGreyDpi;
    const pdfwalk::WalkReport ours = pdfwalk::WalkDocument(plugin.service(), document.path, options);
    ASSERT_TRUE(ours.opened) << ours.exceptionSummary();
    EXPECT_EQ(ours.exceptionCount(), 0) << ours.exceptionSummary();
    Row row;

    // pdfinfo: pages, boxes, encryption (ours: opening without the
    // password is refused, or copying is).
    row.pages = std::to_string(ours.pageCount) + "/" + std::to_string(poppler.pages);
    EXPECT_EQ(ours.pageCount, poppler.pages);
    double boxes = 0;
    const std::size_t pages = std::min(ours.pages.size(), poppler.pageInfo.size());
    for (std::size_t index = 0; index < pages; ++index) {
        boxes = std::max({ boxes, BoxDifference(ours.pages[index].box1, poppler.pageInfo[index].media),
            BoxDifference(ours.pages[index].box2, poppler.pageInfo[index].trim),
            BoxDifference(ours.pages[index].box3, poppler.pageInfo[index].crop) });
    }
    row.boxes = Fixed(boxes, 2);
    EXPECT_LE(boxes, kBoxTolerance);
    bool oursEncrypted = false;
    if (document.encrypted()) {
        const pdfwalk::WalkReport declined = pdfwalk::WalkDocument(plugin.service(), document.path, {});
        oursEncrypted = !declined.opened
            && (declined.exceptions.count("ERR_PDF_ENCRYPTED") > 0
                || declined.exceptions.count("ERR_PDF_OPERATION_NOT_PERMITTED") > 0);
    }
    row.encryption = std::string(oursEncrypted ? "y" : "n") + "/" + (poppler.encrypted ? "y" : "n");
    EXPECT_EQ(oursEncrypted, poppler.encrypted);

    // pdffonts: each of its fonts is one of ours, of the same type,
    // embedding and ToUnicode.
    int fontsMatched = 0;
    for (const pltest::PopplerFont& font : poppler.fonts) {
        const auto found = std::find_if(ours.fonts.begin(), ours.fonts.end(), [&](const pdfwalk::FontReport& f) {
            return f.name == font.name && f.type == ExpectedFontType(font.type) && f.embedded == font.embedded
                && f.hasToUnicode == font.toUnicode;
        });
        if (found != ours.fonts.end())
            ++fontsMatched;
        else
            ADD_FAILURE() << "pdffonts' " << font.name << " (" << font.type << ", emb " << font.embedded
                          << ", uni " << font.toUnicode << ") is none of ours";
    }
    row.fonts = std::to_string(fontsMatched) + "/" + std::to_string(poppler.fonts.size());
    EXPECT_EQ(ours.fonts.size(), poppler.fonts.size());

    // pdftotext -raw: the whole document's text.
    std::u32string ourText;
    for (const pdfwalk::PageReport& page : ours.pages)
        ourText += page.text;
    const std::u32string a = pltest::NormaliseText(ourText);
    const std::u32string b = pltest::NormaliseText(poppler.text);
    const double cer = b.empty() ? (a.empty() ? 0.0 : 1.0)
                                 : static_cast<double>(pltest::EditDistance(a, b)) / static_cast<double>(b.size());
    row.cer = Fixed(100 * cer, 2);
    EXPECT_LE(cer, kMaxCharacterErrorRate) << "ours:    " << pltest::Utf32To8(a).substr(0, 400)
                                           << "\npoppler: " << pltest::Utf32To8(b).substr(0, 400);

    // pdftotext -bbox: word boxes.
    int words = 0, wordsMatched = 0;
    for (std::size_t index = 0; index < pages; ++index) {
        for (const pdfwalk::WordBox& word : poppler.pageInfo[index].words) {
            ++words;
            if (WordMatches(word, ours.pages[index].chars))
                ++wordsMatched;
            else if (words - wordsMatched <= 3)
                ADD_FAILURE() << "page " << index + 1 << ": no match for \"" << pltest::Utf32To8(word.text)
                              << "\" at " << word.x0 << " " << word.y0 << " " << word.x1 << " " << word.y1;
        }
    }
    row.words = std::to_string(wordsMatched) + "/" + std::to_string(words);
    EXPECT_EQ(wordsMatched, words);

    // pdftoppm -gray -r 100: the same size within a pixel, block means close.
    double worst = 0;
    for (std::size_t index = 0; index < pages; ++index) {
        const pdfwalk::GreyImage& mine = ours.pages[index].grey;
        const pdfwalk::GreyImage& theirs = poppler.pageInfo[index].grey;
        EXPECT_NEAR(mine.width, theirs.width, 1) << "page " << index + 1;
        EXPECT_NEAR(mine.height, theirs.height, 1) << "page " << index + 1;
        if (!mine.pixels.empty() && !theirs.pixels.empty())
            worst = std::max(worst, BlockDifference(mine, theirs));
    }
    row.render = Fixed(100 * worst, 1);
    EXPECT_LE(worst, kMaxBlockDifference);
    PrintRow(document.name, row);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Differential, testing::ValuesIn(pltest::CorpusDocuments()),
    [](const testing::TestParamInfo<CorpusDocument>& info) { return pltest::TestName(info.param.name); });

} // namespace
