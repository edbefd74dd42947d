// The trace every swipe leaves in ./tmp (scan archive, raw.bmp, loi.bmp), the
// text event log of a diagnostic run, and playback of a recorded archive.
#include "BitOrder.h"
#include "ScanContext.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ovscan {

namespace {

const char kArchivePath[] = "./tmp/arh.ov";
const char kRawPath[] = "./tmp/raw.bmp";
const char kLoiPath[] = "./tmp/loi.bmp";

int createFile(const char* path)
{
    return ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// The files of every swipe are rewritten in place and cut to their new
// length when closed (closeRewritten) rather than truncated to zero when
// opened: on ext4 a file truncated to zero is flushed to disk on close, and
// the next truncation waits for that write, which cost several milliseconds
// of every swipe on a busy disk.
int openForRewrite(const char* path)
{
    return ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

// False when the old tail could not be cut off.
bool closeRewritten(int fd)
{
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    const bool cut = end >= 0 && ::ftruncate(fd, end) == 0;
    ::close(fd);
    return cut;
}

bool writeAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// "BM" and the 60-byte block of a 1-bit picture with a black/white palette.
bool writeBmpHeader(int fd, uint32_t width, uint32_t height, uint32_t imageSize)
{
    uint8_t h[62] = {};
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, imageSize + 62);
    put32(h + 10, 62);
    put32(h + 14, 40);
    put32(h + 18, width);
    put32(h + 22, height);
    put16(h + 26, 1);
    put16(h + 28, 1);
    put32(h + 34, imageSize);
    put32(h + 38, 3790);
    put32(h + 42, 3800);
    put32(h + 54, 0x000000);
    put32(h + 58, 0xFFFFFF);
    return writeAll(fd, h, sizeof h);
}

// A text line with CR LF, as a text-mode file would write it.
void logLine(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logLine(int fd, const char* format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text - 2, format, args);
    va_end(args);
    if (n < 0)
        return;
    size_t len = std::min<size_t>(static_cast<size_t>(n), sizeof text - 3);
    text[len] = '\r';
    text[len + 1] = '\n';
    writeAll(fd, text, len + 2);
}

} // namespace

void ScanContext::writeArchive()
{
    int fd = openForRewrite(kArchivePath);
    if (fd < 0)
        return;
    writeAll(fd, input_, static_cast<size_t>(
                             std::min<int32_t>(pending_ > 0 ? pending_ : 0, kInputCapacity)));
    closeRewritten(fd);
}

namespace {

// Transposes an 8 x 8 bit matrix held in the bytes of v: bit 8r + c
// changes place with bit 8c + r.
uint64_t transpose8(uint64_t v)
{
    uint64_t t = (v ^ (v >> 7)) & 0x00AA00AA00AA00AAull;
    v = v ^ t ^ (t << 7);
    t = (v ^ (v >> 14)) & 0x0000CCCC0000CCCCull;
    v = v ^ t ^ (t << 14);
    t = (v ^ (v >> 28)) & 0x00000000F0F0F0F0ull;
    return v ^ t ^ (t << 28);
}

} // namespace

void ScanContext::writeRawBmp()
{
    const int n = rawLines_;
    const int width = (n + 31) / 32 * 32;
    const int rowBytes = width / 8;
    if (rowBytes > kRawRowBytes)
        return;
    int fd = openForRewrite(kRawPath);
    if (fd < 0)
        return;
    const bool turned = (algFlags_ & 0x08) != 0;
    bool ok = writeBmpHeader(fd, static_cast<uint32_t>(width), static_cast<uint32_t>(bits_),
                             static_cast<uint32_t>(bits_ * rowBytes));
    // File rows run bottom-up: the unturned picture has pixel 0 at its bottom
    // row and line 0 at its left; the turned one is its exact rotation. The
    // rows of one byte of the lines (8 pixels) are made together, 8 lines
    // at a time, by transposing 8 x 8 bits.
    const int groups = bits_ / 8;
    for (int g = 0; ok && g < groups; ++g) {
        const int b = turned ? groups - 1 - g : g;
        for (int x = 0; x < rowBytes; ++x) {
            uint64_t v = 0;
            for (int k = 0; k < 8; ++k) {
                const int line = 8 * x + k;
                const uint64_t byte = line < n ? input_[line * lineLen_ + b] : 0;
                v |= byte << (8 * (7 - k));
            }
            v = transpose8(v);
            for (int j = 0; j < 8; ++j)
                rawBand_[j * rowBytes + x] = static_cast<uint8_t>(~(v >> (8 * j)));
        }
        for (int j = 0; j < 8; ++j) {
            uint8_t* row = rawBand_ + j * rowBytes;
            const int p = 8 * b + j;
            if (p < 4 || p > bits_ - 5) {
                std::memset(row, 0xFF, static_cast<size_t>(rowBytes));
            } else if (turned) {
                std::reverse(row, row + rowBytes);
                for (int x = 0; x < rowBytes; ++x)
                    row[x] = reversedBits(row[x]);
            }
        }
        if (!turned) {
            ok = writeAll(fd, rawBand_, static_cast<size_t>(8 * rowBytes));
        } else {
            for (int j = 7; ok && j >= 0; --j)
                ok = writeAll(fd, rawBand_ + j * rowBytes, static_cast<size_t>(rowBytes));
        }
    }
    closeRewritten(fd);
}

void ScanContext::writeLoiBmp()
{
    const int rowBytes = width_ / 8;
    if (lineImage_ == nullptr || rowBytes > static_cast<int>(sizeof rowBuffer_) ||
        static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height_) > capacity_) {
        removeLoiBmp();
        return;
    }
    int fd = openForRewrite(kLoiPath);
    if (fd < 0)
        return;
    bool ok = writeBmpHeader(fd, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
                             static_cast<uint32_t>(rowBytes * height_));
    // As many rows as the row buffer holds go out in one write.
    size_t used = 0;
    for (int r = height_ - 1; ok && r >= 0; --r) {
        if (used + static_cast<size_t>(rowBytes) > sizeof rowBuffer_) {
            ok = writeAll(fd, rowBuffer_, used);
            used = 0;
        }
        const uint8_t* row = lineImage_ + static_cast<size_t>(r) * static_cast<size_t>(rowBytes);
        for (int b = 0; b < rowBytes; ++b)
            rowBuffer_[used + static_cast<size_t>(b)] = static_cast<uint8_t>(~row[b]);
        used += static_cast<size_t>(rowBytes);
    }
    if (ok && used > 0)
        writeAll(fd, rowBuffer_, used);
    closeRewritten(fd);
}

void ScanContext::removeLoiBmp()
{
    ::unlink(kLoiPath);
}

void ScanContext::writeEventLog()
{
    if (logName_[0] == '\0')
        return;
    int fd = createFile(logName_);
    if (fd < 0)
        return;
    if (trackCount_ > 0) {
        logLine(fd, "dll01");
        logLine(fd, "LOI");
        logLine(fd, "%2d", H_);
        for (int i = 0; i < trackCount_; ++i) {
            const BandAnchor& a = track_[i];
            if (a.type > 0)
                logLine(fd, "10 %4d %2d %4d %2d", a.line, a.top, a.line, a.bottom);
        }
        logLine(fd, "-10 0 0 0 0");
        logLine(fd, "SPEED");
        logLine(fd, "22 %3d %4d 0 0 0", thicknessValue_, E_);
        const int t = 3 * E_;
        for (int i = 0; i < regionCount_; ++i) {
            const RegionRecord& r = regions_[i];
            if (r.kind < 0)
                continue;
            logLine(fd, "31 %4d %4d %2d %2d %2d", r.first, r.last, r.top, r.bottom, r.kind);
            bool open = false;
            for (int x = std::max(1, r.first + t / 2); x <= r.last - 1 && x < totalLines_; ++x) {
                const int before = unchanged_[x - 1];
                if (unchanged_[x] >= before)
                    continue;
                if (!open) {
                    if (before > t) {
                        open = true;
                        logLine(fd, "43                    %4d %4d 0 0 0", x - before, x);
                    }
                } else if (before < t / 2) {
                    open = false;
                    logLine(fd, "63                    %4d %4d 0 0 0", x - before, x);
                } else {
                    logLine(fd, "23                    %4d %4d 0 0 0", x - before, x);
                }
            }
            if (open && r.last >= 1 && r.last < totalLines_) {
                const int before = unchanged_[r.last - 1];
                logLine(fd, "63                    %4d %4d 0 0 0", r.last - before, r.last);
            }
        }
        for (int i = 0; i < strokeCount_; ++i) {
            const StrokeRecord& s = strokes_[i];
            logLine(fd, "20 %4d %2d %2d %2d %4d", s.endLine, s.flags, s.top, s.bottom, s.measure);
        }
        logLine(fd, "-20 0 0 0 0 %5d", bandStart_);
    }
    ::close(fd);
}

int32_t ScanContext::file2Load(const char* archivePath, const char* imagePath, const char* logPath)
{
    if (archiveFd_ >= 0)
        return 0;
    logName_[0] = '\0';
    eventReady_ = false;
    if (archivePath == nullptr)
        return 0;
    // A log name that does not fit is refused rather than cut, so that no
    // file of a shortened name is ever written.
    if (logPath != nullptr && std::strlen(logPath) > static_cast<size_t>(kMaxPathLength))
        return 0;
    archiveFd_ = ::open(archivePath, O_RDONLY | O_CLOEXEC);
    if (archiveFd_ < 0)
        return 0;
    if (logPath != nullptr)
        std::strcpy(logName_, logPath);
    pending_ = 0;
    cutLines_ = 0;
    driverMode_ = 0;
    readChunk_ = 1024;
    if (imagePath != nullptr && imagePath[0] != '\0') {
        imageFd_ = createFile(imagePath);
        playbackImageWidth_ = 0;
        if (imageFd_ < 0) {
            ::close(archiveFd_);
            archiveFd_ = -1;
            logName_[0] = '\0';
            return 0;
        }
    }
    // Playback is a new swipe: its lines are analysed as they arrive.
    state_ = -1;
    startLine_ = 0;
    status_ = 0;
    warnings_ = 0;
    blankAppended_ = false;
    blankLine_ = -1;
    return 1;
}

void ScanContext::playbackStep()
{
    if (!playbackReading_) {
        if (archiveFd_ >= 0) {
            playbackReading_ = true;
            fromPlayback_ = true;
        } else if (eventReady_ && !fromPlayback_) {
            readChunk_ = 1024;
            playbackImageWidth_ = 0;
        }
        return;
    }
    uint8_t* chunk = rowBuffer_;
    ssize_t n = ::read(archiveFd_, chunk, static_cast<size_t>(readChunk_));
    if (n > 0) {
        // A chunk that would leave no room for the blank line is dropped.
        if (pending_ + n <= kInputCapacity - lineLen_) {
            std::memcpy(input_ + pending_, chunk, static_cast<size_t>(n));
            pending_ += static_cast<int32_t>(n);
        }
        return;
    }
    if (n < 0 && errno == EINTR)
        return;
    ::close(archiveFd_);
    archiveFd_ = -1;
    if (imageFd_ >= 0) {
        const int rowBytes = (playbackImageWidth_ + 3) / 4 * 4;
        writeBmpHeader(imageFd_, static_cast<uint32_t>(rowBytes * 8), 128,
                       static_cast<uint32_t>(rowBytes * 128));
        ::close(imageFd_);
        imageFd_ = -1;
    }
    playbackReading_ = false;
    driverMode_ = 1;
}

} // namespace ovscan
