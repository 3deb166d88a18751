/*
 * Fills the array with its own heap copies of the strings it is given, keeping null entries as
 * nulls.
 */
#include "Core/Text/CStringPtrArray.h"

namespace brm {

CString* CStringPtrArray::add(const CString& text) {
    CString* copy = new CString(text);
    CPtrArray<CString>::add(copy);
    return copy;
}

CStringPtrArray& CStringPtrArray::assign(const CStringPtrArray& other) {
    // Without this check, deleteAll would destroy the strings about to be copied.
    if (&other == this)
        return *this;
    reserve(other.count());
    deleteAll();
    for (int32_t i = 0; i < other.count(); ++i) {
        const CString* text = other.at(i);
        if (text != nullptr)
            add(*text);
        else
            CPtrArray<CString>::add(nullptr);
    }
    return *this;
}

} // namespace brm
