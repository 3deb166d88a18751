#pragma once
// CGroupLabel ("ui:group-label"): the read-only auto-scrolling label that
// lists the input channels routed to the selected channel group. It follows
// the value list named by "audio-routing-labels" (resolved from the label at
// each read; its "values-changed" arrives as "audio-routing-change") and
// sets its "title" to the list's entries joined with ", ", or to
// "No active channels" when that join is empty. Registers the base's
// "auto-scroll-timer".
//
// Errors: "Sources/UI/Controls/CGroupLabel" with the full name.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CTarget.h"
#include "UI/Text/CTextViewAutoScroll.h"

#include <cstdint>

namespace brm {

class CValueList;

class CGroupLabel : public CTextViewAutoScroll {
public:
    static constexpr const char* kTag = "ui:group-label";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CGroupLabel";

    CGroupLabel();
    ~CGroupLabel() override;

    static CObject* create(CObjectClassRecord* record);
    /// CTextView's names, "auto-scroll-timer", then "audio-routing-change".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// The base's initChilds, the link, then the first text.
    CError initChilds() override;
    /// Rebuilds the title from the routing labels.
    virtual CError onAudioRoutingChange();

    /// The entries joined with ", " (every entry but the last followed by it).
    static CString joinEntries(const CValueList& list);

private:
    CTargetListened<CValueList*> m_routingLabels;
};

} // namespace brm
