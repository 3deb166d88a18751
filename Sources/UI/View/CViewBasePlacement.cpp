/*
 * Translates a view's textual placement attributes into settings of its CViewArea layout node, and
 * keeps the view's z-index, opacity products and redraw requests. Attribute changes arrive through
 * the handlers in kAttrEntries, which call the attr operations; these parse the text and write to
 * m_area, mostly doing nothing while there is no node. init() creates the node below the parent's
 * node, so a parent has to be initialised before its children. Opacity changes and
 * invalidateDescendants() walk down the child views with an explicit stack, and redraw requests
 * end in the redraw list of the node's graph.
 */
#include "UI/View/CViewBasePlacement.h"

#include "UI/View/CViewBasePlacementSites.h"

#include "Core/Application/Application.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Area/CAreaGraph.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace brm {

namespace {

using namespace view_base_placement_sites;

// In the messages below, '%1' marks the place of the argument that placementError() hands over
// with the text. The first two messages have no such place.
constexpr const char* kNoParentView = "@brmstr_CViewBasePlacement_init_NoParentView Unable to locate parent view.";
constexpr const char* kNoRootView = "@brmstr_CViewBasePlacement_init_NoRootView Unable to locate root view.";
constexpr const char* kInvalidAlignmentH =
    "@brmstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid alignment-h '%1'.";
constexpr const char* kInvalidAlignmentV =
    "@brmstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid alignment-v '%1'.";
constexpr const char* kInvalidInlineAlignmentH =
    "@brmstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid inline-alignment-h '%1'.";
constexpr const char* kInvalidInlineAlignmentV =
    "@brmstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid inline-alignment-v '%1'.";
constexpr const char* kInvalidMatch = "@brmstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match '%1'.";
constexpr const char* kInvalidPlacement =
    "@brmstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.";

/// Offsets of the default z-index above its base.
constexpr int64_t kStaticOffset = 1000;
// With the same base and child count, a dynamic view lands 500 above a static one.
constexpr int64_t kDynamicOffset = 1500;
/// Spacing of the root view's children, per child.
constexpr int64_t kRootChildSpacing = 100000;

// Sums are formed in 64 bits and pass through here, so an extreme z-index sticks at the int32_t
// limit instead of wrapping round to the other end.
int32_t clampToInt32(int64_t value) {
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }

/// The decimal reading: the framework's decimal rule, refused when a digit
/// run is longer than the limit (so the result is always finite and exact
/// to a double's precision).
bool readDecimal(const CString& text, double& out) {
    // Counts the current run of digits and starts again at any other character, so "123.456" holds
    // two runs of 3 rather than one of 6.
    int32_t run = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        if (!isDigit(text.at(i))) {
            run = 0;
        } else if (++run > CViewBasePlacement::kMaxDecimalDigits) {
            return false;
        }
    }
    return parseDecimal(text, out);
}

// Text that cannot be read gives the fallback and raises no error, so a malformed number in an
// attribute goes unreported.
double decimalOr(const CString& text, double fallback) {
    double value = 0.0;
    return readDecimal(text, value) ? value : fallback;
}

// Callers test this before percentage(), which cuts off the last character without looking at it.
// "50%" gives 0.5.
bool isPercentage(const CString& text) { return text.matchWildcard(CString("*%")); }

/// The text without its "%", read as decimal (invalid 0), divided by 100.
double percentage(const CString& text) { return decimalOr(text.mid(0, text.length() - 1), 0.0) / 100.0; }

// Plain lengths are written in unscaled units: "100" at an interface scale of 1.5 gives 150.
// Percentages do not come through here, as a ratio needs no scaling.
double pixels(const CString& text) { return decimalOr(text, 0.0) * userInterfaceScale(); }

/// The value's numeric conversion; `fallback` when it fails or is not
/// finite.
double numberOr(CAttrValue* value, double fallback) {
    // The value is used without a null check, so callers must pass one. An infinite or NaN result
    // also gives the fallback, which keeps such numbers out of the layout node.
    double number = 0.0;
    if (!value->toDouble(number) || !std::isfinite(number))
        return fallback;
    return number;
}

const CString& textOf(CAttrValue* value) { return CAttr::getString(*value); }

/// -1, 0 or 1 for the three words; false for any other text.
bool alignmentCode(const CString& text, const char* low, const char* high, int32_t& code) {
    // The words are compared as whole texts, and the code is written only on a match.
    if (equalsAscii(text, low))
        code = -1;
    else if (equalsAscii(text, "center"))
        code = 0;
    else if (equalsAscii(text, high))
        code = 1;
    else
        return false;
    return true;
}

struct PlacementWord {
    const char* word;
    int32_t code;
};
// attrPlacement() searches this table from the top for an exact match. A new placement word needs
// only a row here, unless it needs extra data as "match" does.
constexpr PlacementWord kPlacementWords[] = {
    {"inline", CViewArea::kPlacementInline},
    {"full", CViewArea::kPlacementFull},
    {"top", CViewArea::kPlacementTop},
    {"bottom", CViewArea::kPlacementBottom},
    {"left", CViewArea::kPlacementLeft},
    {"right", CViewArea::kPlacementRight},
    {"overlay", CViewArea::kPlacementOverlay},
    {"window-overlay", CViewArea::kPlacementWindowOverlay},
    {"match", CViewArea::kPlacementMatch},
    {"scroller-h", CViewArea::kPlacementScrollerH},
    {"scroller-v", CViewArea::kPlacementScrollerV},
    {"scroller-p", CViewArea::kPlacementScrollerP},
};

using AttrOperation = CError (CViewBasePlacement::*)(CAttrValue*);

/// The class record's entry of one attribute: the operation, then its
/// position line on an error.
template <AttrOperation Operation, int32_t Line>
CError attrEntry(CObject* object, CAttrValue* value) {
    // The cast is unchecked, so these entries may stand only in records of classes derived from
    // CViewBasePlacement. The operation adds its own position with the view's name first, then
    // this entry adds the outer one without a name.
    if (CError error = (static_cast<CViewBasePlacement*>(object)->*Operation)(value))
        return makeError(std::move(error), CViewBasePlacement::kHandlerReportedPath, Line, CString::empty(),
                         CString::empty());
    return nullptr;
}

struct AttrEntry {
    const char* name;
    CAttrHandler handler;
};

using V = CViewBasePlacement;
// Each row ties an attribute name to one instantiation of attrEntry, which has the operation and
// its line number built in. A number paired with the wrong operation still compiles, but would
// misreport the place of an error.
constexpr AttrEntry kAttrEntries[] = {
    {"alignment-h", &attrEntry<&V::attrAlignmentH, kLineHandlerAlignmentH>},
    {"alignment-v", &attrEntry<&V::attrAlignmentV, kLineHandlerAlignmentV>},
    {"compact-width", &attrEntry<&V::attrCompactWidth, kLineHandlerCompactWidth>},
    {"compact-height", &attrEntry<&V::attrCompactHeight, kLineHandlerCompactHeight>},
    {"draw-opacity", &attrEntry<&V::attrDrawOpacity, kLineHandlerDrawOpacity>},
    {"hint", &attrEntry<&V::attrHint, kLineHandlerHint>},
    {"inline-alignment-h", &attrEntry<&V::attrInlineAlignmentH, kLineHandlerInlineAlignmentH>},
    {"inline-alignment-v", &attrEntry<&V::attrInlineAlignmentV, kLineHandlerInlineAlignmentV>},
    {"inner-border", &attrEntry<&V::attrInnerBorder, kLineHandlerInnerBorder>},
    {"is-disabled", &attrEntry<&V::attrIsDisabled, kLineHandlerIsDisabled>},
    {"is-hidden", &attrEntry<&V::attrIsHidden, kLineHandlerIsHidden>},
    {"is-inline-vertical", &attrEntry<&V::attrIsInlineVertical, kLineHandlerIsInlineVertical>},
    {"is-new-inline-row", &attrEntry<&V::attrIsNewInlineRow, kLineHandlerIsNewInlineRow>},
    {"is-visible", &attrEntry<&V::attrIsVisible, kLineHandlerIsVisible>},
    {"max-width", &attrEntry<&V::attrMaxWidth, kLineHandlerMaxWidth>},
    {"max-height", &attrEntry<&V::attrMaxHeight, kLineHandlerMaxHeight>},
    {"min-ratio-x", &attrEntry<&V::attrMinRatioX, kLineHandlerMinRatioX>},
    {"min-ratio-y", &attrEntry<&V::attrMinRatioY, kLineHandlerMinRatioY>},
    {"min-width", &attrEntry<&V::attrMinWidth, kLineHandlerMinWidth>},
    {"min-height", &attrEntry<&V::attrMinHeight, kLineHandlerMinHeight>},
    {"offset-x", &attrEntry<&V::attrOffsetX, kLineHandlerOffsetX>},
    {"offset-y", &attrEntry<&V::attrOffsetY, kLineHandlerOffsetY>},
    {"opacity", &attrEntry<&V::attrOpacity, kLineHandlerOpacity>},
    {"outer-border", &attrEntry<&V::attrOuterBorder, kLineHandlerOuterBorder>},
    {"placement", &attrEntry<&V::attrPlacement, kLineHandlerPlacement>},
    {"ratio-x", &attrEntry<&V::attrRatioX, kLineHandlerRatioX>},
    {"ratio-y", &attrEntry<&V::attrRatioY, kLineHandlerRatioY>},
    {"scroller-width", &attrEntry<&V::attrScrollerWidth, kLineHandlerScrollerWidth>},
    {"scroller-height", &attrEntry<&V::attrScrollerHeight, kLineHandlerScrollerHeight>},
    {"spread", &attrEntry<&V::attrSpread, kLineHandlerSpread>},
    {"width", &attrEntry<&V::attrWidth, kLineHandlerWidth>},
    {"height", &attrEntry<&V::attrHeight, kLineHandlerHeight>},
};
// Adding or removing a row stops the build until the count here is changed as well.
static_assert(sizeof kAttrEntries / sizeof kAttrEntries[0] == 32, "every placement attribute has its entry");

/// Child views of `view`, appended in reverse child order (so that popping
/// them visits them in child order).
template <class Stack>
void pushChildViews(Stack& stack, const CObject* view) {
    // Children a, b, c are pushed as c, b, a, so a is popped first. A child that is not a
    // placement view is skipped, and nothing beneath it is reached either.
    for (int32_t i = view->childCount() - 1; i >= 0; --i) {
        if (auto* child = dynamic_cast<CViewBasePlacement*>(view->child(i)))
            stack.add(child);
    }
}

template <class Stack>
CViewBasePlacement* pop(Stack& stack) {
    // The stack must not be empty; the loops below test isEmpty() before each call.
    CViewBasePlacement* top = stack[stack.count() - 1];
    stack.setCount(stack.count() - 1);
    return top;
}

using ViewStack = CArray<CViewBasePlacement*, 16>;

} // namespace

CViewBasePlacement::CViewBasePlacement() = default;

CViewBasePlacement::~CViewBasePlacement() {
    // The node has this view as its handler, so it is dropped first, while the view's other
    // members still exist.
    m_area.reset();
    CString dropped(std::move(m_hint));
    m_pendingRedrawRects.setCount(0);
    m_pendingRedrawRects.setCapacity(0);
    m_tileGrid.reset();
}

void CViewBasePlacement::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    // Runs after the base registration. The handler is assigned to the record's slot for the name,
    // so an earlier handler under the same name is replaced.
    for (const AttrEntry& entry : kAttrEntries)
        record->attrHandlerAt(CString(entry.name)) = entry.handler;
}

CViewBasePlacement* CViewBasePlacement::viewOfArea(const CViewArea* area) {
    // Gives null for a null area, for an area without a handler and for a handler that is not a
    // placement view, so callers need one check.
    return area != nullptr ? dynamic_cast<CViewBasePlacement*>(area->handler()) : nullptr;
}

CError CViewBasePlacement::placementTrail(CError error, int32_t line) const {
    // Adds this view's position and name to an error that came from a deeper call;
    // placementError() starts a new one instead.
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CError CViewBasePlacement::placementError(int32_t line, const char* message, const CString& argument) const {
    return makeError(nullptr, kReportedPath, line, fullName(), CString(message), argument);
}

void CViewBasePlacement::logLine(const CString& text) const {
    CString line(text);
    // The view's name follows the text after " // ", and is left out when the view has none, so
    // the line does not end in a bare separator.
    if (!fullName().isEmpty()) {
        line.append(CString(" // "));
        line.append(fullName());
    }
    debugLog(line);
}

// --- Life cycle ------------------------------------------------------------------------

CError CViewBasePlacement::init() {
    if (CError error = CObject::init())
        return placementTrail(std::move(error), kLineInit);
    // Own factors and products go back to 1 together. The two update calls at the end of init()
    // then multiply in the ancestors' factors and visit the child views only if a product really
    // moved.
    m_drawOpacity = 1.0;
    m_drawOpacityProduct = 1.0;
    m_opacity = 1.0;
    m_opacityProduct = 1.0;
    setTraceEnabled(getBoolAttr("debug"));
    setTraceName(fullName());

    // A root view starts a new tree: its node has no parent node, it is its own m_rootView, and it
    // alone creates a tile grid. Its z-index of 0 is the base for children when no base attribute
    // is set.
    if (getBoolAttr("is-root-view")) {
        // Resetting first destroys the old node before the new one is built. A plain assignment
        // would have both alive, with the same handler, for a moment.
        m_area.reset();
        m_area = std::make_unique<CViewArea>(this, nullptr, false);
        m_rootView = this;
        m_parentView = nullptr;
        m_isDecorative = getBoolAttr("is-decorative");
        m_isDynamic = false;
        m_zIndex = 0;
        m_tileGrid.reset();
        m_tileGrid = std::make_unique<CSectorMap>();
    } else {
        auto* parentView = dynamic_cast<CViewBasePlacement*>(parent());
        // Only the direct parent object counts. A view placed under an object that is not a
        // placement view fails here, even if a view exists further up.
        if (parentView == nullptr)
            return placementError(kLineInitNoParentView, kNoParentView, CString::empty());
        // A parent without a layout node has not been initialised as a view:
        // its children cannot join a tree either.
        if (parentView->m_rootView == nullptr || parentView->m_area == nullptr)
            return placementError(kLineInitNoRootView, kNoRootView, CString::empty());
        // The links are set only after both checks, so a failed init() does not attach the view to
        // a parent that is not ready.
        m_parentView = parentView;
        m_rootView = parentView->m_rootView;
        m_isScrollable = getBoolAttr("is-scrollable");
        m_area.reset();
        m_area = std::make_unique<CViewArea>(this, parentView->m_area.get(), m_isScrollable);

        // An own level other than 0 is used as it is. With 0 the parent's level decides: a
        // positive one grows by 1 per generation, so 2 becomes 3 and then 4, a negative one is
        // passed on unchanged, and 0 sets nothing. The largest int32_t stays put, since adding 1
        // would overflow.
        const int32_t unclipLevel = getIntAttr("unclip-level");
        if (unclipLevel != 0) {
            m_area->setUnclipLevel(unclipLevel);
        } else {
            const int32_t inherited = parentView->m_area->unclipLevel();
            if (inherited > 0)
                m_area->setUnclipLevel(inherited == std::numeric_limits<int32_t>::max() ? inherited : inherited + 1);
            else if (inherited < 0)
                m_area->setUnclipLevel(inherited);
        }

        m_isDecorative = getBoolAttr("is-decorative");
        // Being dynamic is inherited, and "is-force-non-dynamic" overrides both the parent and the
        // view's own attribute. The views below then inherit the static setting. This must be
        // settled before zIndexRule(), which chooses base and offset by it.
        m_isDynamic = parentView->m_isDynamic || getBoolAttr("is-dynamic");
        if (getBoolAttr("is-force-non-dynamic"))
            m_isDynamic = false;
        m_zIndex = -1; // while the rule runs
        m_zIndex = zIndexRule();
    }
    updateOpacity();
    updateDrawOpacity();
    return nullptr;
}

int32_t CViewBasePlacement::zIndexRule() {
    // A copy: resolving paths and logging must not depend on the stored value.
    const CString text(getAttr("z-index"));
    // A space separates an offset from the path of a target view. "10 some/path" with a target at
    // 2000 gives 2010. Text without a space is a plain number that is added to the default at the
    // end.
    const int32_t space = text.findChar(' ');
    if (space >= 0) {
        const CString offset = text.mid(0, space);
        const CString path = text.mid(space + 1);
        if (auto* target = dynamic_cast<CViewBasePlacement*>(resolvePath(path))) {
            // A view has -1 while its own rule runs, so a view that names itself with offset 0
            // gets -1 here. That result is not accepted, and the default below applies instead.
            const int32_t z = clampToInt32(int64_t(target->m_zIndex) + offset.toInt(0));
            if (z != -1)
                return z;
        } else {
            CString line("Z-index target not found: ");
            line.append(path);
            logLine(line);
        }
    }
    CViewBasePlacement* parentView = m_parentView;
    // The parent may give separate bases for its dynamic and static children. A base of 0 cannot
    // be told from an absent attribute, and both fall back to the parent's own z-index.
    int64_t base = parentView->getIntAttr(m_isDynamic ? "z-index-dynamic-childs" : "z-index-static-childs");
    if (base == 0)
        base = parentView->m_zIndex;
    // The parent's child count goes into the sum, so a view initialised when the parent has more
    // children lies higher. For a static child of a root at 0 with a count of 3 and the text "5",
    // the steps are 1003, then 301003 with the root spacing, then 301008.
    const int64_t count = parentView->childCount();
    int64_t z = base + count + (m_isDynamic ? kDynamicOffset : kStaticOffset);
    if (parentView == m_rootView)
        z += count * kRootChildSpacing;
    z += text.toInt(0);
    return clampToInt32(z);
}

// --- Redraw requests -----------------------------------------------------------------------

void CViewBasePlacement::queueRedraw() {
    // A view without a node, or whose node has no graph, has nowhere to queue, so the request is
    // dropped without an error. The pending marks set by the caller stay.
    if (m_area != nullptr && m_area->graph() != nullptr)
        m_area->graph()->addToRedrawList(m_area.get());
}

void CViewBasePlacement::wakeWindowRender() {
    if (m_area != nullptr && m_area->graph() != nullptr)
        m_area->graph()->wakeRender();
}

// Marks the whole view for redrawing, but not its descendants; callers that change how those look
// call invalidateDescendants() as well.
void CViewBasePlacement::invalidate() {
    m_lastLayoutPass = 0;
    m_isFullRedrawPending = true;
    queueRedraw();
}

void CViewBasePlacement::invalidateArea(const CAreaRect& rect) {
    // Written so that NaN fails the tests too.
    if (!(rect.width >= kMinRedrawExtent) || !(rect.height >= kMinRedrawExtent))
        return;
    // The size test lets positive infinity through and does not look at x and y, so all four
    // numbers are checked before one can reach the list.
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height))
        return;
    if (!m_pendingRedrawRects.isEmpty() && m_isFullRedrawPending)
        return;
    m_lastLayoutPass = 0;
    // The rectangle comes in relative to the view and is stored relative to the node's total
    // rectangle origin: (5, 5) in a view at (100, 40) becomes (105, 45). The shift uses the
    // position at the time of the request; without a node there is none.
    CAreaRect moved = rect;
    if (m_area != nullptr) {
        moved.x += m_area->totalRect().x;
        moved.y += m_area->totalRect().y;
    }
    m_pendingRedrawRects.add(moved);
    queueRedraw();
}

// The view itself is not included. The explicit stack keeps deep view trees from using up the call
// stack.
void CViewBasePlacement::invalidateDescendants() {
    ViewStack stack;
    pushChildViews(stack, this);
    while (!stack.isEmpty()) {
        CViewBasePlacement* view = pop(stack);
        view->invalidate();
        pushChildViews(stack, view);
    }
}

// Drops the full request and the single rectangles together. Only the count goes to 0 here,
// whereas the destructor sets the capacity to 0 too.
void CViewBasePlacement::clearPendingRedraw() {
    m_isFullRedrawPending = false;
    m_pendingRedrawRects.setCount(0);
}

// --- Visibility and opacity -------------------------------------------------------------------

CError CViewBasePlacement::setDisabled(bool disabled) {
    // Setting the same state again neither raises "mouse-exit" nor asks for a redraw.
    if (disabled == m_isDisabled)
        return nullptr;
    // The flag changes before the event runs, so handlers of "mouse-exit" already see the new
    // state. The event is raised on enabling as well as on disabling.
    m_isDisabled = disabled;
    if (CError error = runEventNoArgs("mouse-exit"))
        return placementTrail(std::move(error), kLineSetDisabled);
    // The descendants are redrawn too, because isDisabledInTree() counts a view as disabled when
    // an ancestor is.
    invalidate();
    invalidateDescendants();
    return nullptr;
}

// Checks the view itself first and then each ancestor. A null view gives false.
bool CViewBasePlacement::isDisabledInTree(const CViewBasePlacement* view) {
    for (; view != nullptr; view = view->m_parentView) {
        if (view->m_isDisabled)
            return true;
    }
    return false;
}

// Multiplies the own factors from this view up to the root instead of using the parent's stored
// product, so the result does not depend on the order of updates. A view at 0.5 inside a parent at
// 0.5 gets 0.25.
bool CViewBasePlacement::recomputeProduct(bool draw) {
    double product = 1.0;
    for (const CViewBasePlacement* view = this; view != nullptr; view = view->m_parentView)
        product *= draw ? view->m_drawOpacity : view->m_opacity;
    double& stored = draw ? m_drawOpacityProduct : m_opacityProduct;
    const double old = stored;
    stored = product;
    // Tells the caller whether the product moved by more than kEpsilon. The test is negated so
    // that a NaN difference counts as a change.
    return !(std::fabs(product - old) <= kEpsilon);
}

// Descends only below views whose product changed. Under a view with factor 0 the product stays 0
// whatever happens above, so that whole branch is left out.
void CViewBasePlacement::propagateProduct(bool draw) {
    ViewStack stack;
    pushChildViews(stack, this);
    while (!stack.isEmpty()) {
        CViewBasePlacement* view = pop(stack);
        if (view->recomputeProduct(draw))
            pushChildViews(stack, view);
    }
}

void CViewBasePlacement::updateOpacity() {
    if (recomputeProduct(false))
        propagateProduct(false);
}

void CViewBasePlacement::updateDrawOpacity() {
    if (recomputeProduct(true))
        propagateProduct(true);
}

void CViewBasePlacement::applyOwnFactor(double value, bool draw) {
    double& own = draw ? m_drawOpacity : m_opacity;
    // A value that is not finite, or equals the current one within kEpsilon, is ignored. The
    // clamping to 0 to 1 happens in the attribute operations, so setOpacity() takes a finite
    // number as it comes.
    if (!std::isfinite(value) || std::fabs(value - own) <= kEpsilon)
        return;
    own = value;
    if (recomputeProduct(draw))
        propagateProduct(draw);
    invalidate();
}

void CViewBasePlacement::setOpacity(double value) { applyOwnFactor(value, false); }

// --- Border text --------------------------------------------------------------------------------

void CViewBasePlacement::parseBorder(const CString& text, double& left, double& top, double& right, double& bottom,
                                     bool round, bool scale) const {
    // The sides start at 0 and the tokens apply from left to right, later ones over earlier ones.
    // With scale 1, "4 L*2" sets all sides to 4 and then adds 2 to the left, giving 6, 4, 4, 4.
    left = top = right = bottom = 0.0;
    CStringPtrArray tokens;
    text.split(tokens, ' ', true);
    for (int32_t t = 0; t < tokens.count(); ++t) {
        const CString& token = *tokens.at(t);
        // The selection is fresh for every token, so a side letter or "*" affects only the number
        // it is attached to.
        bool sideL = false, sideT = false, sideR = false, sideB = false, adding = false;
        int32_t i = 0;
        for (; i < token.length(); ++i) {
            const uint32_t c = token.at(i);
            if (c == 'L' || c == 'l')
                sideL = true;
            else if (c == 'T' || c == 't')
                sideT = true;
            else if (c == 'R' || c == 'r')
                sideR = true;
            else if (c == 'B' || c == 'b')
                sideB = true;
            else if (c == '*')
                adding = true;
            else
                break;
        }
        // The side letters and "*" may stand in any order and either case; the first other
        // character starts the number. A token such as "LR" has no number left and ends the
        // parsing.
        CString number = token.mid(i);
        if (number.isEmpty()) {
            CString line("Invalid border syntax: '");
            line.append(text);
            line.append(CString("' (1)"));
            logLine(line);
            // Sides set by earlier tokens keep their values. The caller gets no sign of the
            // failure and applies what was read so far; only the log shows it.
            return;
        }
        // A leading plus is removed here because the character check below does not let one
        // through.
        if (number.at(0) == '+')
            number = number.mid(1);
        for (int32_t k = 0; k < number.length(); ++k) {
            const uint32_t c = number.at(k);
            if (!isDigit(c) && c != '.' && c != '-') {
                CString line("Invalid border syntax: '");
                line.append(text);
                line.append(CString("' (2)"));
                logLine(line);
                return;
            }
        }
        // The check above looks at single characters only, so text made of allowed characters can
        // still fail as a number, and then it counts as 0.
        double value = decimalOr(number, 0.0);
        if (scale)
            value *= userInterfaceScale();
        // Rounding comes after scaling, so the result is a whole number at the current interface
        // scale: "3" at 1.25 is 3.75 and becomes 4.
        if (round)
            value = roundNearest(value);
        // A number without a side letter applies to all four sides, and this also holds for "*2",
        // which adds 2 to each.
        if (!sideL && !sideT && !sideR && !sideB)
            sideL = sideT = sideR = sideB = true;
        for (auto [selected, side] :
             {std::pair<bool, double*>{sideL, &left}, {sideT, &top}, {sideR, &right}, {sideB, &bottom}}) {
            if (selected)
                *side = adding ? *side + value : value;
        }
    }
}

// --- Attribute operations ------------------------------------------------------------------

CError CViewBasePlacement::applyAlignment(CAttrValue* value, bool vertical, bool inlineChildren) {
    const CString& text = textOf(value);
    int32_t code = 0;
    const bool known =
        vertical ? alignmentCode(text, "top", "bottom", code) : alignmentCode(text, "left", "right", code);
    // An unknown word is reported even when there is no node, because the text is checked first.
    // The operation and axis select the message and line number, and the node is left untouched.
    if (!known) {
        if (inlineChildren)
            return vertical ? placementError(kLineAttrInlineAlignmentV, kInvalidInlineAlignmentV, text)
                            : placementError(kLineAttrInlineAlignmentH, kInvalidInlineAlignmentH, text);
        return vertical ? placementError(kLineAttrAlignmentV, kInvalidAlignmentV, text)
                        : placementError(kLineAttrAlignmentH, kInvalidAlignmentH, text);
    }
    if (m_area == nullptr)
        return nullptr;
    if (inlineChildren)
        vertical ? m_area->setInlineAlignmentV(code) : m_area->setInlineAlignmentH(code);
    else
        vertical ? m_area->setAlignmentV(code) : m_area->setAlignmentH(code);
    return nullptr;
}

CError CViewBasePlacement::attrAlignmentH(CAttrValue* value) { return applyAlignment(value, false, false); }
CError CViewBasePlacement::attrAlignmentV(CAttrValue* value) { return applyAlignment(value, true, false); }
CError CViewBasePlacement::attrInlineAlignmentH(CAttrValue* value) { return applyAlignment(value, false, true); }
CError CViewBasePlacement::attrInlineAlignmentV(CAttrValue* value) { return applyAlignment(value, true, true); }

CError CViewBasePlacement::attrCompactWidth(CAttrValue* value) {
    const CString& text = textOf(value);
    // "auto" leaves the node's compact width as it is. Any other text is read as a length, and
    // unreadable text sets 0.
    if (m_area != nullptr && !equalsAscii(text, "auto"))
        m_area->setCompactWidth(pixels(text));
    return nullptr;
}

CError CViewBasePlacement::attrCompactHeight(CAttrValue* value) {
    const CString& text = textOf(value);
    if (m_area != nullptr && !equalsAscii(text, "auto"))
        m_area->setCompactHeight(pixels(text));
    return nullptr;
}

CError CViewBasePlacement::attrDrawOpacity(CAttrValue* value) {
    // Unreadable text gives 1, fully opaque, while attrOpacity() gives 0 for it. Percentages are
    // not recognised here.
    applyOwnFactor(std::clamp(decimalOr(textOf(value), 1.0), 0.0, 1.0), true);
    return nullptr;
}

CError CViewBasePlacement::attrOpacity(CAttrValue* value) {
    const CString& text = textOf(value);
    // Takes "50%" and "0.5" as the same factor. Clamping comes afterwards, so "150%" ends as 1.
    const double factor = isPercentage(text) ? percentage(text) : decimalOr(text, 0.0);
    applyOwnFactor(std::clamp(factor, 0.0, 1.0), false);
    return nullptr;
}

CError CViewBasePlacement::attrHint(CAttrValue* value) {
    m_hint = textOf(value);
    return nullptr;
}

CError CViewBasePlacement::attrInnerBorder(CAttrValue* value) {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    parseBorder(textOf(value), left, top, right, bottom, true, true);
    if (m_area == nullptr)
        return nullptr;
    // Left before right unless the right border shrinks; top before bottom
    // unless the bottom border shrinks.
    const double currentRight = m_area->value(CViewArea::kInnerBorderRight);
    // With a current right border of 5, a new 8 writes left and then right, while a new 2 writes
    // right and then left. A difference within kEpsilon counts as not shrinking.
    if (right > currentRight || std::fabs(right - currentRight) <= kEpsilon) {
        m_area->setInnerBorderLeft(left);
        m_area->setInnerBorderRight(right);
    } else {
        m_area->setInnerBorderRight(right);
        m_area->setInnerBorderLeft(left);
    }
    const double currentBottom = m_area->value(CViewArea::kInnerBorderBottom);
    if (bottom > currentBottom || std::fabs(bottom - currentBottom) <= kEpsilon) {
        m_area->setInnerBorderTop(top);
        m_area->setInnerBorderBottom(bottom);
    } else {
        m_area->setInnerBorderBottom(bottom);
        m_area->setInnerBorderTop(top);
    }
    return nullptr;
}

CError CViewBasePlacement::attrOuterBorder(CAttrValue* value) {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    parseBorder(textOf(value), left, top, right, bottom, true, true);
    if (m_area == nullptr)
        return nullptr;
    // The outer border is written in one fixed order, without comparing against the current values
    // as attrInnerBorder() does.
    m_area->setOuterBorderRight(right);
    m_area->setOuterBorderBottom(bottom);
    m_area->setOuterBorderLeft(left);
    m_area->setOuterBorderTop(top);
    return nullptr;
}

CError CViewBasePlacement::attrSpread(CAttrValue* value) {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    // Unlike the two borders, the spread is scaled but not rounded, so fractions reach the node.
    parseBorder(textOf(value), left, top, right, bottom, false, true);
    if (m_area == nullptr)
        return nullptr;
    m_area->setSpreadLeft(left);
    m_area->setSpreadRight(right);
    m_area->setSpreadTop(top);
    m_area->setSpreadBottom(bottom);
    return nullptr;
}

CError CViewBasePlacement::attrIsDisabled(CAttrValue* value) {
    if (CError error = setDisabled(value->getBool()))
        return placementTrail(std::move(error), kLineAttrIsDisabled);
    return nullptr;
}

CError CViewBasePlacement::attrIsHidden(CAttrValue* value) {
    const bool hidden = value->getBool();
    // Nothing changes if the node already has the wanted visibility, so neither the redraw nor
    // handleVisibilityChange() is repeated.
    if (m_area == nullptr || hidden == !m_area->isVisible())
        return nullptr;
    // What the view covered is drawn again; a dynamic view is drawn above
    // the sectors' caches and needs no such redraw.
    if (hidden && !m_isDynamic && m_rootView != nullptr && m_rootView->m_tileGrid != nullptr)
        m_rootView->m_tileGrid->invalidateRect(m_area->totalRect());
    m_area->setVisible(!hidden);
    if (CError error = handleVisibilityChange())
        return placementTrail(std::move(error), kLineAttrIsHidden);
    return nullptr;
}

CError CViewBasePlacement::attrIsInlineVertical(CAttrValue* value) {
    if (m_area != nullptr)
        m_area->setInlineVertical(value->getBool());
    return nullptr;
}

CError CViewBasePlacement::attrIsNewInlineRow(CAttrValue* value) {
    if (m_area != nullptr)
        m_area->setNewInlineRow(value->getBool());
    return nullptr;
}

CError CViewBasePlacement::attrIsVisible(CAttrValue* value) {
    // Stores the inverted value in "is-hidden" instead of touching the node, so visibility has one
    // attribute and one operation that does the work.
    if (CError error = setAttrInt(CString("is-hidden"), value->getBool() ? 0 : 1, true))
        return placementTrail(std::move(error), kLineAttrIsVisible);
    return nullptr;
}

void CViewBasePlacement::applyMaxSize(CAttrValue* value, bool vertical) {
    const CString& text = textOf(value);
    if (m_area == nullptr)
        return;
    // A percentage becomes a ratio, "50%" being 0.5, and anything else a scaled length. Both forms
    // use separate setters, so the node can tell them apart.
    if (isPercentage(text))
        vertical ? m_area->setMaxHeightRatio(percentage(text)) : m_area->setMaxWidthRatio(percentage(text));
    else
        vertical ? m_area->setMaxHeight(pixels(text)) : m_area->setMaxWidth(pixels(text));
}

void CViewBasePlacement::applyMinSize(CAttrValue* value, bool vertical) {
    const CString& text = textOf(value);
    if (m_area == nullptr)
        return;
    // The words are tested before the number forms, since pixels() would read an unknown word as 0
    // without complaint.
    if (equalsAscii(text, "balanced"))
        vertical ? m_area->setMinHeightBalanced() : m_area->setMinWidthBalanced();
    else if (equalsAscii(text, "compact"))
        vertical ? m_area->setMinHeightCompact() : m_area->setMinWidthCompact();
    else if (isPercentage(text))
        vertical ? m_area->setMinHeightRatio(percentage(text)) : m_area->setMinWidthRatio(percentage(text));
    else
        vertical ? m_area->setMinHeight(pixels(text)) : m_area->setMinWidth(pixels(text));
}

CError CViewBasePlacement::attrMaxWidth(CAttrValue* value) {
    applyMaxSize(value, false);
    return nullptr;
}

CError CViewBasePlacement::attrMaxHeight(CAttrValue* value) {
    applyMaxSize(value, true);
    return nullptr;
}

CError CViewBasePlacement::attrMinWidth(CAttrValue* value) {
    applyMinSize(value, false);
    return nullptr;
}

CError CViewBasePlacement::attrMinHeight(CAttrValue* value) {
    applyMinSize(value, true);
    return nullptr;
}

CError CViewBasePlacement::attrMinRatioX(CAttrValue* value) {
    // The fallback is a small positive number instead of 0, so an unreadable value does not set a
    // minimum ratio of zero.
    if (m_area != nullptr)
        m_area->setMinRatioX(numberOr(value, 0.0001));
    return nullptr;
}

CError CViewBasePlacement::attrMinRatioY(CAttrValue* value) {
    if (m_area != nullptr)
        m_area->setMinRatioY(numberOr(value, 0.0001));
    return nullptr;
}

CError CViewBasePlacement::attrOffsetX(CAttrValue* value) {
    // Offsets are passed on without the interface scale, unlike the widths, heights and scroller
    // sizes.
    if (m_area != nullptr)
        m_area->setOffsetX(numberOr(value, 0.0));
    return nullptr;
}

CError CViewBasePlacement::attrOffsetY(CAttrValue* value) {
    if (m_area != nullptr)
        m_area->setOffsetY(numberOr(value, 0.0));
    return nullptr;
}

CError CViewBasePlacement::attrRatioX(CAttrValue* value) {
    // Read from the text with the decimal rule and its digit limit, where attrMinRatioX() uses the
    // value's own numeric conversion. Unreadable text gives 1.
    if (m_area != nullptr)
        m_area->setRatioX(decimalOr(textOf(value), 1.0));
    return nullptr;
}

CError CViewBasePlacement::attrRatioY(CAttrValue* value) {
    if (m_area != nullptr)
        m_area->setRatioY(decimalOr(textOf(value), 1.0));
    return nullptr;
}

CError CViewBasePlacement::attrScrollerWidth(CAttrValue* value) {
    if (m_area != nullptr)
        m_area->setScrollerWidth(numberOr(value, 0.0) * userInterfaceScale());
    return nullptr;
}

CError CViewBasePlacement::attrScrollerHeight(CAttrValue* value) {
    if (m_area != nullptr)
        m_area->setScrollerHeight(numberOr(value, 0.0) * userInterfaceScale());
    return nullptr;
}

CError CViewBasePlacement::attrPlacement(CAttrValue* value) {
    // A root view has no parent to be placed in, so the attribute is ignored there, and an unknown
    // word is not reported either.
    if (m_parentView == nullptr || m_area == nullptr)
        return nullptr;
    const CString& text = textOf(value);
    for (const PlacementWord& word : kPlacementWords) {
        if (!equalsAscii(text, word.word))
            continue;
        if (word.code == CViewArea::kPlacementMatch) {
            // "placement-match" is read only at this moment, so it has to be set before
            // "placement" becomes "match". This operation does not react to later changes of the
            // path.
            const CString path(getAttr("placement-match"));
            auto* target = dynamic_cast<CViewBasePlacement*>(resolvePath(path));
            // Only a view of this tree can be matched: a node of another
            // layout graph has no cells the formulas here could read.
            if (target == nullptr || target->m_area == nullptr || target->m_area->graph() != m_area->graph())
                return placementError(kLineAttrPlacementMatch, kInvalidMatch, path);
            // The target is stored before the placement code, so the node does not switch to
            // matching without one. A failed lookup returned earlier and left the old placement in
            // force.
            m_area->setMatchArea(target->m_area.get());
        }
        m_area->setPlacement(word.code);
        return nullptr;
    }
    return placementError(kLineAttrPlacementInvalid, kInvalidPlacement, text);
}

CError CViewBasePlacement::applySize(CAttrValue* value, bool vertical) {
    const CString& text = textOf(value);
    if (m_area == nullptr)
        return nullptr;
    // Equal to "100%": both set a ratio of 1.
    if (equalsAscii(text, "full")) {
        vertical ? m_area->setHeightRatio(1.0) : m_area->setWidthRatio(1.0);
    } else if (equalsAscii(text, "balanced")) {
        vertical ? m_area->setHeightBalanced() : m_area->setWidthBalanced();
    } else if (equalsAscii(text, "compact")) {
        vertical ? m_area->setHeightCompact() : m_area->setWidthCompact();
    } else if (equalsAscii(text, "full-compact")) {
        // Full along the axis and compact across it cannot flow inline: the
        // view docks to the side the full extent runs along.
        if (equalsAscii(getAttr("placement"), "inline")) {
            // A full height docks to the left and a full width to the top. This goes through the
            // attribute, so that a later read of "placement" no longer gives "inline". If it
            // fails, the size is left as it was.
            if (CError error = setAttr(CString("placement"), CString(vertical ? "left" : "top"), true))
                return placementTrail(std::move(error), vertical ? kLineAttrHeight : kLineAttrWidth);
        }
        vertical ? m_area->setHeightFullCompact() : m_area->setWidthFullCompact();
    } else if (isPercentage(text)) {
        vertical ? m_area->setHeightRatio(percentage(text)) : m_area->setWidthRatio(percentage(text));
    } else {
        // Reached by any text that matched no form above, so a misspelled word is not an error but
        // sets the size to 0.
        vertical ? m_area->setHeight(pixels(text)) : m_area->setWidth(pixels(text));
    }
    return nullptr;
}

CError CViewBasePlacement::attrWidth(CAttrValue* value) { return applySize(value, false); }
CError CViewBasePlacement::attrHeight(CAttrValue* value) { return applySize(value, true); }

// --- Layout pass on request -------------------------------------------------------

CError CViewBasePlacement::updateArea() {
    // A view without a node has nothing to lay out, which counts as success. Otherwise the pass
    // starts at this view's node, and its error gets this view's name.
    if (!m_area)
        return nullptr;
    if (CError error = CViewArea::update(m_area.get()))
        return placementTrail(std::move(error), kLineUpdateArea);
    return nullptr;
}

} // namespace brm
