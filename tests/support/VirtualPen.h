#pragma once

// A virtual pen folder for the scan manager's tests: PENLYN_VIRTUAL_PEN
// points at it for the life of the object.

#include "TempDir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pltest {

class VirtualPen {
public:
    VirtualPen();

    const std::filesystem::path& path() const { return dir_.path(); }

    void plug();
    void unplug();
    void setProduct(const std::string& product);
    // Queues one swipe; names are taken in order, so callers number them.
    void addSwipe(const std::string& name, const std::vector<std::uint8_t>& bytes);
    // Whether the pen has delivered the swipe (renamed to *.swipe.done).
    bool delivered(const std::string& name) const;

private:
    TempDir dir_;
    ScopedEnv env_;
};

// Bytes whose every column is recognisable: byte j of the stream is j * 7 + 3
// (mod 256).
std::vector<std::uint8_t> patternBytes(std::size_t size);

// What the scan manager keeps of a pen's bytes: for a "0014" pen every byte
// bit-reversed; then the high nibble of the first byte of every whole
// 16-byte column cleared.
std::vector<std::uint8_t> keptBytes(std::vector<std::uint8_t> wire, bool reversed);

} // namespace pltest
