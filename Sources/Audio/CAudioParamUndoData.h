#pragma once
// An undo change set: what CAudioParam::update records around each change
// of an undoable action, carried in the update context.
//
// Only the recording side lives here for now: the two calls that update
// makes. The change set's records, their replay and the undo history come
// with the undo classes; tests record the calls with a double.
#include <cstdint>

namespace brm {

class CAudioParamStorage;
class CString;

class CAudioParamUndoData {
public:
    virtual ~CAudioParamUndoData() = default;

    /// Records group `group` of the named parameter's storage as it is
    /// before a change; `absent`: the group does not exist before it.
    virtual void recordBefore(const CString& paramName, uint32_t group, const CAudioParamStorage& storage,
                              bool absent) = 0;
    /// The same after the change; `absent`: the group does not exist after
    /// it.
    virtual void recordAfter(const CString& paramName, uint32_t group, const CAudioParamStorage& storage,
                             bool absent) = 0;
};

} // namespace brm
