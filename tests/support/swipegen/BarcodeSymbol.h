#pragma once

// Bar-code symbols for the swipe generator: Code 39 and Code 93 from their
// public character tables, drawn as a picture the simulated pen swipes.
//
// A symbol's characters are held as a string: Code 39 and Code 93 data
// characters as themselves, the start/stop character as '*', and the four
// Code 93 shift characters ($) (%) (/) (+) as the bytes 1, 2, 3 and 4 (they
// appear only as check characters here).

#include <cstdint>
#include <string>
#include <vector>

namespace swipegen {

enum class Symbology { Code39, Code93 };

// How the pen meets the symbol.
enum class SwipeWay {
    // The symbol lies on the line like text; the pen crosses every bar.
    AcrossBars,
    // The symbol is turned so that every sensor line sees its cross-section,
    // the bars running along the swipe; it drifts across the sensor so that
    // each bar in turn passes the middle row, first bar first, towards row
    // 127 of a left-to-right swipe (row 0 for a library that mirrors the
    // lines, as the scan processor has it do). What falls outside rows
    // 8..119 is not seen.
    AlongBars,
};

struct BarcodeOptions {
    Symbology symbology = Symbology::Code39;
    // The data, without start and stop characters (and, for Code 93, without
    // its check characters, which are added): Code 39 "0-9 A-Z - . space $ /
    // + %", Code 93 the same 43 characters.
    std::string data = "PEN";
    double modulePx = 3; // the narrow module, image pixels
    double wideRatio = 3; // Code 39: wide element / narrow, 2..3.5
    // Across: the height of the bars. Along: their length along the swipe;
    // 0 chooses twice the distance the symbol drifts.
    int barHeightPx = 60;
    int quietModules = 10; // paper before and after the bars
    SwipeWay way = SwipeWay::AcrossBars;
};

struct BarcodeSymbol {
    std::string characters; // start, data, checks, stop
    std::vector<double> modules; // element widths in modules, bar first
};

// The characters and elements of the symbol. Throws std::invalid_argument for
// data outside the symbology's characters or options out of range.
BarcodeSymbol makeSymbol(const BarcodeOptions& options);

// Turns a decoder's class block (10 narrow / one module, 20 wide / two
// modules, 30, 40) of `count` elements back into characters with the
// generator's tables; a character the classes do not spell exactly reads as
// '?'. Code 39 expects 10n - 1 classes, Code 93 6n + 1.
std::string charactersFromClasses(Symbology symbology, const std::uint8_t* classes, int count);

// The data within a symbol's characters (start, stop and checks removed).
std::string dataOf(Symbology symbology, const std::string& characters);

} // namespace swipegen
