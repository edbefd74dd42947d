/*
 * Keeps the process-wide singletons in a vector sorted by class name, so lookup and insertion use
 * binary search, while Create holds the recursive mutex across both.
 */
#include "SingletonImpl.h"

#include <algorithm>

namespace pl {

TSingletonList& TSingletonList::Instance()
{
    // Built on the first call and destroyed at program exit; its destructor finalizes anything
    // still registered.
    static TSingletonList list;
    return list;
}

TSingletonList::~TSingletonList()
{
    Finalize();
}

TSingleton* TSingletonList::Find(const std::string& name) const
{
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                     [](const auto& entry, const std::string& key) { return entry.first < key; });
    if (it == entries_.end() || it->first != name)
        return nullptr;
    return it->second.get();
}

TSingleton& TSingletonList::Register(const std::string& name, std::unique_ptr<TSingleton> instance)
{
    // Inserting at the lower bound keeps entries_ sorted. There is no lock here because Create
    // already holds mutex_.
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                     [](const auto& entry, const std::string& key) { return entry.first < key; });
    return *entries_.insert(it, {name, std::move(instance)})->second;
}

void TSingletonList::Finalize()
{
    std::lock_guard lock(mutex_);
    while (!entries_.empty()) {
        // Taken out of the list before it is destroyed, so a destructor that
        // looks singletons up never finds itself half gone.
        std::unique_ptr<TSingleton> last = std::move(entries_.back().second);
        // Popping from the back destroys the instances in reverse name order.
        entries_.pop_back();
        last.reset();
    }
}

std::size_t TSingletonList::Count() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace pl
