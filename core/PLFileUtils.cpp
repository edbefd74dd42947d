/*
 * Implements the work-folder routines on top of three file-local globals: the work path and the
 * scan and stage numbers. FindDataFile, FindDataFileByPrefix and DeleteDataFiles throw until
 * SetWorkPath has been called. The name builders just prefix whatever path is set. Lookups go
 * through listOwnFiles, which keeps only regular files owned by the effective user, then through
 * findFirst, which orders the matches by swipe number. Process checks and stops are handed to the
 * platform layer.
 */
#include "PLFileUtils.h"

#include "PLUtilFunctions.h"
#include "processes/Processes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pl {

namespace {

std::string gWorkPath;
int gScanNumber = 0;
int gStageNumber = 0;

void requireWorkPath()
{
    if (gWorkPath.empty())
        throw EPLError("Processes work path undefined");
}

bool isOwnRegularFile(const std::string& path)
{
    struct stat st {};
    // lstat judges a symbolic link as itself, so a link fails S_ISREG. The uid test keeps other
    // users' files out.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Names in W matching mask that are regular files of the user.
std::vector<std::string> listOwnFiles(const std::string& mask, int fnmatchFlags)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(gWorkPath.c_str());
    // A folder that cannot be opened yields an empty list, which findFirst turns into W + "/".
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (::fnmatch(mask.c_str(), name.c_str(), fnmatchFlags) == 0 &&
            isOwnRegularFile(gWorkPath + "/" + name))
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// n of "<prefix>.<n>.<stage>.dat", for ordering swipes.
std::optional<long long> swipeNumber(const std::string& name)
{
    // Takes the digits between the first and second dots. An empty field, a non-digit or more than
    // 18 digits gives no number; the 18-digit limit keeps n within long long. For example,
    // "PL.12.2.dat" gives 12 and "PL.x.2.dat" gives none.
    const std::size_t first = name.find('.');
    if (first == std::string::npos)
        return std::nullopt;
    const std::size_t second = name.find('.', first + 1);
    if (second == std::string::npos || second == first + 1 || second - first > 19)
        return std::nullopt;
    long long n = 0;
    for (std::size_t i = first + 1; i < second; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::string findFirst(const std::string& mask)
{
    requireWorkPath();
    // FNM_PERIOD stops "*" from matching a leading dot, which keeps hidden temporary files out.
    // DeleteDataFiles passes 0, so dot-files do match there.
    std::vector<std::string> names = listOwnFiles(mask, FNM_PERIOD);
    if (names.empty())
        return gWorkPath + "/";
    // Numbers compare numerically, so "PL.9.1.dat" comes before "PL.10.1.dat". Names without a
    // number come after numbered ones, and ties fall back to plain name order.
    const auto before = [](const std::string& a, const std::string& b) {
        const auto na = swipeNumber(a);
        const auto nb = swipeNumber(b);
        if (na && nb && *na != *nb)
            return *na < *nb;
        if (na.has_value() != nb.has_value())
            return na.has_value();
        return a < b;
    };
    return gWorkPath + "/" + *std::min_element(names.begin(), names.end(), before);
}

std::string localTimeStamp()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    ::localtime_r(&now.tv_sec, &local);
    char buffer[32];
    // tm_year counts from 1900, so % 100 leaves a two-digit year. The milliseconds come from
    // tv_nsec.
    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d_%02d%02d%02d_%03d", local.tm_year % 100,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    return buffer;
}

} // namespace

void SetWorkPath(const std::string& path) { gWorkPath = path; }
const std::string& WorkPath() { return gWorkPath; }
void SetScanNumber(int number) { gScanNumber = number; }
int ScanNumber() { return gScanNumber; }
void SetStageNumber(int number) { gStageNumber = number; }
int StageNumber() { return gStageNumber; }

bool IsFileInUse(const std::string& path)
{
    // O_NONBLOCK keeps open from waiting on a FIFO. An open failure other than a missing file, for
    // example no write permission, counts as in use.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno != ENOENT;
    // The non-blocking exclusive flock fails while another open file holds a lock. The probe's own
    // lock ends when fd is closed.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

bool IsProcessRunning(const std::string& name, int skip)
{
    return platform::isProcessRunning(name, static_cast<pid_t>(skip));
}

bool KillProcesses(const std::string& name)
{
    bool result = false;
    for (const platform::ProcessInfo& process : platform::findProcesses(name)) {
        // The caller is skipped even when it matches. result keeps only the outcome of the last
        // stop attempted.
        if (process.pid == ::getpid())
            continue;
        result = platform::stopProcess(process.pid);
    }
    return result;
}

std::string FindDataFile(const std::string& pattern) { return findFirst(pattern + ".dat"); }

std::string FindDataFileByPrefix(const std::string& prefix) { return findFirst(prefix + "*.dat"); }

void DeleteDataFiles()
{
    requireWorkPath();
    for (const std::string& name : listOwnFiles("*.dat", 0))
        ::unlink((gWorkPath + "/" + name).c_str());
}

std::string BuildStageFileName(const std::string& prefix)
{
    return gWorkPath + "/" + prefix + "." + std::to_string(gScanNumber) + "." +
           std::to_string(gStageNumber) + ".dat";
}

std::string MakeTimestampedWorkFileName(const std::string& prefix)
{
    return gWorkPath + "/" + prefix + "_" + localTimeStamp() + ".dat";
}

std::string SaveLineImageFile(std::span<const std::uint8_t> bmpFile)
{
    std::string path = MakeTimestampedWorkFileName("LOI");
    // Replaces the ".dat" ending that MakeTimestampedWorkFileName adds with ".bmp".
    path.replace(path.size() - 4, 4, ".bmp");
    const auto fail = [](const std::string& why) { throw EPLError(Format("%s: %s", {"FILE_UTILS", why})); };
    // O_NOFOLLOW refuses a symbolic link at the path. Mode 0600 applies only when the file is
    // created; O_TRUNC empties an existing file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fail("Cannot create file \"" + path + "\". " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bmpFile.size()) {
        const ssize_t n = ::write(fd, bmpFile.data() + done, bmpFile.size() - done);
        // An interrupted write is retried. A zero-byte write counts as EIO so the loop cannot
        // spin, and the partial file is removed before throwing.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            fail("Cannot write file \"" + path + "\". " + std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    // close can report a delayed write error, so a failure here also removes the file.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        fail("Cannot write file \"" + path + "\". " + std::strerror(error));
    }
    return path;
}

// With delimiter ',', the text ` a, "b""c" ,d` gives a, b"c and d. "a,b," gives a, b and an empty
// last piece. A blank also ends an unquoted piece, so "a b" gives a and b.
std::vector<std::string> SplitDelimited(char delimiter, const std::string& text)
{
    // Bytes 1..32 are blanks; NUL ends the text, as it would a C string.
    const std::size_t end = std::min(text.size(), text.find('\0'));
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto isBlank = [&](std::size_t i) { return i < end && at(i) >= 1 && at(i) <= ' '; };
    std::vector<std::string> pieces;
    std::size_t p = 0;
    while (isBlank(p))
        ++p;
    while (p < end) {
        std::string piece;
        // Inside quotes, delimiters and blanks are kept. An unclosed quote runs to the end of the
        // text.
        if (text[p] == '"') {
            ++p;
            while (p < end) {
                if (text[p] == '"') {
                    ++p;
                    if (p < end && text[p] == '"') {
                        piece += '"';
                        ++p;
                        continue;
                    }
                    break;
                }
                piece += text[p++];
            }
        } else {
            const std::size_t start = p;
            while (p < end && at(p) > ' ' && text[p] != delimiter)
                ++p;
            piece = text.substr(start, p - start);
        }
        pieces.push_back(std::move(piece));
        while (isBlank(p))
            ++p;
        if (p < end && text[p] == delimiter) {
            if (p + 1 == end)
                pieces.emplace_back();
            ++p;
            while (isBlank(p))
                ++p;
        }
    }
    return pieces;
}

} // namespace pl
