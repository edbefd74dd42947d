/*
 * Simulates a pen swipe. Text, a bar code or a grey strip is rendered into an ink picture, and a
 * sensor line of kSensorRows rows walks along it at a speed that SpeedModel varies. The lines are
 * packed into the pen's USB bytes and the library's input, with a GroundTruth of what was drawn.
 * generate validates the options, builds the lines for a left-to-right swipe and mirrors them for
 * right-to-left, then adds noise, specks and flips, each from its own seeded stream, before
 * packing. libraryInputFromUsb and isInk read packed lines back, where a clear bit means ink.
 */
#include "swipegen/SwipeGen.h"

#include "BarcodePicture.h"
#include "TextRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace swipegen {
namespace {

// A swipe of this many lines is far beyond anything a pen sends (the scan
// manager buffers 25,000); it only keeps a typo in the options from eating
// the machine's memory.
constexpr std::size_t kMaxLines = 200'000;
// Sensor row at which the pen's position along the text is measured; slant
// turns the sensor around it.
constexpr double kPivotRow = 64;
// The first sensor row of the picture: rows 0..3 carry the status nibble.
constexpr int kFirstSeenRow = 4;
// Spacing of the random knots of the speed jitter, image pixels.
constexpr double kJitterKnotSpacing = 16;

using SensorLine = std::array<bool, kSensorRows>; // true = ink

// splitmix64: small, fast and the same on every platform, so a seed gives the
// same swipe everywhere.
class Random {
public:
    // A seed always gives the same sequence. The generator derives separate streams from one seed,
    // so each kind of disturbance keeps its pattern when another is switched on.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

// Mirrors the bits of a byte, so 0x01 becomes 0x80 and 0x12 becomes 0x48. First the nibbles swap,
// then the bit pairs, then single bits.
std::uint8_t reverseBits(std::uint8_t b)
{
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

void require(bool ok, const std::string& message)
{
    if (!ok)
        throw std::invalid_argument(message);
}

bool finite(double v) { return std::isfinite(v); }

// Throws std::invalid_argument naming the first broken rule, and generate calls it before any
// other work.
void validate(const SwipeOptions& o)
{
    // Text may be empty only when a strip supplies the picture.
    require(!o.text.empty() || o.strip, "text is empty");
    if (o.strip) {
        require(o.strip->width > 0 && o.strip->width <= 100'000, "a strip must be 1..100000 columns wide");
        require(o.strip->grey.size() == static_cast<std::size_t>(kSensorRows) * o.strip->width,
                "a strip must hold 128 rows of its width");
        // The threshold is used as grey < threshold: 1 makes only black pixels ink, and 256 makes
        // every pixel ink.
        require(o.strip->threshold >= 1 && o.strip->threshold <= 256, "a strip's threshold must be 1..256");
    }
    require(o.charHeightPx >= 4 && o.charHeightPx <= 100, "character height must be 4..100 pixels");
    require(finite(o.linesPerPixel) && o.linesPerPixel > 0, "lines per pixel must be positive");
    for (double v : o.speedProfile)
        require(finite(v) && v > 0, "speed profile values must be positive");
    require(finite(o.speedJitter) && o.speedJitter >= 0 && o.speedJitter < 1, "speed jitter must be 0..1 (exclusive)");
    require(finite(o.speedSwing) && o.speedSwing >= 0 && o.speedSwing < 1, "speed swing must be 0..1 (exclusive)");
    require(finite(o.swingKnotPixels) && o.swingKnotPixels >= 1 && o.swingKnotPixels <= 100'000,
            "the swing's knots must lie 1..100000 pixels apart");
    for (const Stall& s : o.stalls)
        require(finite(s.atPixel) && s.lines >= 0 && s.lines <= 1'000'000, "a stall needs a position and 0.. lines");
    for (const Jerk& j : o.jerks)
        require(finite(j.atPixel) && finite(j.lengthPixels) && j.lengthPixels >= 0 && finite(j.factor) && j.factor > 0,
                "a jerk needs a position, a length >= 0 and a factor > 0");
    require(finite(o.driftRows), "drift must be a number");
    require(finite(o.offLineRows), "the drift off the line must be a number");
    require(finite(o.slantDegrees) && std::fabs(o.slantDegrees) < 60, "slant must be within -60..60 degrees");
    require(finite(o.noise) && o.noise >= 0 && o.noise <= 0.5, "noise must be 0..0.5");
    require(finite(o.speckle) && o.speckle >= 0 && o.speckle <= 0.1, "speckle must be 0..0.1");
    require(finite(o.flips) && o.flips >= 0 && o.flips <= 0.5, "flips must be 0..0.5");
    require(o.leadLines >= kMinLeadLines, "at least 60 lead lines are needed");
    require(o.trailLines >= 0, "trail lines must not be negative");
    require(o.topRow == -1 || (o.topRow >= 0 && o.topRow < kSensorRows), "top row must be -1 or 0..127");
    require(o.statusNibble >= 0 && o.statusNibble <= 15, "status nibble must be 0..15");
}

// The pen's speed along the path, in lines per image pixel.
class SpeedModel {
public:
    // The knot values are drawn once here from seeds derived from the options' seed, so for one
    // set of options at() depends on x alone.
    SpeedModel(const SwipeOptions& o, double pathStart, double pathEnd)
        : o_(o), start_(pathStart), length_(pathEnd - pathStart)
    {
        Random random(o.seed ^ 0x5EEDULL);
        // One jitter knot per 16 pixels of path plus two, so the interpolation in at() always has
        // a knot on each side: a 100-pixel path gets 8 knots.
        const auto knots = static_cast<std::size_t>(length_ / kJitterKnotSpacing) + 2;
        for (std::size_t k = 0; k < knots; ++k)
            jitterKnots_.push_back(2 * random.unit() - 1);
        if (o.speedSwing > 0) {
            // By turns fast and slow, never near the mean at a knot, so that
            // the speed really swings rather than wandering near its value.
            Random swingRandom(o.seed ^ 0x5719CULL);
            double side = swingRandom.unit() < 0.5 ? -1 : 1;
            const auto swingKnots = static_cast<std::size_t>(length_ / o.swingKnotPixels) + 2;
            // Knot magnitudes lie in 0.5..1 with alternating signs, so a swing of 0.2 puts the
            // speed 10% to 20% above or below the mean at each knot.
            for (std::size_t k = 0; k < swingKnots; ++k, side = -side)
                swingKnots_.push_back(side * (0.5 + 0.5 * swingRandom.unit()));
        }
    }

    double at(double x) const
    {
        // along is the fraction of the path covered in picture coordinates. It is clamped, so lead
        // and trail positions take the end values.
        const double along = std::clamp((x - start_) / length_, 0.0, 1.0);
        // The profile runs in the order of travel.
        const double travelled = o_.direction == Direction::LeftToRight ? along : 1 - along;
        double speed = o_.linesPerPixel;
        const auto& profile = o_.speedProfile;
        if (profile.size() == 1) {
            speed = profile[0];
        } else if (profile.size() > 1) {
            // The profile is spread evenly over the travel and interpolated linearly: with {1, 3},
            // a quarter of the way gives 1.5 lines per pixel. The index is capped so that the very
            // end uses the last pair with f = 1.
            const double pos = travelled * static_cast<double>(profile.size() - 1);
            const auto i = std::min(static_cast<std::size_t>(pos), profile.size() - 2);
            const double f = pos - static_cast<double>(i);
            speed = profile[i] * (1 - f) + profile[i + 1] * f;
        }
        if (o_.speedJitter > 0) {
            const double pos = along * length_ / kJitterKnotSpacing;
            const auto i = std::min(static_cast<std::size_t>(pos), jitterKnots_.size() - 2);
            const double f = pos - static_cast<double>(i);
            speed *= 1 + o_.speedJitter * (jitterKnots_[i] * (1 - f) + jitterKnots_[i + 1] * f);
        }
        if (o_.speedSwing > 0) {
            const double pos = along * length_ / o_.swingKnotPixels;
            const auto i = std::min(static_cast<std::size_t>(pos), swingKnots_.size() - 2);
            // Cosine easing between swing knots flattens the speed at each knot's value instead of
            // turning sharply there.
            const double f = (1 - std::cos(M_PI * (pos - static_cast<double>(i)))) / 2;
            speed *= 1 + o_.speedSwing * (swingKnots_[i] * (1 - f) + swingKnots_[i + 1] * f);
        }
        // Jerks are measured in picture pixels whatever the direction, and overlapping jerks
        // multiply.
        for (const Jerk& j : o_.jerks)
            if (x >= j.atPixel && x < j.atPixel + j.lengthPixels)
                speed *= j.factor;
        return speed;
    }

private:
    // This is a reference, so the model must not outlive the options it was built from.
    const SwipeOptions& o_;
    double start_;
    double length_;
    std::vector<double> jitterKnots_;
    std::vector<double> swingKnots_;
};

// Single flipped pixels at the rate `rate`, none touching another (its own
// line and the lines before and after), from their own random stream.
void addSpecks(std::vector<SensorLine>& lines, double rate, std::uint64_t seed)
{
    constexpr int kFirstSpeckRow = 4; // rows 0..3 carry the status nibble
    Random random(seed ^ 0x5BEC5ULL);
    // specks records only the flips made here, so a speck keeps clear of other specks but may sit
    // next to ink.
    std::vector<SensorLine> specks(lines.size(), SensorLine{});
    auto speckAt = [&](std::size_t n, int r) {
        return n < specks.size() && r >= 0 && r < kSensorRows && specks[n][static_cast<std::size_t>(r)];
    };
    for (std::size_t n = 0; n < lines.size(); ++n) {
        for (int r = kFirstSpeckRow; r < kSensorRows; ++r) {
            if (random.unit() >= rate)
                continue;
            bool touches = false;
            for (int dn = -1; dn <= 1 && !touches; ++dn)
                for (int dr = -1; dr <= 1 && !touches; ++dr)
                    touches = speckAt(n + static_cast<std::size_t>(dn), r + dr);
            if (touches)
                continue;
            specks[n][static_cast<std::size_t>(r)] = true;
            lines[n][static_cast<std::size_t>(r)] = !lines[n][static_cast<std::size_t>(r)];
        }
    }
}

// The strip's ink.
detail::RenderedLine stripPicture(const GreyStrip& strip)
{
    detail::RenderedLine line;
    detail::InkPicture& pic = line.picture;
    pic.width = strip.width;
    pic.height = kSensorRows;
    pic.ink.assign(strip.grey.size(), 0);
    for (std::size_t i = 0; i < strip.grey.size(); ++i)
        pic.ink[i] = strip.grey[i] < strip.threshold ? 1 : 0;
    return line;
}

} // namespace

Swipe generate(const SwipeOptions& o)
{
    validate(o);
    BarcodeSymbol symbol;
    if (o.barcode)
        symbol = makeSymbol(*o.barcode);
    const bool alongBars = o.barcode && o.barcode->way == SwipeWay::AlongBars;
    // A strip takes precedence over a bar code, and a bar code over text.
    const detail::RenderedLine rendered = o.strip     ? stripPicture(*o.strip)
                                          : o.barcode ? detail::renderBarcode(*o.barcode, symbol)
                                                      : detail::renderLine(o.fontPath, o.text, o.charHeightPx);
    const detail::InkPicture& pic = rendered.picture;
    // Stalls are checked here because the picture's width is known only after rendering.
    for (const Stall& s : o.stalls)
        require(s.atPixel >= 0 && s.atPixel <= pic.width, "a stall lies outside the text (0.."
                                                              + std::to_string(pic.width) + " pixels)");

    // The lines are made for a left-to-right swipe and turned at the end for
    // a right-to-left one, so the paper lines are swapped here.
    const bool leftToRight = o.direction == Direction::LeftToRight;
    const int leadHere = leftToRight ? o.leadLines : o.trailLines;
    const int trailHere = leftToRight ? o.trailLines : o.leadLines;

    const double shear = std::tan(o.slantDegrees * M_PI / 180.0);
    // With a slant the top and the bottom of the text come into view at
    // different moments; the path covers both.
    const double shearSpan = std::ceil(kPivotRow * std::fabs(shear));
    const double pathStart = -shearSpan;
    const double pathEnd = pic.width + shearSpan;
    const SpeedModel speed(o, pathStart, pathEnd);

    // Without a top row the picture is centred, with the drift split evenly: height 40 and drift
    // 10 give a top of 39 at the start and 49 at the end.
    double firstTop = o.topRow >= 0 ? o.topRow : (kSensorRows - pic.height) / 2.0 - o.driftRows / 2.0;
    double driftRows = o.driftRows;
    if (alongBars) {
        double top = 0;
        detail::alongPlacement(*o.barcode, pic.height, &top, &driftRows);
        firstTop = o.topRow >= 0 ? o.topRow : top;
        // Along the bars the placement supplies its own drift, and the options' drift is added on
        // top of it, as is the off-line drift next.
        driftRows += o.driftRows;
    }
    // Off the line the text moves on from where it would start.
    driftRows += o.offLineRows;
    const bool offLine = o.offLineRows != 0;
    auto topAt = [&](double x) {
        const double along = std::clamp((x - pathStart) / (pathEnd - pathStart), 0.0, 1.0);
        return firstTop + driftRows * along;
    };

    std::vector<SensorLine> lines;
    GroundTruth truth;
    auto addLine = [&](double x, double linesPerPixel, bool sample) {
        require(lines.size() < kMaxLines, "the swipe would exceed " + std::to_string(kMaxLines) + " lines");
        SensorLine line{};
        if (sample) {
            const double top = topAt(x);
            for (int r = 0; r < kSensorRows; ++r) {
                const int y = static_cast<int>(std::floor(r - top));
                // With a slant, the column read at row r is shifted by (r - 64) * shear: at 45
                // degrees, row 0 reads column x - 64 and row 127 reads column x + 63.
                const int ix = static_cast<int>(std::floor(x + (r - kPivotRow) * shear));
                // Along the bars the symbol is longer than the sensor.
                const bool seen = !alongBars || (r >= kFirstInkRow && r <= kLastInkRow);
                // Rows 0..3 carry the status nibble, not the picture.
                line[static_cast<std::size_t>(r)] = seen && pic.at(ix, y) && !(offLine && r < kFirstSeenRow);
            }
        }
        lines.push_back(line);
        truth.linesPerPixel.push_back(linesPerPixel);
        truth.penX.push_back(x);
    };

    const double startSpeed = speed.at(pathStart);
    // Lead lines are blank and spaced backwards from the path's start at its starting speed, so
    // penX rises evenly into the picture.
    for (int i = 0; i < leadHere; ++i)
        addLine(pathStart - (leadHere - i) / startSpeed, startSpeed, false);

    std::vector<Stall> stalls = o.stalls;
    // stable_sort keeps stalls at one position in their given order. Each stall emits its lines
    // with speed 0 at the first sampled x at or past its position, before that x's own line.
    std::stable_sort(stalls.begin(), stalls.end(),
                     [](const Stall& a, const Stall& b) { return a.atPixel < b.atPixel; });
    std::size_t nextStall = 0;
    double x = pathStart;
    while (x < pathEnd) {
        for (; nextStall < stalls.size() && stalls[nextStall].atPixel <= x; ++nextStall)
            for (int k = 0; k < stalls[nextStall].lines; ++k)
                addLine(x, 0, true);
        const double s = speed.at(x);
        addLine(x, s, true);
        // At s lines per pixel, x advances 1/s per line, so at 2 lines per pixel each line moves
        // the pen half a pixel.
        x += 1 / s;
    }
    // Stalls that the loop never reached are emitted at the final x.
    for (; nextStall < stalls.size(); ++nextStall)
        for (int k = 0; k < stalls[nextStall].lines; ++k)
            addLine(x, 0, true);

    const double endSpeed = speed.at(pathEnd);
    for (int i = 0; i < trailHere; ++i)
        addLine(x + (i + 1) / endSpeed, endSpeed, false);

    // A strip is seen as it is, its neighbouring lines' ink included.
    for (const SensorLine& line : lines)
        for (int r = 0; r < kSensorRows && !offLine; ++r)
            require(!line[static_cast<std::size_t>(r)] || (r >= kFirstInkRow && r <= kLastInkRow) || o.strip,
                    "the text would leave sensor rows 8..119 (ink at row " + std::to_string(r)
                        + "); lower the character height, the drift or the top row");

    // Line order and rows are both reversed, and penX and the speeds with them, so the lead lines
    // come first again and each line is the mirrored sensor.
    if (!leftToRight) {
        std::reverse(lines.begin(), lines.end());
        for (SensorLine& line : lines)
            std::reverse(line.begin(), line.end());
        std::reverse(truth.linesPerPixel.begin(), truth.linesPerPixel.end());
        std::reverse(truth.penX.begin(), truth.penX.end());
    }

    // Sensor rows 0..3 carry the status nibble and see nothing of a strip.
    if (o.strip)
        for (SensorLine& line : lines)
            std::fill(line.begin(), line.begin() + 4, false);

    if (o.noise > 0) {
        Random random(o.seed);
        // After the reversal, the first leadLines and last trailLines lines are paper in either
        // direction. Noise therefore touches only sampled lines, and only rows
        // kFirstInkRow..kLastInkRow.
        const std::size_t lead = static_cast<std::size_t>(o.leadLines);
        const std::size_t end = lines.size() - static_cast<std::size_t>(o.trailLines);
        for (std::size_t n = lead; n < end; ++n)
            for (int r = kFirstInkRow; r <= kLastInkRow; ++r)
                if (random.unit() < o.noise)
                    lines[n][static_cast<std::size_t>(r)] = !lines[n][static_cast<std::size_t>(r)];
    }

    if (o.speckle > 0)
        addSpecks(lines, o.speckle, o.seed);

    if (o.flips > 0) {
        // Unlike noise, flips reach every line, lead and trail lines included, from row 4 on.
        Random random(o.seed ^ 0xF11B5ULL);
        for (SensorLine& line : lines)
            for (int r = kFirstSeenRow; r < kSensorRows; ++r)
                if (random.unit() < o.flips)
                    line[static_cast<std::size_t>(r)] = !line[static_cast<std::size_t>(r)];
    }

    Swipe swipe;
    swipe.usbBytes.reserve(lines.size() * kBytesPerLine);
    // Rows 0..3 carry the status nibble: bit j of it is row j, a set bit
    // reading as paper.
    std::uint8_t statusBits = 0;
    // Bit j of the nibble becomes bit 0x80 >> j of the first byte, so nibble 5 gives 0xA0.
    for (int j = 0; j < 4; ++j)
        if (o.statusNibble & (1 << j))
            statusBits = static_cast<std::uint8_t>(statusBits | (0x80 >> j));
    for (const SensorLine& line : lines) {
        for (int i = 0; i < kBytesPerLine; ++i) {
            std::uint8_t b = 0;
            for (int k = 0; k < 8; ++k) {
                // A set bit is paper. Row 8i + k is bit 0x80 >> k of byte i, so row 13 is 0x04 of
                // byte 1. Rows 0..3 are left clear here and carry only the status bits.
                const int row = 8 * i + k;
                if (row >= 4 && !line[static_cast<std::size_t>(row)])
                    b = static_cast<std::uint8_t>(b | (0x80 >> k));
            }
            if (i == 0)
                b = static_cast<std::uint8_t>(b | statusBits);
            // The 0014 pen sends each byte with its bits mirrored.
            swipe.usbBytes.push_back(o.pen == PenType::P0014 ? reverseBits(b) : b);
        }
    }
    swipe.libraryInput = libraryInputFromUsb(swipe.usbBytes, o.pen);

    truth.text = o.text;
    truth.fontPath = o.fontPath;
    truth.direction = o.direction;
    truth.pen = o.pen;
    truth.statusNibble = o.statusNibble;
    truth.seed = o.seed;
    truth.charHeightPx = o.charHeightPx;
    truth.capHeightPx = rendered.capHeightPx;
    truth.capHeightRows = rendered.capHeightPx / 2;
    truth.xHeightPx = rendered.xHeightPx;
    truth.xHeightRows = rendered.xHeightPx / 2;
    truth.textWidthPx = pic.width;
    truth.textHeightPx = pic.height;
    truth.lines = lines.size();
    // The ink extent is taken from the final lines, so noise, specks and flips count. Without any
    // ink, both ink rows read -1 and both ink lines equal the line count.
    bool anyInk = false;
    truth.inkTopRow = kSensorRows;
    truth.inkBottomRow = -1;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        for (int r = 0; r < kSensorRows; ++r) {
            if (!lines[n][static_cast<std::size_t>(r)])
                continue;
            if (!anyInk)
                truth.firstInkLine = n;
            anyInk = true;
            truth.lastInkLine = n;
            truth.inkTopRow = std::min(truth.inkTopRow, r);
            truth.inkBottomRow = std::max(truth.inkBottomRow, r);
        }
    }
    if (!anyInk) {
        truth.inkTopRow = -1;
        truth.firstInkLine = truth.lastInkLine = lines.size();
    }
    // In the truth, leadLines is the number of lines before the first ink, not the lead that was
    // requested.
    truth.leadLines = truth.firstInkLine;
    if (o.barcode) {
        // For a bar code, the truth's text is its data, without start, stop or check characters.
        truth.text = o.barcode->data;
        truth.barcodeCharacters = symbol.characters;
        truth.barcodeModules = symbol.modules;
    }
    swipe.truth = std::move(truth);
    return swipe;
}

std::vector<std::uint8_t> libraryInputFromUsb(const std::vector<std::uint8_t>& usbBytes, PenType pen)
{
    // The 0014 mirroring is undone first, so the status nibble sits in the high half of each
    // line's first byte when it is cleared.
    std::vector<std::uint8_t> out = usbBytes;
    if (pen == PenType::P0014)
        for (std::uint8_t& b : out)
            b = reverseBits(b);
    // Only whole lines lose their status nibble.
    for (std::size_t i = 0; i + kBytesPerLine <= out.size(); i += kBytesPerLine)
        out[i] &= 0x0F;
    return out;
}

bool isInk(const std::vector<std::uint8_t>& libraryInput, std::size_t line, int row)
{
    if (row < 0 || row >= kSensorRows)
        throw std::out_of_range("sensor row out of range");
    const std::size_t index = line * kBytesPerLine + static_cast<std::size_t>(row / 8);
    if (index >= libraryInput.size())
        throw std::out_of_range("sensor line out of range");
    return (libraryInput[index] & (0x80 >> (row % 8))) == 0;
}

} // namespace swipegen
