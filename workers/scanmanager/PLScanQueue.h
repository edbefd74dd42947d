#pragma once

// First-in first-out queue of finished swipes: raw scan buffers or scan
// images, each one whole byte stream.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace pl {

class TScanQueue {
public:
    using Stream = std::vector<std::uint8_t>;

    void Push(Stream stream);
    // The oldest stream, or nothing when the queue is empty.
    std::optional<Stream> Pop();

    std::size_t Count() const { return streams_.size(); }

private:
    std::deque<Stream> streams_;
};

} // namespace pl
