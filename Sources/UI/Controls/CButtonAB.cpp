// CButtonAB: the A/B compare button (see the header).
#include "UI/Controls/CButtonAB.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CString.h"
#include "UI/Params/CPluginControl.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CViewHandlerEntries.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CButtonAB";
// These numbers are fixed labels for the error trail and do not follow the position of the code.
// Each makeError call here passes one with kReportedPath, so a trail shows which operation failed.
constexpr int32_t kLineHandlerCopyButtonReady = 40;
constexpr int32_t kLineInitButton = 80;
constexpr int32_t kLineInitPluginControl = 95;
constexpr int32_t kLineInitChildsView = 110;
constexpr int32_t kLineInitChildsLabels = 115;
constexpr int32_t kLineInitChildsState = 120;
constexpr int32_t kLineSetABState = 150;
constexpr int32_t kLineRelease = 190;
constexpr int32_t kLineParamUpdate = 210;
constexpr int32_t kLineCopyReady = 230;
constexpr int32_t kLinePushed = 250;

} // namespace

CButtonAB::CButtonAB() = default;

CButtonAB::~CButtonAB() = default;

CObject* CButtonAB::create(CObjectClassRecord* record) { return createObjectOf<CButtonAB>(record); }

void CButtonAB::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    CView::registerEvents(record);
    addEvent(record, "copy-button-ready",
             &eventWithArgs<CButtonAB, &CButtonAB::onCopyButtonReady, kLineHandlerCopyButtonReady>);
}

bool CButtonAB::provideCreator() {
    return CFactoryTable::provide(kTag, &CButtonAB::create, &CButtonAB::registerEvents);
}

CError CButtonAB::init() {
    if (CError error = CButton::init())
        return makeError(std::move(error), kReportedPath, kLineInitButton, fullName(), CString::empty());
    // Set only after the base init has succeeded, like the links below.
    m_ignoreUnbound = true;
    // The id is kept because setABState looks the parameter up by it for writing, and
    // onHandleRegisteredUIParam compares incoming notices against it.
    m_abStateId = registerUIParam(CString(".ui-param-ab-state"), true);
    m_copyButton.init(this, CString("copy-button-path"));
    // The copy button may be created after this one. If the link finds nothing yet but a path is
    // configured, the button listens for that view's "view-ready" and paints it in
    // onCopyButtonReady. With an empty path there is no copy button to wait for.
    if (m_copyButton.getOrNull() == nullptr) {
        const CString path(getAttr(CString("copy-button-path")));
        if (!path.isEmpty()) {
            const CString name(describePath(path));
            if (!name.isEmpty())
                listenObject(name, CString("view-ready"), CString("copy-button-ready"));
        }
    }
    m_pluginControl.initPath(this, CString("ui.plugin-control"));
    CPluginControl* control = nullptr;
    // The pointer found here serves only as a check, so a lookup error stops init. Later uses go
    // through m_pluginControl instead.
    if (CError error = findObjectChecked(control, CString("ui.plugin-control")))
        return makeError(std::move(error), kReportedPath, kLineInitPluginControl, fullName(), CString::empty());
    return nullptr;
}

CError CButtonAB::initChilds() {
    if (CError error = CButton::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChildsView, fullName(), CString::empty());
    const char* paths[3] = {".labels", ".labels.a", ".labels.b"};
    CTarget<CView*>* links[3] = {&m_labelsView, &m_labelA, &m_labelB};
    for (int i = 0; i < 3; ++i) {
        CView* view = nullptr;
        // Each label is looked up before its link gets the path, so a lookup error ends the build
        // with m_childsReady still false.
        if (CError error = findObjectChecked(view, CString(paths[i])))
            return makeError(std::move(error), kReportedPath, kLineInitChildsLabels, fullName(), CString::empty());
        links[i]->initPath(this, CString(paths[i]));
    }
    // Must be set before the call below, because setABState skips the letters while it is false.
    // Passing the current side means nothing changes, so this call only paints.
    m_childsReady = true;
    if (CError error = setABState(m_isA, false))
        return makeError(std::move(error), kReportedPath, kLineInitChildsState, fullName(), CString::empty());
    return nullptr;
}

// Works in two steps: a change of side is stored and, with `apply`, sent out; then the look is
// painted, even when the side did not change. A click from A to B stores false, writes 1.0, runs
// "on-ab", sets "b-state" and turns the titles into "A" and "[B]B[/B]".
CError CButtonAB::setABState(bool isA, bool apply) {
    auto fail = [this](CError error) {
        return makeError(std::move(error), kReportedPath, kLineSetABState, fullName(), CString::empty());
    };
    if (isA != m_isA) {
        // Stored before the parameter is written. If the write comes back as an update notice, the
        // side already matches and the change branch is skipped.
        m_isA = isA;
        if (apply) {
            // Without an active parameter only the write is skipped; "on-ab" still runs below.
            if (CUIParam* param = activeRegisteredUIParam(m_abStateId)) {
                const double record[4] = {m_isA ? 0.0 : 1.0, 0.0, 0.0, 0.0};
                param->setPlainValue(0, record, -1);
            }
            CPluginControl* control = m_pluginControl.getOrNull();
            if (control == nullptr) {
                CPluginControl* found = nullptr;
                return fail(findObjectChecked(found, CString("ui.plugin-control")));
            }
            if (CError error = control->runEventNoArgs(CString("on-ab")))
                return fail(std::move(error));
        }
    }
    const CString state("b-state");
    // The owner is tested first because the link has none until init() has set it up, and only
    // then is it asked to resolve.
    CButton* copy = m_copyButton.owner() != nullptr ? m_copyButton.getOrNull() : nullptr;
    if (m_isA) {
        if (CError error = unsetState(state, false))
            return fail(std::move(error));
        if (copy != nullptr)
            if (CError error = copy->unsetState(state, false))
                return fail(std::move(error));
    } else {
        if (CError error = setState(state, false))
            return fail(std::move(error));
        if (copy != nullptr)
            if (CError error = copy->setState(state, false))
                return fail(std::move(error));
    }
    // Before initChilds() the label links have no paths, so only the view states can be shown.
    if (!m_childsReady)
        return nullptr;
    CView* a = m_labelA.getOrNull();
    CView* b = m_labelB.getOrNull();
    // The letters change as a pair: if either label is gone, both keep their text.
    if (a != nullptr && b != nullptr) {
        if (CError error = a->setAttr(CString("title"), CString(m_isA ? "[B]A[/B]" : "A"), true))
            return fail(std::move(error));
        if (CError error = b->setAttr(CString("title"), CString(m_isA ? "B" : "[B]B[/B]"), true))
            return fail(std::move(error));
    }
    return nullptr;
}

CError CButtonAB::onMouseRelease(CAttrList* args) {
    // The side switches before the base handler runs the "mouse-release" command, so that command
    // already sees the new side.
    if (CError error = setABState(!m_isA, true))
        return makeError(std::move(error), kReportedPath, kLineRelease, fullName(), CString::empty());
    if (CError error = CButton::onMouseRelease(args))
        return makeError(std::move(error), kReportedPath, kLineRelease, fullName(), CString::empty());
    return nullptr;
}

CError CButtonAB::onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) {
    if (CError error = CButton::onHandleRegisteredUIParam(notice))
        return makeError(std::move(error), kReportedPath, kLineParamUpdate, fullName(), CString::empty());
    if (notice.id != m_abStateId || notice.uiParam == nullptr)
        return nullptr;
    double record[4] = {};
    notice.uiParam->getPlainValue(record, 0, -1);
    // A NaN or infinite value is treated as 0, which shows side A. After rounding only 0 means A:
    // 0.4 gives A, while 0.6 or 2 gives B.
    const double v = std::isfinite(record[0]) ? record[0] : 0.0;
    const double r = roundNearest(v);
    if (CError error = setABState(r == 0.0, false))
        return makeError(std::move(error), kReportedPath, kLineParamUpdate, fullName(), CString::empty());
    return nullptr;
}

CError CButtonAB::onCopyButtonReady(CAttrList*) {
    // The side is passed unchanged, so neither the parameter nor the plug-in control is touched.
    if (CError error = setABState(m_isA, false))
        return makeError(std::move(error), kReportedPath, kLineCopyReady, fullName(), CString::empty());
    return nullptr;
}

CError CButtonAB::onPushedChanged(bool pushed) {
    // The base class calls this on press, release and hover, possibly before initChilds() has
    // given the labels link its path.
    if (!m_childsReady)
        return nullptr;
    if (CView* labels = m_labelsView.getOrNull())
        if (CError error = labels->setAttr(CString("inner-border"), CString(pushed ? "LT1" : "BR1"), true))
            return makeError(std::move(error), kReportedPath, kLinePushed, fullName(), CString::empty());
    return nullptr;
}

} // namespace brm
