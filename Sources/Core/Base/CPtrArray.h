#pragma once
// An array of pointers that owns what they point to.
//
// Each non-null element was made with `new T` (T's own allocation: the pool
// for framework types) and is deleted through its own destructor, virtual
// where T has one. Destruction deletes the elements from the last to the
// first, lowering the count before each deletion so the array stays
// consistent while an element's destructor runs; null slots are skipped.
//
// setCount only moves the count: lowering it neither deletes nor clears the
// elements beyond it (they stay owned by nobody), exactly as for CArray.
// removeAt likewise takes an element out without deleting it: the caller
// owns it from then on.
#include "Core/Base/CArray.h"

namespace brm {

template <class T>
class CPtrArray : public CArray<T*, 4> {
    using Base = CArray<T*, 4>;

public:
    CPtrArray() noexcept = default;
    ~CPtrArray() { deleteAll(); }
    CPtrArray(const CPtrArray&) = delete;
    CPtrArray& operator=(const CPtrArray&) = delete;

    /// Deletes every element from the last to the first; the count ends at 0
    /// and the storage is kept.
    void deleteAll() {
        while (this->m_count > 0) {
            --this->m_count;
            T* element = this->m_storage.data()[this->m_count];
            if (element != nullptr)
                delete element;
        }
    }
};

} // namespace brm
