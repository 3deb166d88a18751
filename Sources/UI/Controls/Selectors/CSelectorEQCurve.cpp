/*
 * Applies the choice of one curve in a button row to the views and parameters around it. A click
 * arrives as setActiveButton by the user and is written to the selected-curve parameter; a change
 * of that parameter arrives through updateActiveButton and is applied without being written back.
 * Either way updateButtonTitleList first rebuilds m_curveRecords from the active groups and the
 * curve bridges, and the record at the chosen position then supplies the bridge and units.
 * Companions are kept as full names and resolved at each use; those not found yet are awaited
 * through their ready events, which lead to onReadySignal.
 */
#include "UI/Controls/Selectors/CSelectorEQCurve.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Graphs/CRuler.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Text/CTextView.h"
#include "UI/Params/CMinMax.h"
#include "UI/View/CViewHandlerEntries.h"

#include <cmath>
#include <limits>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CSelectorEQCurve";
// Class-record entries, in registration order.
constexpr int32_t kLineHandlerActiveButton = 60;
constexpr int32_t kLineHandlerButtonReleased = 61;
constexpr int32_t kLineHandlerButtonEnter = 62;
constexpr int32_t kLineHandlerButtonExit = 63;
constexpr int32_t kLineHandlerButtonCancelledR = 64;
constexpr int32_t kLineHandlerButtonPressedR = 65;
constexpr int32_t kLineHandlerButtonReleasedR = 66;
constexpr int32_t kLineHandlerButtonXButton = 67;
constexpr int32_t kLineHandlerRebuildButtons = 68;
constexpr int32_t kLineHandlerCopyCurve = 69;
constexpr int32_t kLineHandlerReadySignal = 70;
constexpr int32_t kLineHandlerResetCurve = 71;
constexpr int32_t kLineHandlerUpdateDropdownList = 72;
// Operations.
constexpr int32_t kLineInitView = 110;
constexpr int32_t kLineInitChildsBase = 140;
constexpr int32_t kLineInitChildsActiveGroups = 145;
constexpr int32_t kLineInitChildsTitleList = 148;
constexpr int32_t kLineInitChildsTitles = 153;
constexpr int32_t kLineInitChildsCopyTo = 156;
constexpr int32_t kLineInitChildsReady = 158;
constexpr int32_t kLineUnitsError = 210;
constexpr int32_t kLineBadGroup = 224;
constexpr int32_t kLineBadUnits = 236;
constexpr int32_t kLineFindBridge = 239;
constexpr int32_t kLineSetTitles = 262;
constexpr int32_t kLineSetMenu = 266;
constexpr int32_t kLineSetActiveBase = 300;
constexpr int32_t kLineSetActiveToggle = 305;
constexpr int32_t kLineSetActiveTitles = 308;
constexpr int32_t kLineSetActiveSpecial = 311;
constexpr int32_t kLineSetActiveUnits = 318;
constexpr int32_t kLineSetActiveCurve = 326;
constexpr int32_t kLineSetActiveElement = 328;
constexpr int32_t kLineSetActiveMinMax = 333;
constexpr int32_t kLineSetActiveUnderlay = 350;
constexpr int32_t kLineSetActiveIndex = 362;
constexpr int32_t kLineSetActiveExport = 370;
constexpr int32_t kLineUpdateActive = 390;
constexpr int32_t kLineReadyMenuList = 420;
constexpr int32_t kLineReadyUpdate = 424;
constexpr int32_t kLineResetCurve = 460;
constexpr int32_t kLineUpdateDropdownList = 480;

// The class-record entries: each runs the operation (virtual, so this
// class's override when it has one) and adds this class's position line.
template <CError (CSelector::*Operation)(CAttrValue*), int32_t Line>
CError selectorAttr(CObject* object, CAttrValue* value) {
    if (CError error = (static_cast<CSelectorEQCurve*>(object)->*Operation)(value))
        return makeError(std::move(error), CSelectorEQCurve::kHandlerReportedPath, Line, CString::empty(),
                         CString::empty());
    return nullptr;
}

template <CError (CSelector::*Operation)(CAttrList*), int32_t Line>
CError selectorEventWithArgs(CObject* object, CAttrList* args) {
    // onButtonReleased reads its arguments without a null test, so an event run without arguments
    // gets an empty list. Its index then reads as -1 and the choice is cleared.
    CAttrList empty;
    if (CError error = (static_cast<CSelectorEQCurve*>(object)->*Operation)(args != nullptr ? args : &empty))
        return makeError(std::move(error), CSelectorEQCurve::kHandlerReportedPath, Line, CString::empty(),
                         CString::empty());
    return nullptr;
}

template <CError (CSelector::*Operation)(), int32_t Line>
CError selectorEvent(CObject* object) {
    if (CError error = (static_cast<CSelectorEQCurve*>(object)->*Operation)())
        return makeError(std::move(error), CSelectorEQCurve::kHandlerReportedPath, Line, CString::empty(),
                         CString::empty());
    return nullptr;
}

// The companions in binding order: attribute and ready event.
struct CompanionRow {
    const char* attribute;
    const char* readyEvent;
};

// The row order must match the Companion enumerators, because bindReadyTarget uses the same value
// to index this table and m_companions. A row moved on its own would bind one companion under
// another's attribute.
constexpr CompanionRow kCompanionRows[] = {
    {"special-controls", "view-ready"},
    {"target-control-surface", "control-surface-ready"},
    {"target-groupsel-underlay", "group-selector-ready"},
    {"target-min-max-gain", "min-max-ready"},
    {"target-label-units-x", "view-ready"},
    {"target-label-units-y", "view-ready"},
    {"target-ruler-gain", "ruler-ready"},
    {"target-ui-param", "ui-param-ready"},
    {"target-ui-param-underlay", "ui-param-ready"},
    {"underlay-selector", "control-array-ready"},
};

// The first component of element `index` of a UI parameter, rounded.
int32_t roundedElement(CUIParam* param, int32_t index) {
    // The record starts at zero, so a read that writes nothing gives 0, which updateActiveButton
    // and decodeCurveCode both take as no curve.
    double record[CUIParam::kRecordSize] = {0.0, 0.0, 0.0, 0.0};
    param->getPlainValue(record, index, -1);
    return CSelectorEQCurve::roundValue(record[0]);
}

CString decimal(int32_t value) {
    CString text;
    text.setInt(value);
    return text;
}

} // namespace

CSelectorEQCurve::CSelectorEQCurve() = default;

CSelectorEQCurve::~CSelectorEQCurve() {
    // The link's destructor drops its subscriptions. The owned arrays are
    // emptied here, in this order, before the group selector link goes.
    m_exportTargets.deleteAll();
    clearRecords();
    m_curveBridges.deleteAll();
}

CObject* CSelectorEQCurve::create(CObjectClassRecord* record) { return createObjectOf<CSelectorEQCurve>(record); }

void CSelectorEQCurve::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using S = CSelector;
    using C = CSelectorEQCurve;
    // The base vocabulary is listed again here instead of calling registerSelectorEvents, so that
    // errors carry this class's path and lines. An event added to registerSelectorEvents reaches
    // this class only when it is added here too.
    CView::registerEvents(record);
    addAttr(record, "active-button", &selectorAttr<&S::attrActiveButton, kLineHandlerActiveButton>);
    addEvent(record, "button-released", &selectorEventWithArgs<&S::onButtonReleased, kLineHandlerButtonReleased>);
    addEvent(record, "button-enter", &selectorEventWithArgs<&S::onButtonEnter, kLineHandlerButtonEnter>);
    addEvent(record, "button-exit", &selectorEventWithArgs<&S::onButtonExit, kLineHandlerButtonExit>);
    addEvent(record, "button-cancelled-r",
             &selectorEventWithArgs<&S::onButtonCancelledR, kLineHandlerButtonCancelledR>);
    addEvent(record, "button-pressed-r", &selectorEventWithArgs<&S::onButtonPressedR, kLineHandlerButtonPressedR>);
    addEvent(record, "button-released-r", &selectorEventWithArgs<&S::onButtonReleasedR, kLineHandlerButtonReleasedR>);
    addEvent(record, "button-xbutton", &selectorEventWithArgs<&S::onButtonXButton, kLineHandlerButtonXButton>);
    addEvent(record, "rebuild-buttons", &selectorEvent<&S::onRebuildButtons, kLineHandlerRebuildButtons>);
    addEvent(record, "copy-curve", &eventWithArgs<C, &C::onCopyCurve, kLineHandlerCopyCurve>);
    addEvent(record, "ready-signal", &event<C, &C::onReadySignal, kLineHandlerReadySignal>);
    addEvent(record, "reset-curve", &event<C, &C::onResetCurve, kLineHandlerResetCurve>);
    addEvent(record, "update-dropdown-list", &event<C, &C::onUpdateDropdownList, kLineHandlerUpdateDropdownList>);
}

bool CSelectorEQCurve::provideCreator() {
    return CFactoryTable::provide(kTag, &CSelectorEQCurve::create, &CSelectorEQCurve::registerEvents);
}

CError CSelectorEQCurve::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Numbers ---------------------------------------------------------------------------

int32_t CSelectorEQCurve::roundValue(double value) {
    // NaN is tested first because it fails both range comparisons below and converting it to an
    // integer is undefined. The limits are tested before the cast for the same reason: 1e12
    // becomes the largest int32_t.
    if (std::isnan(value))
        return 0;
    const double rounded = roundNearest(value);
    if (rounded >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (rounded <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(rounded);
}

int32_t CSelectorEQCurve::curveCodeOf(int32_t group, int32_t curve) {
    // Packs a group counted from 1 and a curve counted from 0 into one number above 0, leaving 0
    // for no curve. Group 3 with curve 1 gives 2 * 32 + 1 + 1 = 66. The sum is made in 64 bits so
    // that a huge group number is caught by the range test and becomes 0.
    const int64_t code = (int64_t(group) - 1) * kCurveSlots + int64_t(curve) + 1;
    if (code > std::numeric_limits<int32_t>::max() || code < std::numeric_limits<int32_t>::min())
        return 0;
    return int32_t(code);
}

bool CSelectorEQCurve::decodeCurveCode(int32_t code, int32_t curveCount, int32_t& group, int32_t& curve) {
    if (code < 1)
        return false;
    // Reverses curveCodeOf: 66 & 31 is slot 2, so curve 1, and (66 >> 5) + 1 is group 3. The shift
    // by 5 fits the mask only while kCurveSlots is 32. Slot 0 is rejected, so curve positions 0 to
    // 30 are the ones that survive the round trip. On false, group and curve keep their old
    // values.
    const int32_t slot = code & (kCurveSlots - 1);
    if (slot == 0 || slot - 1 >= curveCount)
        return false;
    group = (code >> 5) + 1;
    curve = slot - 1;
    return true;
}

// --- Links -------------------------------------------------------------------------------

int32_t CSelectorEQCurve::companionIndex(const char* attribute) {
    for (int32_t i = 0; i < kCompanionCount; ++i)
        if (CString(attribute) == CString(kCompanionRows[i].attribute))
            return i;
    return -1;
}

CObject* CSelectorEQCurve::companion(const char* attribute) const {
    const int32_t i = companionIndex(attribute);
    return i < 0 || m_companions[i].isEmpty() ? nullptr : resolvePath(m_companions[i]);
}

const CString& CSelectorEQCurve::companionName(const char* attribute) const {
    const int32_t i = companionIndex(attribute);
    // An unknown attribute gives the shared empty string, so the returned reference stays valid.
    return i < 0 ? CString::empty() : m_companions[i];
}

template <class T>
T* CSelectorEQCurve::linked(Companion which) const {
    // Resolving the name at each use means no pointer is kept to a view that may go away. An
    // object that is not found, or is of another class, gives null, and the callers then skip that
    // companion.
    const CString& name = m_companions[which];
    return name.isEmpty() ? nullptr : dynamic_cast<T*>(resolvePath(name));
}

CValueList* CSelectorEQCurve::listNamed(const CString& fullName) const {
    return fullName.isEmpty() ? nullptr : dynamic_cast<CValueList*>(resolvePath(fullName));
}

template <class T>
void CSelectorEQCurve::bindReadyTarget(Companion which) {
    // A name once bound is kept, so repeated ready signals only work on the companions that are
    // still open.
    if (!m_companions[which].isEmpty())
        return;
    const CompanionRow& row = kCompanionRows[which];
    const CString path(getAttr(CString(row.attribute)));
    const CString full = path.isEmpty() ? CString() : describePath(path);
    if (full.isEmpty())
        return;
    // The class is checked before binding, so a path that leads to an object of another type is
    // treated like one that does not exist yet.
    if (T* found = dynamic_cast<T*>(resolvePath(path))) {
        m_companions[which] = found->fullName();
        return;
    }
    // The listener is set on the full name of an object that may not exist yet. Its ready event
    // runs onReadySignal, which comes back here and then finds it.
    listenObject(full, CString(row.readyEvent), CString("ready-signal"));
}

// --- Life cycle ------------------------------------------------------------------------

CError CSelectorEQCurve::init() {
    if (CError error = CView::init())
        return trail(std::move(error), kLineInitView);
    m_titlesPending = true;
    // Changes of both registered parameters arrive in onHandleRegisteredUIParam. The handles are
    // kept because getUIParam can give null while a parameter is not there.
    m_selectedCurveReg = registerUIParam(CString(".ui-param-selected-curve"), true);
    m_underlayCurveReg = registerUIParam(CString(".ui-param-underlay-curve"), true);
    m_exportTargets.deleteAll();
    CStringPtrArray items;
    getAttr(CString("export-index-to")).split(items, ' ', true);
    // The attribute is read as pairs of path and attribute name: "a x b y c" gives a with x and b
    // with y, and the unpaired c is dropped. The array owns the targets, and deleteAll above keeps
    // a second init from doubling them.
    for (int32_t i = 0; i + 1 < items.count(); i += 2) {
        auto* target = new ExportTarget();
        target->path = *items.at(i);
        target->attribute = *items.at(i + 1);
        m_exportTargets.add(target);
    }
    return nullptr;
}

CError CSelectorEQCurve::initChilds() {
    // 1. The row (its first selection finds no list and no companion).
    if (CError error = CSelector::initChilds())
        return trail(std::move(error), kLineInitChildsBase);
    // 2. The curve bridges.
    getAttr(CString("curve-bridges")).split(m_curveBridges, ' ', true);
    // 3. and 4. The active groups (listened) and the title list.
    CValueList* groups = nullptr;
    // The group list and the title list may both be missing; their names then stay empty and the
    // passes that need them do nothing.
    if (CError error = findObjectByAttr(groups, CString("active-group-list"), false))
        return trail(std::move(error), kLineInitChildsActiveGroups);
    m_activeGroupList = groups ? groups->fullName() : CString();
    if (groups)
        listenObject(groups->fullName(), CString("values-changed"), CString("update-dropdown-list"));
    CValueList* titles = nullptr;
    if (CError error = findObjectByAttr(titles, CString("button-title-list"), false))
        return trail(std::move(error), kLineInitChildsTitleList);
    m_buttonTitleList = titles ? titles->fullName() : CString();
    // 5. The editor's group selector, its "group-change" relayed.
    if (m_groupSelectorLink.stored())
        m_groupSelectorLink.setTarget(nullptr);
    m_groupSelectorLink.init(this, CString("group-selector"));
    m_groupSelectorLink.setReportMissing(false);
    m_groupSelectorLink.addListenedEvent(CString("group-change"), CString("update-dropdown-list"));
    // The result is not used. The call resolves the link at this point even if
    // updateButtonTitleList returns early for lack of a group list and does not get as far as
    // asking for the selector.
    m_groupSelectorLink.getOrNull();
    // 6. The first title pass.
    if (CError error = updateButtonTitleList())
        return trail(std::move(error), kLineInitChildsTitles);
    // 7. The copy-to list.
    CValueList* copyTo = nullptr;
    if (CError error = findObjectChecked(copyTo, CString(".copy-to-list")))
        return trail(std::move(error), kLineInitChildsCopyTo);
    // Unlike the two lists above, this one is required: a failed lookup has already returned, so
    // copyTo is used without a null test.
    m_copyToList = copyTo->fullName();
    // 8. The companions.
    if (CError error = onReadySignal())
        return trail(std::move(error), kLineInitChildsReady);
    return nullptr;
}

// --- Titles and drop-down entries ------------------------------------------------------

void CSelectorEQCurve::clearRecords() { m_curveRecords.deleteAll(); }

// The array owns the record. The pointer lasts until the next clearRecords, which
// updateButtonTitleList runs on each pass that finds a group list, so it must not be held across
// such a pass.
CSelectorEQCurve::CurveRecord* CSelectorEQCurve::addCurveRecord() {
    auto* record = new CurveRecord();
    m_curveRecords.add(record);
    return record;
}

int32_t CSelectorEQCurve::getCurveCode(int32_t index) const {
    if (index < 0 || index >= m_curveRecords.count())
        return 0;
    const CurveRecord* record = m_curveRecords[index];
    // The curve position is found by comparing the bridge's full name with the texts of
    // "curve-bridges", so a bridge gets a code only if it is written there by its full name.
    // Without a match the code is 0.
    for (int32_t j = 0; j < m_curveBridges.count(); ++j)
        if (record->bridgeName.compare(*m_curveBridges.at(j)) == 0)
            return curveCodeOf(record->group, j);
    return 0;
}

/// Writes the drop-down entries, then (when titles are pending) the
/// button titles.
CError CSelectorEQCurve::writeTitleLists(const CStringPtrArray& menu, const CStringPtrArray& titles) {
    // The drop-down entries go first: new titles rebuild the row, whose
    // choice may run a nested pass that writes newer entries.
    if (CValueList* list = dropdownMenuList()) {
        if (CError error = list->setValues(menu))
            return trail(std::move(error), kLineSetMenu);
    }
    if (m_titlesPending && titles.count() > 0) {
        if (CValueList* list = buttonTitleList()) {
            // The flag is cleared before the write because new titles rebuild the row, and the
            // rebuild comes back here through setActiveButton. With the flag still set, the nested
            // pass would write the titles again. When there is no title list or no title, the flag
            // stays set for a later pass.
            m_titlesPending = false;
            if (CError error = list->setValues(titles))
                return trail(std::move(error), kLineSetTitles);
        }
    }
    return nullptr;
}

CError CSelectorEQCurve::updateButtonTitleList() {
    CValueList* groups = activeGroupList();
    if (!groups)
        return nullptr;
    // The old records go before the checks below, so a pass that fails leaves no stale curves
    // behind for setActiveButton to pick.
    clearRecords();
    CStringPtrArray units;
    getAttr(CString("curve-units")).split(units, ' ', true);
    // Units and bridges are parallel lists read with the same index j, so unequal lengths would
    // pair curves with foreign units or read past the end.
    if (units.count() != m_curveBridges.count())
        return makeError(nullptr, kReportedPath, kLineUnitsError, fullName(),
                         "@brmstr_CSelectorEQCurve_updateButtonTitleList_UnitsError Curve units are not "
                         "synchronized with bridges.");

    CStringPtrArray titles;
    CStringPtrArray menu;
    menu.add(CString("---"));
    CParamGroupSelector* selector = m_groupSelectorLink.getOrNull();
    const CString semicolon(";");
    // The entries are read from a copy: looking up a bridge may run
    // handlers that replace the list's texts.
    CStringPtrArray groupTexts;
    groupTexts.assign(groups->values());
    for (int32_t p = 0; p < groupTexts.count(); ++p) {
        const CString& entry = *groupTexts.at(p);
        // Cutting at the last semicolon allows semicolons in the label: "Bass;Left;4" is group 4
        // with the label "Bass;Left". An entry without a semicolon ends the pass with an error.
        const int32_t cut = entry.findLast(semicolon);
        if (cut < 0)
            return makeError(nullptr, kReportedPath, kLineBadGroup, fullName(),
                             "@brmstr_CSelectorEQCurve_updateButtonTitleList_BadGroup Bad audio group index.");
        int32_t groupNumber = 0;
        // A number that cannot be read becomes group 0. Its codes are below 1, for instance -31
        // for curve 0, and decodeCurveCode rejects those.
        if (!entry.mid(cut + 1).toInt32(groupNumber))
            groupNumber = 0;
        const CString label = entry.mid(0, cut);
        // The list counts groups from 1 and the selector from 0. The subtraction is made in 64
        // bits so that the smallest int32_t does not overflow.
        const bool isCurrentGroup =
            selector != nullptr && int64_t(groupNumber) - 1 == int64_t(selector->currentIndex());

        for (int32_t j = 0; j < m_curveBridges.count(); ++j) {
            CStringPtrArray pair;
            units.at(j)->split(pair, ';', false);
            if (pair.count() != 2)
                return makeError(nullptr, kReportedPath, kLineBadUnits, fullName(),
                                 "@brmstr_CSelectorEQCurve_updateButtonTitleList_BadUnits Curve units must be "
                                 "presented in X;Y format.");
            CParamBridge* bridge = nullptr;
            if (CError error = findObjectChecked(bridge, *m_curveBridges.at(j)))
                return trail(std::move(error), kLineFindBridge);
            // A bridge without parameter info has no title to offer. The titles collected so far
            // are dropped and marked as pending, so the row keeps its present ones until a later
            // pass finds them complete. The break leaves only this group; the following groups
            // still add their records and entries.
            if (!bridge->getParamInfo().isSet()) {
                titles.deleteAll();
                m_titlesPending = true;
                break;
            }
            // Records are added group by group, so those of the first group come first, in bridge
            // order. This is why setActiveButton can use the button's position as the record's
            // index.
            CurveRecord* record = addCurveRecord();
            record->group = groupNumber;
            record->curve = j;
            record->bridgeName = bridge->fullName();
            record->unitX = *pair.at(0);
            record->unitY = *pair.at(1);
            const CString& title = bridge->getParamInfo().visualName();
            // The row has one button per bridge, not one per group, so the titles are taken from
            // the first group alone.
            if (p == 0)
                titles.add(title);
            CString item(label);
            item.append(CString(": "));
            item.append(title);
            item.append(semicolon);
            // The key is the code of the record just added: the label "Left", group 2, curve 0 and
            // the title "Low" give "Left: Low;33".
            item.append(decimal(getCurveCode(m_curveRecords.count() - 1)));
            // The marked entry is the curve being edited, the active button's curve in the current
            // group. It depends on both, so the entries are rebuilt on a new choice as well as on
            // "group-change".
            if (isCurrentGroup && j == activeIndex())
                markNotAvailable(item, item, false);
            menu.add(item);
        }
        // The additional entry stands between two groups and not after the last one, so 3 groups
        // get 2 of them.
        if (p + 1 < groupTexts.count())
            menu.add(CString("[IMG=is.button#HR:Action]"));
    }

    return writeTitleLists(menu, titles);
}

// --- The choice ---------------------------------------------------------------------------

CError CSelectorEQCurve::updateActiveButton() {
    CUIParam* selected = getUIParam(m_selectedCurveReg);
    if (!selected)
        return nullptr;
    // The parameter counts from 1 and uses 0 for none: 3 selects button 2, and 0 becomes -1. The
    // 64-bit step keeps the smallest int32_t from wrapping to a large positive index.
    const int64_t index = int64_t(roundedElement(selected, 0)) - 1;
    const int32_t clamped = index < std::numeric_limits<int32_t>::min() ? -1 : int32_t(index);
    if (CError error = setActiveButton(clamped, false))
        return trail(std::move(error), kLineUpdateActive);
    return nullptr;
}

/// The edited curve follows the chosen record (none: no bridge), with the
/// underlay selector's element, the gain range and the gain ruler.
CError CSelectorEQCurve::applyEditedCurve(CUIParam* curve, const CurveRecord* record, int32_t now) {
    const CString bridgeName = record ? record->bridgeName : CString();
    // The bridge is set before the range is read below, since the minimum and maximum are taken
    // from this same parameter and should belong to the new curve. After this line record is only
    // tested for null and not read.
    if (CError error = curve->setAttrLiteral(CString("bridge"), bridgeName, true))
        return trail(std::move(error), kLineSetActiveCurve);
    if (CControlArray* underlaySelector = linked<CControlArray>(kUnderlaySelector))
        if (CError error = underlaySelector->setAttrInt(CString("element"), record ? now : -1, true))
            return trail(std::move(error), kLineSetActiveElement);
    if (CMinMax* range = linked<CMinMax>(kMinMaxGain)) {
        // For elements of two values the range comes from the second one, otherwise from the
        // first.
        const int32_t component = curve->getElementSize() == 2 ? 1 : 0;
        if (CError error = range->setAttrDouble(CString("min"), curve->getMinValue(component), true))
            return trail(std::move(error), kLineSetActiveMinMax);
        if (CError error = range->setAttrDouble(CString("max"), curve->getMaxValue(component), true))
            return trail(std::move(error), kLineSetActiveMinMax);
    }
    if (CRuler* ruler = linked<CRuler>(kRulerGain))
        ruler->setLineCountUIParam(curve);
    return nullptr;
}

/// The underlay: the curve the underlay code of choice `now` names (none
/// without a valid code), its bridge, group and filter.
CError CSelectorEQCurve::applyUnderlay(int32_t now) {
    CUIParam* underlay = linked<CUIParam>(kUnderlayUIParam);
    CParamGroupSelector* underlayGroups = linked<CParamGroupSelector>(kUnderlayGroupSelector);
    // Both companions are needed. If one is not linked, the view's own "current-underlay"
    // attributes are left as they were too.
    if (underlay && underlayGroups) {
        const CurveRecord* chosen = nullptr;
        int32_t group = 0;
        CUIParam* codes = getUIParam(m_underlayCurveReg);
        if (codes && now >= 0) {
            int32_t curve = 0;
            // The codes parameter holds one code per button, so element now is the underlay chosen
            // for this curve. The bridge count is passed in so that a code for a curve that is no
            // longer configured is refused.
            if (decodeCurveCode(roundedElement(codes, now), m_curveBridges.count(), group, curve)) {
                const CString& wanted = *m_curveBridges.at(curve);
                // A well-formed code is not enough: its group must also be among the active
                // groups. If no record matches, chosen stays null although group already has a
                // value, which is why the lines below test chosen and not group.
                for (int32_t r = 0; r < m_curveRecords.count() && !chosen; ++r)
                    if (m_curveRecords[r]->group == group && m_curveRecords[r]->bridgeName.compare(wanted) == 0)
                        chosen = m_curveRecords[r];
            }
        }
        // The group from a valid code is at least 1, so group - 1 stays in
        // range.
        const CString bridgeName = chosen ? chosen->bridgeName : CString();
        // Without an underlay the group selector gets the index 0 while this view's own attribute
        // shows -1 for none.
        const int32_t groupIndex = chosen ? group - 1 : 0;
        const int32_t own = chosen ? group - 1 : -1;
        const int32_t filter = chosen ? chosen->curve : -1;
        // The values from chosen were copied above, before this first write. The four writes run
        // in order and stop at the first failure.
        CError error = underlay->setAttrLiteral(CString("bridge"), bridgeName, true);
        if (!error)
            error = underlayGroups->setAttrInt(CString("group-index"), groupIndex, true);
        if (!error)
            error = setAttrInt(CString("current-underlay-group"), own, true);
        if (!error)
            error = setAttrInt(CString("current-underlay-filter"), filter, true);
        if (error)
            return trail(std::move(error), kLineSetActiveUnderlay);
    }
    return nullptr;
}

/// The chosen index, at home and at the export targets.
CError CSelectorEQCurve::exportCurveIndex(int32_t now) {
    if (CError error = setAttrInt(CString("current-curve-index"), now, true))
        return trail(std::move(error), kLineSetActiveIndex);
    for (int32_t i = 0; i < m_exportTargets.count(); ++i) {
        const ExportTarget* target = m_exportTargets[i];
        // A target is looked up at each export, so one that appears later gets the next choice;
        // until then it is passed over without an error.
        CObject* object = resolvePath(target->path);
        if (!object || target->attribute.isEmpty())
            continue;
        if (CError error = object->setAttrInt(target->attribute, now, true))
            return trail(std::move(error), kLineSetActiveExport);
    }
    return nullptr;
}

CError CSelectorEQCurve::setActiveButton(int32_t index, bool byUser) {
    // 1. and 2. The base selection; a second click on the chosen curve
    // deselects it.
    const int32_t before = activeIndex();
    // The base part does nothing when the index is unchanged, but the rest of this method still
    // runs for a call that is not the user's. updateActiveButton relies on this to apply the same
    // choice again to new companions or a rebuilt row.
    if (CError error = CSelector::setActiveButton(index, byUser))
        return trail(std::move(error), kLineSetActiveBase);
    const int32_t now = activeIndex();
    // With button 2 active, a second click on it leaves before and now both at 2, and the nested
    // call clears the choice and writes 0 to the parameter. The test against -1 ends the recursion
    // and covers a click with an invalid index when nothing is active.
    if (byUser && now == before && now != -1) {
        if (CError error = setActiveButton(-1, true))
            return trail(std::move(error), kLineSetActiveToggle);
        return nullptr;
    }
    // 3. Titles and drop-down entries.
    if (CError error = updateButtonTitleList())
        return trail(std::move(error), kLineSetActiveTitles);
    // Titles written in that pass rebuild the row, which applies the
    // parameter's choice itself; a choice changed meanwhile is that newer
    // one, already applied.
    if (activeIndex() != now)
        return nullptr;
    // Fetched only after the title pass, which deletes the earlier records. A position without a
    // record, as when there is no group list, gives null and the companions are set to their
    // neutral values.
    const CurveRecord* record = now >= 0 && now < m_curveRecords.count() ? m_curveRecords[now] : nullptr;

    // 4. The special controls.
    if (CView* special = linked<CView>(kSpecialControls))
        if (CError error = special->setDisabled(now == -1))
            return trail(std::move(error), kLineSetActiveSpecial);
    // 5. The units labels.
    CTextView* labelX = linked<CTextView>(kUnitsLabelX);
    CTextView* labelY = linked<CTextView>(kUnitsLabelY);
    // The labels are changed as a pair or not at all. Without a record they show Hz and dB.
    if (labelX && labelY) {
        const CString x = record ? record->unitX : CString("Hz");
        const CString y = record ? record->unitY : CString("dB");
        if (CError error = labelX->setAttrLiteral(CString("title"), x, true))
            return trail(std::move(error), kLineSetActiveUnits);
        if (CError error = labelY->setAttrLiteral(CString("title"), y, true))
            return trail(std::move(error), kLineSetActiveUnits);
    }
    // 6. The edited curve, the underlay selector's element, the gain range
    // and the gain ruler.
    if (CUIParam* curve = linked<CUIParam>(kCurveUIParam)) {
        if (CError error = applyEditedCurve(curve, record, now))
            return error;
    }
    // 7. The underlay.
    if (CError error = applyUnderlay(now))
        return error;
    // 8. A user's choice is written to the selected-curve parameter.
    if (byUser) {
        if (CUIParam* selected = getUIParam(m_selectedCurveReg)) {
            // Adding 1 turns the position back into the parameter's counting, so no choice is
            // written as 0. When the change is reported back, it is applied with byUser false and
            // not written a second time.
            const double value[CUIParam::kRecordSize] = {double(int64_t(now) + 1), 0.0, 0.0, 0.0};
            // One undo step of the audio side.
            selected->beginChange(true, -1, nullptr, 0);
            selected->setPlainValue(0, value, -1);
            selected->endChange();
        }
    }
    // 9. and 10. The index, at home and at the export targets.
    if (CError error = exportCurveIndex(now))
        return error;
    return nullptr;
}

// The notice is not inspected: a new underlay code and a new selected curve both lead to the
// current choice being applied in full.
CError CSelectorEQCurve::onHandleRegisteredUIParam(const CUIParamUpdateNotice&) { return updateActiveButton(); }

// --- Events -----------------------------------------------------------------------------

CError CSelectorEQCurve::onCopyCurve(CAttrList* args) {
    int32_t index = 0;
    // Missing arguments or an unreadable index fall back to entry 0, while a readable index
    // outside the list is ignored.
    if (!args || !args->getText(CString("index")).toInt32(index))
        index = 0;
    CValueList* list = copyToList();
    if (!list || index < 0 || index >= list->titles().count())
        return nullptr;
    CStringPtrArray parts;
    list->titles().at(index)->split(parts, ';', true);
    // The title must be exactly a label and a group number. "Right;2" copies to group index 1, as
    // the numbers start at 1; a title with a further non-empty part is skipped.
    if (parts.count() != 2)
        return nullptr;
    int32_t number = 0;
    if (!parts.at(1)->toInt32(number) || number < 1)
        return nullptr;
    if (CUIParam* curve = linked<CUIParam>(kCurveUIParam))
        curve->copyGroupValues(number - 1);
    return nullptr;
}

CError CSelectorEQCurve::onReadySignal() {
    // Runs once from initChilds and again whenever an awaited companion reports ready. The
    // template argument is the class that companion must have.
    bindReadyTarget<CView>(kSpecialControls);
    bindReadyTarget<CControlSurface>(kControlSurface);
    bindReadyTarget<CParamGroupSelector>(kUnderlayGroupSelector);
    bindReadyTarget<CMinMax>(kMinMaxGain);
    bindReadyTarget<CTextView>(kUnitsLabelX);
    bindReadyTarget<CTextView>(kUnitsLabelY);
    bindReadyTarget<CRuler>(kRulerGain);
    bindReadyTarget<CUIParam>(kCurveUIParam);
    bindReadyTarget<CUIParam>(kUnderlayUIParam);
    bindReadyTarget<CControlArray>(kUnderlaySelector);
    if (CControlArray* underlaySelector = linked<CControlArray>(kUnderlaySelector)) {
        CValueList* menu = nullptr;
        // The menu list belongs to the underlay selector, so it can be looked up only once that
        // one is bound. From then on a missing list is an error.
        if (CError error = underlaySelector->findObjectChecked(menu, CString(".dropdown-menu-list")))
            return trail(std::move(error), kLineReadyMenuList);
        m_dropdownMenuList = menu->fullName();
    }
    // Before this stage the call only binds. Afterwards the current choice is applied again, so
    // that a companion that came late gets its values without waiting for the next click.
    if (stage() >= kStageBuilt) {
        if (CError error = updateActiveButton())
            return trail(std::move(error), kLineReadyUpdate);
    }
    return nullptr;
}

CError CSelectorEQCurve::onResetCurve() {
    CControlSurface* surface = linked<CControlSurface>(kControlSurface);
    if (!surface)
        return nullptr;
    CAttrList args;
    CUIParam* selected = getUIParam(m_selectedCurveReg);
    CValueList* titles = buttonTitleList();
    // The surface is told the title of the selected curve and not its position. Without the
    // parameter or the title list the event still runs, with no arguments.
    if (selected && titles) {
        const int64_t k = int64_t(roundedElement(selected, 0)) - 1;
        // No choice gives k = -1 and a position past the list is possible too; both send an empty
        // title.
        const CString title = k >= 0 && k < titles->values().count() ? *titles->values().at(int32_t(k)) : CString();
        args.setText(CString("title"), title);
        if (CParamGroupSelector* selector = m_groupSelectorLink.getOrNull())
            args.setInt(CString("group"), selector->currentIndex());
    }
    if (CError error = surface->runEvent(CString("reset"), &args))
        return trail(std::move(error), kLineResetCurve);
    return nullptr;
}

CError CSelectorEQCurve::onUpdateDropdownList() {
    // Serves changes of the active groups and of the current group. It renews the records and the
    // drop-down entries without applying the choice to the companions.
    if (CError error = updateButtonTitleList())
        return trail(std::move(error), kLineUpdateDropdownList);
    return nullptr;
}

} // namespace brm
