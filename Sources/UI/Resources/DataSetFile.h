#pragma once
// The loading rule shared by the resource objects that hold one data set
// (brush set, palette, image set): the handler of their "file" attribute.
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Other/CDataSet.h"

#include <memory>
#include <utility>

namespace brm {

/// Loads a new Set from the resource or file the value names and, on
/// success, replaces `held` with it (deleting the old set). A read-only
/// owner and an empty name change nothing and succeed. On failure the new
/// set is dropped, `held` stays, and the loader's error gets the position
/// (`path`, `line`) with the owner's full name.
template <class Set>
CError setDataSetFile(CObject& owner, std::unique_ptr<Set>& held, CAttrValue* value, const CString& path,
                      int32_t line) {
    if (owner.isReadOnly())
        return nullptr;
    // A value without a text form counts as the empty name.
    const CString name(value ? CAttr::getString(*value) : CString::empty());
    if (name.isEmpty())
        return nullptr;
    auto fresh = std::make_unique<Set>();
    if (CError error = CDataSet::load(*fresh, name)) {
        fresh.reset();
        return makeError(std::move(error), path, line, owner.fullName(), CString::empty());
    }
    held = std::move(fresh);
    return nullptr;
}

} // namespace brm
