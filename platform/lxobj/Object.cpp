/*
 * Implements the atomic reference count behind every IObject and the process-wide current-context
 * slot. AddRef is relaxed, since taking a reference needs no ordering. Release uses acq_rel, so
 * the thread that deletes the object sees earlier writes.
 */
#include "lxobj/Object.h"

#include "lxobj/Errors.h"

namespace LxObj {

namespace {
std::atomic<IObject*> g_currentContext { nullptr };
}

void IObject::Reserved()
{
    LX_RAISE_INTERNAL_ERROR();
}

IObject::~IObject() = default;

IObject::IObject() noexcept
    : m_refCount(0)
{
}

IObject::IObject(const IObject&) noexcept
    : m_refCount(0)
{
}

void IObject::AddRef() noexcept
{
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void IObject::Release() noexcept
{
    // fetch_sub returns the old value, so 1 means this call took the count to 0.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

std::int32_t IObject::GetRefCount() const noexcept
{
    return m_refCount.load(std::memory_order_relaxed);
}

void SetCurrentContextObject(IObject* object) noexcept
{
    g_currentContext.store(object, std::memory_order_relaxed);
}

IObject* GetCurrentContextObject() noexcept
{
    return g_currentContext.load(std::memory_order_relaxed);
}

} // namespace LxObj
