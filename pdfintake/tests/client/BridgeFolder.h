// Plug-in folders for the client's tests, and the link to the test bridge
// that a test holds while the client loads and unloads it.
#pragma once

#include "TempDir.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

namespace pltest {

// A temporary folder with a bridge in it under the bridge's name, and
// optionally a SharedFiles.ini.
class BridgeFolder {
public:
    enum class Bridge { None, Test, Real, NoEntry, NotALibrary };

    explicit BridgeFolder(Bridge bridge, std::optional<std::string> sharedFilesIni = std::nullopt);

    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path bridgeFile() const { return dir_.path() / "libPdfLibBridge.so"; }
    // The folder with a trailing "/", as the plug-in folder is given.
    std::u16string folder() const;

private:
    TempDir dir_;
};

// The test bridge of a folder, opened by the test itself: its instructions
// then outlive the client's unloading. Reset on opening.
class TestBridgeLink {
public:
    explicit TestBridgeLink(const std::filesystem::path& file);
    ~TestBridgeLink();
    TestBridgeLink(const TestBridgeLink&) = delete;
    TestBridgeLink& operator=(const TestBridgeLink&) = delete;

    // Forgets every answer and the log.
    void reset();
    void useRealBridge(bool use);
    void answerCode(int slot, std::int32_t code);
    void answerValue(int slot, std::int64_t value);
    void answerFpMode(int slot, int rounding, int traps);
    void answerFpFlags(int slot, int flags);
    // The slot's answer holds for the next `times` calls only.
    void answerTimes(int slot, int times);
    void answerAllocation(int slot, std::size_t bytes);
    void answerAskPassword(std::int32_t attempt, std::int32_t kind);
    // Answers the calls of `slot` whose first integer inputs are `inputs`
    // with `code` and the bytes of `output` (TestBridge_AnswerKeyed).
    void answerKeyed(int slot, std::initializer_list<std::int64_t> inputs, std::int32_t code,
        const void* output, std::size_t size);
    // ... with a value or record as its bytes.
    template <typename T>
    void answerKeyed(int slot, std::initializer_list<std::int64_t> inputs, const T& output)
    {
        answerKeyed(slot, inputs, 0, &output, sizeof output);
    }

    std::string log() const;
    std::string details() const;
    std::string passwordAnswers() const;
    std::string initializeFolders() const;
    std::string initializeDirectory() const;
    int entryRounding() const;
    int entryTraps() const;
    // x87 control word, x87 status word, SSE control and status register.
    std::array<unsigned, 3> entryFpWords() const;

private:
    template <typename F>
    F* function(const char* name) const;

    void* handle_;
};

std::string currentDirectory();

} // namespace pltest
