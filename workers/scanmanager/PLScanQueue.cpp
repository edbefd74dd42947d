/*
 * Keeps finished swipes' byte streams in arrival order: Push adds at the back and Pop takes from
 * the front.
 */
#include "PLScanQueue.h"

#include <utility>

namespace pl {

void TScanQueue::Push(Stream stream)
{
    streams_.push_back(std::move(stream));
}

std::optional<TScanQueue::Stream> TScanQueue::Pop()
{
    if (streams_.empty())
        return std::nullopt;
    // The stream is moved out before pop_front, which destroys the front element.
    Stream first = std::move(streams_.front());
    streams_.pop_front();
    return first;
}

} // namespace pl
