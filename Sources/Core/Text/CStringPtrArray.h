#pragma once
// An owning array of pool strings; the base of the error list.
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"

namespace brm {

class CStringPtrArray : public CPtrArray<CString> {
public:
    CStringPtrArray() noexcept = default;

    /// Appends a new pool string holding a copy of `text` (same units, same
    /// width) and returns it.
    CString* add(const CString& text);

    /// Makes this array a deep copy of `other`: grows the capacity
    /// (c -> 2c + 1) to hold other's strings, deletes this array's strings
    /// last to first, then appends a copy of each of other's strings in order.
    /// Assigning an array to itself changes nothing.
    CStringPtrArray& assign(const CStringPtrArray& other);
};

} // namespace brm
