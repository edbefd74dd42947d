/*
 * Builds the sets of OCR cases and runs one case end to end. Each set function fills OcrCase
 * records from its sentences, fonts and per-case index k, and derives every random choice from the
 * case's seed; reseeded maps that seed to an unrelated one for a reseeded copy. swipeOptions turns
 * a case into generator options. scanOcrCase generates the swipe and feeds it through the
 * library's exports to get the event and the line image. runOcrCase then doubles ./tmp/loi.bmp,
 * reads it with tesseract through runProgram, and scores the reading as an edit distance in code
 * points.
 */
#include "OcrRoundTrip.h"

#include "OvScanAlg.h"
#include "EditDistance.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed to posix_spawnp so the child program sees the same PATH and
// variables.
extern char** environ;

namespace scantest {

namespace {

// Font of variant 0 in casesOf; with kDejaVuSans, it is one of the two faces of the ocr and hand
// sets.
const char kLiberationSans[] = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Reads a little-endian 32-bit value, as BMP headers store them: bytes 10 00 00 00 at `at` give
// 16. The caller must ensure at + 3 lies inside `b`.
uint32_t get32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// Writes `v` little-endian into four existing bytes of `b`; it does not grow the string.
void put32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// A 1-bit BMP with every pixel doubled both ways; the palette is kept.
bool scaleBmpBy2(const std::filesystem::path& in, const std::filesystem::path& out)
{
    // 62 bytes is a 14-byte file header, a 40-byte info header and a two-entry palette of 4 bytes
    // each, the whole header of a 1-bit BMP; a shorter file or one without the "BM" mark is
    // refused.
    std::ifstream f(in, std::ios::binary);
    std::string src((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (src.size() < 62 || src[0] != 'B' || src[1] != 'M')
        return false;
    const uint32_t w = get32(src, 18);
    const uint32_t h = get32(src, 22);
    const uint32_t offset = get32(src, 10);
    // Rows are padded to whole 4-byte words: w = 100 gives (131 / 32) * 4 = 16 bytes.
    const uint32_t rowBytes = (w + 31) / 32 * 4;
    // Refuses a file whose pixel rows would run past its end, so the reads below stay inside
    // `src`.
    if (offset + static_cast<size_t>(rowBytes) * h > src.size())
        return false;
    const uint32_t w2 = 2 * w;
    const uint32_t h2 = 2 * h;
    const uint32_t rowBytes2 = (w2 + 31) / 32 * 4;
    // The output keeps the input's headers and palette, and places its pixels straight after them
    // at offset 62, whatever offset the input used.
    std::string dst = src.substr(0, 62);
    dst.resize(62 + static_cast<size_t>(rowBytes2) * h2, '\0');
    // Size fields are rewritten to match: file size, pixel offset, width, height and image size in
    // bytes.
    put32(dst, 2, static_cast<uint32_t>(dst.size()));
    put32(dst, 10, 62);
    put32(dst, 18, w2);
    put32(dst, 22, h2);
    put32(dst, 34, rowBytes2 * h2);
    // Each source row is written to two output rows, 2y and 2y + 1. BMP row order, bottom up or
    // top down, is kept because both copies stay adjacent.
    for (uint32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(src.data()) + offset + static_cast<size_t>(y) * rowBytes;
        for (uint32_t copy = 0; copy < 2; ++copy) {
            auto* row2 = reinterpret_cast<uint8_t*>(dst.data()) + 62 + static_cast<size_t>(2 * y + copy) * rowBytes2;
            for (uint32_t x = 0; x < w; ++x) {
                // Pixels are packed most significant bit first. Zero bits are skipped because
                // `dst` is already zero-filled, so only set bits are copied, each as two
                // neighbouring bits.
                if (!((row[x / 8] >> (7 - x % 8)) & 1))
                    continue;
                for (uint32_t k = 0; k < 2; ++k) {
                    const uint32_t x2 = 2 * x + k;
                    row2[x2 / 8] |= static_cast<uint8_t>(0x80u >> (x2 % 8));
                }
            }
        }
    }
    std::ofstream o(out, std::ios::binary);
    o.write(dst.data(), static_cast<std::streamsize>(dst.size()));
    // False when the file could not be opened or written.
    return static_cast<bool>(o);
}


} // namespace

// `space` records a pending blank, set only once some text has been output. Leading blanks are
// therefore dropped, and a trailing run is never emitted because nothing follows it: "  a \n b\n"
// gives "a b".
std::string collapseSpaces(const std::string& s)
{
    std::string out;
    bool space = false;
    for (char ch : s) {
        const bool blank = ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t' || ch == '\f';
        if (blank) {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += ch;
    }
    return out;
}

// Built once on first call and shared by every later call.
const std::vector<std::string>& ocrSentences()
{
    static const std::vector<std::string> sentences = {
        "The old man walked slowly along the river bank.",
        "She found the letter under a pile of books.",
        "Please send the report before Friday morning.",
        "The train leaves the station at half past nine.",
        "A warm wind blew across the open fields.",
        "We painted the kitchen door a pale green.",
        "His brother works at the bakery on Main Street.",
        "The children played in the garden until dark.",
        "Remember to water the plants every second day.",
        "The museum opens its new exhibition in June.",
        "Our neighbour keeps three cats and a small dog.",
        "The recipe needs two eggs and a cup of flour.",
        "Heavy rain flooded the road near the bridge.",
        "They spent the summer on a farm in the hills.",
        "The doctor asked him to come back next week.",
        "Fresh bread is sold at the market every day.",
        "The pilot announced a short delay before landing.",
        "My sister plays the violin in a local band.",
        "The library closes early on public holidays.",
        "A young fox crossed the path in front of us.",
        "The meeting was moved to the large hall upstairs.",
        "He wrote his name at the top of the page.",
        "The ship sailed north through the narrow strait.",
        "Bring a warm coat because the nights are cold.",
    };
    return sentences;
}

namespace {

// Random numbers in [0, 1) of a case, from its seed: one stream for every
// kind of draw, so that adding one kind leaves the others as they were.
class CaseDraws {
public:
    // A distinct stream value XORed into the seed gives each kind of draw its own sequence from
    // the same case seed.
    CaseDraws(uint64_t seed, uint64_t stream)
        : state_((seed ^ stream) * 0x9E3779B97F4A7C15ull)
    {
    }
    // A 64-bit linear congruential step; the top 53 bits scaled by 2^-53 give a double in [0, 1)
    // that never reaches 1.
    double unit()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) * 0x1.0p-53;
    }

private:
    uint64_t state_;
};

// Stream identifiers for the stall length, stop places and swing knots; only their being distinct
// matters.
constexpr uint64_t kStallStream = 0x57A11;
constexpr uint64_t kStopStream = 0x5709;
constexpr uint64_t kSwingStream = 0x5719C;

// Every sentence in the two fonts, case k = 2 x sentence + font; `vary`
// sets the rest of each case.
template <typename Vary>
std::vector<OcrCase> casesOf(const std::vector<std::string>& sentences, Vary vary)
{
    // Sentence i gives cases 2i and 2i + 1, in the two fonts. The index passed to `vary` lets each
    // set key speeds, directions and seeds on k.
    std::vector<OcrCase> cases;
    for (size_t i = 0; i < sentences.size(); ++i) {
        for (int variant = 0; variant < 2; ++variant) {
            OcrCase c;
            c.text = sentences[i];
            c.font = variant == 0 ? kLiberationSans : kDejaVuSans;
            vary(c, 2 * i + static_cast<size_t>(variant));
            cases.push_back(c);
        }
    }
    return cases;
}

} // namespace

std::vector<OcrCase> ocrSet(uint64_t reseed)
{
    return casesOf(ocrSentences(), [reseed](OcrCase& c, size_t k) {
        // Six speed classes cycle with k: constant 2, 3, 4 or 5 lines per pixel, or two varying
        // profiles. Because the period is even, a sentence's two fonts get neighbouring classes.
        switch (k % 6) {
        case 0: c.profile = {2}; break;
        case 1: c.profile = {3}; break;
        case 2: c.profile = {4}; break;
        case 3: c.profile = {5}; break;
        case 4: c.profile = {2, 4, 5, 3}; break;
        default: c.profile = {5, 3, 2, 4}; break;
        }
        // The direction flips every sentence: k 0 and 1 left to right, k 2 and 3 right to left.
        c.rightToLeft = (k / 2) % 2 == 1;
        c.seed = reseeded(k + 1, reseed);
        // A stall inside the first word: on a stroke or between two.
        if (k % 3 == 2) {
            // Unreseeded, k = 2 gives 150 + 2 * 60 = 270 lines at column 40, and k = 5 gives 150
            // lines at column 12. Reseeded, only the length is drawn, 150..390 lines, and the
            // column stays.
            int lines = 150 + static_cast<int>(k % 5) * 60;
            if (reseed != 0)
                lines = 150 + static_cast<int>(CaseDraws(c.seed, kStallStream).unit() * 241);
            c.stalls.push_back({ k % 2 ? 12.0 : 40.0, lines });
        }
    });
}

// Built once on first call, like ocrSentences.
const std::vector<std::string>& handSentences()
{
    static const std::vector<std::string> sentences = {
        "The farmer sold his apples at the village fair.",
        "Our teacher covered the whole chapter in one lesson.",
        "Learning a programming language takes patience.",
        "She is using a new camera for her holiday pictures.",
        "The material of this jacket keeps out the rain.",
        "They decided to sue the company for the damage.",
        "A narrow staircase leads up to the attic room.",
        "The orchestra rehearsed the symphony twice.",
        "Please return the borrowed tools by the weekend.",
        "Several birds were singing in the tall hedge.",
        "The bus driver waited for the last passenger.",
        "Grandmother knitted a thick scarf for winter.",
        "The engineer checked every bolt on the bridge.",
        "Snow covered the mountains early this year.",
        "He forgot his umbrella on the crowded platform.",
        "The bakery window was full of sweet pastries.",
        "Children collected shells along the quiet beach.",
        "The committee approved the plan without delay.",
        "Strong coffee helped him finish the long essay.",
        "The lighthouse keeper lit the lamp at sunset.",
        "Visitors must sign their names at the front desk.",
        "The gardener planted tulips beside the fence.",
        "A friendly waiter brought us a basket of bread.",
        "The journey through the valley took four hours.",
    };
    return sentences;
}

std::vector<OcrCase> handSet(uint64_t reseed)
{
    std::vector<OcrCase> cases = casesOf(handSentences(), [reseed](OcrCase& c, size_t k) {
        // Speed 2..5 lines per pixel: k = 3 gives (1 + 3) % 4 = 0, so 2; k = 4 gives (2 + 4) % 4 =
        // 2, so 4.
        c.profile = {2.0 + static_cast<double>((k / 2 + k) % 4)};
        c.jitter = 0.3;
        c.rightToLeft = (k / 2) % 2 == 1;
        c.seed = reseeded(1000 + k, reseed);
        if (k % 2 == 1)
            c.speckle = (k / 2) % 2 == 0 ? 0.002 : 0.005;
        // Pauses anywhere in the text: in a letter, between two, on a
        // space; positions and lengths from the case's own stream.
        swipegen::SwipeOptions probe;
        // A probe at 1 line per pixel measures the text width in pixels, the range the pause
        // columns are drawn from.
        probe.text = c.text;
        probe.fontPath = c.font;
        probe.charHeightPx = 32;
        probe.linesPerPixel = 1;
        const double width = swipegen::generate(probe).truth.textWidthPx;
        // The same sequence as CaseDraws(c.seed, 0), taken from the case's seed.
        uint64_t state = c.seed * 0x9E3779B97F4A7C15ull;
        auto unit = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(state >> 11) * 0x1.0p-53;
        };
        // One or two pauses, each at a pixel column 0..width-1 and lasting 60..200 lines.
        const int pauses = 1 + static_cast<int>(unit() * 2);
        for (int p = 0; p < pauses; ++p)
            c.stalls.push_back({std::floor(unit() * width), 60 + static_cast<int>(unit() * 141)});
    });
    // An uneven hand on the first ten sentences in both fonts, stopping on
    // ink and on paper.
    const std::vector<std::string> uneven(handSentences().begin(), handSentences().begin() + 10);
    const size_t k0 = cases.size();
    for (OcrCase& c : casesOf(uneven, [](OcrCase&, size_t) {})) {
        // k continues after the 48 cases above, so these cases get their own seeds 1048 onward.
        // Their stop places count from 0 through k - k0.
        const size_t k = cases.size();
        c.rightToLeft = (k / 2) % 2 == 1;
        c.seed = reseeded(1000 + k, reseed);
        unevenHand(c);
        addStops(c, stopPlaces(k - k0));
        cases.push_back(std::move(c));
    }
    return cases;
}

const std::vector<std::string>& noisySentences()
{
    // Built once on first call, like ocrSentences.
    static const std::vector<std::string> sentences = {
        "The captain steered the boat past the rocks.",
        "Mix the paint well before you open the window.",
        "Our house has a red roof and a blue front door.",
        "The clock in the hall stopped at ten past four.",
        "Put the milk back in the fridge after breakfast.",
        "A loud storm kept the whole village awake.",
        "The students read two plays by the same author.",
        "Her uncle grows tomatoes and beans every summer.",
        "The tailor shortened both sleeves of the coat.",
        "We counted twelve boats in the harbour at dawn.",
        "The printer ran out of paper in the middle of a page.",
        "His dog waits by the gate when the post arrives.",
        "The old mill still grinds corn on market days.",
        "Turn off the lights when you leave the office.",
        "A thin layer of ice covered the pond this morning.",
        "The team painted numbers on the backs of the seats.",
        "She keeps her keys in a small box near the door.",
        "The bridge was closed for repairs all of May.",
        "Write the address clearly on the front of the card.",
        "The cook added salt, pepper and a little butter.",
        "Two hikers asked us for the way to the lake.",
        "The shop on the corner sells maps and postcards.",
        "My cousin builds model ships from thin wood.",
        "The last bus to the airport leaves at midnight.",
    };
    return sentences;
}

double xHeightRatio(const char* font)
{
    // "x" rendered at a capital height of 60 pixels; its measured x-height over 60 is the ratio.
    swipegen::SwipeOptions probe;
    probe.text = "x";
    probe.fontPath = font;
    probe.charHeightPx = 60;
    return swipegen::generate(probe).truth.xHeightPx / 60.0;
}

std::vector<OcrCase> noisySet(uint64_t reseed)
{
    // Sentence i uses proportional[i % 3] and then monospaced[i % 3], so each face gets every
    // third sentence.
    static const char* const proportional[] = {
        kLiberationSans,
        kDejaVuSans,
        "/usr/share/fonts/truetype/freefont/FreeSerif.ttf",
    };
    static const char* const monospaced[] = {
        "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/truetype/freefont/FreeMono.ttf",
    };
    // From a sensor a little worn to one that flips a pixel in every hundred.
    const double flipRates[] = { 0.003, 0.005, 0.0075, 0.01 };
    constexpr int kXHeight = 24;
    const std::vector<std::string>& sentences = noisySentences();
    std::vector<OcrCase> cases;
    for (size_t i = 0; i < sentences.size(); ++i) {
        for (const char* font : { proportional[i % 3], monospaced[i % 3] }) {
            const size_t k = cases.size();
            OcrCase c;
            c.text = sentences[i];
            c.font = font;
            // The capital height that gives a 24-pixel x-height: a ratio of 0.5 gives round(24 /
            // 0.5) = 48.
            c.capHeight = static_cast<int>(std::lround(kXHeight / xHeightRatio(font)));
            c.profile = { 2.0 + static_cast<double>((k / 2 + k) % 4) };
            c.jitter = 0.3;
            c.rightToLeft = (k / 2) % 2 == 1;
            // Seeds from 9000 keep these cases apart from the hand and script sets' seeds for the
            // same k.
            c.seed = reseeded(9000 + k, reseed);
            // Sentences 0 and 1 flip 0.3 %, 2 and 3 0.5 %, 4 and 5 0.75 %, 6 and 7 1 %, and 8
            // starts the cycle again.
            c.flips = flipRates[(i / 2) % std::size(flipRates)];
            addStops(c, stopPlaces(k));
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

uint64_t reseeded(uint64_t seed, uint64_t reseed)
{
    if (reseed == 0)
        return seed;
    // splitmix64's finaliser: neighbouring seeds and reseeds give unrelated
    // seeds, so that a reseeded case never takes another case's draws.
    uint64_t z = seed + reseed * 0x9E3779B97F4A7C15ull;
    // Each xor-shift and multiply spreads every input bit over the whole word.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void unevenHand(OcrCase& c)
{
    // A fixed speed of 2 lines per pixel, the profile the swing varies around.
    c.profile = { 2 };
    c.jitter = 0;
    c.swing = 0.5;
    // Knot spacing 75..200 pixels, drawn on its own stream so other draws of the case are
    // unchanged.
    c.swingKnotPixels = 75 + std::floor(CaseDraws(c.seed, kSwingStream).unit() * 126);
}

std::vector<StopPlace> stopPlaces(size_t k)
{
    static const StopPlace kinds[]
        = { StopPlace::OnInk, StopPlace::BetweenLetters, StopPlace::OnWordSpace };
    // k 0..2 get one stop, k 3..5 two, and so on. Places rotate with k + p: k = 3 gives OnInk and
    // then BetweenLetters.
    const size_t count = 1 + (k / 3) % 2;
    std::vector<StopPlace> places;
    for (size_t p = 0; p < count; ++p)
        places.push_back(kinds[(k + p) % 3]);
    return places;
}

void addStops(OcrCase& c, const std::vector<StopPlace>& places)
{
    if (places.empty())
        return;
    // At 1 line per pixel from the left, line lead + x sees column x.
    swipegen::SwipeOptions probe = swipeOptions(c);
    // Speed 1 with no noise, stalls or swing makes the probe's pen positions clean, with every
    // column visited.
    probe.speedProfile = { 1 };
    probe.speedJitter = 0;
    probe.speedSwing = 0;
    probe.speckle = 0;
    probe.flips = 0;
    probe.stalls.clear();
    probe.direction = swipegen::Direction::LeftToRight;
    const swipegen::Swipe swipe = swipegen::generate(probe);
    const int width = swipe.truth.textWidthPx;
    std::vector<bool> ink(static_cast<size_t>(width), false);
    // A column counts as ink when any line over it shows ink in sensor rows 4 and up. Positions
    // outside the text are ignored.
    for (size_t n = 0; n < swipe.truth.lines; ++n) {
        const double x = swipe.truth.penX[n];
        if (x < 0 || x >= width)
            continue;
        const auto column = static_cast<size_t>(x);
        for (int r = 4; r < swipegen::kSensorRows && !ink[column]; ++r)
            ink[column] = swipegen::isInk(swipe.libraryInput, n, r);
    }

    // The blank runs between the first and the last ink. A word space is
    // wider than the gaps between the letters of a word (in monospaced print
    // too: a whole cell and the sides of two letters), so the widest runs,
    // as many as the text has word spaces, are those.
    struct Run {
        int start = 0;
        int length = 0;
    };
    std::vector<Run> blanks;
    std::vector<double> inkColumns;
    // Blank runs are collected only after the first ink column, so the margin before the text
    // never counts as a gap.
    for (int x = 0; x < width; ++x) {
        if (ink[static_cast<size_t>(x)]) {
            inkColumns.push_back(x);
        } else if (!inkColumns.empty()) {
            if (!blanks.empty() && blanks.back().start + blanks.back().length == x)
                ++blanks.back().length;
            else
                blanks.push_back({ x, 1 });
        }
    }
    // A run still open at the right edge lies after the last ink and is dropped.
    if (!blanks.empty() && blanks.back().start + blanks.back().length == width)
        blanks.pop_back();
    size_t wordSpaces = 0;
    // Runs of spaces count as one word space: "a  b" has one.
    for (size_t i = 0; i < c.text.size(); ++i)
        wordSpaces += c.text[i] == ' ' && (i == 0 || c.text[i - 1] != ' ') ? 1 : 0;
    std::vector<Run> widest = blanks;
    // stable_sort keeps runs of equal length in text order, so ties go to the leftmost ones. Runs
    // are later matched to `widest` by start column.
    std::stable_sort(widest.begin(), widest.end(),
        [](const Run& a, const Run& b) { return a.length > b.length; });
    widest.resize(std::min(widest.size(), wordSpaces));
    std::vector<double> spaceColumns;
    std::vector<double> gapColumns;
    for (const Run& run : blanks) {
        const bool space = std::any_of(
            widest.begin(), widest.end(), [&](const Run& w) { return w.start == run.start; });
        (space ? spaceColumns : gapColumns).push_back(run.start + run.length / 2);
    }

    CaseDraws draws(c.seed, kStopStream);
    for (const StopPlace place : places) {
        const std::vector<double>* candidates = &inkColumns;
        // A missing kind falls back to the other blank kind and then to ink. A text with no ink
        // column has no blanks either, so it gets no stop at all.
        if (place == StopPlace::BetweenLetters)
            candidates = !gapColumns.empty() ? &gapColumns : &spaceColumns;
        else if (place == StopPlace::OnWordSpace)
            candidates = !spaceColumns.empty() ? &spaceColumns : &gapColumns;
        if (candidates->empty())
            candidates = &inkColumns;
        if (candidates->empty())
            return;
        // The index floor(unit * size) is below size because unit is below 1.
        const double at = (*candidates)[static_cast<size_t>(
            draws.unit() * static_cast<double>(candidates->size()))];
        // Each stop lasts 60..200 lines.
        c.stalls.push_back({ at, 60 + static_cast<int>(draws.unit() * 141) });
    }
}

bool runProgram(const std::vector<std::string>& argv, std::string* output)
{
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. dup2 onto descriptor 1 gives a copy without
    // that flag, so only the child's standard output stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // The child's standard error is discarded, so only its standard output is captured.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    output->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            output->append(buffer, static_cast<size_t>(n));
            continue;
        }
        // A read interrupted by a signal is retried. End of file or any other error ends the
        // capture.
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // True only for a normal exit with status 0; a child killed by a signal is false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

swipegen::SwipeOptions swipeOptions(const OcrCase& c)
{
    swipegen::SwipeOptions o;
    o.text = c.text;
    o.fontPath = c.font;
    o.charHeightPx = c.capHeight;
    o.strip = c.strip;
    o.speedProfile = c.profile;
    o.stalls = c.stalls;
    // The only field that needs mapping: rightToLeft selects the generator's direction. The rest
    // are copied across.
    o.direction = c.rightToLeft ? swipegen::Direction::RightToLeft : swipegen::Direction::LeftToRight;
    o.seed = c.seed;
    o.speedJitter = c.jitter;
    o.speedSwing = c.swing;
    o.swingKnotPixels = c.swingKnotPixels;
    o.speckle = c.speckle;
    o.flips = c.flips;
    return o;
}

OcrOutcome scanOcrCase(const OcrCase& c, std::vector<uint8_t>* image)
{
    OcrOutcome out;
    const swipegen::Swipe swipe = swipegen::generate(swipeOptions(c));
    const std::vector<uint8_t>& data = swipe.libraryInput;

    // Work memory of twice the input's size, given to the library as both its buffer and its
    // capacity.
    std::vector<uint8_t> buffer(2 * data.size());
    // Flags 13 for a right-to-left swipe and 5 otherwise, as the header states.
    xOVScanInitAlg(c.rightToLeft ? 13 : 5, 14, 0, 0, buffer.data());
    xSetLOICapacity(static_cast<uint32_t>(buffer.size()));
    xDataScannedEvent(data.data(), static_cast<int32_t>(data.size()), 0, 1);
    // Processing steps run until the library returns 0 or less.
    while (xAlgDoProc() > 0) {
    }
    out.event = 1;
    xGetOVEvent(&out.event, &out.width, &out.height);
    if (image != nullptr) {
        image->clear();
        // Only events 1..0xFFFF fetch an image, so a failed scan leaves `image` empty.
        if (out.event >= 1 && out.event <= 0xFFFF) {
            // One bit per pixel: width 800 and height 40 give 100 bytes a row, 4000 in all.
            image->assign(static_cast<size_t>(out.width / 8) * static_cast<size_t>(out.height), 0);
            xGetLOI(image->data());
        }
    }
    return out;
}

OcrOutcome runOcrCase(const OcrCase& c)
{
    // One thread per recognition is faster for a single line.
    ::setenv("OMP_THREAD_LIMIT", "1", 0);
    OcrOutcome out = scanOcrCase(c, nullptr);
    // A failed scan returns with ran false, read empty and distance 0.
    if (out.event < 1 || out.event > 0xFFFF)
        return out;

    const std::filesystem::path scaled = std::filesystem::path("tmp") / "loi-x2.bmp";
    if (!scaleBmpBy2(std::filesystem::path("tmp") / "loi.bmp", scaled))
        return out;
    std::string text;
    // Single-line page mode 7, in the case's language, with the text printed to standard output.
    out.ran = runProgram({"tesseract", scaled.string(), "stdout", "--psm", "7", "-l", c.language}, &text);
    out.read = collapseSpaces(text);
    // In characters: a letter of another script is two or more bytes.
    out.distance = static_cast<int>(pltest::EditDistance(codePoints(out.read), codePoints(c.text)));
    return out;
}

std::u32string codePoints(const std::string& utf8)
{
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        // The lead byte gives the count of continuation bytes; its payload mask is 0x1F, 0x0F or
        // 0x07. For "é", bytes C3 A9: (0xC3 & 0x1F) << 6 | (0xA9 & 0x3F) = 0xE9.
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        size_t k = 1;
        // A sequence cut off by the end of the text gives the bits read so far and ends the loop.
        for (; k <= static_cast<size_t>(extra) && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += k;
    }
    return out;
}

namespace {

// Serif faces for variant 0 of scriptSet.
const char kDejaVuSerif[] = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char kLiberationSerif[] = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";

// A sentence and the tesseract language it is read with.
struct ScriptSentence {
    const char* text;
    const char* language;
};

// Letters with feet and tails below the line (д, ц, щ; ζ, ξ), accents above
// and below Latin letters.
const ScriptSentence kScriptSentences[] = {
    {"Каждое утро дедушка ходит в сад за водой.", "rus"},
    {"Где будет находиться новый дом культуры?", "rus"},
    {"Дети щедро делились едой с друзьями.", "rus"},
    {"Цены на продукты выросли в декабре.", "rus"},
    {"Вода в пруду подо льдом очень холодная.", "rus"},
    {"Девушка надела длинное синее платье.", "rus"},
    {"Щенок спрятался под диваном в гостиной.", "rus"},
    {"Молодой художник рисует здание вокзала.", "rus"},
    {"Ο ζωγράφος ξεκίνησε έναν νέο πίνακα.", "ell"},
    {"Η θάλασσα ήταν ήσυχη όλο το πρωί.", "ell"},
    {"Τα παιδιά παίζουν στην αυλή του σχολείου.", "ell"},
    {"Ο ξένος ζήτησε ένα ποτήρι κρύο νερό.", "ell"},
    {"Η γιαγιά μαγειρεύει φαγητό για όλους.", "ell"},
    {"Το ζεστό ψωμί μυρίζει υπέροχα.", "ell"},
    {"Ξύπνησα νωρίς για να δω την ανατολή.", "ell"},
    {"Η βιβλιοθήκη κλείνει στις οκτώ το βράδυ.", "ell"},
    {"Le garçon a reçu une lettre de sa tante.", "fra"},
    {"Nous irons à la fête près de la rivière.", "fra"},
    {"Cet été, elle a visité un vieux château.", "fra"},
    {"La clé de la fenêtre est sur la table.", "fra"},
    {"Die Kinder spielen fröhlich im großen Garten.", "deu"},
    {"Über der Brücke fährt ein grüner Zug.", "deu"},
    {"Im Frühling blühen die Bäume sehr schön.", "deu"},
    {"Der Bäcker verkauft süße Brötchen.", "deu"},
};

} // namespace

std::vector<OcrCase> scriptSet(uint64_t reseed)
{
    std::vector<OcrCase> cases;
    size_t k = 0;
    for (const ScriptSentence& sentence : kScriptSentences) {
        // i is the sentence index, since k equals 2i when each sentence starts.
        const size_t i = k / 2;
        for (int variant = 0; variant < 2; ++variant, ++k) {
            OcrCase c;
            c.text = sentence.text;
            c.language = sentence.language;
            // Sentences alternate font families by i % 2: DejaVu serif with Liberation sans, then
            // Liberation serif with DejaVu sans.
            if (variant == 0)
                c.font = i % 2 == 0 ? kDejaVuSerif : kLiberationSerif;
            else
                c.font = i % 2 == 0 ? kLiberationSans : kDejaVuSans;
            // Speed 2..5 lines per pixel: i = 1, k = 3 gives 4 % 4 = 0, so 2.
            c.profile = {2.0 + static_cast<double>((i + k) % 4)};
            c.jitter = 0.2;
            c.rightToLeft = i % 2 == 1;
            // Seeds from 2000 keep the 48 script cases apart from the ocr, hand and noisy seeds.
            c.seed = reseeded(2000 + k, reseed);
            cases.push_back(c);
        }
    }
    return cases;
}

} // namespace scantest
