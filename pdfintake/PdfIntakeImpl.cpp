#include "PdfIntakeImpl.h"

#include "APDFLClient.h"
#include "PDFDocumentImpl.h"
#include "PasswordCallback.h"
#include "PdfIntakeStatics.h"

#include "lxobj/File.h"
#include "lxobj/FileAccess.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace PdfIntake {

namespace {

// The call frame of the engine-facing operations without a document.
class CFakeContextFrame {
public:
    explicit CFakeContextFrame(const LxObj::CUnicodeString& path)
        : m_context(new CFakeDocContext(path))
        , m_scope(m_context.get())
    {
    }

private:
    LxObj::CPtr<CFakeDocContext> m_context;
    CDocContextScope m_scope;
};

// A temporary file's name, removed when it goes; a file that cannot be
// removed is left (a document opened from it removes it again).
class CTempFileName {
public:
    explicit CTempFileName(LxObj::CUnicodeString path)
        : m_path(std::move(path))
    {
    }
    ~CTempFileName()
    {
        try {
            if (!m_path.IsEmpty())
                LxObj::TempFile::Delete(m_path);
        } catch (...) {
        }
    }
    CTempFileName(const CTempFileName&) = delete;
    CTempFileName& operator=(const CTempFileName&) = delete;
    const LxObj::CUnicodeString& Path() const { return m_path; }

private:
    LxObj::CUnicodeString m_path;
};

// Opens the file at `libraryPath` and makes the document that reports
// `path`; `copyPath` is the copy opened instead, or empty.
LxObj::CPtr<IPDFDocument> OpenHandle(const std::string& libraryPath, CPasswordCallback& passwords,
    const std::string& tempPath, const LxObj::CUnicodeString& path,
    const LxObj::CUnicodeString& copyPath)
{
    const PdfBridge::BridgeHandle handle
        = g_apdflClient.OpenDocument(libraryPath.c_str(), &passwords, tempPath.c_str());
    try {
        return LxObj::CPtr<IPDFDocument>(new CPDFDocumentImpl(handle, path, copyPath));
    } catch (...) {
        try {
            g_apdflClient.CloseDocument(handle);
        } catch (...) {
        }
        throw;
    }
}

// Only this many bytes at the start of a file are searched for its header.
constexpr std::size_t kHeaderSearchLength = 1024;

bool HasBytes(const std::uint8_t* data, std::size_t n, std::size_t at, std::string_view bytes)
{
    return at + bytes.size() <= n && std::memcmp(data + at, bytes.data(), bytes.size()) == 0;
}

// One or more decimal digits at `at` that make an int; the position after
// them, or 0 when there are none.
std::size_t SkipNumber(const std::uint8_t* data, std::size_t n, std::size_t at)
{
    std::size_t end = at;
    std::int64_t value = 0;
    while (end < n && data[end] >= '0' && data[end] <= '9') {
        value = value * 10 + (data[end] - '0');
        if (value > INT32_MAX)
            return 0;
        ++end;
    }
    return end > at ? end : 0;
}

// The header test at the "%" at `i`: "%PDF-", or "%!PS-Adobe-" with a
// version digits.digits, white space and "PDF-".
bool IsHeaderAt(const std::uint8_t* data, std::size_t n, std::size_t i)
{
    if (HasBytes(data, n, i + 1, "PDF-"))
        return true;
    if (!HasBytes(data, n, i + 1, "!PS-Adobe-"))
        return false;
    std::size_t p = SkipNumber(data, n, i + 11);
    if (p == 0 || p >= n || data[p] != '.')
        return false;
    p = SkipNumber(data, n, p + 1);
    if (p == 0)
        return false;
    while (p < n && g_pdfWhiteSpace.Contains(data[p]))
        ++p;
    return HasBytes(data, n, p, "PDF-");
}

// Whether a line of the first n bytes holds a PDF header at one of its "%"
// (after a failed test the rest of that line is not looked at).
bool HasPdfHeader(const std::uint8_t* data, std::size_t n)
{
    std::size_t p = 0;
    while (p < n) {
        const auto* percent = static_cast<const std::uint8_t*>(std::memchr(data + p, '%', n - p));
        if (percent == nullptr)
            return false;
        const std::size_t i = static_cast<std::size_t>(percent - data);
        if (IsHeaderAt(data, n, i))
            return true;
        p = i;
        while (p < n && data[p] != '\r' && data[p] != '\n')
            ++p;
        if (p < n && data[p] == '\r' && p + 1 < n && data[p + 1] == '\n')
            ++p;
        ++p;
    }
    return false;
}

} // namespace

CFakeDocContext::CFakeDocContext(LxObj::CUnicodeString path)
    : m_path(std::move(path))
{
}

LxObj::CUnicodeString CFakeDocContext::GetFileName()
{
    return m_path;
}

void CFakeDocContext::RetainColorSpace(ColorSpaceHandle)
{
    LX_INTERNAL_ERROR();
}

void CFakeDocContext::RetainColorConversion(ColorConversionHandle)
{
    LX_INTERNAL_ERROR();
}

void CFakeDocContext::RegisterColorSpace(std::uint32_t, ColorSpaceHandle)
{
    LX_INTERNAL_ERROR();
}

bool CFakeDocContext::FindColorSpace(std::uint32_t, ColorSpaceHandle&)
{
    LX_INTERNAL_ERROR();
    return false;
}

bool CPdfIntakeImpl::IsLibraryAvailable()
{
    CFakeContextFrame frame { LxObj::CUnicodeString() };
    return g_apdflClient.IsLibraryPresent();
}

void CPdfIntakeImpl::PrepareLibrary()
{
    CFakeContextFrame frame { LxObj::CUnicodeString() };
    g_apdflClient.EnsureLoaded();
}

bool CPdfIntakeImpl::IsPdfFile(const LxObj::CUnicodeString& path)
{
    CFakeContextFrame frame { path };
    LxObj::CFile file(path, LxObj::CFile::kOpenRead);
    std::array<std::uint8_t, kHeaderSearchLength> buffer {};
    std::size_t n = 0;
    while (n < buffer.size()) {
        const int read = file.Read(buffer.data() + n, static_cast<int>(buffer.size() - n));
        if (read <= 0)
            break;
        n += static_cast<std::size_t>(read);
    }
    const bool answer = HasPdfHeader(buffer.data(), n);
    file.Close();
    return answer;
}

LxObj::CPtr<IPDFDocument> CPdfIntakeImpl::Open(
    const LxObj::CUnicodeString& path, IPdfPasswordCallback* callback)
{
    CFakeContextFrame frame { path };
    CPasswordCallback passwords(callback);
    const CTempFileName temp(LxObj::TempFile::New());
    const std::string tempPath = LxObj::ToFileSystemPath(temp.Path());
    LxObj::CPtr<IPDFDocument> document;
    try {
        // A path the library's 8-bit code page cannot carry is opened
        // through a copy whose name it can.
        bool throughCopy = LxObj::MultiByteToUnicode(LxObj::UnicodeToMultiByte(path)) != path;
        if (!throughCopy) {
            try {
                document = OpenHandle(
                    LxObj::ToFileSystemPath(path), passwords, tempPath, path, LxObj::CUnicodeString());
            } catch (const LxObj::CFileException& error) {
                if (error.GetKind() != LxObj::CFileException::fileNotFound
                    || !LxObj::FileSystem::AccessFile(path, LxObj::FileSystem::kAccessExists))
                    throw;
                throughCopy = true;
            }
        }
        if (throughCopy) {
            const CTempFileName copy(LxObj::TempFile::New());
            LxObj::FileSystem::Copy(path, copy.Path());
            document = OpenHandle(LxObj::ToFileSystemPath(copy.Path()), passwords, tempPath, path,
                copy.Path());
        }
    } catch (...) {
        // A Cancel or failure of the engine's password callback is what the
        // library's refusal stems from: the caller gets that.
        passwords.RethrowCaptured();
        throw;
    }
    passwords.RethrowCaptured();
    return document;
}

LxObj::CPtr<LxObj::IObject> CreatePdfIntake()
{
    return LxObj::CPtr<LxObj::IObject>(new CPdfIntakeImpl);
}

} // namespace PdfIntake
