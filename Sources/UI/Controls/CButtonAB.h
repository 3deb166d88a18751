#pragma once
// CButtonAB ("ui:button-ab"): the A/B compare button. A release switches
// to the other side: the audio parameter ".ui-param-ab-state" (0 = A,
// 1 = B) is written and "on-ab" is run once on the plug-in control
// ("ui.plugin-control"), which exchanges the plug-in's two states. An
// update of the parameter from elsewhere only shows the side (no write, no
// "on-ab"), so the two paths cannot drive each other.
//
// Showing a side: the view state "b-state" on the button and on the copy
// button ("copy-button-path"), and the letters ".labels.a" / ".labels.b"
// with the active one bold. A copy button built later is brought up to
// date when it sends "view-ready" ("copy-button-ready").
//
// Safety: the labels, the copy button and the plug-in control are links
// resolved again at each use, so a view re-made by a state switch or a
// plug-in control released before the button is never reached through a
// stale pointer. A missing ".ui-param-ab-state" counts as active (the
// button stays enabled and writes nothing).
//
// The class record is the view base's plus "copy-button-ready": the button
// names of "ui:button-base" have no handler here.
//
// Threads: the editor's UI thread only.
#include "Core/Objects/CTarget.h"
#include "UI/Controls/CButton.h"

namespace brm {

class CPluginControl;

class CButtonAB : public CButton {
public:
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CButtonAB";
    static constexpr const char* kTag = "ui:button-ab";

    CButtonAB();
    ~CButtonAB() override;

    static CObject* create(CObjectClassRecord* record);
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    CError init() override;
    CError initChilds() override;
    CError onMouseRelease(CAttrList* args) override;
    CError onPushedChanged(bool pushed) override;
    CError onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) override;

    /// Shows `isA`; with `apply` and a change, writes the parameter and runs
    /// "on-ab" first.
    CError setABState(bool isA, bool apply);
    virtual CError onCopyButtonReady(CAttrList* args);

    bool isA() const noexcept { return m_isA; }
    int32_t abStateId() const noexcept { return m_abStateId; }

private:
    CTarget<CButton*> m_copyButton;
    bool m_isA = true;
    CTarget<CView*> m_labelsView;
    CTarget<CView*> m_labelA;
    CTarget<CView*> m_labelB;
    CTarget<CPluginControl*> m_pluginControl;
    int32_t m_abStateId = -1;
    bool m_childsReady = false;
};

} // namespace brm
