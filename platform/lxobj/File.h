// Files of the object library: the file base class that the engine reads
// page images and documents through, the plain file over a descriptor,
// copying, and temporary files.
#pragma once

#include "lxobj/LxObjApi.h"
#include "lxobj/Strings.h"

#include <cstdint>

namespace LxObj {

// A file as the engine sees it. Positions and lengths are in bytes.
class LXOBJ_API CBaseFile {
public:
    // Origins of Seek.
    enum SeekOrigin { begin = 0, current = 1, end = 2 };

    CBaseFile() = default;
    CBaseFile(const CBaseFile&) = delete;
    CBaseFile& operator=(const CBaseFile&) = delete;

    virtual ~CBaseFile();
    virtual CUnicodeString GetFileName() const = 0;
    // Reads up to `count` bytes at the position into `buffer` and advances
    // the position by the number read; 0 at the end of the file.
    virtual int Read(void* buffer, int count) = 0;
    virtual void Write(const void* buffer, int count) = 0;
    virtual std::int64_t GetPosition() const = 0;
    // Moves the position to `offset` from `origin`; returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
    virtual void SetLength(std::int64_t length) = 0;
    virtual std::int64_t GetLength() const = 0;
    virtual void Close() = 0;
    virtual void Flush() = 0;
    // Closes without reporting errors.
    virtual void Abort() = 0;
};

// A file of the file system. Failures raise CFileException with the path.
class LXOBJ_API CFile : public CBaseFile {
public:
    // Open flags. The low two bits choose the access: only reading is
    // offered. The sharing bits mean nothing here and are accepted.
    static constexpr std::uint32_t modeRead = 0x0000;
    static constexpr std::uint32_t shareDenyWrite = 0x0020;
    static constexpr std::uint32_t shareDenyNone = 0x0040;
    static constexpr std::uint32_t kOpenRead = modeRead | shareDenyWrite; // 32

    CFile() = default;
    // Opens `path`; raises CFileException when it cannot.
    CFile(const CUnicodeString& path, std::uint32_t openFlags);
    ~CFile() override;

    // Opens `path` (a file already open is closed first).
    void Open(const CUnicodeString& path, std::uint32_t openFlags);
    bool IsOpen() const { return m_fd >= 0; }

    CUnicodeString GetFileName() const override;
    int Read(void* buffer, int count) override;
    void Write(const void* buffer, int count) override;
    std::int64_t GetPosition() const override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    void SetLength(std::int64_t length) override;
    std::int64_t GetLength() const override;
    void Close() override;
    void Flush() override;
    void Abort() override;

private:
    int checkedFd() const;

    int m_fd = -1;
    CUnicodeString m_path;
};

// The file exception kind that stands for an errno value.
LXOBJ_API int FileExceptionKindFromErrno(int errorNumber);

namespace FileSystem {
// Copies the bytes of the file `from` to `to`, which is created when it does
// not exist and truncated (keeping its mode) when it does. Raises
// CFileException with the path that failed.
LXOBJ_API void Copy(const CUnicodeString& from, const CUnicodeString& to);
} // namespace FileSystem

namespace TempFile {
// Creates a new empty file, mode 0600, in $TMPDIR (else /tmp), named
// `prefix` and six random characters, and returns its path. Raises
// CFileException when no file can be created.
LXOBJ_API CUnicodeString New(const CUnicodeString& prefix = {});
// Removes the file; an empty path or a file already gone does nothing.
// Raises CFileException when the file stays.
LXOBJ_API void Delete(const CUnicodeString& path);
} // namespace TempFile

} // namespace LxObj
