// Errors of the object library: named error objects, the exception types a
// host catches by type whatever module threw them, internal-error reports
// and the warning channel.
#pragma once

#include "lxobj/LxObjApi.h"
#include "lxobj/Strings.h"

#include <array>
#include <exception>
#include <string>

namespace LxObj {

// A named error: its text is found by name among the message resources and
// takes `parameterCount` parameters ("%0".."%3").
class LXOBJ_API CError {
public:
    CError(const char16_t* name, int parameterCount);
    const CUnicodeString& GetName() const { return m_name; }
    int GetParameterCount() const { return m_parameterCount; }

private:
    CUnicodeString m_name;
    int m_parameterCount;
};

using MessageParameters = std::array<CUnicodeString, 4>;

// Every exception of the object library. Its message is the text of its
// name with "%0".."%3" replaced by its parameters; a parameter is inserted
// as it is, never read as a format.
class LXOBJ_API CException : public std::exception {
public:
    ~CException() override;
    const CUnicodeString& GetName() const { return m_name; }
    const CUnicodeString& GetParameter(int index) const;
    CUnicodeString GetMessage() const;
    // The message in UTF-8.
    const char* what() const noexcept override;

protected:
    CException(CUnicodeString name, MessageParameters parameters);

private:
    CUnicodeString m_name;
    MessageParameters m_parameters;
    mutable std::string m_what;
};

// Raised by GenerateCheck with a named error.
class LXOBJ_API CCheckException : public CException {
public:
    CCheckException(const CError& error, MessageParameters parameters);
    ~CCheckException() override;
    int GetParameterCount() const { return m_parameterCount; }

private:
    int m_parameterCount;
};

// A failed file operation: what went wrong (kind) and with which file.
class LXOBJ_API CFileException : public CException {
public:
    enum Kind {
        none = 0,
        generic = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    CFileException(int kind, const CUnicodeString& path);
    ~CFileException() override;
    int GetKind() const { return m_kind; }
    const CUnicodeString& GetPath() const { return GetParameter(0); }

private:
    int m_kind;
};

class LXOBJ_API CMemoryException : public CException {
public:
    CMemoryException();
    ~CMemoryException() override;
};

// The user gave up (a Cancel).
class LXOBJ_API CUserException : public CException {
public:
    CUserException();
    ~CUserException() override;
};

// A failure of the system: an errno value, or a text such as dlerror's.
class LXOBJ_API CSystemException : public CException {
public:
    explicit CSystemException(int errorCode);
    explicit CSystemException(const CUnicodeString& text);
    ~CSystemException() override;
    int GetErrorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

// A broken assumption in the code, with the place that found it.
class LXOBJ_API CInternalError : public CException {
public:
    CInternalError(const char* file, int line);
    ~CInternalError() override;
    const std::string& GetFile() const { return m_file; }
    int GetLine() const { return m_line; }

private:
    std::string m_file;
    int m_line;
};

// Raises CCheckException for `error`; the texts fill "%0", "%1", "%2".
[[noreturn]] LXOBJ_API void GenerateCheck(const CError& error, const CUnicodeString& text0 = {},
    const CUnicodeString& text1 = {}, const CUnicodeString& text2 = {});

// The object library's own errors.
LXOBJ_API const CError& ErrCantLoadDll();

// The text of a message name: from the registered resource modules, then the
// engine's message resources, then the object library's own texts; a plain
// text naming the error when no one knows the name.
LXOBJ_API CUnicodeString GetErrorText(const CUnicodeString& name);
// Replaces "%0".."%3" in `text`; each parameter is inserted as it is.
LXOBJ_API CUnicodeString FillParameters(
    const CUnicodeString& text, const MessageParameters& parameters);

// Internal errors. The handler the host installs receives each report; when
// it returns, the reporting code goes on (or raises anyway where going on
// would be undefined). Without a handler a report throws CInternalError,
// except while a static part is open: there it only sets the error flag.
// During a static part the flag is set whatever handler is installed.
using InternalErrorHandler = void (*)(const char* file, int line);
LXOBJ_API InternalErrorHandler SetInternalErrorHandler(InternalErrorHandler handler);
LXOBJ_API void ReportInternalError(const char* file, int line);
// Reports, then throws CInternalError should the report return.
[[noreturn]] LXOBJ_API void RaiseInternalError(const char* file, int line);

// The warning channel: messages that have nowhere else to go (an exception
// of a module's start or end). Without a handler they go to stderr.
using WarningHandler = void (*)(const CUnicodeString& message);
LXOBJ_API WarningHandler SetWarningHandler(WarningHandler handler);
LXOBJ_API void Warning(const CException& exception);

} // namespace LxObj

#define LX_INTERNAL_ERROR() ::LxObj::ReportInternalError(__FILE__, __LINE__)
#define LX_RAISE_INTERNAL_ERROR() ::LxObj::RaiseInternalError(__FILE__, __LINE__)
#define LX_ASSERT(condition)                                                                       \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::LxObj::ReportInternalError(__FILE__, __LINE__);                                      \
    } while (false)
