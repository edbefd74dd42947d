// A generated swipe through the library's exports, as the scan processor
// calls them, and its loi.bmp read back by the tesseract command-line program.
#pragma once

#include "swipegen/SwipeGen.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace scantest {

struct OcrCase {
    std::string text;
    std::string font;
    std::vector<double> profile; // lines per pixel along the path
    std::vector<swipegen::Stall> stalls;
    bool rightToLeft = false;
    uint64_t seed = 1;
    double jitter = 0;  // smooth random speed variation, relative
    double speckle = 0; // rate of single flipped sensor pixels
    int capHeight = 32; // of rendered text, pixels
    std::optional<swipegen::GreyStrip> strip; // a cut line in place of rendered text
    std::string language = "eng"; // tesseract's language of the text
};

struct OcrOutcome {
    int32_t event = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::string read;   // what tesseract read, spaces collapsed
    int distance = 0;   // edits between read and the text
    bool ran = false;   // tesseract ran and answered
};

// Ordinary English sentences, one line each.
const std::vector<std::string>& ocrSentences();

// The cases of the error-rate set: every sentence in two fonts at speeds
// 2..5 lines per pixel, some with a varying speed or a stall inside a word,
// both swipe directions.
std::vector<OcrCase> ocrSet();

// Swipes as a hand makes them: other sentences, two fonts, 2..5 lines per
// pixel with +-30 % smooth speed variation, one or two pauses of 60..200
// lines at random places of the text, and every second swipe with 0.2 % or
// 0.5 % sensor specks; both directions.
std::vector<OcrCase> handSet();

// Lines cut from typeset pages (justified, no hyphenation): groff's Times
// and Helvetica at three sizes, plain TeX in Computer Modern roman and
// typewriter, and Pango's layout written by cairo in a Courier and a serif
// face; rendered by pdftoppm and cut 128 rows tall around each line with
// the fragments of the lines above and below; swiped at 2..5 lines per
// pixel +-30 %, every third with a pause of 60..200 lines. The pages are
// made in `folder`; empty when groff, pdfTeX, pango-view, pdftoppm or
// pdftotext cannot run.
std::vector<OcrCase> printSet(const std::filesystem::path& folder);

// An 8-bit grey picture of any size, rows top down.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Reads a binary 8-bit PGM file (P5, maximum 255), as pdftoppm and
// pango-view write them; nothing when it cannot.
std::optional<GreyPicture> readGreyPicture(const std::filesystem::path& path);

// What the sensor sees of a line of the picture: its rows from `firstRow`
// on, as many as the sensor has, and its columns x0..x1-1; paper where the
// picture ends.
swipegen::GreyStrip cutStrip(const GreyPicture& picture, int firstRow, int x0, int x1);

// Other sentences at x-heights from 16 pixels (the smallest print the pen
// reads) to the largest whose line fits the sensor, two fonts, 2..5 lines
// per pixel +-30 %.
std::vector<OcrCase> sizeSet();

// Monospaced print: sentences of forms, receipts, letters and code in four
// faces (TeX's typewriter face among them) at x-heights 16..40 pixels, and
// the lines of a typewritten letter set by groff in Courier and cut from its
// pages; 2..5 lines per pixel +-30 %, both directions, every third with a
// pause of 60..200 lines. The pages are made in `folder`; empty when groff
// or poppler's tools cannot run.
std::vector<OcrCase> monoSet(const std::filesystem::path& folder);

// Runs one case in the current directory (which needs a tmp/ folder):
// generate, scan through the exports (algFlags 5, or 13 for a right-to-left
// swipe), scale ./tmp/loi.bmp by 2 and read it in single-line mode.
OcrOutcome runOcrCase(const OcrCase& c);

// The generator's options for a case.
swipegen::SwipeOptions swipeOptions(const OcrCase& c);

// Generates a case and scans it through the exports, as runOcrCase does,
// without reading it: the event, the size and, when `image` is given, the
// line image (empty for a failed scan).
OcrOutcome scanOcrCase(const OcrCase& c, std::vector<uint8_t>* image);

// Lines of other scripts, each read with its own language: Russian and
// Greek (letters with feet and tails below the line), French and German
// (accented letters); every sentence in a serif and a sans font, 2..5 lines
// per pixel with +-20 % smooth speed variation, both directions.
std::vector<OcrCase> scriptSet();

// What tesseract printed with each run of blanks (spaces, line breaks,
// tabs, form feeds) as one space, none at either end.
std::string collapseSpaces(const std::string& text);

// The characters (code points) of a UTF-8 text, as the error rates count.
std::u32string codePoints(const std::string& utf8);

// Runs a program found on PATH with the arguments, returns its standard
// output; false when it could not be started or did not exit with 0.
bool runProgram(const std::vector<std::string>& argv, std::string* output);

} // namespace scantest
