// The view's pop-ups: "popup-toggle" (open, close, replace the window opened
// for the view), "popup-created", "popup-result" and "popup-closed".
#include "UI/View/CView.h"

#include "UI/View/CViewSites.h"

#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CEditorContext.h"
#include "UI/View/CViewHost.h"

#include <cmath>
#include <string>

namespace brm {

namespace {

using namespace view_sites;

// The start-up user-interface scale, kept within its limits (it reads 0
// before start-up), so that the width never divides by 0.
double uiScale() {
    const double s = userInterfaceScale();
    return s >= kMinUIScale && s <= kMaxUIScale ? s : 1.0;
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// The toggle's own arguments, never handed to the new window.
constexpr const char* kToggleOnly[] = {"do-showerror", "is-manual-coords", "is-same-width", "shift-x", "shift-y",
                                       "tag",          "width-modif"};

constexpr char kChainSeparator = '\n';

} // namespace

CError CView::onPopupClosed() { return nullptr; }

CError CView::onPopupCreated(CAttrList* args) {
    m_openedWindowName = args != nullptr ? args->getText(CString("window")) : CString::empty();
    m_isOpenedWindowPopup = args != nullptr && args->getBool(CString("is-popup"));
    return nullptr;
}

CError CView::openPopup(CAttrList* args) {
    CAttrList none;
    const CAttrList& in = args != nullptr ? *args : none;
    CViewLifeGuard guard(this);
    CString closingName;
    bool done = false;
    if (CError error = closeOpenedWindow(in, guard, closingName, done); error != nullptr || done)
        return error;

    // 2.–4. The template, the view's window and its screen position.
    const CString tag(in.getText(CString("popup-tag")));
    if (tag.isEmpty())
        return nullptr;
    CViewHost* window = findWindow();
    if (window == nullptr)
        return nullptr;
    const double ax = finiteOrZero(window->hostObject().attributes().getDouble(CString("actual-x")));
    const double ay = finiteOrZero(window->hostObject().attributes().getDouble(CString("actual-y")));
    const bool doShowError = in.getBool(CString("do-showerror"));
    const CAttrList copy = popupWindowArgs(*this, in, ax, ay);

    // 8.–9. A name never used before in this editor, and the request.
    CEditorContext* shared = m_sharedData.get();
    if (shared == nullptr)
        return nullptr;
    const int32_t serial = shared->nextPopupNumber() + 1;
    const CString name(("popup-" + std::to_string(serial)).c_str());
    if (CError error = shared->openPopup(fullName(), tag, name, copy, closingName, doShowError))
        return viewTrail(std::move(error), kLinePopupToggleOpen);
    return nullptr;
}

CError CView::closeOpenedWindow(const CAttrList& in, CViewLifeGuard& guard, CString& closingName, bool& done) {
    // 1. The window opened last for this view: gone by itself, or closed
    // now (and, unless always-create, that is all the toggle does).
    done = false;
    if (!m_openedWindowName.isEmpty()) {
        CObject* window = resolvePath(m_openedWindowName);
        if (window == nullptr) {
            m_openedWindowName = CString::empty();
            m_isOpenedWindowPopup = false;
        } else {
            closingName = window->fullName();
            if (CError error = window->runEventNoArgs(CString("close-window")))
                return viewTrail(std::move(error), kLinePopupToggleClose);
            done = guard.isViewGone();
            if (done)
                return nullptr;
            if (!in.getBool(CString("is-popup-toggle-always-create"))) {
                m_openedWindowName = CString::empty();
                m_isOpenedWindowPopup = false;
                done = true;
                return nullptr;
            }
        }
    }
    return nullptr;
}

CAttrList CView::popupWindowArgs(const CView& view, const CAttrList& in, double ax, double ay) {
    // 5. The new root view's attributes.
    CAttrList copy(in);
    for (const char* name : kToggleOnly)
        copy.erase(CString(name));
    copy.setText(CString("opener"), view.fullName());

    // 6. Position: below the view (or at the window's corner), shifted.
    const double s = uiScale();
    const double dx = finiteOrZero(in.getDouble(CString("shift-x"))) * s;
    const double dy = finiteOrZero(in.getDouble(CString("shift-y"))) * s;
    const CAreaRect rect = view.area() != nullptr ? view.area()->totalRect() : CAreaRect{};
    const CView* root = view.m_rootCView;
    const double rootHeight = root != nullptr && root->area() != nullptr ? root->area()->totalRect().height : 0.0;
    if (in.getBool(CString("is-manual-coords"))) {
        copy.getOrAdd(CString("window-x")).setDouble(ax + dx);
        copy.getOrAdd(CString("window-y")).setDouble(ay + dy);
    } else {
        copy.getOrAdd(CString("window-x")).setDouble(ax + rect.x + dx);
        copy.getOrAdd(CString("window-y")).setDouble(ay + rect.y + rect.height + dy);
        // A view in the lower half opens its window upwards, its bottom edge
        // above the view.
        if (rect.y + rect.height * 0.5 > rootHeight * 0.5)
            copy.getOrAdd(CString("constrain-y")).setDouble(ay + rect.y - 2.0 * dy);
    }

    // 7. Width.
    if (in.getBool(CString("is-same-width"))) {
        const double modif = finiteOrZero(in.getDouble(CString("width-modif")));
        copy.getOrAdd(CString("popup-width")).setDouble((rect.width + modif * s) / s);
    } else {
        copy.setText(CString("popup-width"), CString("compact"));
    }
    return copy;
}

CError CView::handlePopupResult(CAttrList* args) {
    CAttrList none;
    CAttrList& in = args != nullptr ? *args : none;
    const CString self(fullName());

    // A result that has come back to a view it already passed (or that
    // names the view as its source) would go round for ever.
    bool isLoop = in.contains(CString("source")) && in.getText(CString("source")) == self;
    const CString chain(in.getText(CString(kPopupResultChain)));
    if (!isLoop && !chain.isEmpty()) {
        CStringPtrArray names;
        chain.split(names, kChainSeparator, false);
        isLoop = names.count() > kMaxPopupResultChain;
        for (int32_t i = 0; !isLoop && i < names.count(); ++i)
            isLoop = *names[i] == self;
    }
    if (isLoop) {
        CString line("Infinite loop caused by popup-result-target");
        if (!self.isEmpty()) {
            line.append(CString(" // "));
            line.append(self);
        }
        debugLog(line);
        return nullptr;
    }

    CViewLifeGuard guard(this);
    if (CError error = runCommand(CString("popup-result"), &in))
        return viewTrail(std::move(error), kLinePopupResultCommands);
    if (guard.isViewGone())
        return nullptr;

    const CString targetPath(getAttr(CString("popup-result-target")));
    if (CObject* target = targetPath.isEmpty() ? nullptr : resolvePath(targetPath)) {
        CAttrList copy(in);
        copy.setText(CString("source"), self);
        CString forwarded(chain);
        if (!forwarded.isEmpty())
            forwarded.append(CString(std::string(1, kChainSeparator).c_str()));
        forwarded.append(self);
        copy.setText(CString(kPopupResultChain), forwarded);
        if (CError error = target->runEvent(CString("popup-result"), &copy))
            return viewTrail(std::move(error), kLinePopupResultForward);
        if (guard.isViewGone())
            return nullptr;
    }

    if (CViewHost* window = findWindow()) {
        if (CError error = window->hostObject().runEventNoArgs(CString("popup-close")))
            return viewTrail(std::move(error), kLinePopupResultClose);
    }
    return nullptr;
}

} // namespace brm
