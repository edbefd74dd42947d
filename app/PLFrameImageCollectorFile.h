#pragma once

// The scans collection without its widgets: the ordered list of collected
// line images with their display scale, the zoom and the unsaved-changes
// flag, and the .plscroll collection file.
//
// A .plscroll file (little-endian, no padding):
//   0  1  0x01
//   1  1  0x03
//   2  2  0x006A
//   4  4  signed: number of images - 1
//   8  8  double: time of saving, local, days since 30 December 1899
//  16  1  text direction: 0 left to right, 1 right to left
//  17  4  signed: zoom in percent
//  21     the images: uint16 width, uint16 height, double scale, then the
//         bitmap as a complete BMP file; the next image follows the BMP's
//         last byte as its own size field gives it.
//
// The reader trusts nothing the file says: the header needs its 21 bytes,
// every record its 12 bytes and a BMP whose size field is at least 54 and at
// most the bytes left, the count is taken in 64 bits, and no allocation is
// larger than the bytes the file really holds.

#include "PLGraphics.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace pl::app {

// Messages of the collection; the main program may replace them by
// localised texts.
extern std::string MsgImageIsEmpty;     // "Image is empty"
extern std::string MsgDrawException;    // "Exception: %s encountered at %s"

inline constexpr int MinZoom = 10;
inline constexpr int MaxZoom = 50;
inline constexpr int DefaultZoom = 20;
inline constexpr std::size_t ScrollHeaderSize = 21;
inline constexpr std::size_t ScrollRecordSize = 12;

// One collected image.
struct TPLScrollImage {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    double scale = 0;   // the zoom / 100 at the last layout
    TBitmap bitmap;
};

// The 21 bytes in front of the images.
struct TPLScrollHeader {
    std::int32_t countField = -1;   // number of images - 1
    double time = 0;
    std::uint8_t direction = 0;
    std::int32_t zoom = DefaultZoom;
};

// A local time as days since 30 December 1899, the fraction being the time
// of day.
double DateTimeFromLocalTime(std::time_t time);

// round(v), halves to the even neighbour.
int RoundHalfEven(double v);

// The ordered images, their layout at the current zoom, and the file.
class TPLScrollCollection {
public:
    // The clock of SaveToFile; tests set a fixed one.
    using TClock = std::function<double()>;
    // Applies a zoom: the frame's SetZoom, which also updates its view.
    using TZoomHook = std::function<void(int zoom)>;

    int GetImageCount() const { return static_cast<int>(images_.size()); }
    const TPLScrollImage& Image(int index) const;

    // Frees every image; modified stays as it was.
    void ClearImages();
    // Takes the bitmap as the image at index (0 .. count): "Range check
    // error" for a side beyond 65535 or an index outside; modified := true.
    void InsertImage(int index, TBitmap bitmap);
    // Removes the image at index; modified := true.
    void DeleteImage(int index);
    // Swaps two images; modified is not touched.
    void ExchangeImages(int a, int b);

    int Zoom() const { return zoom_; }
    // zoom := value and the layout follows.
    void SetZoom(int value);
    // Every image's scale := zoom / 100; widest := the largest displayed
    // width.
    void UpdateLayout();
    // Width of the image column: the largest round(width x scale).
    int Widest() const { return widest_; }
    // Displayed height of image index: round(height x scale).
    int RowHeight(int index) const;
    // Displayed width of image index at the current zoom.
    int DisplayWidth(int index) const;

    bool Modified = false;
    bool RightToLeft = false;
    TClock Clock;   // empty: the local time now

    // The file image of the collection; "Image is empty" when there is no
    // image.
    std::vector<std::uint8_t> SaveToBytes() const;
    // Writes the file (replacing one there, through a temporary file renamed
    // into place); "Image is empty" before anything is created. modified :=
    // false.
    void SaveToFile(const std::filesystem::path& path);

    // Reads a collection and inserts its images from insertAt on, in order.
    // The stored zoom (when within 10..50) is applied through applyZoom
    // while the images are read. Throws on a broken file; the images read
    // before the fault stay. Answers the number of images inserted.
    int LoadFromStream(std::istream& in, std::uint64_t size, int insertAt, const TZoomHook& applyZoom);
    // The same from a file; its errors name the file.
    int LoadFromFile(const std::filesystem::path& path, int insertAt, const TZoomHook& applyZoom);

private:
    std::vector<TPLScrollImage> images_;
    int zoom_ = DefaultZoom;
    int widest_ = 0;
};

} // namespace pl::app
