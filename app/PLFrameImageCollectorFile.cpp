/*
 * Implements TPLScrollCollection: an ordered list of bitmaps that share one zoom, the display
 * sizes derived from it, and the .plscroll format written and read by this code. The mutators
 * InsertImage, DeleteImage, SetZoom and ClearImages each end in UpdateLayout, so every image's
 * scale and widest_ always match zoom_. A saved collection is a fixed header (four constant bytes,
 * image count minus one, a timestamp, the right-to-left flag, the zoom) followed by one record per
 * image: width, height, scale, then a complete BMP. Loading reads that header, applies the stored
 * zoom, and inserts the records' bitmaps in order at the chosen position.
 */
#include "PLFrameImageCollectorFile.h"

#include "PLUtilFunctions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace pl::app {

// MsgImageIsEmpty is raised both when saving a collection with no images and when a file's count
// field is negative; MsgDrawException takes two %s values.
std::string MsgImageIsEmpty = "Image is empty";
std::string MsgDrawException = "Exception: %s encountered at %s";

namespace {

constexpr std::size_t kBmpMinimum = 54;   // file header and info header
// Sides are stored in 16-bit fields, both in memory and in the file, so InsertImage refuses any
// bitmap with a larger side.
constexpr std::uint16_t kMaxSide = 65535;

[[noreturn]] void rangeError()
{
    throw EPLError("Range check error");
}

[[noreturn]] void readError(const std::string& reason)
{
    throw EPLError("Stream read error: " + reason);
}

// Little-endian, low byte first: 0x1234 is written as 34 12.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The IEEE bit pattern in little-endian byte order, whatever the host's order.
void putDouble(std::vector<std::uint8_t>& out, double v)
{
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// The inverse of put32: four little-endian bytes as an unsigned value.
std::uint32_t get32(const std::uint8_t* b)
{
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8)
        | (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Reads exactly n bytes of what is left; the caller has checked that the
// file holds them, so a short read is the file changing under us.
void readExactly(std::istream& in, std::uint8_t* to, std::size_t n, std::uint64_t& left)
{
    if (n > left)
        readError("the file ends early");
    in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(in.gcount()) != n)
        readError("the file ends early");
    // left counts the bytes of the declared file size not yet consumed; every later size check in
    // LoadFromStream compares against it.
    left -= n;
}

// Days from 1970-01-01 to a civil date, counting years from March so that a leap day falls at the
// end of a year. Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
// 4*146097 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

// A day count from 1899-12-30 plus the fraction of the local day: 06:00 adds 0.25. A leap second
// (tm_sec 60) is folded into 59.
double DateTimeFromLocalTime(std::time_t time)
{
    std::tm local{};
    localtime_r(&time, &local);
    const std::int64_t days = daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                            static_cast<unsigned>(local.tm_mday))
        - daysFromCivil(1899, 12, 30);
    const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
    return static_cast<double>(days) + seconds / 86400.0;
}

int RoundHalfEven(double v)
{
    // In the default rounding mode nearbyint sends halves to the even neighbour: 2.5 gives 2, 3.5
    // gives 4. A NaN fails both comparisons and so raises the range error.
    const double r = std::nearbyint(v);
    if (!(r >= std::numeric_limits<int>::min() && r <= std::numeric_limits<int>::max()))
        rangeError();
    return static_cast<int>(r);
}

const TPLScrollImage& TPLScrollCollection::Image(int index) const
{
    if (index < 0 || index >= GetImageCount())
        rangeError();
    return images_[static_cast<std::size_t>(index)];
}

void TPLScrollCollection::ClearImages()
{
    images_.clear();
    UpdateLayout();
}

void TPLScrollCollection::InsertImage(int index, TBitmap bitmap)
{
    // index may equal the count, which appends.
    if (bitmap.Width() > kMaxSide || bitmap.Height() > kMaxSide || index < 0 || index > GetImageCount())
        rangeError();
    TPLScrollImage image;
    image.width = static_cast<std::uint16_t>(bitmap.Width());
    image.height = static_cast<std::uint16_t>(bitmap.Height());
    image.scale = zoom_ / 100.0;
    image.bitmap = std::move(bitmap);
    images_.insert(images_.begin() + index, std::move(image));
    Modified = true;
    UpdateLayout();
}

void TPLScrollCollection::DeleteImage(int index)
{
    if (index < 0 || index >= GetImageCount())
        rangeError();
    images_.erase(images_.begin() + index);
    Modified = true;
    UpdateLayout();
}

void TPLScrollCollection::ExchangeImages(int a, int b)
{
    // A swap changes no widths, so no layout is recomputed; Modified is not set here.
    if (a < 0 || b < 0 || a >= GetImageCount() || b >= GetImageCount())
        rangeError();
    std::swap(images_[static_cast<std::size_t>(a)], images_[static_cast<std::size_t>(b)]);
}

void TPLScrollCollection::SetZoom(int value)
{
    // No range check here; only LoadFromStream limits a stored zoom to MinZoom .. MaxZoom.
    zoom_ = value;
    UpdateLayout();
}

void TPLScrollCollection::UpdateLayout()
{
    widest_ = 0;
    for (auto& image : images_) {
        image.scale = zoom_ / 100.0;
        // widest_ is the largest rounded display width: width 301 at zoom 50 gives 150.5, which
        // rounds to 150.
        widest_ = std::max(widest_, RoundHalfEven(image.width * image.scale));
    }
}

int TPLScrollCollection::RowHeight(int index) const
{
    const TPLScrollImage& image = Image(index);
    return RoundHalfEven(image.height * image.scale);
}

int TPLScrollCollection::DisplayWidth(int index) const
{
    // Computed from zoom_ rather than the stored scale; after UpdateLayout both give the same
    // value.
    return RoundHalfEven(Image(index).width * zoom_ / 100.0);
}

std::vector<std::uint8_t> TPLScrollCollection::SaveToBytes() const
{
    if (images_.empty())
        throw EPLError(MsgImageIsEmpty);
    // The count is written as count - 1, so a single image stores 0, which is why an empty
    // collection cannot be saved.
    std::vector<std::uint8_t> out{0x01, 0x03, 0x6A, 0x00};
    put32(out, static_cast<std::uint32_t>(GetImageCount() - 1));
    // Clock, when set, replaces the local time as the stamp.
    putDouble(out, Clock ? Clock() : DateTimeFromLocalTime(std::time(nullptr)));
    out.push_back(RightToLeft ? 1 : 0);
    put32(out, static_cast<std::uint32_t>(zoom_));
    for (const auto& image : images_) {
        put16(out, image.width);
        put16(out, image.height);
        // Each record carries the collection's zoom as its scale.
        putDouble(out, zoom_ / 100.0);
        const std::vector<std::uint8_t> bmp = image.bitmap.SaveToBytes();
        out.insert(out.end(), bmp.begin(), bmp.end());
    }
    return out;
}

void TPLScrollCollection::SaveToFile(const std::filesystem::path& path)
{
    const std::vector<std::uint8_t> bytes = SaveToBytes();
    // Written beside the target and renamed into place, so that a failed
    // save never leaves half a collection where a whole one was.
    const std::string temp = path.string() + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    // mkstemp replaces the XXXXXX in place, so name then holds the real temporary path needed for
    // unlink and rename.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw EPLError("Cannot create file \"" + path.string() + "\". " + std::strerror(errno));
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(name.data());
        throw EPLError("Cannot write file \"" + path.string() + "\". " + std::strerror(error));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file 0600; a collection is an ordinary document.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.data());
        throw EPLError("Cannot write file \"" + path.string() + "\". " + std::strerror(error));
    }
    // rename replaces the target in one step, so readers see either the old file or the complete
    // new one.
    if (::rename(name.data(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.data());
        throw EPLError("Cannot create file \"" + path.string() + "\". " + std::strerror(error));
    }
    Modified = false;
}

int TPLScrollCollection::LoadFromStream(std::istream& in, std::uint64_t size, int insertAt,
                                        const TZoomHook& applyZoom)
{
    const bool wasEmpty = images_.empty();
    std::uint64_t left = size;
    std::uint8_t header[ScrollHeaderSize];
    if (left < ScrollHeaderSize)
        readError("the collection header needs " + std::to_string(ScrollHeaderSize) + " bytes, the file has "
                  + std::to_string(size));
    readExactly(in, header, ScrollHeaderSize, left);
    // The stored value is count - 1; a negative one marks no images.
    const auto countField = static_cast<std::int32_t>(get32(header + 4));
    if (countField < 0)
        throw EPLError(MsgImageIsEmpty);
    const auto storedZoom = static_cast<std::int32_t>(get32(header + 17));
    // A zoom outside the range is ignored; applyZoom, when given, takes the stored zoom in place
    // of SetZoom.
    if (storedZoom >= MinZoom && storedZoom <= MaxZoom) {
        if (applyZoom)
            applyZoom(storedZoom);
        else
            SetZoom(storedZoom);
    }

    // Widened to 64 bits so that the largest count field plus one cannot overflow.
    const std::int64_t count = std::int64_t(countField) + 1;
    // An out-of-range position is clamped, so loading inserts before the selected image or
    // appends.
    int index = std::clamp(insertAt, 0, GetImageCount());
    int inserted = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        // Each record must leave room for its fields and a minimal BMP before any of it is read.
        if (left < ScrollRecordSize + kBmpMinimum)
            readError(which + " is missing");
        std::uint8_t record[ScrollRecordSize + 6];
        // The record, then the BMP's signature and size field.
        readExactly(in, record, sizeof record, left);
        const std::uint32_t bmpSize = get32(record + ScrollRecordSize + 2);
        // Six bytes of the BMP are already read; the 54-byte minimum keeps bmpSize - 6 from
        // wrapping. With 100 bytes left, bmpSize may be at most 106.
        if (bmpSize < kBmpMinimum || bmpSize - 6 > left)
            readError(which + ": bitmap size " + std::to_string(bmpSize) + " outside 54 .. "
                      + std::to_string(left + 6));
        std::vector<std::uint8_t> bmp(bmpSize);
        std::memcpy(bmp.data(), record + ScrollRecordSize, 6);
        readExactly(in, bmp.data() + 6, bmpSize - 6, left);
        // Images inserted before a failing record remain in the collection; the error names the
        // record that failed.
        try {
            InsertImage(index, TBitmap::FromBytes(bmp));
        } catch (const EPLError& e) {
            throw EPLError(which + ": " + e.what());
        }
        ++index;
        ++inserted;
    }
    // A load into an empty collection is the saved state; images that were
    // there before stay unsaved.
    if (wasEmpty)
        Modified = false;
    return inserted;
}

int TPLScrollCollection::LoadFromFile(const std::filesystem::path& path, int insertAt, const TZoomHook& applyZoom)
{
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    // The size comes from the file system up front, so LoadFromStream can reject a truncated file
    // before reading it.
    const auto size = std::filesystem::file_size(path, error);
    if (!in || error)
        throw EPLError("Cannot open file \"" + path.string() + "\". "
                       + (error ? error.message() : std::string(std::strerror(errno))));
    // The stream's errors do not know the file; the user must learn which
    // one is damaged.
    try {
        return LoadFromStream(in, size, insertAt, applyZoom);
    } catch (const EPLError& e) {
        throw EPLError("Cannot read file \"" + path.string() + "\". " + e.what());
    }
}

} // namespace pl::app
