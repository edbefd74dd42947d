/*
 * Turns bar-code data into a symbol's characters and element widths, reads a decoder's element
 * classes back into characters with the same tables, and draws the symbol as an ink picture.
 * generate calls makeSymbol, then renderBarcode on its result, and for a swipe along the bars
 * alongPlacement with the picture's height. The drawn symbol and the reading of a decoded swipe
 * both rest on the tables here. Every element list starts with a bar and alternates bar and space.
 */
#include "swipegen/BarcodeSymbol.h"

#include "BarcodePicture.h"

#include <cmath>
#include <stdexcept>

namespace swipegen {
namespace {

// Code 39: bars and spaces, "n" narrow and "w" wide, bar first.
const char* const kCode39Chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";
const char* const kCode39[44] = {
    "nnnwwnwnn", "wnnwnnnnw", "nnwwnnnnw", "wnwwnnnnn", "nnnwwnnnw", "wnnwwnnnn",
    "nnwwwnnnn", // 0-6
    "nnnwnnwnw", "wnnwnnwnn", "nnwwnnwnn", "wnnnnwnnw", "nnwnnwnnw", "wnwnnwnnn",
    "nnnnwwnnw", // 7-D
    "wnnnwwnnn", "nnwnwwnnn", "nnnnnwwnw", "wnnnnwwnn", "nnwnnwwnn", "nnnnwwwnn",
    "wnnnnnnww", // E-K
    "nnwnnnnww", "wnwnnnnwn", "nnnnwnnww", "wnnnwnnwn", "nnwnwnnwn", "nnnnnnwww",
    "wnnnnnwwn", // L-R
    "nnwnnnwwn", "nnnnwnwwn", "wwnnnnnnw", "nwwnnnnnw", "wwwnnnnnn", "nwnnwnnnw",
    "wwnnwnnnn", // S-Y
    "nwwnwnnnn", "nwnnnnwnw", "wwnnnnwnn", "nwwnnnwnn", "nwnwnwnnn", "nwnwnnnwn",
    "nwnnnwnwn", // Z - . sp $ / +
    "nnnwnwnwn", "nwnnwnwnn", // % *
};

// Code 93: nine modules, 1 = bar. The 43 characters, the shifts ($) (%) (/)
// (+), then start/stop.
const char* const kCode93Chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%\x01\x02\x03\x04*";
// Entry i draws the character at position i of kCode93Chars, and the last entry, 47, is the
// start/stop '*'. Read as runs of equal digits, each entry gives six elements.
const char* const kCode93[48] = {
    "100010100",
    "101001000",
    "101000100",
    "101000010",
    "100101000",
    "100100100",
    "100100010",
    "101010000",
    "100010010",
    "100001010",
    "110101000",
    "110100100",
    "110100010",
    "110010100",
    "110010010",
    "110001010",
    "101101000",
    "101100100",
    "101100010",
    "100110100",
    "100011010",
    "101011000",
    "101001100",
    "101000110",
    "100101100",
    "100010110",
    "110110100",
    "110110010",
    "110101100",
    "110100110",
    "110010110",
    "110011010",
    "101101100",
    "101100110",
    "100110110",
    "100111010",
    "100101110",
    "111010100",
    "111010010",
    "111001010",
    "101101110",
    "101110110",
    "110101110",
    "100100110",
    "111011010",
    "111010110",
    "100110010",
    "101011110",
};

// Returns the position of c among the first size characters, or -1. Code 93 data is looked up with
// size 43, so the shift bytes and '*' are refused as data, while the 48-entry lookups still find
// them.
int indexIn(const char* alphabet, int size, char c)
{
    for (int i = 0; i < size; ++i)
        if (alphabet[i] == c)
            return i;
    return -1;
}

// Splits a module string into the widths of its runs: "100010100" gives 1, 3, 1, 1, 1, 2. A bar
// comes first because every entry starts with 1.
std::vector<int> runs(const char* modules)
{
    std::vector<int> out;
    for (int i = 0; modules[i] != 0;) {
        int j = i;
        while (modules[j] == modules[i])
            ++j;
        out.push_back(j - i);
        i = j;
    }
    return out;
}

// Weights run from the last value back, 1, 2, ... up to maxWeight and then from 1 again, and the
// sum is taken modulo 47. For values {1, 2} this gives 2*1 + 1*2 = 4. The result indexes
// kCode93Chars, where 43..46 are the shift characters.
int code93Check(const std::vector<int>& values, int maxWeight)
{
    int sum = 0;
    int weight = 1;
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        sum += weight * *it;
        weight = weight == maxWeight ? 1 : weight + 1;
    }
    return sum % 47;
}

} // namespace

BarcodeSymbol makeSymbol(const BarcodeOptions& o)
{
    if (o.data.empty())
        throw std::invalid_argument("the bar-code data is empty");
    if (!(std::isfinite(o.modulePx) && o.modulePx >= 1 && o.modulePx <= 20))
        throw std::invalid_argument("the module must be 1..20 pixels");
    if (!(std::isfinite(o.wideRatio) && o.wideRatio >= 2 && o.wideRatio <= 3.5))
        throw std::invalid_argument("the wide-to-narrow ratio must be 2..3.5");
    if (o.barHeightPx < 0 || o.barHeightPx > 20000)
        throw std::invalid_argument("the bar height must be 0..20000 pixels");
    if (o.quietModules < 0 || o.quietModules > 100)
        throw std::invalid_argument("the quiet zone must be 0..100 modules");

    BarcodeSymbol s;
    if (o.symbology == Symbology::Code39) {
        s.characters = "*";
        for (char c : o.data) {
            // '*' is in the table but is the start/stop character, so it is refused as data.
            if (c == '*' || indexIn(kCode39Chars, 44, c) < 0)
                throw std::invalid_argument(std::string("not a Code 39 character: ") + c);
            s.characters += c;
        }
        s.characters += '*';
        // Each character adds nine elements, and every character after the first also adds a
        // narrow gap before it: "PEN" becomes "*PEN*", with 5*9 + 4 = 49 elements.
        for (std::size_t k = 0; k < s.characters.size(); ++k) {
            if (k > 0)
                s.modules.push_back(1); // the gap between characters
            const char* p = kCode39[indexIn(kCode39Chars, 44, s.characters[k])];
            for (int j = 0; j < 9; ++j)
                s.modules.push_back(p[j] == 'w' ? o.wideRatio : 1);
        }
        return s;
    }

    std::vector<int> values;
    for (char c : o.data) {
        const int v = indexIn(kCode93Chars, 43, c);
        if (v < 0)
            throw std::invalid_argument(std::string("not a Code 93 character: ") + c);
        values.push_back(v);
    }
    values.push_back(code93Check(values, 20));
    // The second check is computed with the first already appended, so these two lines must stay
    // in this order.
    values.push_back(code93Check(values, 15));
    s.characters = "*";
    for (int v : values)
        s.characters += kCode93Chars[v];
    s.characters += '*';
    // Each character adds six elements and the termination bar adds one more. "PEN", with its two
    // checks and the stars, is seven characters and 43 elements: the 6n + 1 that the decoder side
    // expects.
    for (char c : s.characters)
        for (int w : runs(kCode93[indexIn(kCode93Chars, 48, c)]))
            s.modules.push_back(w);
    s.modules.push_back(1); // the termination bar
    return s;
}

std::string charactersFromClasses(Symbology symbology, const std::uint8_t* classes, int count)
{
    std::string out;
    if (symbology == Symbology::Code39) {
        // Each character takes ten classes: nine elements and the gap after it, whose class is
        // never read. Any class other than 10 or 20 puts '?' into the pattern, which then matches
        // no entry.
        for (int k = 0; 10 * k + 9 <= count; ++k) {
            std::string pattern;
            for (int j = 0; j < 9; ++j) {
                const int c = classes[10 * k + j];
                pattern += c == 10 ? 'n' : c == 20 ? 'w' : '?';
            }
            char found = '?';
            for (int i = 0; i < 44; ++i)
                if (pattern == kCode39[i])
                    found = kCode39Chars[i];
            out += found;
        }
        return out;
    }
    auto group = [&](int first, int n) {
        std::string modules;
        for (int j = 0; j < n; ++j) {
            const int c = classes[first + j];
            if (c % 10 != 0 || c < 10 || c > 40)
                return '?';
            modules.append(static_cast<std::size_t>(c / 10), j % 2 == 0 ? '1' : '0');
        }
        if (n == 7) // the stop character and the termination bar
            return modules == std::string(kCode93[47]) + "1" ? '*' : '?';
        for (int i = 0; i < 48; ++i)
            if (modules == kCode93[i])
                return kCode93Chars[i];
        return '?';
    };
    int k = 0;
    // The six-class groups stop short of the last seven classes. With 43 classes, k runs 0..5 over
    // classes 0..35, and group(36, 7) reads the stop character with the termination bar.
    for (; 6 * k < count - 7; ++k)
        out += group(6 * k, 6);
    if (count >= 7)
        out += group(count - 7, 7);
    return out;
}

std::string dataOf(Symbology symbology, const std::string& characters)
{
    // Code 39 drops the start and stop characters, and Code 93 also drops its two check characters
    // before the stop, so "*PEN*" gives "PEN" for Code 39. A string too short to hold these gives
    // the empty string.
    const std::size_t cut = symbology == Symbology::Code39 ? 1 : 3;
    if (characters.size() < cut + 1)
        return {};
    return characters.substr(1, characters.size() - cut - 1);
}

namespace detail {

RenderedLine renderBarcode(const BarcodeOptions& o, const BarcodeSymbol& s)
{
    // Element edges at rounded positions, so that a ratio like 2.5 draws
    // wide elements alternately one pixel wider and narrower.
    std::vector<int> edges { 0 };
    // The quiet zone is rounded once and used on both sides. Each later edge is the rounded
    // running total, so with a 3-pixel module and ratio 2.5 a wide element spans 7.5 pixels and is
    // drawn 7 or 8 wide, depending on where it starts.
    double at = o.quietModules * o.modulePx;
    const int quiet = static_cast<int>(std::lround(at));
    edges[0] = quiet;
    for (double m : s.modules) {
        at += m * o.modulePx;
        edges.push_back(static_cast<int>(std::lround(at)));
    }
    const int length = edges.back() + quiet;
    RenderedLine r;
    InkPicture& p = r.picture;
    const bool across = o.way == SwipeWay::AcrossBars;
    int bars = o.barHeightPx;
    // Along the bars, a height of 0 picks twice the drift distance: a 300-pixel symbol gets 2*(300
    // + 32) = 664.
    if (!across && bars == 0)
        bars = 2 * (length + 2 * kAlongMarginPx);
    if (bars < 1)
        throw std::invalid_argument("the bars need a height");
    p.width = across ? length : bars;
    p.height = across ? bars : length;
    p.ink.assign(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height), 0);
    // An even edge index opens a bar and the next one closes it, since the element list starts
    // with a bar; spaces stay 0.
    for (std::size_t e = 0; e + 1 < edges.size(); e += 2) {
        for (int v = edges[e]; v < edges[e + 1]; ++v) {
            for (int u = 0; u < bars; ++u) {
                // Along the bars the first bar is the lowest on the sensor.
                const int x = across ? v : u;
                // Along the bars, position v along the symbol becomes row length-1-v, so the first
                // bar lands in the bottom rows of the picture.
                const int y = across ? u : length - 1 - v;
                p.ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width)
                    + static_cast<std::size_t>(x)]
                    = 1;
            }
        }
    }
    return r;
}

void alongPlacement(const BarcodeOptions& o, int pictureHeight, double* firstTop, double* driftRows)
{
    // For a 30-pixel quiet zone and a 200-pixel picture, the first top is 48 - 170 = -122, so the
    // first bar's lower end starts at row 48. The drift is 140 + 32 = 172, which ends with the top
    // at 50 and the last bar's upper end at row 80.
    const double quiet = std::lround(o.quietModules * o.modulePx);
    const double barsLength = pictureHeight - 2 * quiet;
    // Bars move towards row 127: the first bar starts above the middle, the
    // last ends below it.
    *firstTop = kSensorMiddlePx - kAlongMarginPx - (pictureHeight - quiet);
    *driftRows = barsLength + 2 * kAlongMarginPx;
}

} // namespace detail

} // namespace swipegen
