// What the subcommands of pdfhost share: the plug-in loaded from the
// program's folder, documents opened through it, and small helpers.
#pragma once

#include "IPDFDocument.h"
#include "IPDFPage.h"
#include "IPdfIntake.h"

#include "lxobj/LxObj.h"

#include <string>
#include <vector>

namespace pdfhost {

// A subcommand: its arguments after the subcommand's name; the exit status.
struct Command {
    const char* name;
    const char* usage;
    int (*run)(const std::vector<std::string>& arguments);
};

// Raised for a wrong command line; main prints the usage.
struct UsageError {
    std::string message;
};

// The plug-in, loaded from the folder of the running program, and its
// service; unloaded when the object goes.
class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    PdfIntake::IPdfIntake& Intake() { return *m_intake; }
    // Opens `path` (UTF-8) without a password.
    LxObj::CPtr<PdfIntake::IPDFDocument> Open(const std::string& path);

private:
    LxObj::ModuleHandle m_module = nullptr;
    LxObj::CPtr<LxObj::IObject> m_object;
    PdfIntake::IPdfIntake* m_intake = nullptr;
};

// The subcommands, one file each.
int InfoCommand(const std::vector<std::string>& arguments);
int RenderCommand(const std::vector<std::string>& arguments);
int TextCommand(const std::vector<std::string>& arguments);

std::string Utf8(const LxObj::CUnicodeString& text);
// A whole positive number, else a usage error naming `what`.
int ParsePositive(const std::string& text, const char* what);
// The pages a command works on: all of them, or the one numbered (from 1)
// by the optional argument. Indexes from 0.
std::vector<int> SelectPages(int pageCount, const std::string* pageArgument);

} // namespace pdfhost
