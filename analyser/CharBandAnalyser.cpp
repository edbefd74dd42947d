// Follows the band of sensor rows that carries the letters and copies the
// two-level image into the drawing only inside it, so that the slow analyser
// sees the text line alone.
#include "Analysers.h"

#include <algorithm>

namespace linesense {

// Copies every third byte, starting at the channel's offset; channel must be 0, 1 or 2.
std::vector<uint8_t> ColourImage::channel(int channel) const
{
    std::vector<uint8_t> plane(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = bytes_[i * 3 + static_cast<std::size_t>(channel)];
    return plane;
}

namespace {

// Holds the column of a run start recorded in a row's window; flagged marks a slot that was
// actually filled.
struct Slot {
    int32_t column = 0;
    bool flagged = false;
};

class CharBand {
public:
    // Each row keeps window_ + 1 slots, the oldest at index 0 and the newest at window_;
    // halfWindow 2 gives a window of 5 and 6 slots.
    CharBand(const Plane& image, const CharBandConfig& config, ColourImage& drawing)
        : b_(image), c_(drawing), window_(2 * config.halfWindow + 1),
          slots_(static_cast<std::size_t>(image.height) * static_cast<std::size_t>(window_ + 1)),
          q_(static_cast<std::size_t>(image.height)), spanEnd_(image.width - 1)
    {
    }

    int run()
    {
        const int32_t w = b_.width;
        for (int32_t c = 60; c <= w - 2; ++c) {
            const auto [low, high] = rowRange();
            // If no row qualifies, the lowest searched row is still checked and shifted. With 30
            // rows against the default band of rows 40 to 110, the range is empty and low is 40,
            // so the guard below skips the column.
            int32_t chosen = low;
            int32_t best = 100000;
            for (int32_t r = low; r < high; ++r) {
                if (b_.at(r, c) != 255 || b_.at(r, c - 1) != 0 || b_.at(r, c - 2) != 0)
                    continue;
                slot(r, window_) = {c, true};
                const int32_t span = slot(r, window_).column - slot(r, 0).column;
                // The chosen row is the one whose window spans the fewest columns while still
                // spanning more than 5 × window_, which is above 25 for a window of 5.
                if (span < best && span > 5 * window_) {
                    chosen = r;
                    best = span;
                }
            }
            if (chosen < 0 || chosen >= b_.height)
                continue;
            // Only the chosen row's window advances; in other rows a later run start overwrites
            // the newest slot.
            check(chosen, window_, false);
            shift(chosen);
        }
        // The runs still in the windows at the end of the swipe: the newest
        // full slot is the one before the last.
        if (window_ >= 1) {
            const int32_t last = window_ - 1;
            const auto [low, high] = rowRange();
            for (int32_t r = low; r < high; ++r) {
                if (slot(r, last).column != 0)
                    check(r, last, true);
            }
        }
        return updates_;
    }

private:
    Slot& slot(int32_t row, int32_t i)
    {
        return slots_[static_cast<std::size_t>(row) * static_cast<std::size_t>(window_ + 1) + static_cast<std::size_t>(i)];
    }

    void shift(int32_t row)
    {
        for (int32_t i = 0; i < window_; ++i)
            slot(row, i) = slot(row, i + 1);
        slot(row, window_) = {};
    }

    // Rows searched for run starts: the band, widened by two thirds of the
    // tallest band when the band has shrunk below half of it.
    std::pair<int32_t, int32_t> rowRange() const
    {
        int32_t low = bottom_;
        int32_t high = top_;
        // With a tallest band of 60 and a band now 20 rows tall, both edges move out by 40 rows,
        // clipped to the plane.
        if (top_ - bottom_ < tallest_ / 2) {
            const int32_t g = (2 * tallest_) / 3;
            low = bottom_ - g;
            if (low < 1)
                low = 0;
            high = std::min(top_ + g, b_.height - 1);
        }
        return {std::max(low, 0), std::min(high, b_.height)};
    }

    void check(int32_t row, int32_t last, bool final)
    {
        // A band that has collapsed to under 3 rows near the top or bottom disables every later
        // update in the swipe.
        if (top_ - bottom_ < 3 && (top_ > 121 || bottom_ < 10))
            enabled_ = false;
        if (!enabled_ || row <= bottom_ || row >= top_ || !slot(row, 0).flagged)
            return;
        const int32_t o = slot(row, 0).column;
        // During the swipe the oldest run start must lie strictly inside the current span. At the
        // end only the upper bound applies, and the first update needs neither.
        const bool inSpan = final ? o < spanEnd_ : (spanStart_ < o && o < spanEnd_);
        if (inSpan || firstPending_)
            update(row, last);
    }

    void update(int32_t row, int32_t last)
    {
        const int32_t h = b_.height;
        const int32_t t0 = slot(row, 0).column;
        const int32_t end = slot(row, last).column;
        spanEnd_ = end + 1;
        int32_t start = 0;
        if (spanStart_ < t0 + 1) {
            spanStart_ = t0 + 1;
            start = t0;
        } else {
            start = spanStart_ - 1;
        }
        const bool first = firstPending_;
        firstPending_ = false;

        const int32_t from = std::clamp(start, 0, b_.width);
        const int32_t to = std::clamp(end, 0, b_.width);
        // q_ holds each row's count of 255 pixels between the span's columns.
        for (int32_t i = 0; i < h; ++i) {
            int32_t n = 0;
            for (int32_t x = from; x < to; ++x)
                n += b_.at(i, x) == 255;
            q_[static_cast<std::size_t>(i)] = n;
        }

        int32_t found = -1;
        // The band is rebuilt around the first row with any 255 pixel, searched from the centre up
        // to the top, then from the centre down to the bottom.
        for (int32_t i = std::max(centre_, 0); i <= std::min(top_, h - 1) && found < 0; ++i)
            if (q_[static_cast<std::size_t>(i)] > 0)
                found = i;
        for (int32_t i = std::min(centre_, h - 1); i >= std::max(bottom_, 0) && found < 0; --i)
            if (q_[static_cast<std::size_t>(i)] > 0)
                found = i;
        // With nothing found, the band stays as it was, though the span has already moved and the
        // first-update flag is spent.
        if (found < 0)
            return;

        const int32_t lowest = std::min(6, h - 1);
        const int32_t highest = std::min(121, h - 1);
        int32_t nb = found;
        // The band grows from that row while rows hold 255 pixels, bounded by rows 6 and 121 or by
        // the plane's last row.
        while (nb > lowest && q_[static_cast<std::size_t>(nb)] != 0)
            --nb;
        nb = std::max(nb, lowest);
        int32_t nt = found;
        while (nt < highest && q_[static_cast<std::size_t>(nt)] != 0)
            ++nt;
        nt = std::min(nt, highest);

        bottom_ = nb;
        top_ = nt;
        centre_ = (nb + nt) / 2;
        tallest_ = std::max(tallest_, nt - nb);
        ++updates_;

        // The first band reaches back to the start of the swipe.
        const int32_t copyFrom = first ? 0 : from;
        // Rows nb up to but not including nt are copied as grey into all three channels.
        for (int32_t r = nb; r < nt; ++r) {
            for (int32_t x = copyFrom; x < to; ++x) {
                const uint8_t v = b_.at(r, x);
                c_.at(r, x, 0) = v;
                c_.at(r, x, 1) = v;
                c_.at(r, x, 2) = v;
            }
        }
    }

    const Plane& b_;
    ColourImage& c_;
    int32_t window_;
    std::vector<Slot> slots_;
    std::vector<int32_t> q_;
    // Before any update the band covers rows 40 to 110, with centre 75.
    int32_t centre_ = 75;
    int32_t top_ = 110;
    int32_t bottom_ = 40;
    int32_t tallest_ = 0;
    bool enabled_ = true;
    bool firstPending_ = true;
    int32_t spanStart_ = 0;
    int32_t spanEnd_;
    int updates_ = 0;
};

} // namespace

// An empty plane returns 0 before any table is sized.
int RunCharBand(const Plane& twoLevel, const CharBandConfig& config, ColourImage& drawing)
{
    if (twoLevel.width <= 0 || twoLevel.height <= 0)
        return 0;
    return CharBand(twoLevel, config, drawing).run();
}

} // namespace linesense
