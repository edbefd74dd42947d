// A generated swipe through the library's exports, as the scan processor
// calls them, and its loi.bmp read back by the tesseract command-line program.
//
// The sets of cases of bench/scanalg/ocr-error-rate live here. Every set takes
// `reseed`: 0 gives the fixed cases that figures are compared on; any other
// value keeps each case's text, font, size, speed class and direction and
// gives it other random draws (speed jitter and swing, specks and flips, the
// places and lengths of its pauses), to read copies that no change of the
// library was tuned on.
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
    double swing = 0;   // slow swing of the speed, relative
    double swingKnotPixels = 100;
    double speckle = 0; // rate of single flipped sensor pixels
    double flips = 0;   // rate of flipped sensor pixels, each on its own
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
// both swipe directions. The stalls' places are chosen (a stroke, a gap);
// reseeded, only their lengths are drawn.
std::vector<OcrCase> ocrSet(uint64_t reseed = 0);

// Swipes as a hand makes them: other sentences, two fonts, 2..5 lines per
// pixel with +-30 % smooth speed variation, one or two pauses of 60..200
// lines at random places of the text, and every second swipe with 0.2 % or
// 0.5 % sensor specks; both directions. Then an uneven hand: swipes at 2
// lines per pixel swinging +-50 % (see unevenHand) with one or two stops on
// ink and on paper.
std::vector<OcrCase> handSet(uint64_t reseed = 0);

// A noisy sensor and a pen that stops: new sentences in three proportional
// and three monospaced faces at an x-height of 24 pixels, 2..5 lines per
// pixel +-30 %, both directions, 0.3..1 % of the pixels of every line
// flipped (see OcrCase::flips; the still lines of a stop never quite equal),
// and one or two stops of 60..200 lines on ink and on paper.
std::vector<OcrCase> noisySet(uint64_t reseed = 0);

// Where a stop of the pen lies on the text.
enum class StopPlace {
    OnInk,          // a column of a letter
    BetweenLetters, // a blank column inside a word
    OnWordSpace,    // the middle of a word space
};

// Adds to `c` a stop of 60..200 lines at each place asked for: the columns
// of its text are found on a probe swipe at 1 line per pixel, and the column
// and the length are drawn from the case's seed. Without a blank column of
// the kind asked for, the stop lies on another blank column, or on ink. The
// pen must move at least 1 line per pixel, so that it stops on the column
// chosen.
void addStops(OcrCase& c, const std::vector<StopPlace>& places);

// The places of the stops of case k of a set of stops on ink and on paper:
// one stop in three cases, two in the next three, the places taking turns
// (ink, between letters, word space), so that a set whose directions
// alternate holds every place in both directions.
std::vector<StopPlace> stopPlaces(size_t k);

// An uneven hand: 2 lines per pixel, the speed swinging +-50 % with knots
// 75..200 pixels (150..400 lines) apart, drawn from the case's seed; no
// jitter.
void unevenHand(OcrCase& c);

// The ratio of the font's x-height to its capital height.
double xHeightRatio(const char* font);

// The seed of a case with seed `seed` in a copy of its set reseeded with
// `reseed`: `seed` itself for 0.
uint64_t reseeded(uint64_t seed, uint64_t reseed);

// Lines cut from typeset pages (justified, no hyphenation): groff's Times
// and Helvetica at three sizes, plain TeX in Computer Modern roman and
// typewriter, and Pango's layout written by cairo in a Courier and a serif
// face; rendered by pdftoppm and cut 128 rows tall around each line with
// the fragments of the lines above and below; swiped at 2..5 lines per
// pixel +-30 %, every third with a pause of 60..200 lines. The pages are
// made in `folder`; empty when groff, pdfTeX, pango-view, pdftoppm or
// pdftotext cannot run.
std::vector<OcrCase> printSet(const std::filesystem::path& folder, uint64_t reseed = 0);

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
std::vector<OcrCase> sizeSet(uint64_t reseed = 0);

// Monospaced print: sentences of forms, receipts, letters and code in four
// faces (TeX's typewriter face among them) at x-heights 16..40 pixels, and
// the lines of a typewritten letter set by groff in Courier and cut from its
// pages; 2..5 lines per pixel +-30 %, both directions, every third with a
// pause of 60..200 lines. Then the four faces swiped by an uneven hand (see
// unevenHand) at x-heights 20..32 with one or two stops on ink and on
// paper, and two light faces, FreeMono and the Courier clone Nimbus Mono
// PS, swiped right to left at x-heights 20..32, 2..5 lines per pixel
// +-30 %, every third with a stop. The pages are made in `folder`; empty
// when groff or poppler's tools cannot run.
std::vector<OcrCase> monoSet(const std::filesystem::path& folder, uint64_t reseed = 0);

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
std::vector<OcrCase> scriptSet(uint64_t reseed = 0);

// What tesseract printed with each run of blanks (spaces, line breaks,
// tabs, form feeds) as one space, none at either end.
std::string collapseSpaces(const std::string& text);

// The characters (code points) of a UTF-8 text, as the error rates count.
std::u32string codePoints(const std::string& utf8);

// Runs a program found on PATH with the arguments, returns its standard
// output; false when it could not be started or did not exit with 0.
bool runProgram(const std::vector<std::string>& argv, std::string* output);

} // namespace scantest
