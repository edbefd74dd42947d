// The hash map of the wrapper cache: keys of the PDF library with the
// library's own hash and equality, values plain pointers to live wrappers
// (the map holds no reference). Each entry keeps its key's hash, so that the
// map grows without asking the library again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PdfIntake {

// Traits: `Key`, `static std::uint32_t Hash(const Key&)`,
// `static bool Equal(const Key&, const Key&)`; both may raise.
template<typename Traits, typename Value> class CWrapperMap {
public:
    using Key = typename Traits::Key;
    static constexpr std::size_t kInitialBuckets = 31;

    struct Lookup {
        std::uint32_t hash;
        Value* value;
    };

    CWrapperMap()
        : m_buckets(kInitialBuckets)
    {
    }

    // The wrapper stored under `key`, or null; with the key's hash for a
    // following Insert.
    Lookup Find(const Key& key) const
    {
        const std::uint32_t hash = Traits::Hash(key);
        for (const Node& node : m_buckets[hash % m_buckets.size()]) {
            if (node.hash == hash && Traits::Equal(node.key, key))
                return { hash, node.value };
        }
        return { hash, nullptr };
    }

    void Insert(const Key& key, std::uint32_t hash, Value* value)
    {
        if (m_size >= m_buckets.size() * 2)
            Grow();
        m_buckets[hash % m_buckets.size()].push_back(Node { key, hash, value });
        ++m_size;
    }

    // Removes every entry whose key equals `key`; whether there was one.
    bool Remove(const Key& key)
    {
        const std::uint32_t hash = Traits::Hash(key);
        return RemoveIf(m_buckets[hash % m_buckets.size()],
            [&](const Node& node) { return node.hash == hash && Traits::Equal(node.key, key); });
    }

    // Removes the entries of one wrapper without asking the library, for a
    // wrapper whose key can no longer be hashed or compared.
    bool RemoveValue(const Value* value) noexcept
    {
        bool removed = false;
        for (std::vector<Node>& chain : m_buckets)
            removed |= RemoveIf(chain, [&](const Node& node) { return node.value == value; });
        return removed;
    }

    std::size_t Size() const { return m_size; }
    std::size_t BucketCount() const { return m_buckets.size(); }

private:
    struct Node {
        Key key;
        std::uint32_t hash;
        Value* value;
    };

    template<typename Predicate> bool RemoveIf(std::vector<Node>& chain, Predicate&& matches)
    {
        bool removed = false;
        for (std::size_t i = 0; i < chain.size();) {
            if (matches(chain[i])) {
                chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(i));
                --m_size;
                removed = true;
            } else {
                ++i;
            }
        }
        return removed;
    }

    void Grow()
    {
        std::vector<std::vector<Node>> buckets(m_buckets.size() * 2 + 1);
        for (const std::vector<Node>& chain : m_buckets) {
            for (const Node& node : chain)
                buckets[node.hash % buckets.size()].push_back(node);
        }
        m_buckets.swap(buckets);
    }

    std::vector<std::vector<Node>> m_buckets;
    std::size_t m_size = 0;
};

} // namespace PdfIntake
