// Hand-made swipes of 26-byte lines in which every byte is exactly one cell
// value (0x00, 0x0F, 0xF0, 0xFF): a way to feed pass 1 known cells.
#pragma once

#include "ScanTestUtil.h"

#include <cstdint>
#include <vector>

namespace scantest {

class CellPicture {
public:
    explicit CellPicture(int lines) : bytes_(static_cast<size_t>(lines) * 26, 0), lines_(lines) {}

    int lines() const { return lines_; }
    void cell(int line, int i, uint8_t value) { bytes_.at(static_cast<size_t>(line) * 26 + static_cast<size_t>(i)) = value; }
    // Ink in half-cell row h for lines from .. to - 1.
    void rowInk(int h, int from, int to)
    {
        for (int l = from; l < to; ++l)
            bytes_.at(static_cast<size_t>(l) * 26 + static_cast<size_t>(h / 2)) |= (h & 1) ? 0xF0 : 0x0F;
    }
    // A block of full cells i0..i1 over lines from .. to - 1.
    void block(int i0, int i1, int from, int to)
    {
        for (int l = from; l < to; ++l)
            for (int i = i0; i <= i1; ++i)
                cell(l, i, 0xFF);
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // Runs pass 1 over every line, straight (polarity 0, no options).
    std::unique_ptr<ovscan::ScanContext> pass1() const
    {
        auto ctx = makeContext();
        ctx->initAlg(0, 0, 0, 0, nullptr);
        ctx->dataScanned(bytes_.data(), static_cast<int32_t>(bytes_.size()), 0, 0);
        ctx->beginPass1();
        for (int l = 0; l < lines_; ++l)
            ctx->pass1Line(l);
        return ctx;
    }

private:
    std::vector<uint8_t> bytes_;
    int lines_;
};

} // namespace scantest
