/*
 * Shows the current channel group in a value selector and passes pop-up choices on to the
 * parameter group selector, with a hint that lists the channels. Pop-up results and "update" both
 * end in applyGroup, which finds the group's place in the group list, announces it to the value
 * selector and then selects it. The selector's "group-change" leads back to "update", and the
 * remembered group and position keep that second pass from announcing again. initChilds must bind
 * the targets and reset that memory before it runs both updates for the first time.
 */
#include "UI/Controls/Selectors/CSelectorGroupMinimal.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/View/CViewHandlerEntries.h"
#include "UI/Window/CWindowSharedData.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CSelectorGroupMinimal";
constexpr int32_t kLineHandlerMinInfrastructure = 40;
constexpr int32_t kLineHandlerUpdate = 41;
constexpr int32_t kLineHandlerUpdateHint = 42;
constexpr int32_t kLineMinInfrastructure = 60;
constexpr int32_t kLineApplyLookup = 80;
constexpr int32_t kLineApplyAnnounce = 90;
constexpr int32_t kLineApplySelect = 95;
constexpr int32_t kLinePopupBase = 110;
constexpr int32_t kLinePopupApply = 115;
constexpr int32_t kLineUpdate = 120;
constexpr int32_t kLineHintSet = 140;
constexpr int32_t kLineHintShow = 145;
constexpr int32_t kLineInitChildsBase = 160;
constexpr int32_t kLineInitChildsApply = 175;
constexpr int32_t kLineInitChildsHint = 178;

} // namespace

CSelectorGroupMinimal::CSelectorGroupMinimal() = default;
CSelectorGroupMinimal::~CSelectorGroupMinimal() = default;

CObject* CSelectorGroupMinimal::create(CObjectClassRecord* record) {
    return createObjectOf<CSelectorGroupMinimal>(record);
}

void CSelectorGroupMinimal::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using C = CSelectorGroupMinimal;
    CView::registerEvents(record);
    addAttr(record, "is-min-infrastructure", &attr<C, &C::setMinInfrastructure, kLineHandlerMinInfrastructure>);
    // "update" and "update-hint" are the names under which initChilds has its targets forward
    // their events, so the names there and here must match.
    addEvent(record, "update", &event<C, &C::onUpdate, kLineHandlerUpdate>);
    addEvent(record, "update-hint", &event<C, &C::onUpdateHint, kLineHandlerUpdateHint>);
}

bool CSelectorGroupMinimal::provideCreator() {
    return CFactoryTable::provide(kTag, &CSelectorGroupMinimal::create, &CSelectorGroupMinimal::registerEvents);
}

// The flag is inverted on its way to "is-hidden", and a null value counts as false, so it hides
// the view.
CError CSelectorGroupMinimal::setMinInfrastructure(CAttrValue* value) {
    const bool minimal = value != nullptr && value->getBool();
    if (CError error = setAttrInt(CString("is-hidden"), minimal ? 0 : 1, true))
        return makeError(std::move(error), kReportedPath, kLineMinInfrastructure, fullName(), CString::empty());
    return nullptr;
}

// Applies a group in a fixed order: look up the value selector, find the position, announce,
// select. A failed lookup or a missing group list ends it before anything is announced or
// selected.
CError CSelectorGroupMinimal::applyGroup(int32_t group) {
    const CString selectorPath = getAttr(CString("value-selector"));
    CControlArray* valueSelector = nullptr;
    if (CError error = findObjectChecked(valueSelector, selectorPath))
        return makeError(std::move(error), kReportedPath, kLineApplyLookup, fullName(), CString::empty());
    CValueList* groups = m_groupList.get();
    if (!groups)
        return nullptr;
    // Stays 0 when no entry matches. With the entries "Main;1" and "Drums;4", group 3 is found at
    // position 1 because 4 - 1 = 3, while group 5 falls back to position 0.
    int32_t position = 0;
    const CStringPtrArray& values = groups->values();
    for (int32_t i = 0; i < values.count(); ++i)
        if (CParamBridgeAudio::parseIndexSuffix(*values[i]) == group) {
            position = i;
            break;
        }
    // The position counts as well as the group: when the list is rebuilt and the same group moves
    // from place 2 to place 1, the value selector has to be told again.
    if (position != m_lastPosition || group != m_lastGroup) {
        // Stored before the event runs, so if the announcement leads back here with the same group
        // and position it is not sent twice.
        m_lastGroup = group;
        m_lastPosition = position;
        CString valueText(";");
        CString number;
        number.setInt(group);
        valueText.append(number);
        CAttrList args;
        args.setInt(CString("index"), position);
        args.setText(CString("object-value-string"), valueText);
        if (CError error = valueSelector->runEvent(CString("popup-result"), &args))
            return makeError(std::move(error), kReportedPath, kLineApplyAnnounce, fullName(), CString::empty());
    }
    // Reached even when the announcement was skipped, so a pop-up choice equal to the last
    // announced pair still gets to the group selector.
    CParamGroupSelector* selector = m_groupSelector.get();
    if (!selector)
        return nullptr;
    if (CError error = selector->selectGroup(group))
        return makeError(std::move(error), kReportedPath, kLineApplySelect, fullName(), CString::empty());
    return nullptr;
}

CError CSelectorGroupMinimal::handlePopupResult(CAttrList* args) {
    if (CError error = CView::handlePopupResult(args))
        return makeError(std::move(error), kReportedPath, kLinePopupBase, fullName(), CString::empty());
    // "Drums;4" applies group 3. Null args give an empty text, and a text without ';' stands for
    // group 0.
    const CString text = args ? args->getText(CString("object-value-string")) : CString();
    if (CError error = applyGroup(CParamBridgeAudio::parseIndexSuffix(text)))
        return makeError(std::move(error), kReportedPath, kLinePopupApply, fullName(), CString::empty());
    return nullptr;
}

// Takes the group from the selector and not from the event, so one handler serves both a changed
// group and a changed group list.
CError CSelectorGroupMinimal::onUpdate() {
    CParamGroupSelector* selector = m_groupSelector.get();
    if (!selector)
        return nullptr;
    if (CError error = applyGroup(selector->currentIndex()))
        return makeError(std::move(error), kReportedPath, kLineUpdate, fullName(), CString::empty());
    return nullptr;
}

// `start` marks the first character of the pattern not yet copied. For "In: %s!" and "L, R" the
// match at 4 copies "In: ", adds "L, R" and sets start to 6; the tail "!" follows after the loop,
// giving "In: L, R!".
CString CSelectorGroupMinimal::replacePlaceholders(const CString& pattern, const CString& text) {
    CString out;
    int32_t start = 0;
    const int32_t n = pattern.length();
    // The bound keeps at(i + 1) inside the pattern; a lone '%' at the end is copied with the tail.
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (pattern.at(i) == '%' && pattern.at(i + 1) == 's') {
            out.append(pattern.mid(start, i - start));
            out.append(text);
            start = i + 2;
            // The loop's ++i then lands on `start`, the character right after "%s".
            i = start - 1;
        }
    }
    out.append(pattern.mid(start));
    return out;
}

CError CSelectorGroupMinimal::onUpdateHint() {
    CValueList* channels = m_channelList.getOrNull();
    // Without a channel list the hint keeps its present text.
    if (!channels)
        return nullptr;
    CString joined;
    const CStringPtrArray& values = channels->values();
    for (int32_t i = 0; i < values.count(); ++i) {
        if (i > 0)
            joined.append(CString(", "));
        joined.append(*values[i]);
    }
    // Tests the joined text, not the count, so a list with a single empty entry also gives "N/A".
    if (joined.isEmpty())
        joined = CString("N/A");
    // Channel labels are typed by users: stored as text, never expanded.
    if (CError error = setAttrLiteral(CString("hint"), replacePlaceholders(m_hintTemplate, joined), true))
        return makeError(std::move(error), kReportedPath, kLineHintSet, fullName(), CString::empty());
    // Comes after "hint" is stored, so the window's shared data is called with the new text in
    // place. A window without that object is no error.
    if (CWindowSharedData* shared = m_windowSharedData.getOrNull())
        if (CError error = shared->setHintView())
            return makeError(std::move(error), kReportedPath, kLineHintShow, fullName(), CString::empty());
    return nullptr;
}

CError CSelectorGroupMinimal::initChilds() {
    if (CError error = CView::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChildsBase, fullName(), CString::empty());
    // Has to be read before onUpdateHint below, which overwrites "hint" with the filled-in text;
    // later updates still need the "%s" marks.
    m_hintTemplate = getAttr(CString("hint"));
    m_windowSharedData.initPath(this, CString("ui.window-shared-data"));
    m_windowSharedData.setReportMissing(false);

    // Each listened target is cleared before it is bound again, as one may be stored from an
    // earlier initChilds.
    if (m_channelList.stored())
        m_channelList.setTarget(nullptr);
    m_channelList.init(this, CString("audio-channel-list"));
    m_channelList.setReportMissing(true);
    m_channelList.addListenedEvent(CString("values-changed"), CString("update-hint"));

    if (m_groupList.stored())
        m_groupList.setTarget(nullptr);
    m_groupList.init(this, CString("audio-group-list"));
    m_groupList.setReportMissing(true);
    m_groupList.addListenedEvent(CString("values-changed"), CString("update"));

    if (m_groupSelector.stored())
        m_groupSelector.setTarget(nullptr);
    m_groupSelector.init(this, CString("group-selector"));
    m_groupSelector.setReportMissing(true);
    m_groupSelector.addListenedEvent(CString("group-change"), CString("update"));

    // applyGroup never computes a position below 0, so -1 makes its first comparison differ and
    // the group is announced at least once after each set-up.
    m_lastGroup = -1;
    m_lastPosition = -1;
    if (CError error = onUpdate())
        return makeError(std::move(error), kReportedPath, kLineInitChildsApply, fullName(), CString::empty());
    if (CError error = onUpdateHint())
        return makeError(std::move(error), kReportedPath, kLineInitChildsHint, fullName(), CString::empty());
    return nullptr;
}

} // namespace brm
