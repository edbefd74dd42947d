// A read-only array of interface pointers, and the implementation that
// holds one reference to each of its entries.
#pragma once

#include "lxobj/Errors.h"
#include "lxobj/Object.h"

#include <vector>

namespace PdfIntake {

template<typename T> class IArray : public virtual LxObj::IObject {
public:
    virtual int GetSize() = 0;
    // The entry at `index` (0 <= index < GetSize()), without a reference
    // for the caller; it may be null.
    virtual T* GetAt(int index) = 0;
};

template<typename T> class CArrayImpl final : public IArray<T> {
public:
    int GetSize() override { return static_cast<int>(m_items.size()); }
    T* GetAt(int index) override
    {
        if (index < 0 || index >= GetSize())
            LX_RAISE_INTERNAL_ERROR();
        return m_items[static_cast<std::size_t>(index)].get();
    }
    // Appends `item` (null allowed), taking a reference to it.
    void Add(LxObj::CPtr<T> item) { m_items.push_back(std::move(item)); }

private:
    std::vector<LxObj::CPtr<T>> m_items;
};

} // namespace PdfIntake
