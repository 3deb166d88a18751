/*
 * Keeps a label's title in step with a list of values owned elsewhere. initChilds links the list,
 * has its change event relayed to the label, and then runs the change handler once by hand for the
 * first text. From then on each relayed event runs that same handler, which rebuilds the whole
 * title from the list's current entries instead of applying differences. The link is the label's
 * only state of its own, so it has to be set up before the handler can find a list.
 */
#include "UI/Pictures/CGroupLabel.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Params/CValueList.h"
#include "UI/View/CViewHandlerEntries.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CGroupLabel";
constexpr int32_t kLineHandlerAudioRoutingChange = 30;
constexpr int32_t kLineInitChilds = 60;
constexpr int32_t kLineInitChildsText = 66;
constexpr int32_t kLineSetTitle = 80;

} // namespace

CGroupLabel::CGroupLabel() = default;
CGroupLabel::~CGroupLabel() = default;

CObject* CGroupLabel::create(CObjectClassRecord* record) { return createObjectOf<CGroupLabel>(record); }

void CGroupLabel::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using C = CGroupLabel;
    CTextViewAutoScroll::registerEvents(record);
    addEvent(record, "audio-routing-change", &event<C, &C::onAudioRoutingChange, kLineHandlerAudioRoutingChange>);
}

bool CGroupLabel::provideCreator() {
    return CFactoryTable::provide(kTag, &CGroupLabel::create, &CGroupLabel::registerEvents);
}

CString CGroupLabel::joinEntries(const CValueList& list) {
    CString joined;
    const CStringPtrArray& values = list.values();
    for (int32_t i = 0; i < values.count(); ++i) {
        if (i > 0)
            joined.append(CString(", "));
        joined.append(*values[i]);
    }
    return joined;
}

CError CGroupLabel::initChilds() {
    if (CError error = CTextViewAutoScroll::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    // A link that is already set drops its target before it is initialised again.
    if (m_routingLabels.stored())
        m_routingLabels.setTarget(nullptr);
    m_routingLabels.init(this, CString("audio-routing-labels"));
    m_routingLabels.setReportMissing(true);
    // Adding the relayed event resolves the link (a missing list is reported).
    m_routingLabels.addListenedEvent(CString("values-changed"), CString("audio-routing-change"));
    // The relay only reports later changes, so the first title is built here.
    if (CError error = onAudioRoutingChange())
        return makeError(std::move(error), kReportedPath, kLineInitChildsText, fullName(), CString::empty());
    return nullptr;
}

CError CGroupLabel::onAudioRoutingChange() {
    CValueList* list = m_routingLabels.get();
    // Without a list the title keeps its former text and no error is raised.
    if (!list)
        return nullptr;
    CString text = joinEntries(*list);
    // The test is on the joined text, not on the entry count: one empty entry also gives the
    // placeholder, while two empty entries give ", " and are shown.
    if (text.isEmpty())
        text = CString("No active channels");
    // Channel labels are typed by users: stored as text, never expanded.
    if (CError error = setAttrLiteral(CString("title"), text, true))
        return makeError(std::move(error), kReportedPath, kLineSetTitle, fullName(), CString::empty());
    return nullptr;
}

} // namespace brm
