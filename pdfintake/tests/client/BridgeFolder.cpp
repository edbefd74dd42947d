/*
 * Test helpers that build a plug-in folder holding a chosen bridge file and, optionally, a
 * SharedFiles.ini, and that drive a loaded test bridge through the functions it exports with the
 * TestBridge_ prefix. BridgeFolder puts the bridge in place at construction: a copy for the test
 * and no-entry bridges, a symbolic link for the real one, a text file for the not-a-library case
 * and nothing for None. TestBridgeLink opens a bridge file with dlopen and resets it at once. Each
 * of its methods looks its function up by name on every call and throws std::runtime_error when
 * the symbol is missing.
 */
#include "BridgeFolder.h"

#include "lxobj/Strings.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace pltest {

BridgeFolder::BridgeFolder(Bridge bridge, std::optional<std::string> sharedFilesIni)
{
    switch (bridge) {
    case Bridge::None:
        break;
    case Bridge::Test:
        // A copy: the test bridge keeps its instructions per loaded file.
        std::filesystem::copy_file(PL_TEST_BRIDGE_FILE, bridgeFile());
        break;
    case Bridge::Real:
        // A link to the built file rather than a copy.
        std::filesystem::create_symlink(PL_REAL_BRIDGE_FILE, bridgeFile());
        break;
    case Bridge::NoEntry:
        std::filesystem::copy_file(PL_NO_ENTRY_BRIDGE_FILE, bridgeFile());
        break;
    case Bridge::NotALibrary:
        // Plain text under the bridge's file name, so loading it as a shared library fails.
        writeFile(bridgeFile(), "This is no shared library.\n");
        break;
    }
    // An empty optional writes no SharedFiles.ini, while an empty string writes an empty file.
    if (sharedFilesIni)
        writeFile(dir_.path() / "SharedFiles.ini", *sharedFilesIni);
}

std::u16string BridgeFolder::folder() const
{
    // A slash is appended before converting, so the result always ends in a separator.
    return LxObj::FromFileSystemPath(dir_.path().string() + "/").str();
}

TestBridgeLink::TestBridgeLink(const std::filesystem::path& file)
    : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    // dlerror supplies the loader's reason as the exception text.
    if (!handle_)
        throw std::runtime_error(dlerror());
    // Every new link starts by resetting the bridge's state.
    function<void()>("TestBridge_Reset")();
}

TestBridgeLink::~TestBridgeLink()
{
    // handle_ is never null here, because a failed open throws from the constructor and no object
    // is built.
    dlclose(handle_);
}

template <typename F>
F* TestBridgeLink::function(const char* name) const
{
    // The void* from dlsym is cast to the requested type; F must match the exported signature,
    // since nothing checks it.
    auto* f = reinterpret_cast<F*>(dlsym(handle_, name));
    if (!f)
        throw std::runtime_error(std::string("no ") + name);
    return f;
}

void TestBridgeLink::reset()
{
    function<void()>("TestBridge_Reset")();
}

void TestBridgeLink::useRealBridge(bool use)
{
    function<void(bool)>("TestBridge_UseRealBridge")(use);
}

void TestBridgeLink::answerCode(int slot, std::int32_t code)
{
    function<void(int, std::int32_t)>("TestBridge_AnswerCode")(slot, code);
}

void TestBridgeLink::answerValue(int slot, std::int64_t value)
{
    function<void(int, std::int64_t)>("TestBridge_AnswerValue")(slot, value);
}

void TestBridgeLink::answerKeyed(int slot, std::initializer_list<std::int64_t> inputs,
    std::int32_t code, const void* output, std::size_t size)
{
    // The initializer list is passed as a pointer and a count; that pointer is valid only for the
    // duration of this call.
    function<void(int, const std::int64_t*, int, std::int32_t, const void*, std::size_t)>(
        "TestBridge_AnswerKeyed")(slot, inputs.begin(), static_cast<int>(inputs.size()), code,
        output, size);
}

void TestBridgeLink::answerFpMode(int slot, int rounding, int traps)
{
    function<void(int, int, int)>("TestBridge_AnswerFpMode")(slot, rounding, traps);
}

void TestBridgeLink::answerFpFlags(int slot, int flags)
{
    function<void(int, int)>("TestBridge_AnswerFpFlags")(slot, flags);
}

void TestBridgeLink::answerTimes(int slot, int times)
{
    function<void(int, int)>("TestBridge_AnswerTimes")(slot, times);
}

void TestBridgeLink::answerAllocation(int slot, std::size_t bytes)
{
    function<void(int, std::size_t)>("TestBridge_AnswerAllocation")(slot, bytes);
}

void TestBridgeLink::answerAskPassword(std::int32_t attempt, std::int32_t kind)
{
    function<void(std::int32_t, std::int32_t)>("TestBridge_AnswerAskPassword")(attempt, kind);
}

std::string TestBridgeLink::details() const
{
    // The returned C string is copied into a std::string before returning.
    return function<const char*()>("TestBridge_Details")();
}

std::string TestBridgeLink::log() const
{
    return function<const char*()>("TestBridge_Log")();
}

std::string TestBridgeLink::passwordAnswers() const
{
    return function<const char*()>("TestBridge_PasswordAnswers")();
}

std::string TestBridgeLink::initializeFolders() const
{
    return function<const char*()>("TestBridge_InitializeFolders")();
}

std::string TestBridgeLink::initializeDirectory() const
{
    return function<const char*()>("TestBridge_InitializeDirectory")();
}

int TestBridgeLink::entryRounding() const
{
    return function<int()>("TestBridge_EntryRounding")();
}

int TestBridgeLink::entryTraps() const
{
    return function<int()>("TestBridge_EntryTraps")();
}

std::array<unsigned, 3> TestBridgeLink::entryFpWords() const
{
    // The array starts zeroed, and the bridge writes into its buffer.
    std::array<unsigned, 3> words {};
    function<void(unsigned*)>("TestBridge_EntryFpWords")(words.data());
    return words;
}

std::string currentDirectory()
{
    // getcwd with a null buffer and size 0 allocates a buffer of the needed size, which must be
    // released with free; if the call fails, the result is an empty string.
    char* current = getcwd(nullptr, 0);
    std::string result = current ? current : "";
    std::free(current);
    return result;
}

} // namespace pltest
