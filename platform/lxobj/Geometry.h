// Integer points, sizes and rectangles of the object library.
#pragma once

#include <cstdint>

namespace LxObj {

struct CPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const CPoint&, const CPoint&) = default;
};

struct CSize {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    friend bool operator==(const CSize&, const CSize&) = default;
};

// Left and top inside, right and bottom just outside.
struct CRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int64_t Width() const { return static_cast<std::int64_t>(right) - left; }
    std::int64_t Height() const { return static_cast<std::int64_t>(bottom) - top; }
    bool IsEmpty() const { return Width() <= 0 || Height() <= 0; }
    friend bool operator==(const CRect&, const CRect&) = default;
};

} // namespace LxObj
