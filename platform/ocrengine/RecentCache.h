#pragma once

// A cache of at most a few objects by key, the most recently used kept. The
// cache shares each object with its users: dropping one from the cache
// frees it only once no user holds it any more, so an object in use is
// never freed under its user.
//
// Not thread-safe: its owner locks around it.

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <utility>

namespace lxengine {

template <class T>
class RecentCache {
public:
    explicit RecentCache(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    // The object of `key`, made the most recently used; null when the cache
    // does not hold it.
    std::shared_ptr<T> Find(const std::string& key)
    {
        for (auto at = entries_.begin(); at != entries_.end(); ++at) {
            if (at->first == key) {
                entries_.splice(entries_.begin(), entries_, at);
                return entries_.front().second;
            }
        }
        return nullptr;
    }

    // Keeps `object` under `key` as the most recently used (in place of an
    // object the key had) and drops the least recently used beyond the
    // capacity.
    void Insert(const std::string& key, std::shared_ptr<T> object)
    {
        for (auto at = entries_.begin(); at != entries_.end(); ++at) {
            if (at->first == key) {
                entries_.erase(at);
                break;
            }
        }
        entries_.emplace_front(key, std::move(object));
        while (entries_.size() > capacity_)
            entries_.pop_back();
    }

    void Clear() { entries_.clear(); }
    std::size_t Size() const { return entries_.size(); }
    std::size_t Capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    std::list<std::pair<std::string, std::shared_ptr<T>>> entries_;
};

} // namespace lxengine
