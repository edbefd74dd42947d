#include "lxobj/Errors.h"

#include "Internal.h"
#include "LXEngineRes.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace LxObj {

namespace {

// Texts the object library owns: its own load error, file errors by kind,
// memory, system and internal errors.
struct OwnText {
    const char16_t* name;
    const char16_t* text;
};

constexpr OwnText kOwnTexts[] = {
    { u"ERR_CANT_LOAD_DLL", u"Cannot load the module %0." },
    { u"ERR_FILE_GENERIC", u"An error occurred while accessing %0." },
    { u"ERR_FILE_NOT_FOUND", u"The file %0 was not found." },
    { u"ERR_FILE_BAD_PATH", u"The path %0 is invalid." },
    { u"ERR_FILE_TOO_MANY_OPEN_FILES", u"Cannot open %0: too many files are open." },
    { u"ERR_FILE_ACCESS_DENIED", u"Access to %0 was denied." },
    { u"ERR_FILE_INVALID_FILE", u"The file %0 is invalid." },
    { u"ERR_FILE_REMOVE_CURRENT_DIR", u"The folder %0 is in use and cannot be removed." },
    { u"ERR_FILE_DIRECTORY_FULL", u"The folder of %0 is full." },
    { u"ERR_FILE_BAD_SEEK", u"Cannot move to that position in %0." },
    { u"ERR_FILE_HARD_IO", u"A hardware error occurred while accessing %0." },
    { u"ERR_FILE_SHARING_VIOLATION", u"The file %0 is in use by another program." },
    { u"ERR_FILE_LOCK_VIOLATION", u"A part of the file %0 is locked." },
    { u"ERR_FILE_DISK_FULL", u"The disk is full: cannot write %0." },
    { u"ERR_FILE_END_OF_FILE", u"An attempt was made to read past the end of %0." },
    { u"ERR_OUT_OF_MEMORY", u"Out of memory." },
    { u"ERR_SYSTEM_ERROR", u"%0" },
    { u"ERR_INTERNAL_ERROR", u"Internal error in %0, line %1." },
};

// The names of the file exception's kinds, in the order of CFileException::Kind.
constexpr const char16_t* kFileErrorNames[] = {
    u"ERR_FILE_GENERIC",
    u"ERR_FILE_GENERIC",
    u"ERR_FILE_NOT_FOUND",
    u"ERR_FILE_BAD_PATH",
    u"ERR_FILE_TOO_MANY_OPEN_FILES",
    u"ERR_FILE_ACCESS_DENIED",
    u"ERR_FILE_INVALID_FILE",
    u"ERR_FILE_REMOVE_CURRENT_DIR",
    u"ERR_FILE_DIRECTORY_FULL",
    u"ERR_FILE_BAD_SEEK",
    u"ERR_FILE_HARD_IO",
    u"ERR_FILE_SHARING_VIOLATION",
    u"ERR_FILE_LOCK_VIOLATION",
    u"ERR_FILE_DISK_FULL",
    u"ERR_FILE_END_OF_FILE",
};

const char16_t* fileErrorName(int kind)
{
    const int count = static_cast<int>(std::size(kFileErrorNames));
    return kFileErrorNames[kind >= 0 && kind < count ? kind : CFileException::generic];
}

std::atomic<InternalErrorHandler> g_internalErrorHandler { nullptr };
std::atomic<WarningHandler> g_warningHandler { nullptr };

MessageParameters oneParameter(CUnicodeString text)
{
    MessageParameters parameters;
    parameters[0] = std::move(text);
    return parameters;
}

CUnicodeString fromUtf8(std::string_view text)
{
    return FromFileSystemPath(text);
}

std::optional<CUnicodeString> findErrorText(const CUnicodeString& name);

} // namespace

CError::CError(const char16_t* name, int parameterCount)
    : m_name(name)
    , m_parameterCount(parameterCount)
{
}

CException::CException(CUnicodeString name, MessageParameters parameters)
    : m_name(std::move(name))
    , m_parameters(std::move(parameters))
{
}

CException::~CException() = default;

const CUnicodeString& CException::GetParameter(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_parameters.size()))
        LX_RAISE_INTERNAL_ERROR();
    return m_parameters[static_cast<std::size_t>(index)];
}

CUnicodeString CException::GetMessage() const
{
    if (auto text = findErrorText(m_name))
        return FillParameters(*text, m_parameters);
    // No text for the name: name it, with the first parameter if any.
    CUnicodeString message = CUnicodeString(u"Error ") + m_name;
    if (!m_parameters[0].IsEmpty())
        message += CUnicodeString(u": ") + m_parameters[0];
    return message + CUnicodeString(u".");
}

const char* CException::what() const noexcept
{
    try {
        if (m_what.empty())
            m_what = ToFileSystemPath(GetMessage());
        return m_what.c_str();
    } catch (...) {
        return "LxObj exception";
    }
}

CCheckException::CCheckException(const CError& error, MessageParameters parameters)
    : CException(error.GetName(), std::move(parameters))
    , m_parameterCount(error.GetParameterCount())
{
}

CCheckException::~CCheckException() = default;

CFileException::CFileException(int kind, const CUnicodeString& path)
    : CException(fileErrorName(kind), oneParameter(path))
    , m_kind(kind)
{
}

CFileException::~CFileException() = default;

CMemoryException::CMemoryException()
    : CException(u"ERR_OUT_OF_MEMORY", {})
{
}

CMemoryException::~CMemoryException() = default;

CUserException::CUserException()
    : CException(u"ERR_LXEN_OPERATION_CANCELED", {})
{
}

CUserException::~CUserException() = default;

CSystemException::CSystemException(int errorCode)
    : CException(u"ERR_SYSTEM_ERROR",
        oneParameter(fromUtf8(std::error_code(errorCode, std::generic_category()).message())))
    , m_errorCode(errorCode)
{
}

CSystemException::CSystemException(const CUnicodeString& text)
    : CException(u"ERR_SYSTEM_ERROR", oneParameter(text))
    , m_errorCode(0)
{
}

CSystemException::~CSystemException() = default;

CInternalError::CInternalError(const char* file, int line)
    : CException(u"ERR_INTERNAL_ERROR",
        MessageParameters {
            fromUtf8(file != nullptr ? file : "?"), fromUtf8(std::to_string(line)), {}, {} })
    , m_file(file != nullptr ? file : "?")
    , m_line(line)
{
}

CInternalError::~CInternalError() = default;

void GenerateCheck(const CError& error, const CUnicodeString& text0, const CUnicodeString& text1,
    const CUnicodeString& text2)
{
    throw CCheckException(error, MessageParameters { text0, text1, text2, {} });
}

const CError& ErrCantLoadDll()
{
    static const CError error(u"ERR_CANT_LOAD_DLL", 1);
    return error;
}

namespace {

std::optional<CUnicodeString> findErrorText(const CUnicodeString& name)
{
    if (auto text = internal::FindTextInResourceModules(name))
        return text;
    if (const uint32_t id = GetResourceID(name.c_str()); id != 0) {
        if (const char16_t* text = GetMessageText(id))
            return CUnicodeString(text);
    }
    for (const OwnText& own : kOwnTexts) {
        if (name.view() == own.name)
            return CUnicodeString(own.text);
    }
    return std::nullopt;
}

} // namespace

CUnicodeString GetErrorText(const CUnicodeString& name)
{
    if (auto text = findErrorText(name))
        return *text;
    return CUnicodeString(u"Error ") + name + CUnicodeString(u".");
}

CUnicodeString FillParameters(const CUnicodeString& text, const MessageParameters& parameters)
{
    const std::u16string_view in = text.view();
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'%' && i + 1 < in.size() && in[i + 1] >= u'0' && in[i + 1] <= u'3') {
            out += parameters[static_cast<std::size_t>(in[i + 1] - u'0')].view();
            ++i;
        } else {
            out += in[i];
        }
    }
    return CUnicodeString(std::move(out));
}

InternalErrorHandler SetInternalErrorHandler(InternalErrorHandler handler)
{
    return g_internalErrorHandler.exchange(handler);
}

void ReportInternalError(const char* file, int line)
{
    const InternalErrorHandler handler = g_internalErrorHandler.load();
    if (internal::StaticPartOpen()) {
        // Nothing may leave a module's static constructor: the flag makes the
        // loader refuse the module instead.
        internal::SetErrorFlag();
        if (handler != nullptr) {
            try {
                handler(file, line);
            } catch (...) {
            }
        }
        return;
    }
    if (handler != nullptr) {
        handler(file, line);
        return;
    }
    throw CInternalError(file, line);
}

void RaiseInternalError(const char* file, int line)
{
    ReportInternalError(file, line);
    throw CInternalError(file, line);
}

WarningHandler SetWarningHandler(WarningHandler handler)
{
    return g_warningHandler.exchange(handler);
}

void Warning(const CException& exception)
{
    const CUnicodeString message = exception.GetMessage();
    if (const WarningHandler handler = g_warningHandler.load()) {
        handler(message);
        return;
    }
    std::fprintf(stderr, "Warning: %s\n", ToFileSystemPath(message).c_str());
}

} // namespace LxObj
