/*
 * Implements the file layer over POSIX descriptors: CFile reads one file opened for reading only,
 * FileSystem::Copy streams bytes between two descriptors, and TempFile makes and removes temporary
 * files. Every failure becomes a CFileException whose kind comes from FileExceptionKindFromErrno,
 * with the path that failed. CFile keeps its descriptor in m_fd, -1 when closed, so that each
 * member first checks for an open file through checkedFd, and Close, Abort and the destructor
 * release it only once.
 */
#include "lxobj/File.h"

#include "lxobj/Errors.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace LxObj {

namespace {

[[noreturn]] void raiseFileError(int errorNumber, const CUnicodeString& path)
{
    throw CFileException(FileExceptionKindFromErrno(errorNumber), path);
}

// Writes all of `bytes`; false with errno set when it cannot.
bool writeAll(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Owns one descriptor so that an exception leaves no descriptor open; a negative value owns
// nothing.
class CDescriptor {
public:
    explicit CDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~CDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closes and reports whether the close succeeded.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

} // namespace

CBaseFile::~CBaseFile() = default;

int FileExceptionKindFromErrno(int errorNumber)
{
    // An errno with no case here, such as EEXIST, gives generic; EISDIR, which Open and Copy pass
    // for folders, gives accessDenied.
    switch (errorNumber) {
    case ENOENT:
        return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return CFileException::badPath;
    case EMFILE:
    case ENFILE:
        return CFileException::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBADF:
        return CFileException::accessDenied;
    case EINVAL:
    case ESPIPE:
    case EOVERFLOW:
        return CFileException::badSeek;
    case EIO:
        return CFileException::hardIO;
    case ENOSPC:
    case EDQUOT:
        return CFileException::diskFull;
    default:
        return CFileException::generic;
    }
}

CFile::CFile(const CUnicodeString& path, std::uint32_t openFlags)
{
    Open(path, openFlags);
}

CFile::~CFile()
{
    Abort();
}

void CFile::Open(const CUnicodeString& path, std::uint32_t openFlags)
{
    // Any access other than reading in the low two bits raises an internal error; the sharing bits
    // are not checked.
    if ((openFlags & 3) != modeRead)
        LX_RAISE_INTERNAL_ERROR();
    Abort();
    m_path = path;
    const int fd = ::open(ToFileSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        raiseFileError(errno, path);
    struct stat status {};
    // When fstat fails, status stays zeroed, so S_ISDIR is false and the errno of fstat is
    // reported; a folder opens but is refused as EISDIR.
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int errorNumber = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(fd);
        raiseFileError(errorNumber, path);
    }
    m_fd = fd;
}

int CFile::checkedFd() const
{
    if (m_fd < 0)
        LX_RAISE_INTERNAL_ERROR();
    return m_fd;
}

CUnicodeString CFile::GetFileName() const
{
    return m_path;
}

int CFile::Read(void* buffer, int count)
{
    // The descriptor is read-only, so on a path where the read fails the fd is already known to be
    // open.
    const int fd = checkedFd();
    if (count < 0 || (count > 0 && buffer == nullptr))
        LX_RAISE_INTERNAL_ERROR();
    auto* bytes = static_cast<char*>(buffer);
    int total = 0;
    // Only the end of the file stops the loop early: asking 100 bytes with 40 left returns 40, and
    // the next call returns 0.
    while (total < count) {
        const ssize_t got = ::read(fd, bytes + total, static_cast<std::size_t>(count - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            raiseFileError(errno, m_path);
        }
        if (got == 0)
            break;
        total += static_cast<int>(got);
    }
    return total;
}

void CFile::Write(const void* buffer, int count)
{
    const int fd = checkedFd();
    if (count < 0 || (count > 0 && buffer == nullptr))
        LX_RAISE_INTERNAL_ERROR();
    // The descriptor is opened read-only, so write fails with EBADF, which maps to accessDenied.
    if (!writeAll(fd, static_cast<const char*>(buffer), static_cast<std::size_t>(count)))
        raiseFileError(errno, m_path);
}

std::int64_t CFile::GetPosition() const
{
    const off_t position = ::lseek(checkedFd(), 0, SEEK_CUR);
    if (position < 0)
        raiseFileError(errno, m_path);
    return position;
}

std::int64_t CFile::Seek(std::int64_t offset, int origin)
{
    const int fd = checkedFd();
    int whence = SEEK_SET;
    switch (origin) {
    case begin:
        whence = SEEK_SET;
        break;
    case current:
        whence = SEEK_CUR;
        break;
    case end:
        whence = SEEK_END;
        break;
    default:
        LX_RAISE_INTERNAL_ERROR();
    }
    const off_t position = ::lseek(fd, offset, whence);
    // Every failure of lseek is reported as badSeek, whatever errno says.
    if (position < 0)
        throw CFileException(CFileException::badSeek, m_path);
    return position;
}

void CFile::SetLength(std::int64_t length)
{
    // Files are opened for reading only.
    checkedFd();
    if (length < 0)
        LX_RAISE_INTERNAL_ERROR();
    throw CFileException(CFileException::accessDenied, m_path);
}

std::int64_t CFile::GetLength() const
{
    struct stat status {};
    if (fstat(checkedFd(), &status) != 0)
        raiseFileError(errno, m_path);
    return status.st_size;
}

void CFile::Close()
{
    // m_fd is cleared first, so a second Close does nothing even when the first one raised; EINTR
    // from close is not reported.
    const int fd = std::exchange(m_fd, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        raiseFileError(errno, m_path);
}

void CFile::Flush()
{
    // Nothing is buffered here, so flushing only checks that the file is open.
    checkedFd();
}

void CFile::Abort()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

namespace FileSystem {

void Copy(const CUnicodeString& from, const CUnicodeString& to)
{
    CDescriptor source(::open(ToFileSystemPath(from).c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0)
        raiseFileError(errno, from);
    struct stat status {};
    if (fstat(source.get(), &status) != 0)
        raiseFileError(errno, from);
    if (S_ISDIR(status.st_mode))
        raiseFileError(EISDIR, from);
    CDescriptor target(::open(ToFileSystemPath(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (target.get() < 0)
        raiseFileError(errno, to);
    // Copies in blocks of 1 MiB; a new target gets mode 0666 less the umask.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            raiseFileError(errno, from);
        }
        if (got == 0)
            break;
        if (!writeAll(target.get(), buffer.data(), static_cast<std::size_t>(got)))
            raiseFileError(errno, to);
    }
    // Closing explicitly lets a failed close be reported against `to`; the destructor would ignore
    // it.
    if (!target.close())
        raiseFileError(errno, to);
}

} // namespace FileSystem

namespace TempFile {

CUnicodeString New(const CUnicodeString& prefix)
{
    const char* folder = std::getenv("TMPDIR");
    // An unset or empty TMPDIR gives /tmp. With prefix "lx" the template becomes "/tmp/lxXXXXXX",
    // and mkostemp replaces the six X in `name` itself.
    std::string name = (folder != nullptr && *folder != '\0') ? folder : "/tmp";
    if (name.back() != '/')
        name += '/';
    name += ToFileSystemPath(prefix);
    name += "XXXXXX";
    // mkstemp creates the file with mode 0600 whatever the umask.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        raiseFileError(errno, FromFileSystemPath(name));
    ::close(fd);
    return FromFileSystemPath(name);
}

void Delete(const CUnicodeString& path)
{
    if (path.IsEmpty())
        return;
    // ENOENT counts as done, so deleting twice raises nothing.
    if (::unlink(ToFileSystemPath(path).c_str()) != 0 && errno != ENOENT)
        raiseFileError(errno, path);
}

} // namespace TempFile

} // namespace LxObj
