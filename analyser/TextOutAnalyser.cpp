// Follows the text band through the swipe and measures its height around
// its last position. A band pressed against the top or the bottom of the
// sensor window and clearly shorter than the bands before it lost letters:
// the line left the window.
#include "Analysers.h"

#include <algorithm>

namespace linesense {

namespace {

// One remembered run start of a row: its column, and whether a start was actually seen there. A
// default slot has column 0.
struct Slot {
    int32_t column = 0;
    bool flagged = false;
};

// Row 127 of the sensor is never examined.
constexpr int32_t kExaminedRows = 127;
// Run starts are looked for only from this column on, so the two columns to its left always exist.
constexpr int32_t kFirstColumn = 60;

// Each row keeps window_ + 1 slots, newest at index window_. A start reaches slot 0 after window_
// later starts in its row; with halfWindow 2 that is five.
class TextOut {
public:
    TextOut(const Plane& image, const TextOutConfig& config)
        : p_(image), rows_(std::min(kExaminedRows, image.height)), window_(2 * config.halfWindow + 1),
          up_(std::clamp(config.upEdge, 0, rows_ - 1)), down_(std::clamp(config.downEdge, 0, rows_ - 1)),
          ratio_(config.badResultBodyPercent),
          slots_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(window_ + 1)),
          q_(static_cast<std::size_t>(rows_)), spanEnd_(image.width - 1)
    {
    }

    TextOutResult run()
    {
        // Per column, all rows are marked first and then processed, so an update sums pixels only
        // from columns already passed.
        for (int32_t c = kFirstColumn; c <= p_.width - 2; ++c) {
            for (int32_t r = 0; r < rows_; ++r)
                if (p_.at(r, c) == 1 && p_.at(r, c - 1) == 0 && p_.at(r, c - 2) == 0)
                    slot(r, window_) = {c, true};
            for (int32_t r = 0; r < rows_; ++r)
                if (slot(r, window_).column != 0)
                    process(r);
        }
        return result_;
    }

private:
    Slot& slot(int32_t row, int32_t i)
    {
        return slots_[static_cast<std::size_t>(row) * static_cast<std::size_t>(window_ + 1) + static_cast<std::size_t>(i)];
    }

    void process(int32_t r)
    {
        const Slot& oldest = slot(r, 0);
        // Only the first update, or one whose oldest start lies strictly inside the span of the
        // last update, re-measures the band. Other rows only shift their slots.
        if (oldest.flagged && (firstPending_ || (spanStart_ < oldest.column && oldest.column < spanEnd_)))
            update(r);
        for (int32_t i = 0; i < window_; ++i)
            slot(r, i) = slot(r, i + 1);
        slot(r, window_) = {};
    }

    void update(int32_t r)
    {
        firstPending_ = false;
        const int32_t from = std::clamp(slot(r, 0).column, 0, p_.width);
        const int32_t to = std::clamp(slot(r, window_).column, 0, p_.width);
        // The span of this update, widened by one column on each side. It decides which later rows
        // may update.
        spanStart_ = (window_ >= 1 ? slot(r, window_ - 1).column : slot(r, 0).column) - 1;
        spanEnd_ = slot(r, window_).column + 1;

        // Ink count of each row between the oldest start (included) and the newest start
        // (excluded).
        for (int32_t i = 0; i < rows_; ++i) {
            int64_t sum = 0;
            for (int32_t x = from; x < to; ++x)
                sum += p_.at(i, x);
            q_[static_cast<std::size_t>(i)] = sum;
        }

        // The band is searched first from the last centre up to the last top, then from the centre
        // down to the last bottom. The starting rows 64, 80 and 50 serve the first update.
        int32_t found = -1;
        for (int32_t i = std::max(centre_, 0); i <= std::min(top_, rows_ - 1) && found < 0; ++i)
            if (q_[static_cast<std::size_t>(i)] > 0)
                found = i;
        for (int32_t i = std::min(centre_, rows_ - 1); i >= std::max(bottom_, 0) && found < 0; --i)
            if (q_[static_cast<std::size_t>(i)] > 0)
                found = i;
        if (found < 0)
            return;

        // The edges step through ink and stop on the first empty row, or on the configured edge
        // rows.
        int32_t b = found;
        while (b > down_ && q_[static_cast<std::size_t>(b)] != 0)
            --b;
        b = std::max(b, down_);
        int32_t t = found;
        while (t < up_ && q_[static_cast<std::size_t>(t)] != 0)
            ++t;
        t = std::min(t, up_);

        // Ink taller than two thirds of the window is no text band.
        if (t - b > (2 * p_.height) / 3)
            return;
        bottom_ = b;
        top_ = t;
        centre_ = (b + t) / 2;
        ++result_.updates;

        // A band touching an edge is only judged. For example, with a mean earlier height of 20
        // and a ratio of 0.8, a height of 12 is bad. Only bands clear of both edges add to the
        // mean.
        if (t == up_ || b == down_) {
            if (heights_ > 0 && (static_cast<double>(heightSum_) / heights_) * ratio_ > t - b)
                result_.bad = true;
        } else {
            heightSum_ += t - b;
            ++heights_;
        }
    }

    const Plane& p_;
    int32_t rows_;
    int32_t window_;
    int32_t up_;
    int32_t down_;
    double ratio_;
    std::vector<Slot> slots_;
    std::vector<int64_t> q_;
    int32_t centre_ = 64;
    int32_t top_ = 80;
    int32_t bottom_ = 50;
    bool firstPending_ = true;
    int32_t spanStart_ = 0;
    int32_t spanEnd_;
    int64_t heightSum_ = 0;
    int64_t heights_ = 0;
    TextOutResult result_;
};

} // namespace

TextOutResult RunTextOut(const Plane& pixels, const TextOutConfig& config)
{
    // Without pixels, the default result is returned.
    if (pixels.width <= 0 || pixels.height <= 0)
        return {};
    return TextOut(pixels, config).run();
}

} // namespace linesense
