#pragma once
// CSelectorGroupMinimal ("ui:selector-group-minimal"): the compact channel-
// group selector. A plain view that keeps four objects in step, all found
// by name: the single-button control array "value-selector" (looked up at
// each use) that shows the current group and offers the pop-up list, the
// group list "audio-group-list" (entries "label;n", n the group + 1), the
// channel list "audio-channel-list" and the parameter group selector
// "group-selector".
//
// applyGroup(g) announces g to the value selector as a "popup-result" of
// the group's position in the group list (0 when absent) with
// "object-value-string" ";g", unless that pair was the last announced, and
// selects g on the group selector. A pop-up choice arrives back as
// "popup-result" and applies the group its "object-value-string" names
// (the number after the last ';' minus one; 0 without ';'); the group
// selector's "group-change" and the group list's "values-changed" arrive
// as "update".
//
// The hint: "hint" as it stood at initChilds with every "%s" replaced by
// the channel list's entries joined with ", " ("N/A" when that is empty);
// the replacement is plain text search and the result is stored literally,
// so labels users typed are never expanded. "is-min-infrastructure" false
// hides the view.
//
// Errors: "Sources/UI/Controls/CSelectorGroupMinimal" with the full name.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CTarget.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CParamGroupSelector;
class CValueList;
class CWindowSharedData;

class CSelectorGroupMinimal : public CView {
public:
    static constexpr const char* kTag = "ui:selector-group-minimal";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CSelectorGroupMinimal";

    CSelectorGroupMinimal();
    ~CSelectorGroupMinimal() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then "is-min-infrastructure", "update", "update-hint".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    CError initChilds() override;
    /// CView's delivery, then the chosen group is applied.
    CError handlePopupResult(CAttrList* args) override;

    /// "is-min-infrastructure": "is-hidden" 1 when false, 0 when true.
    virtual CError setMinInfrastructure(CAttrValue* value);
    /// "update": applies the group selector's current group.
    virtual CError onUpdate();
    /// "update-hint": rebuilds the hint from the channel list.
    virtual CError onUpdateHint();

    CError applyGroup(int32_t group);

    /// `pattern` with every "%s" replaced by `text`, scanning on after each
    /// inserted text.
    static CString replacePlaceholders(const CString& pattern, const CString& text);

    int32_t lastGroup() const noexcept { return m_lastGroup; }
    int32_t lastPosition() const noexcept { return m_lastPosition; }

private:
    CTargetListened<CValueList*> m_channelList;
    CTargetListened<CValueList*> m_groupList;
    CString m_hintTemplate;
    int32_t m_lastGroup = 0;
    int32_t m_lastPosition = 0;
    CTargetListened<CParamGroupSelector*> m_groupSelector;
    CTarget<CWindowSharedData*> m_windowSharedData;
};

} // namespace brm
