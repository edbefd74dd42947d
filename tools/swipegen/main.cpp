// swipegen: writes a simulated pen swipe as a .swipe file (the pen's USB
// bytes), optionally the scan-line library's input, and the ground truth.

#include "swipegen/SwipeGen.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Printed as is by --help; the tool test looks for each option name in this text, so a new option
// needs its line here.
const char* const kUsage = R"(Usage: swipegen -o FILE.swipe [options]

Renders one line of text and simulates the pen swiping along it. Writes the
bytes exactly as the pen sends them over USB (a .swipe file for the virtual
pen), and the ground truth as JSON.

Output:
  -o, --output FILE        the .swipe file to write (required)
  --truth FILE             ground truth JSON (default: FILE.swipe with the
                           extension .json); "-" writes none
  --library-input FILE     also write the bytes as the scan processor hands
                           them to the scan-line library (the stage-1 raw
                           bytes: sensor bit order, status nibbles cleared)

Text:
  -t, --text TEXT          the text, UTF-8, in any script the font covers
                           (default "Hello world"); a character the font
                           has no glyph for is refused
  --font PATH              a scalable font file (default
                           /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf);
                           the DejaVu and Liberation fonts cover Latin with
                           its accents, Greek and Cyrillic
  --height PX              height of a capital letter in sensor pixels,
                           4..100 (default 32)
  --strip FILE.pgm         swipe this grey picture of 128 rows (8-bit binary
                           PGM, e.g. a line cut from a rendered page) in place
                           of rendered text: its row r is sensor row r, a
                           pixel darker than mid-grey is ink; --text is then
                           only the ground truth

Bar code (in place of the text):
  --barcode code39|code93  swipe a bar-code symbol of --data; start and stop
                           characters (Code 93: and its two check
                           characters) are added
  --data TEXT              the symbol's data (default "PEN")
  --module PX              the narrow module in pixels, 1..20 (default 3)
  --ratio R                Code 39 wide-to-narrow ratio, 2..3.5 (default 3)
  --bar-height PX          across: bar height (default 60); along: length of
                           the bars, 0 = twice the symbol's drift (default 0)
  --quiet N                quiet zones in modules (default 10)
  --swipe across|along     across the bars (default; the symbol lies on the
                           line like text) or along them (every sensor line
                           sees the cross-section, which drifts so that each
                           bar passes the sensor's middle)

Motion:
  --speed K                sensor lines per image pixel, > 0 (default 3);
                           2..5 is an ordinary swipe, below 1 is too fast
  --profile K1,K2,...      lines per pixel at evenly spaced points of the path
                           in the order of travel, interpolated; replaces
                           --speed
  --jitter F               smooth random speed variation, 0 <= F < 1
                           (0.2 = up to +-20 %)
  --swing F                a slow swing of the speed, as an uneven hand
                           gives, 0 <= F < 1 (0.5 = between half and one and
                           a half times the speed): knots by turns fast and
                           slow, each at 50..100 % of F, smoothly joined
  --swing-knots PX         image pixels between the swing's knots, 1..100000
                           (default 100)
  --stall X:N              the pen stands still for N lines at text column X
                           (pixels from the left edge of the ink); repeatable
  --jerk X:LEN:FACTOR      lines per pixel multiplied by FACTOR between text
                           columns X and X+LEN; repeatable
  --direction ltr|rtl      left-to-right (default) or right-to-left; a
                           right-to-left swipe is the 180-degree turn of the
                           left-to-right one
  --lead N                 paper lines before the text, >= 60 (default 80)
  --trail N                paper lines after the text (default 40)

Pen geometry and sensor:
  --drift ROWS             the text moves by ROWS sensor rows from its start
                           to its end (positive: towards higher rows of a
                           left-to-right swipe; default 0)
  --off-line ROWS          the pen drifts off the line: the text starts where
                           it would and moves by ROWS sensor rows more by its
                           end (positive: towards higher rows of a
                           left-to-right swipe), and may leave the sensor
                           window; ink beyond rows 4..127 is not seen
  --slant DEG              the pen held at an angle: the sensor leans DEG
                           degrees from the vertical, -60 < DEG < 60
  --top ROW                sensor row of the top of the ink at the start of
                           the text (left-to-right picture); default: centred
  --noise P                probability that a pixel of rows 8..119 flips in
                           the lines over the text, 0..0.5 (default 0)
  --speckle P              probability that a pixel of rows 4..127 flips in
                           any line, each flip a single pixel with no other
                           flip next to it, 0..0.1 (default 0)
  --flips P                probability that a pixel of rows 4..127 flips in
                           any line, stalls included, each pixel on its own
                           (flips may touch), 0..0.5 (default 0)
  --pen 0012|0014          pen model: 0014 sends every byte bit-reversed
                           (default 0014)
  --status N               status nibble of every line, 0..15 (default 14);
                           0, 12 and 14 mark data lines
  --seed N                 seed of the jitter, the swing, the noise, the
                           specks and the flips (default 1)

  -h, --help               this text

Ink stays within sensor rows 8..119 (a strip's in rows 4..127); options that would move it out are
refused. Sensor row 0 is the top of the text for a left-to-right swipe.
Exit status: 0 written, 1 bad option or failure.
)";

// Marks a bad command line; main adds a hint to run --help for these only, and both kinds exit
// with status 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double toDouble(const std::string& option, const std::string& value)
{
    std::size_t used = 0;
    double v = 0;
    try {
        // std::stod throws on text with no number or on a value out of range; used is then reset
        // to 0 so the check below reports it.
        v = std::stod(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole value must be consumed and finite: "3x" stops at 1 of 2 characters and is refused,
    // and "inf" or "nan", which stod reads, are refused too.
    if (used != value.size() || value.empty() || !std::isfinite(v))
        throw UsageError(option + ": not a number: " + value);
    return v;
}

long long toInteger(const std::string& option, const std::string& value)
{
    std::size_t used = 0;
    long long v = 0;
    try {
        // Base 10 only; std::stoll throws on text with no digits or a value beyond long long, and
        // either case is reported as not an integer.
        v = std::stoll(value, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    // Trailing characters are refused: "12 " stops after 2 of 3 characters.
    if (used != value.size() || value.empty())
        throw UsageError(option + ": not an integer: " + value);
    return v;
}

int toInt(const std::string& option, const std::string& value)
{
    const long long v = toInteger(option, value);
    // Bounds of plus or minus one billion keep every accepted value within int before the cast.
    if (v < -1'000'000'000LL || v > 1'000'000'000LL)
        throw UsageError(option + ": out of range: " + value);
    return static_cast<int>(v);
}

std::vector<std::string> split(const std::string& value, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(value);
    std::string part;
    // std::getline yields no final empty piece, so "3:" would give only {"3"}; the check below
    // adds it back, and the empty piece then fails as a number.
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // An empty value gives no parts at all, and "a::b" gives three, the middle one empty.
    if (!value.empty() && value.back() == separator)
        parts.emplace_back();
    return parts;
}

std::string defaultTruthPath(const std::string& swipePath)
{
    const std::string ext = ".swipe";
    // Only a name longer than ".swipe" that ends in it has the extension swapped: "out.swipe"
    // gives "out.json", while "out.bin" gives "out.bin.json" and a bare ".swipe" gives
    // ".swipe.json".
    if (swipePath.size() > ext.size() && swipePath.compare(swipePath.size() - ext.size(), ext.size(), ext) == 0)
        return swipePath.substr(0, swipePath.size() - ext.size()) + ".json";
    return swipePath + ".json";
}

// Any bar-code option turns the swipe into a bar-code swipe.
swipegen::BarcodeOptions& barcode(swipegen::SwipeOptions& options)
{
    // The first bar-code option creates default BarcodeOptions and later ones edit the same
    // object, so bar-code options may come in any order.
    if (!options.barcode)
        options.barcode.emplace();
    return *options.barcode;
}

// Returns 0 after --help or after writing the files; every failure is thrown, as UsageError for
// the command line.
int run(int argc, char** argv)
{
    swipegen::SwipeOptions options;
    std::string output;
    std::string truth;
    bool truthGiven = false;
    std::string libraryInput;
    int barHeight = -1; // not given: the default of the way of swiping

    std::vector<std::string> args(argv + 1, argv + argc);
    // Options may repeat; a later scalar option overwrites an earlier one, while --stall and
    // --jerk accumulate.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        // Every option takes a value, so any argument without a following one is an error; a
        // trailing word not starting with '-' is reported as unexpected. Two stray words are
        // instead read as an option and its value and refused below as an unknown option.
        if (i + 1 >= args.size())
            throw UsageError(arg.rfind("-", 0) == 0 ? arg + ": a value is missing, or unknown option"
                                                   : "unexpected argument: " + arg);
        // The next argument is taken as the value even when it begins with '-': "-o --text" sets
        // the output to "--text".
        const std::string& value = args[++i];
        if (arg == "-o" || arg == "--output") {
            output = value;
        } else if (arg == "--truth") {
            truth = value;
            truthGiven = true;
        } else if (arg == "--library-input") {
            libraryInput = value;
        } else if (arg == "-t" || arg == "--text") {
            options.text = value;
        } else if (arg == "--font") {
            options.fontPath = value;
        } else if (arg == "--height") {
            options.charHeightPx = toInt(arg, value);
        } else if (arg == "--strip") {
            // The picture is read during parsing, so a missing or bad PGM file fails before
            // anything is generated or written.
            options.strip = swipegen::readPgmStrip(value);
        } else if (arg == "--speed") {
            options.linesPerPixel = toDouble(arg, value);
        } else if (arg == "--profile") {
            // Cleared first so a repeated --profile replaces the earlier list; each
            // comma-separated part must be a number, and "2,,3" is refused for its empty part.
            options.speedProfile.clear();
            for (const std::string& part : split(value, ','))
                options.speedProfile.push_back(toDouble(arg, part));
        } else if (arg == "--jitter") {
            options.speedJitter = toDouble(arg, value);
        } else if (arg == "--swing") {
            options.speedSwing = toDouble(arg, value);
        } else if (arg == "--swing-knots") {
            options.swingKnotPixels = toDouble(arg, value);
        } else if (arg == "--stall") {
            // X is a column in pixels and may be fractional; N is a whole number of lines. "3"
            // alone has one part and is refused.
            const auto parts = split(value, ':');
            if (parts.size() != 2)
                throw UsageError(arg + ": expected X:N, got " + value);
            options.stalls.push_back({toDouble(arg, parts[0]), toInt(arg, parts[1])});
        } else if (arg == "--jerk") {
            // All three fields are read as decimals; each --jerk adds one more range.
            const auto parts = split(value, ':');
            if (parts.size() != 3)
                throw UsageError(arg + ": expected X:LEN:FACTOR, got " + value);
            options.jerks.push_back({toDouble(arg, parts[0]), toDouble(arg, parts[1]), toDouble(arg, parts[2])});
        } else if (arg == "--direction") {
            // Only the two exact spellings are accepted; case matters.
            if (value == "ltr")
                options.direction = swipegen::Direction::LeftToRight;
            else if (value == "rtl")
                options.direction = swipegen::Direction::RightToLeft;
            else
                throw UsageError(arg + ": expected ltr or rtl, got " + value);
        } else if (arg == "--lead") {
            options.leadLines = toInt(arg, value);
        } else if (arg == "--trail") {
            options.trailLines = toInt(arg, value);
        } else if (arg == "--drift") {
            options.driftRows = toDouble(arg, value);
        } else if (arg == "--off-line") {
            options.offLineRows = toDouble(arg, value);
        } else if (arg == "--slant") {
            options.slantDegrees = toDouble(arg, value);
        } else if (arg == "--top") {
            options.topRow = toInt(arg, value);
        } else if (arg == "--noise") {
            options.noise = toDouble(arg, value);
        } else if (arg == "--speckle") {
            options.speckle = toDouble(arg, value);
        } else if (arg == "--flips") {
            options.flips = toDouble(arg, value);
        } else if (arg == "--pen") {
            // The pen models are matched as exact strings, so "12" is not taken for 0012.
            if (value == "0012")
                options.pen = swipegen::PenType::P0012;
            else if (value == "0014")
                options.pen = swipegen::PenType::P0014;
            else
                throw UsageError(arg + ": expected 0012 or 0014, got " + value);
        } else if (arg == "--status") {
            options.statusNibble = toInt(arg, value);
        } else if (arg == "--barcode") {
            // Only the two symbologies are accepted here; "code128" is refused by the parser.
            if (value != "code39" && value != "code93")
                throw UsageError(arg + ": expected code39 or code93, got " + value);
            barcode(options).symbology = value == "code39" ? swipegen::Symbology::Code39 : swipegen::Symbology::Code93;
        } else if (arg == "--data") {
            barcode(options).data = value;
        } else if (arg == "--module") {
            barcode(options).modulePx = toDouble(arg, value);
        } else if (arg == "--ratio") {
            barcode(options).wideRatio = toDouble(arg, value);
        } else if (arg == "--bar-height") {
            // Kept aside instead of stored at once because its default depends on --swipe, which
            // may come later on the command line.
            barHeight = toInt(arg, value);
        } else if (arg == "--quiet") {
            barcode(options).quietModules = toInt(arg, value);
        } else if (arg == "--swipe") {
            if (value != "across" && value != "along")
                throw UsageError(arg + ": expected across or along, got " + value);
            barcode(options).way = value == "across" ? swipegen::SwipeWay::AcrossBars : swipegen::SwipeWay::AlongBars;
        } else if (arg == "--seed") {
            // Read as long long, not int, so any non-negative value up to the long long limit is a
            // valid seed.
            const long long seed = toInteger(arg, value);
            if (seed < 0)
                throw UsageError(arg + ": must not be negative");
            options.seed = static_cast<std::uint64_t>(seed);
        } else {
            throw UsageError("unknown option: " + arg);
        }
    }
    // Checked after the loop, so the output may come anywhere among the options.
    if (output.empty())
        throw UsageError("an output file is required (-o FILE.swipe)");
    // A given --bar-height alone also makes this a bar-code swipe. Without it, the height defaults
    // by the way of swiping: 0 along the bars, 60 across them, so "--swipe along" with no height
    // gives 0.
    if (barHeight >= 0 || options.barcode) {
        swipegen::BarcodeOptions& b = barcode(options);
        b.barHeightPx = barHeight >= 0 ? barHeight : b.way == swipegen::SwipeWay::AlongBars ? 0 : 60;
    }
    // "-" becomes an empty path, the same form libraryInput keeps when --library-input is not
    // given.
    if (!truthGiven)
        truth = defaultTruthPath(output);
    else if (truth == "-")
        truth.clear();

    // The ranges named in the usage text, such as --lead 10 or --speckle 0.5, are not checked in
    // this parser; the tool test expects such runs to fail with status 1 and leave no file.
    const swipegen::Swipe swipe = swipegen::generate(options);
    swipegen::writeFiles(swipe, output, libraryInput, truth);
    // The summary goes to stdout; the ink rows are those reported in the ground truth.
    std::cout << output << ": " << swipe.truth.lines << " lines, text " << swipe.truth.textWidthPx << " x "
              << swipe.truth.textHeightPx << " pixels, ink in rows " << swipe.truth.inkTopRow << ".."
              << swipe.truth.inkBottomRow << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // --help returns 0 through run; every exception ends with status 1, a UsageError with an
        // added pointer to --help.
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "swipegen: " << e.what() << "\nTry 'swipegen --help'.\n";
    } catch (const std::exception& e) {
        std::cerr << "swipegen: " << e.what() << "\n";
    }
    return 1;
}
