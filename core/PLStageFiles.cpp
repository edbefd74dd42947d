/*
 * Serializes the three stage records passed between processes into little-endian byte files, and
 * moves those files through a shared work folder. Writer and Reader handle the fixed-width fields,
 * and the Encode/Decode functions fix each stage's layout. StageFolder publishes a file by writing
 * a hidden temporary and renaming it into place. A consumer claims the lowest-numbered waiting
 * file of its stage by renaming it with its process id appended, and finishes it by deleting it.
 * Files that cannot be read, or claims whose process has died, are renamed to ".bad" so the next
 * number stays taken.
 */
#include "PLStageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace pl {

namespace {

// No swipe comes near this; a larger file is damaged or hostile and is not
// read into memory.
constexpr std::uint64_t kMaxStageFileSize = 256u * 1024 * 1024;

// Appends each field least significant byte first. i32 writes the two's-complement bit pattern, so
// -1 becomes FF FF FF FF.
class Writer {
public:
    void i32(std::int32_t v) { put(static_cast<std::uint32_t>(v), 4); }
    void u32(std::uint32_t v) { put(v, 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    // Moves the buffer out rather than copying it.
    Bytes take() { return std::move(out_); }

private:
    void put(std::uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    Bytes out_;
};

// Reads fields in order from a cursor over the span. Every failure throws EStageFileError prefixed
// with `what`, e.g. "stage-1 file has a truncated header".
class Reader {
public:
    Reader(std::span<const std::uint8_t> in, const char* what) : in_(in), what_(what) {}

    std::int32_t i32() { return static_cast<std::int32_t>(get(4)); }
    std::uint64_t u32() { return get(4); }
    // The 8-byte length is read as signed, so a value with the top bit set is rejected instead of
    // becoming a huge unsigned size. bytes() then bounds it by what remains.
    std::uint64_t i64Length()
    {
        const auto v = static_cast<std::int64_t>(get(8));
        if (v < 0)
            fail("a negative length");
        return static_cast<std::uint64_t>(v);
    }
    // Checking n against the remaining bytes first means an oversized length throws instead of
    // copying past the span. An n of 0 yields an empty section.
    Bytes bytes(std::uint64_t n)
    {
        if (n > remaining())
            fail("a length past the end of the file");
        Bytes b(in_.begin() + pos_, in_.begin() + pos_ + n);
        pos_ += n;
        return b;
    }
    // The last section of stage-2 and stage-3 files carries no length and takes everything left,
    // possibly nothing.
    Bytes rest() { return bytes(remaining()); }
    std::uint64_t remaining() const { return in_.size() - pos_; }

    [[noreturn]] void fail(const std::string& why) const
    {
        throw EStageFileError(std::string(what_) + " has " + why);
    }

private:
    // Assembles a little-endian value, e.g. bytes 01 00 00 00 give 1.
    std::uint64_t get(int size)
    {
        if (remaining() < static_cast<std::uint64_t>(size))
            fail("a truncated header");
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i)
            v |= static_cast<std::uint64_t>(in_[pos_ + i]) << (8 * i);
        pos_ += size;
        return v;
    }

    std::span<const std::uint8_t> in_;
    std::uint64_t pos_ = 0;
    const char* what_;
};

// A bitmap section holds a whole BMP file image; anything else is damage.
void checkBitmap(const Bytes& section, const Reader& reader, const char* field)
{
    // An empty section is allowed. A nonempty one must hold at least the 14-byte BMP file header
    // and start with "BM".
    if (!section.empty() && (section.size() < 14 || section[0] != 'B' || section[1] != 'M'))
        reader.fail(std::string("a ") + field + " that is no BMP");
}

// Stage-3 lengths are 4 bytes, so a larger section throws instead of having its length truncated.
std::uint32_t length32(std::size_t size)
{
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw EStageFileError("stage-3 section too large");
    return static_cast<std::uint32_t>(size);
}

// Must run while errno still holds the failing call's error, which is why callers that close or
// unlink first save and restore it.
[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// lstat does not follow links, so a symbolic link fails the regular-file test. The file must
// belong to the effective user.
bool ownedRegularFile(const std::filesystem::path& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// O_NOFOLLOW makes open fail on a link. The fstat checks apply to the descriptor actually read,
// and the 256 MiB cap bounds the allocation. Reads retry on EINTR, and a read that ends before the
// stat size throws.
Bytes readOwnedFile(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throwErrno("cannot open " + file.string());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || static_cast<std::uint64_t>(st.st_size) > kMaxStageFileSize) {
        ::close(fd);
        throw EStageFileError(file.filename().string() + " is not a stage file of this user");
    }
    Bytes bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            throwErrno("cannot read " + file.string());
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

// Parses "PL.<n>.<stage>.dat" followed by nothing or, with `anySuffix`, by
// a '.' and more (claimed, set aside or temporary copies).
std::optional<std::pair<int, int>> parseName(std::string_view name, bool anySuffix)
{
    // With anySuffix a leading '.' is also skipped, so the temporary ".PL.7.2.dat.123.part" parses
    // as (7, 2).
    if (anySuffix && name.starts_with('.'))
        name.remove_prefix(1);
    if (!name.starts_with("PL."))
        return std::nullopt;
    name.remove_prefix(3);
    // Leading zeros are rejected unless the number is a single "0", so each number has one
    // spelling, the one std::to_string gives. Negative values are refused.
    auto number = [&name](int& value) {
        const char* end = name.data() + name.size();
        if (name.empty() || (name[0] == '0' && name.size() > 1 && name[1] != '.'))
            return false;
        const auto [ptr, ec] = std::from_chars(name.data(), end, value);
        if (ec != std::errc() || value < 0)
            return false;
        name.remove_prefix(static_cast<std::size_t>(ptr - name.data()));
        return true;
    };
    int scan = 0;
    int stage = 0;
    if (!number(scan) || !name.starts_with('.'))
        return std::nullopt;
    name.remove_prefix(1);
    if (!number(stage) || !name.starts_with(".dat"))
        return std::nullopt;
    name.remove_prefix(4);
    // After ".dat" only the end of the name, or with anySuffix a further '.', is accepted.
    // "PL.7.2.data" therefore fails.
    if (!name.empty() && !(anySuffix && name.starts_with('.')))
        return std::nullopt;
    return std::make_pair(scan, stage);
}

} // namespace

// Stage-1 layout: an 8-byte length and the raw data, then an 8-byte length and the scan image.
Bytes EncodeDataToProcessor(const DataToProcessor& record)
{
    Writer w;
    w.u64(record.RawData.size());
    w.bytes(record.RawData);
    w.u64(record.ScanImage.size());
    w.bytes(record.ScanImage);
    return w.take();
}

// Stage-2 layout: four 4-byte integers, then the length-prefixed line image and raw data, then the
// scan image without a length up to the end of the file.
Bytes EncodeDataToTextServer(const DataToTextServer& record)
{
    Writer w;
    w.i32(record.LineWidth);
    w.i32(record.ColumnScale);
    w.i32(record.TextLeft);
    w.i32(record.TextRight);
    w.u64(record.LineImage.size());
    w.bytes(record.LineImage);
    w.u64(record.RawData.size());
    w.bytes(record.RawData);
    w.bytes(record.ScanImage);
    return w.take();
}

// Stage-3 layout: the text converted to UTF-8, the line image and the raw data, each behind a
// 4-byte length, then the scan image up to the end.
Bytes EncodeDataToApplication(const DataToApplication& record)
{
    const std::string text = Utf16ToUtf8(record.Text);
    Writer w;
    w.u32(length32(text.size()));
    w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    w.u32(length32(record.LineImage.size()));
    w.bytes(record.LineImage);
    w.u32(length32(record.RawData.size()));
    w.bytes(record.RawData);
    w.bytes(record.ScanImage);
    return w.take();
}

// Bytes after the scan image are not checked and are ignored.
DataToProcessor DecodeDataToProcessor(std::span<const std::uint8_t> file)
{
    Reader r(file, "stage-1 file");
    DataToProcessor record;
    record.RawData = r.bytes(r.i64Length());
    record.ScanImage = r.bytes(r.i64Length());
    checkBitmap(record.ScanImage, r, "scan image");
    return record;
}

DataToTextServer DecodeDataToTextServer(std::span<const std::uint8_t> file)
{
    Reader r(file, "stage-2 file");
    DataToTextServer record;
    record.LineWidth = r.i32();
    record.ColumnScale = r.i32();
    record.TextLeft = r.i32();
    record.TextRight = r.i32();
    record.LineImage = r.bytes(r.i64Length());
    checkBitmap(record.LineImage, r, "line image");
    record.RawData = r.bytes(r.i64Length());
    record.ScanImage = r.rest();
    checkBitmap(record.ScanImage, r, "scan image");
    return record;
}

DataToApplication DecodeDataToApplication(std::span<const std::uint8_t> file)
{
    Reader r(file, "stage-3 file");
    DataToApplication record;
    // The 4-byte length is still bounded by the remaining bytes inside bytes().
    const Bytes text = r.bytes(r.u32());
    record.Text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    record.LineImage = r.bytes(r.u32());
    checkBitmap(record.LineImage, r, "line image");
    record.RawData = r.bytes(r.u32());
    record.ScanImage = r.rest();
    checkBitmap(record.ScanImage, r, "scan image");
    return record;
}

// For example, scan 42 at stage 3 gives "PL.42.3.dat".
std::string StageFileName(int scanNumber, int stage)
{
    return "PL." + std::to_string(scanNumber) + "." + std::to_string(stage) + ".dat";
}

// Only the exact form matches, so claimed, set-aside and temporary names are never taken as
// waiting files.
std::optional<int> ParseStageFileName(const std::string& name, int stage)
{
    const auto parsed = parseName(name, false);
    if (!parsed || parsed->second != stage)
        return std::nullopt;
    return parsed->first;
}

StageFolder::StageFolder(std::filesystem::path workFolder) : folder_(std::move(workFolder)) {}

// Readers listing the folder see either no file or the whole file, because the data goes to
// ".<name>.<pid>.part" first and is then renamed. The pid keeps concurrent writers apart. The
// rename replaces an existing target. On failure the temporary is removed.
void StageFolder::Publish(const std::string& name, std::span<const std::uint8_t> bytes) const
{
    const auto target = folder_ / name;
    const auto temporary = folder_ / ("." + name + "." + std::to_string(::getpid()) + ".part");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throwErrno("cannot create " + temporary.string());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            errno = saved;
            throwErrno("cannot write " + temporary.string());
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        throwErrno("cannot write " + target.string());
    }
}

// Tries waiting files in ascending scan order, skipping any that are not this user's regular
// files. The rename to "<name>.<pid>.claimed" is the claim. If the folder cannot be listed,
// nothing is returned.
std::optional<ClaimedStageFile> StageFolder::ClaimNext(int stage) const
{
    std::vector<std::pair<int, std::string>> waiting;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        if (const auto scan = ParseStageFileName(name, stage))
            waiting.emplace_back(*scan, name);
    }
    std::sort(waiting.begin(), waiting.end());
    const std::string claimSuffix = "." + std::to_string(::getpid()) + ".claimed";
    for (const auto& [scan, name] : waiting) {
        const auto source = folder_ / name;
        if (!ownedRegularFile(source))
            continue;
        const auto claimed = folder_ / (name + claimSuffix);
        // Another consumer may have taken it between the listing and now.
        if (::rename(source.c_str(), claimed.c_str()) != 0)
            continue;
        ClaimedStageFile file { scan, claimed, {} };
        try {
            // A claimed file that cannot be read is renamed to ".bad" before the error is
            // rethrown, so it is not retried forever.
            file.bytes = readOwnedFile(claimed);
        } catch (const std::exception&) {
            SetAside(file);
            throw;
        }
        return file;
    }
    return std::nullopt;
}

// Unlink errors are ignored.
void StageFolder::Finish(const ClaimedStageFile& file) const
{
    ::unlink(file.path.c_str());
}

// Cuts the claim suffix after ".dat", so "PL.7.2.dat.123.claimed" becomes "PL.7.2.dat.bad". If the
// rename fails, the file is deleted instead, yet the ".bad" path is still returned.
std::filesystem::path StageFolder::SetAside(const ClaimedStageFile& file) const
{
    std::string name = file.path.filename().string();
    if (const auto claimed = name.find(".dat."); claimed != std::string::npos)
        name.resize(claimed + 4);
    const auto target = folder_ / (name + ".bad");
    if (::rename(file.path.c_str(), target.c_str()) != 0)
        ::unlink(file.path.c_str());
    return target;
}

// Creates or empties the marker with mode 0600, refusing to follow a link.
void StageFolder::CreateMarker(const std::string& name) const
{
    const auto file = folder_ / name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throwErrno("cannot create " + file.string());
    ::close(fd);
}

// A marker that is already missing counts as deleted.
bool StageFolder::DeleteMarker(const std::string& name) const
{
    const auto file = folder_ / name;
    return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

// A link, or a file of another user, does not count as a marker.
bool StageFolder::MarkerExists(const std::string& name) const
{
    return ownedRegularFile(folder_ / name);
}

// Going through Publish means a reader never sees half-written error text.
void StageFolder::WriteErrorFile(const std::string& text) const
{
    Publish(kErrorFile, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Only the text before the first line break is returned.
std::optional<std::string> StageFolder::ReadErrorFile() const
{
    const auto file = folder_ / kErrorFile;
    if (!ownedRegularFile(file))
        return std::nullopt;
    const Bytes bytes = readOwnedFile(file);
    std::string text(bytes.begin(), bytes.end());
    if (const auto end = text.find_first_of("\r\n"); end != std::string::npos)
        text.resize(end);
    return text;
}

// A claim is abandoned when kill(pid, 0) reports ESRCH for its process. If the same scan already
// exists at a later stage, the claim is stale and deleted. Otherwise it is set aside and reported,
// in scan order.
std::vector<StageFolder::AbandonedClaim> StageFolder::SetAsideAbandonedClaims() const
{
    struct Claim {
        int scan;
        int stage;
        std::filesystem::path path;
    };
    std::vector<Claim> abandoned;
    // Because names are parsed with anySuffix, claimed, set-aside and temporary files also count
    // as present.
    std::vector<std::pair<int, int>> present; // (scan, stage) of every stage file
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        const auto parsed = parseName(name, true);
        if (!parsed)
            continue;
        present.push_back(*parsed);
        // "PL.<n>.<stage>.dat.<pid>.claimed"
        constexpr std::string_view claimedSuffix = ".claimed";
        const auto dat = name.find(".dat.");
        // Hidden temporaries and names not ending in ".claimed" are not claims.
        if (name.starts_with('.') || dat == std::string::npos || !name.ends_with(claimedSuffix))
            continue;
        // The pid text lies between ".dat." and ".claimed", e.g. "123" in
        // "PL.7.2.dat.123.claimed".
        const std::string_view pidText(name.data() + dat + 5, name.size() - dat - 5 - claimedSuffix.size());
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
        if (error != std::errc() || end != pidText.data() + pidText.size() || pid <= 0)
            continue;
        // EPERM means the process exists under another user, so the claim is kept. Files of other
        // users are also left alone.
        if (::kill(pid, 0) == 0 || errno != ESRCH || !ownedRegularFile(entry.path()))
            continue;
        abandoned.push_back({parsed->first, parsed->second, entry.path()});
    }
    std::sort(abandoned.begin(), abandoned.end(),
              [](const Claim& a, const Claim& b) { return a.scan < b.scan; });
    std::vector<AbandonedClaim> lost;
    for (const auto& claim : abandoned) {
        const bool wentOn = std::any_of(present.begin(), present.end(), [&](const auto& file) {
            return file.first == claim.scan && file.second > claim.stage;
        });
        if (wentOn) {
            ::unlink(claim.path.c_str());
            continue;
        }
        ClaimedStageFile file{claim.scan, claim.path, {}};
        lost.push_back({claim.scan, claim.stage, SetAside(file)});
    }
    return lost;
}

// Returns one past the highest scan number of any stage-file name, including claimed, set-aside
// and temporary copies, or 0 when there are none. A number of INT_MAX is skipped, so the +1 cannot
// overflow.
int StageFolder::NextFreeScanNumber() const
{
    int next = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const auto parsed = parseName(entry.path().filename().string(), true);
        if (parsed && parsed->first < std::numeric_limits<int>::max())
            next = std::max(next, parsed->first + 1);
    }
    return next;
}

} // namespace pl
