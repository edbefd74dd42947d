// pdfhost run as a developer runs it, over the fixture documents.
#include "Command.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Runs pdfhost with `arguments` (quoted by the caller); standard error is
// kept with the output.
pltest::CommandResult pdfhost(const std::string& arguments)
{
    // Runs through the shell, so the caller's quotes around paths are honoured and 2>&1 merges
    // standard error into the output.
    return pltest::RunCommand(std::string(PL_BIN_DIR) + "/pdfhost " + arguments + " 2>&1");
}

std::string fixture(const char* name)
{
    // Single quotes keep a fixture path with spaces as one shell argument.
    return "'" + std::string(PL_PDF_FIXTURES) + "/" + name + "'";
}

TEST(PdfHost, InfoPrintsPagesBoxesAndInformation)
{
    const pltest::CommandResult run = pdfhost("info " + fixture("three-pages.pdf"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Title:        Three pages\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Pages:        3\n"), std::string::npos);
    // Each box value is printed with %10s, so 0 and 612 are right-aligned in ten columns after the
    // four-wide page number.
    EXPECT_NE(run.output.find("Page    3 MediaBox          0          0        612        792\n"), std::string::npos);
}

TEST(PdfHost, RenderWritesTheBitmapOfEachPageOrOfTheOneNamed)
{
    pltest::TempDir dir;
    const std::string prefix = "'" + (dir / "page").string() + "'";
    pltest::CommandResult run = pdfhost("render " + fixture("three-pages.pdf") + " 72 grey " + prefix + " 2");
    EXPECT_EQ(run.status, 0) << run.output;
    // Naming page 2 must write only that page.
    EXPECT_FALSE(std::filesystem::exists(dir / "page-1.bmp"));
    // Letter at 72 dpi: 612 x 792 pixels of one byte, after the palette.
    EXPECT_EQ(std::filesystem::file_size(dir / "page-2.bmp"), 1078u + 612u * 792u);
    // With no page named, all three pages are written. At 36 dpi a row is 306 pixels of three
    // bytes, 918, padded to a multiple of four, 920, and there are 396 rows after the 54-byte
    // header.
    run = pdfhost("render " + fixture("three-pages.pdf") + " 36 colour " + prefix);
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* name : {"page-1.bmp", "page-2.bmp", "page-3.bmp"})
        EXPECT_EQ(std::filesystem::file_size(dir / name), 54u + 920u * 396u) << name;
}

TEST(PdfHost, WrongCommandLinesAndFilesAreReported)
{
    // Status 2 for each command-line mistake: no command, an unknown command, resolution 0, an
    // unknown colour, page 2 of a one-page file. Status 1 for a missing file or one that is not a
    // PDF.
    const std::pair<std::string, int> cases[] = {
        {"", 2},
        {"paint x", 2},
        {"render " + fixture("one-page.pdf") + " 0 grey /tmp/x", 2},
        {"render " + fixture("one-page.pdf") + " 72 sepia /tmp/x", 2},
        {"render " + fixture("one-page.pdf") + " 72 grey /tmp/x 2", 2},
        {"info " + fixture("missing.pdf"), 1},
        {"info " + fixture("not-a-pdf.txt"), 1},
    };
    for (const auto& [arguments, status] : cases) {
        const pltest::CommandResult run = pdfhost(arguments);
        EXPECT_EQ(run.status, status) << arguments << "\n" << run.output;
        // Every failure must print something, since standard error is merged into the output.
        EXPECT_FALSE(run.output.empty()) << arguments;
    }
}

TEST(PdfHost, TextPrintsEachCharactersUnicodeCodeOriginAndBox)
{
    // Three records share code 0xC0, origin and box: one glyph gives three code units. The U+FFFD
    // record has no code and prints -1.
    const std::string page1 =
        "1 U+0041 0x41 72.00 700.00 72.00 694.02 85.34 721.50\n"
        "1 U+0066 0xC0 72.00 650.00 72.00 644.02 87.56 671.50\n"
        "1 U+0066 0xC0 72.00 650.00 72.00 644.02 87.56 671.50\n"
        "1 U+0069 0xC0 72.00 650.00 72.00 644.02 87.56 671.50\n"
        "1 U+0061 0x1 72.00 600.00 72.00 593.66 84.00 618.64\n"
        "1 U+0062 0x1 72.00 600.00 72.00 593.66 84.00 618.64\n"
        "1 U+0058 0x201 72.00 550.00 72.00 546.00 84.00 568.00\n"
        "1 U+FFFD -1 72.00 500.00 72.00 496.00 84.00 518.00\n";
    pltest::CommandResult run = pdfhost("text " + fixture("content-chars.pdf") + " 1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, page1);
    // Without a page number, every page.
    run = pdfhost("text " + fixture("content-chars.pdf"));
    EXPECT_EQ(run.status, 0) << run.output;
    // rfind at position 0 returning 0 means the output starts with page 1's lines.
    EXPECT_EQ(run.output.rfind(page1, 0), 0u);
    EXPECT_NE(run.output.find("\n2 U+0050 0x50 72.00 720.00"), std::string::npos);
    run = pdfhost("text " + fixture("content-chars.pdf") + " 3");
    // The fixture has two pages, so page 3 is a usage error.
    EXPECT_EQ(run.status, 2) << run.output;
}

TEST(PdfHost, TextRoundsHundredthsAsPrintfDoes)
{
    // Ties go to the even digit; a value just below zero keeps its sign.
    const pltest::CommandResult run = pdfhost("text " + fixture("rounding.pdf"));
    EXPECT_EQ(run.status, 0) << run.output;
    // This checks a prefix; the trailing space ends the compared part after the origin, so the box
    // values are not checked.
    EXPECT_EQ(run.output.rfind("1 U+0041 0x41 0.12 0.38 ", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("\n1 U+0042 0x42 -0.00 2.62 "), std::string::npos) << run.output;
}

} // namespace
