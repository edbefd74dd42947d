#pragma once

// Classes with one instance per process. Creating a TSingleton descendant
// through TSingletonList::Create always yields the same object: the first
// call makes it, every later call runs its Construct again on that object
// (as a constructor run on an existing instance would). The list owns the
// instances until Finalize, which destroys them from the last entry (in
// name order) to the first.

#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace pl {

class TSingleton {
public:
    virtual ~TSingleton() = default;

protected:
    TSingleton() = default;
    TSingleton(const TSingleton&) = delete;
    TSingleton& operator=(const TSingleton&) = delete;
};

// A singleton with a name; owners set it to their component tag.
class TSingletonName : public TSingleton {
public:
    std::string Name;
};

class TSingletonList {
public:
    static TSingletonList& Instance();

    // T needs a default constructor reachable from TSingletonList (a friend)
    // and a Construct taking args.
    template <class T, class... Args>
    T& Create(Args&&... args)
    {
        std::lock_guard lock(mutex_);
        TSingleton* instance = Find(typeid(T).name());
        if (!instance)
            instance = &Register(typeid(T).name(), std::unique_ptr<TSingleton>(new T()));
        T& typed = static_cast<T&>(*instance);
        typed.Construct(std::forward<Args>(args)...);
        return typed;
    }

    // Destroys every instance, the last entry first. A later Create makes a
    // new instance.
    void Finalize();
    std::size_t Count() const;

    ~TSingletonList();

private:
    TSingletonList() = default;
    TSingleton* Find(const std::string& name) const;
    TSingleton& Register(const std::string& name, std::unique_ptr<TSingleton> instance);

    // Recursive: a Construct may create another singleton.
    mutable std::recursive_mutex mutex_;
    // Sorted by class name.
    std::vector<std::pair<std::string, std::unique_ptr<TSingleton>>> entries_;
};

} // namespace pl
