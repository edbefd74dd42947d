/*
 * Loads the PDF plug-in library found next to the running program, creates its service object and
 * keeps it as IPdfIntake for opening documents. The object is released before the library is
 * unloaded, both when the constructor's check fails and in the destructor. The rest are helpers
 * the subcommands share, and bad input to them is reported as UsageError.
 */
#include "PdfHost.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pdfhost {

namespace {

const LxObj::CUnicodeString kServiceName(u"PdfIntake.PdfIntake");

std::filesystem::path programFolder()
{
    std::error_code error;
    // /proc/self/exe is Linux's link to the running binary; a failed read becomes a system
    // exception carrying the error code.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw LxObj::CSystemException(error.value());
    return self.parent_path();
}

} // namespace

Host::Host()
{
    const std::filesystem::path plugin = programFolder() / "libPdfIntake.so";
    m_module = LxObj::LoadModule(LxObj::FromFileSystemPath(plugin.string()));
    m_object = LxObj::CreateObject(kServiceName);
    m_intake = dynamic_cast<PdfIntake::IPdfIntake*>(m_object.get());
    if (m_intake == nullptr) {
        // The object comes from the module, so it is dropped before the module is unloaded.
        m_object = nullptr;
        LxObj::UnloadModule(m_module);
        throw LxObj::CSystemException(LxObj::CUnicodeString(u"the plug-in offers no PDF service"));
    }
}

Host::~Host()
{
    m_intake = nullptr;
    m_object = nullptr;
    LxObj::UnloadModule(m_module);
}

LxObj::CPtr<PdfIntake::IPDFDocument> Host::Open(const std::string& path)
{
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    return m_intake->Open(LxObj::FromFileSystemPath(absolute.string()), nullptr);
}

std::string Utf8(const LxObj::CUnicodeString& text)
{
    return LxObj::ToFileSystemPath(text);
}

int ParsePositive(const std::string& text, const char* what)
{
    char* end = nullptr;
    errno = 0;
    // errno is cleared first so that a range error from strtol can be seen. Empty text, trailing
    // characters such as "12a", zero, negatives and values above INT_MAX are all rejected.
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value <= 0 || value > INT_MAX)
        throw UsageError{std::string("not a positive whole number for ") + what + ": " + text};
    return static_cast<int>(value);
}

std::vector<int> SelectPages(int pageCount, const std::string* pageArgument)
{
    std::vector<int> pages;
    if (pageArgument == nullptr) {
        for (int index = 0; index < pageCount; ++index)
            pages.push_back(index);
        return pages;
    }
    const int number = ParsePositive(*pageArgument, "the page");
    if (number > pageCount)
        throw UsageError{"the document has " + std::to_string(pageCount) + " pages, not " + *pageArgument};
    pages.push_back(number - 1);
    return pages;
}

} // namespace pdfhost
