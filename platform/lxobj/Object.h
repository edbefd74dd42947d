// The root of every reference-counted interface and the pointer that holds
// one reference to it.
#pragma once

#include "lxobj/LxObjApi.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace LxObj {

// Interfaces derive from IObject virtually, so that an object has one count.
// A new object starts with count 0; the first CPtr that takes it makes it 1.
class LXOBJ_API IObject {
public:
    // The first slot is reserved: calling it is an internal error.
    virtual void Reserved();
    virtual ~IObject();

    void AddRef() noexcept;
    // Gives one reference back; the object deletes itself at count 0.
    void Release() noexcept;
    std::int32_t GetRefCount() const noexcept;

protected:
    IObject() noexcept;
    // A copy is a new object: it starts without references.
    IObject(const IObject&) noexcept;
    IObject& operator=(const IObject&) noexcept { return *this; }

private:
    std::atomic<std::int32_t> m_refCount;
};

// Holds one reference. Made from a raw pointer it takes a new reference, so
// `CPtr<IObject> p(new CThing)` leaves the thing with count 1.
template<typename T> class CPtr {
public:
    CPtr() noexcept = default;
    CPtr(std::nullptr_t) noexcept { }
    CPtr(T* object) noexcept
        : m_object(object)
    {
        addRef();
    }
    CPtr(const CPtr& other) noexcept
        : m_object(other.m_object)
    {
        addRef();
    }
    CPtr(CPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    template<typename U>
    CPtr(const CPtr<U>& other) noexcept
        : m_object(other.get())
    {
        addRef();
    }
    ~CPtr() { release(); }

    CPtr& operator=(CPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    // Hands the reference over to the caller.
    T* Detach() noexcept { return std::exchange(m_object, nullptr); }
    // Takes over a reference the caller already owns.
    static CPtr Adopt(T* object) noexcept
    {
        CPtr result;
        result.m_object = object;
        return result;
    }

private:
    void addRef() noexcept
    {
        if (m_object != nullptr)
            static_cast<IObject*>(m_object)->AddRef();
    }
    void release() noexcept
    {
        if (T* object = std::exchange(m_object, nullptr))
            static_cast<IObject*>(object)->Release();
    }

    T* m_object = nullptr;
};

template<typename T, typename U> bool operator==(const CPtr<T>& a, const CPtr<U>& b) noexcept
{
    return a.get() == b.get();
}

// One process-wide slot for the object a plug-in names as its current
// context (not owned). Kept here so that every copy of a plug-in in the
// process shares it.
LXOBJ_API void SetCurrentContextObject(IObject* object) noexcept;
LXOBJ_API IObject* GetCurrentContextObject() noexcept;

} // namespace LxObj
