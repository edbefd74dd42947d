// The four analysers of one raw scan image. Rows are the sensor positions
// (row 0 at the top of the picture), columns the sensor readings in time.
// Every analyser stays inside the planes it is given, whatever their size and
// whatever its configuration holds.
#pragma once

#include "AnalyserConfig.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace linesense {

// A w x h plane of bytes, row-major, top row first.
struct Plane {
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;

    uint8_t at(int64_t row, int64_t column) const
    {
        return data[static_cast<std::size_t>(row * width + column)];
    }
};

// The colour work image: three channels per pixel, the analysers' drawing
// and scratch surface.
class ColourImage {
public:
    ColourImage(int32_t width, int32_t height)
        : width_(width), height_(height), bytes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
    {
    }
    uint8_t& at(int64_t row, int64_t column, int channel)
    {
        return bytes_[static_cast<std::size_t>((row * width_ + column) * 3 + channel)];
    }
    void clear() { std::fill(bytes_.begin(), bytes_.end(), uint8_t{0}); }
    // One channel as a w x h plane.
    std::vector<uint8_t> channel(int channel) const;
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> bytes_;
};

// Character band: copies the two-level image (0/255) into channels 0..2 of
// `drawing`, span by span, only inside the text band tracked through the
// swipe. Returns the number of band updates.
int RunCharBand(const Plane& twoLevel, const CharBandConfig& config, ColourImage& drawing);

struct SlowResult {
    bool bad = false;
    bool decided = false;  // false: too few run starts to judge (verdict good)
    int32_t maxRunStarts = 0;
    int32_t letterHeight = 0;
    int32_t threshold = 0;  // after the window reduction and the scaling
    int32_t allowance = 0;
    int32_t badColumns = 0;
};

// Slow scan, on the band image (0/255); `work` is the colour work image,
// which it draws into and reads back.
SlowResult RunSlow(const Plane& band, const SlowConfig& config, ColourImage& work);

struct JerkyResult {
    bool bad = false;
    bool decided = false;  // false: too few run starts to judge (verdict good)
    int32_t maxRunStarts = 0;
    int32_t badStretches = 0;
};

// Jerky motion, on the loaded pixels (1 = set, 0 = clear).
JerkyResult RunJerky(const Plane& pixels, const JerkyConfig& config);

struct TextOutResult {
    bool bad = false;
    int32_t updates = 0;  // band updates that changed the band
};

// Text out of the sensor window, on the loaded pixels (1 = set, 0 = clear).
TextOutResult RunTextOut(const Plane& pixels, const TextOutConfig& config);

} // namespace linesense
