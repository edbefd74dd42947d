/*
 * Collects the object library's internal-error reports and warnings in process-wide lists behind
 * one mutex, and stages a plug-in in a temporary folder so it can be loaded from there. Each
 * recorder empties its list, installs a free function as the library's handler, and puts the
 * earlier handler back when it is destroyed; the accessors return copies taken under the lock.
 * PluginFolder copies the plug-in and any extra files into its TempDir, loads the module on the
 * first load() and unloads it in unload() or its destructor.
 */
#include "LxHost.h"

#include <dlfcn.h>

#include <mutex>

namespace pltest {

namespace {

// One mutex serves both lists: the handlers append under it and the accessors copy under it, so a
// reader never sees a push half done.
std::mutex g_mutex;
std::vector<InternalErrorRecorder::Report> g_reports;
std::vector<std::string> g_warnings;

// A null file name is stored as an empty string, so a Report never holds a null pointer.
void recordInternalError(const char* file, int line)
{
    std::lock_guard lock(g_mutex);
    g_reports.push_back({ file != nullptr ? file : "", line });
}

void recordWarning(const LxObj::CUnicodeString& message)
{
    std::lock_guard lock(g_mutex);
    g_warnings.push_back(LxObj::ToFileSystemPath(message));
}

} // namespace

InternalErrorRecorder::InternalErrorRecorder()
{
    // Emptying the list before the handler goes in keeps reports left by an earlier recorder out
    // of this one's results.
    clear();
    previous_ = LxObj::SetInternalErrorHandler(&recordInternalError);
}

InternalErrorRecorder::~InternalErrorRecorder()
{
    LxObj::SetInternalErrorHandler(previous_);
}

std::vector<InternalErrorRecorder::Report> InternalErrorRecorder::reports() const
{
    std::lock_guard lock(g_mutex);
    return g_reports;
}

void InternalErrorRecorder::clear()
{
    std::lock_guard lock(g_mutex);
    g_reports.clear();
}

WarningRecorder::WarningRecorder()
{
    {
        std::lock_guard lock(g_mutex);
        g_warnings.clear();
    }
    previous_ = LxObj::SetWarningHandler(&recordWarning);
}

WarningRecorder::~WarningRecorder()
{
    LxObj::SetWarningHandler(previous_);
}

std::vector<std::string> WarningRecorder::messages() const
{
    std::lock_guard lock(g_mutex);
    return g_warnings;
}

std::filesystem::path pdfIntakePlugin()
{
    return std::filesystem::path(PL_BIN_DIR) / "libPdfIntake.so";
}

bool isLoaded(const std::filesystem::path& file)
{
    // RTLD_NOLOAD only answers a handle when the file is already mapped and never loads it; the
    // dlclose gives back the reference this probe took.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

PluginFolder::PluginFolder()
    : PluginFolder(Options {})
{
}

PluginFolder::PluginFolder(Options options)
{
    const std::filesystem::path plugin
        = options.plugin.empty() ? pdfIntakePlugin() : options.plugin;
    // The name is kept so that pluginPath() finds the copy inside the folder.
    pluginName_ = plugin.filename().string();
    // Copies, not links: the dynamic linker takes a second link to a file it
    // has mapped for the module already loaded, folder and all.
    std::filesystem::copy_file(plugin, dir_.path() / pluginName_);
    for (const auto& [source, name] : options.files)
        std::filesystem::copy_file(source, dir_.path() / name);
    if (options.sharedFilesIni)
        writeFile(dir_.path() / "SharedFiles.ini", *options.sharedFilesIni);
}

PluginFolder::~PluginFolder()
{
    // An exception leaving a destructor would end the program, so anything unload() throws is
    // dropped here.
    try {
        unload();
    } catch (...) {
    }
}

std::filesystem::path PluginFolder::pluginPath() const
{
    return dir_.path() / pluginName_;
}

LxObj::ModuleHandle PluginFolder::load()
{
    // A second load() answers the same handle without loading the module again.
    if (handle_ == nullptr)
        handle_ = LxObj::LoadModule(LxObj::FromFileSystemPath(pluginPath().string()));
    return handle_;
}

void PluginFolder::unload()
{
    // std::exchange nulls handle_ before UnloadModule runs, so if it throws, neither a later
    // unload() nor the destructor tries the same handle again.
    if (handle_ != nullptr)
        LxObj::UnloadModule(std::exchange(handle_, nullptr));
}

} // namespace pltest
