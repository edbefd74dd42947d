// A test host for plug-ins of the object library: a temporary plug-in
// folder, the module loaded from it, and recorders for the internal errors
// and warnings reported meanwhile.
#pragma once

#include "TempDir.h"
#include "lxobj/LxObj.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pltest {

// Installs an internal-error handler that records each report and returns,
// so that the reporting code goes on; the previous handler comes back when
// the recorder goes. One recorder at a time.
class InternalErrorRecorder {
public:
    struct Report {
        std::string file;
        int line;
    };
    InternalErrorRecorder();
    ~InternalErrorRecorder();
    InternalErrorRecorder(const InternalErrorRecorder&) = delete;
    InternalErrorRecorder& operator=(const InternalErrorRecorder&) = delete;

    std::vector<Report> reports() const;
    void clear();

private:
    LxObj::InternalErrorHandler previous_;
};

// Records the warning channel's messages (UTF-8) while it lives.
class WarningRecorder {
public:
    WarningRecorder();
    ~WarningRecorder();
    WarningRecorder(const WarningRecorder&) = delete;
    WarningRecorder& operator=(const WarningRecorder&) = delete;

    std::vector<std::string> messages() const;

private:
    LxObj::WarningHandler previous_;
};

// A folder of its own holding a copy of the plug-in and whatever else a test
// puts beside it; the module is loaded from there with the object library's
// host side and unloaded when the folder goes.
class PluginFolder {
public:
    struct Options {
        // The plug-in to copy; the build's libPdfIntake.so when empty.
        std::filesystem::path plugin;
        // Further files: (source, name in the folder), e.g. a bridge.
        std::vector<std::pair<std::filesystem::path, std::string>> files;
        // The contents of SharedFiles.ini, when one is wanted.
        std::optional<std::string> sharedFilesIni;
    };

    PluginFolder();
    explicit PluginFolder(Options options);
    ~PluginFolder();
    PluginFolder(const PluginFolder&) = delete;
    PluginFolder& operator=(const PluginFolder&) = delete;

    const std::filesystem::path& folder() const { return dir_.path(); }
    // The plug-in's path inside the folder.
    std::filesystem::path pluginPath() const;

    // Loads the plug-in (LxObj::LoadModule); LxObj's exceptions pass.
    LxObj::ModuleHandle load();
    void unload();
    LxObj::ModuleHandle handle() const { return handle_; }

private:
    TempDir dir_;
    std::string pluginName_;
    LxObj::ModuleHandle handle_ = nullptr;
};

// The build's plug-in file.
std::filesystem::path pdfIntakePlugin();

// Whether the dynamic linker still has the file mapped.
bool isLoaded(const std::filesystem::path& file);

} // namespace pltest

namespace LxObj {
// GoogleTest prints the object library's strings and numbers readably.
inline void PrintTo(const CUnicodeString& text, std::ostream* out)
{
    *out << '"' << ToFileSystemPath(text) << '"';
}
inline void PrintTo(const rational& value, std::ostream* out)
{
    *out << value.numerator() << "/" << value.denominator();
}
} // namespace LxObj
