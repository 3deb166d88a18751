#pragma once
// "ui:param-group-selector": holds the index of the selected parameter group,
// the channel group whose parameters the editor shows and edits. UI
// parameters that name it in "group-selector" take its current index at
// their init and follow its "group-change" event (argument "index").
//
// Declared here with what UI parameters read of it; the selection logic,
// its class record and its creator come with the selector itself.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/CObject.h"
#include "UI/CUIParamUpdateHandler.h"

#include <cstdint>

namespace brm {

class CParamGroupSelector : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:param-group-selector";

    CParamGroupSelector() = default;
    ~CParamGroupSelector() override = default;

    /// The selected group: the index last announced by "group-change".
    int32_t currentIndex() const { return m_currentIndex; }

protected:
    int32_t m_currentIndex = 0;
};

} // namespace brm
