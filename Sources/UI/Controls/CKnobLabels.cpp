/*
 * Builds one text view per entry of a linked value list and sets them on an arc around the view's
 * centre. initChilds fixes the pixel sizes, links m_scale and then runs the first build, which
 * uses both. Later list events enter at onScaleValuesChange, which drops the old labels, creates
 * new ones and queues an area update. Positions are worked out separately in handleViewAreaUpdate,
 * so a label exists before it has its place. The two share m_labels, a table of plain pointers to
 * child views.
 */
#include "UI/Controls/CKnobLabels.h"

#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Text/CTextView.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewHandlerEntries.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CKnobLabels";
constexpr int32_t kLineInitChilds = 40;
constexpr int32_t kLineBuildCreate = 71;
constexpr int32_t kLineBuildCast = 76;
constexpr int32_t kLineAreaUpdate = 92;
constexpr int32_t kLineHandlerScaleValuesChange = 130;

constexpr double kPi = 3.14159265358979323846;
} // namespace

CKnobLabels::CKnobLabels() = default;

// The labels are children: they go with the view.
CKnobLabels::~CKnobLabels() { m_labels.setCount(0); }

CObject* CKnobLabels::create(CObjectClassRecord* record) { return createObjectOf<CKnobLabels>(record); }

void CKnobLabels::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using S = CKnobLabels;
    CView::registerEvents(record);
    // The event name must stay the same text as the second name given to addListenedEvent in
    // initChilds; a mismatch would cut the list's changes off from the rebuild.
    addEvent(record, "scale-values-change", &eventWithArgs<S, &S::onScaleValuesChange, kLineHandlerScaleValuesChange>);
}

bool CKnobLabels::provideCreator() {
    return CFactoryTable::provide(kTag, &CKnobLabels::create, &CKnobLabels::registerEvents);
}

CError CKnobLabels::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CError CKnobLabels::initChilds() {
    if (CError error = CView::initChilds())
        return trail(std::move(error), kLineInitChilds);
    const double s = userInterfaceScale();
    m_labelRadius = kLabelRadius * s;
    m_labelWidth = kLabelWidth * s;
    m_labelHeight = kLabelHeight * s;
    // An owner means the link was set up before, so its old target is dropped before the path is
    // set again.
    if (m_scale.owner() != nullptr)
        m_scale.setTarget(nullptr);
    m_scale.initPath(this, CString(".scale"));
    m_scale.addListenedEvent(CString("values-changed"), CString("scale-values-change"));
    m_scale.setReportMissing(true);
    m_scale.getOrNull();
    if (CError error = onScaleValuesChange(nullptr))
        return trail(std::move(error), kLineInitChilds);
    return nullptr;
}

CError CKnobLabels::onScaleValuesChange(CAttrList*) {
    for (int32_t i = 0; i < m_labels.count(); ++i) {
        if (m_labels[i] != nullptr)
            m_labels[i]->requestRelease();
    }
    // Emptied before the list is looked up, so the early return for a missing list also leaves no
    // released label behind for handleViewAreaUpdate to touch.
    m_labels.setCount(0);
    CValueList* list = m_scale.owner() != nullptr ? m_scale.get() : nullptr;
    if (list == nullptr)
        return nullptr;
    const CStringPtrArray& values = list->values();
    const int32_t n = values.count();
    const double s = userInterfaceScale();
    const CString tag(getAttr(CString("knob-labels-label-tag")));
    for (int32_t i = 0; i < n; ++i) {
        CAttrList attributes;
        attributes.setFromString(CString("placement"), CString("overlay"));
        attributes.setFromString(CString("text-alignment"), CString("center"));
        attributes.setFromString(CString("title"), *values[i]);
        // The members hold pixels while the attribute takes layout units, so the scale is divided
        // out again: at scale 1.5 the width is 42 pixels and 42 / 1.5 gives back 28.
        attributes.getOrAdd(CString("width")).setDouble(m_labelWidth / s);
        attributes.getOrAdd(CString("height")).setDouble(m_labelHeight / s);
        CObject* made = nullptr;
        if (CError error = createChild(made, tag, CString("label"), false, nullptr, &attributes)) {
            // A label made but failing a later step goes; the table keeps
            // the labels made before it.
            if (made != nullptr)
                made->requestRelease();
            return trail(std::move(error), kLineBuildCreate);
        }
        // The cast gives null both for no object and for one of another type, hence the separate
        // test of made before its release.
        auto* label = dynamic_cast<CTextView*>(made);
        if (label == nullptr) {
            if (made != nullptr)
                made->requestRelease();
            return makeError(nullptr, kReportedPath, kLineBuildCast, fullName(), CString(kFailScaleLabels));
        }
        m_labels.add(label);
    }
    // New labels get their ring position only in handleViewAreaUpdate, so an update is requested
    // here; a view without an area has nothing to queue.
    if (CViewArea* own = area()) {
        own->setForcedReport(true);
        CViewArea::queueUpdate(own->graph(), own);
    }
    return nullptr;
}

CError CKnobLabels::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CPicture::handleViewAreaUpdate(total, clip))
        return trail(std::move(error), kLineAreaUpdate);
    if (m_scale.owner() == nullptr) {
        m_scale.getOrNull();
        return nullptr;
    }
    CValueList* list = m_scale.getOrNull();
    if (list == nullptr)
        return nullptr;
    const int32_t n = m_labels.count();
    const bool single = list->values().count() == 1;
    const double w = m_labelWidth;
    const double h = m_labelHeight;
    const double r = m_labelRadius;
    for (int32_t i = 0; i < n; ++i) {
        CTextView* label = m_labels[i];
        if (label == nullptr || label->area() == nullptr)
            continue;
        // Spacing follows the labels actually built, and the n < 2 test keeps n - 1 from being a
        // zero divisor. With three labels t is 0, 0.5 and 1, giving angles of -36°, 90° and 216°:
        // lower left, top centre, lower right.
        const double t = single || n < 2 ? 0.5 : double(i) / double(n - 1);
        const double a = (0.7 * t + 0.15) * 2.0 * kPi - kPi / 2.0;
        // Half the label size is taken off so that the label's centre, not its corner, lies on the
        // circle. With total.width 100, w 28, r 38 and a = -36° the border is 36 - 30.7, about
        // 5.3.
        label->area()->setOuterBorderLeft((total.width - w) / 2.0 - r * std::cos(a));
        label->area()->setOuterBorderTop((total.height - h) / 2.0 - r * std::sin(a));
    }
    return nullptr;
}

} // namespace brm
