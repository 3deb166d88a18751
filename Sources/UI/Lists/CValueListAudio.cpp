/*
 * Builds the entries of a value list from audio state: counts of an interface client, names and
 * values of bridged parameters, or a plain numeric scale. init picks the mode, notes the roles it
 * requires, links the client or group selector and last creates the role parameters, which
 * register themselves in m_roleParams. Activity notices derive m_ready from that map, and a change
 * in readiness, a handled parameter, a new group or a new count leads to updateValues.
 * addOwnValues first settles the activity of the parameters, then writes the entries of the mode,
 * or none while m_ready is false.
 */
#include "UI/Lists/CValueListAudio.h"

#include "UI/Lists/CValueListAudioSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Lists/NumberFormat.h"

#include <cmath>
#include <string>

namespace brm {

namespace {

using namespace value_list_audio_sites;

struct ModeName {
    const char* text;
    int32_t mode;
};

constexpr ModeName kModes[] = {
    {"manual", CValueListAudio::kModeManual},
    {"audio-groups", CValueListAudio::kModeGroups},
    {"audio-curgroup", CValueListAudio::kModeCurGroup},
    {"audio-channels", CValueListAudio::kModeChannels},
    {"audio-ins", CValueListAudio::kModeIns},
    {"audio-min-max", CValueListAudio::kModeMinMax},
    {"audio-outs", CValueListAudio::kModeOuts},
    {"audio-routing-labels", CValueListAudio::kModeRoutingLabels},
    {"audio-enum-value", CValueListAudio::kModeEnumValue},
    {"audio-param-values", CValueListAudio::kModeParamValues},
};

constexpr ModeName kLabelModes[] = {
    {"full", CValueListAudio::kLabelFull},
    {"active-channels", CValueListAudio::kLabelActiveChannels},
    {"active-channel-names", CValueListAudio::kLabelActiveChannelNames},
    {"active-groups", CValueListAudio::kLabelActiveGroups},
    {"active-groups-with-channels", CValueListAudio::kLabelActiveGroupsWithChannels},
    {"active-group-per-channel", CValueListAudio::kLabelActiveGroupPerChannel},
};

// Writes out just on a match, so a failed search leaves the caller's mode as it was. The table
// size is deduced, so a new row needs no change here.
template <size_t N>
bool lookUp(const ModeName (&table)[N], const CString& text, int32_t& out) {
    for (const ModeName& m : table)
        if (equalsAscii(text, m.text)) {
            out = m.mode;
            return true;
        }
    return false;
}

// Text modes of "format-id": "normal" shares the mode of "automation-string".
int32_t textModeOf(const CString& text) {
    if (equalsAscii(text, "knob-circle"))
        return 1;
    if (equalsAscii(text, "automation-string") || equalsAscii(text, "normal"))
        return 2;
    // Any other text gives -1, which makes addScale ask the parameter for its value text instead
    // of passing a text mode to the bridge.
    return -1;
}

CString decimal(int64_t value) { return CString(std::to_string(value).c_str()); }

bool isReserve(const CString& text) { return equalsAscii(text, "Reserve"); }

} // namespace

CValueListAudio::~CValueListAudio() {
    // Nothing may still deliver to this list once its maps go.
    m_interfaceClient.setTarget(nullptr);
    m_groupSelector.setTarget(nullptr);
    m_roleParams.clear();
    m_requiredRoles.setCount(0);
    CString dropped(std::move(m_format));
}

CObject* CValueListAudio::create(CObjectClassRecord* record) { return createObjectOf<CValueListAudio>(record); }

// Adapter for the class record. The cast is unchecked, so it may be registered only for objects of
// this class.
CError CValueListAudio::entryShowAllGroups(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CValueListAudio*>(object)->attrRoutingLabelShowAllGroups(value))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerShowAllGroups, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CValueListAudio::entryValueCount(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CValueListAudio*>(object)->attrValueCount(value))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerValueCount, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CValueListAudio::entryGroupChange(CObject* object, CAttrList* args) {
    if (CError error = static_cast<CValueListAudio*>(object)->onGroupChange(args))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerGroupChange, CString::empty(),
                         CString::empty());
    return nullptr;
}

void CValueListAudio::registerEvents(CObjectClassRecord* record) {
    CValueList::registerEvents(record);
    record->attrHandlerAt("routing-label-show-all-groups") = &CValueListAudio::entryShowAllGroups;
    record->attrHandlerAt("value-count") = &CValueListAudio::entryValueCount;
    CEventHandlerEntry& group = record->eventHandlerAt("group-change");
    group.handler = nullptr;
    group.handlerWithArgs = &CValueListAudio::entryGroupChange;
    group.takesArguments = 1;
}

bool CValueListAudio::provideCreator() {
    return CFactoryTable::provide(kTag, &CValueListAudio::create, &CValueListAudio::registerEvents);
}

CError CValueListAudio::trailLine(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// Indexed by Role, so the order must follow the enumeration. createRoleParam names the children
// from this table and onRegisterUIParam finds the role by the same names. A role out of range
// gives null.
const char* CValueListAudio::roleChildName(Role role) {
    static constexpr const char* kNames[kRoleCount] = {
        "ui-param-grouping",     "ui-param-group-names", "ui-param-in-channel-names",
        "ui-param-in-routing",   "ui-param-ms-pairs",    "ui-param-sidechain",
        "ui-param-channel-mute", "ui-param-value",       "ui-param-group-color",
    };
    return role >= 0 && role < kRoleCount ? kNames[role] : nullptr;
}

// The last two roles have no fixed path; for kRoleValue, createModeRoleParams takes it from the
// "bridge" attribute.
const char* CValueListAudio::roleBridgePath(Role role) {
    static constexpr const char* kPaths[kRoleCount] = {
        "ui.grouping-bridge",
        "ui.group-names-bridge",
        "ui.in-channel-names-bridge",
        "ui.in-routing-bridge",
        "ui.ms-pairs-bridge",
        "ui.sidechain-bridge",
        "ui.sidechain-mute-bridge",
        nullptr,
        nullptr,
    };
    return role >= 0 && role < kRoleCount ? kPaths[role] : nullptr;
}

// Clamps before the cast, as converting a double outside the int32_t range is undefined behaviour.
// 3e9 gives INT32_MAX and still returns true; only NaN and the infinities return false, with out
// set to -1.
bool CValueListAudio::toInt32(double value, int32_t& out) {
    if (!std::isfinite(value)) {
        out = -1;
        return false;
    }
    const double r = roundNearest(value);
    out = r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : int32_t(r);
    return true;
}

// Null covers both a role that never registered and one whose parameter was removed, since
// beforeRemoveChild keeps the node.
CUIParam* CValueListAudio::roleParam(Role role) const {
    const RoleParams::Node* n = m_roleParams.find(int32_t(role));
    return n ? n->value.param : nullptr;
}

// --- Life cycle -------------------------------------------------------------------

CError CValueListAudio::createRoleParam(Role role, const CString& bridgePath, bool withSelector) {
    CAttrList attributes;
    attributes.setText("bridge", bridgePath);
    if (withSelector)
        attributes.setText("group-selector", getAttr("group-selector"));
    CObject* made = nullptr;
    // The child's name is the key by which onRegisterUIParam assigns it to its role. That
    // registration stores the pointer, so made is not used further.
    if (CError error = createChild(made, getAttr("ui-param-tag"), CString(roleChildName(role)), false, &attributes))
        return trailLine(std::move(error), kLineInitCreateChild);
    return nullptr;
}

CError CValueListAudio::init() {
    if (CError error = CValueList::init())
        return trailLine(std::move(error), kLineInit);

    const CString modeText(getAttr("mode"));
    if (!lookUp(kModes, modeText, m_mode))
        return makeError(nullptr, kReportedPath, kLineInitInvalidMode, fullName(),
                         "@brmstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1", modeText);
    m_hideReserve = getBoolAttr("is-hide-reserve");

    // Stays null for modes that need no interface client, such as kModeManual and kModeMinMax;
    // they skip the listening step below.
    const char* clientEvent = nullptr;
    switch (m_mode) {
    case kModeCurGroup:
        // Required roles are entered before the parameters exist, because updateReadiness may run
        // during their creation and must notice the ones still missing.
        m_requiredRoles.add(kRoleGroupNames);
        linkGroupSelector();
        break;
    case kModeMinMax:
        // The format and the limits count only when no value parameter is bound; m_formatId counts
        // only when one is.
        m_format = getAttr("format");
        m_maxValue = attributes().getDouble("max-value");
        m_minValue = attributes().getDouble("min-value");
        m_formatId = textModeOf(getAttr("format-id"));
        break;
    case kModeEnumValue:
    case kModeParamValues:
        m_requiredRoles.add(kRoleValue);
        break;
    case kModeGroups:
        m_requiredRoles.add(kRoleGroupNames);
        clientEvent = "update-group-count";
        break;
    case kModeChannels:
        clientEvent = "update-internal-channel-count";
        break;
    case kModeIns:
    case kModeOuts:
    case kModeRoutingLabels:
        clientEvent = "update-io-channel-counts";
        break;
    default:
        break;
    }

    // Comes before the role parameters: for routing labels this step fills m_requiredRoles and the
    // label mode, and a parameter that becomes active can already trigger updateValues.
    if (clientEvent != nullptr)
        if (CError error = listenToInterfaceClient(clientEvent))
            return error;

    return createModeRoleParams();
}

// The interface client's `clientEvent` refreshes the values; routing
// labels also need their roles and label mode.
CError CValueListAudio::listenToInterfaceClient(const char* clientEvent) {
    m_interfaceClient.initPath(this, CString("ui.interface-client"));
    m_interfaceClient.setReportMissing(true);
    // Resolved here so that a missing client fails init; later on, clientCount treats an absent
    // client as a count of 0.
    if (!m_interfaceClient.getOrNull())
        return makeError(nullptr, kReportedPath, kLineInitNoInterfaceClient, fullName(),
                         "@brmstr_CValueListAudio_updateValues_NoInterfaceClient Unable to locate interface "
                         "client.");
    if (m_mode == kModeRoutingLabels) {
        m_requiredRoles.add(kRoleInRouting);
        m_requiredRoles.add(kRoleGroupNames);
        m_requiredRoles.add(kRoleInChannelNames);
        m_requiredRoles.add(kRoleGrouping);
        const CString labelText(getAttr("routing-label-mode"));
        if (!lookUp(kLabelModes, labelText, m_routingLabelMode))
            return makeError(nullptr, kReportedPath, kLineInitInvalidRoutingLabelMode, fullName(),
                             "@brmstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing label mode "
                             "specified: %1",
                             labelText);
        // The two excluded modes do not follow the current group; the others are linked to the
        // selector and so rebuild when the group changes.
        if (m_routingLabelMode != kLabelActiveGroups && m_routingLabelMode != kLabelActiveGroupsWithChannels)
            linkGroupSelector();
    }
    m_interfaceClient.addListenedEvent(CString(clientEvent), CString("update-values"));
    return nullptr;
}

// The role parameters the mode reads.
CError CValueListAudio::createModeRoleParams() {
    // The children register themselves while they are made.
    const auto create = [this](Role role) { return createRoleParam(role, CString(roleBridgePath(role)), false); };
    switch (m_mode) {
    case kModeGroups:
    case kModeCurGroup:
        return create(kRoleGroupNames);
    case kModeIns:
        return create(kRoleInChannelNames);
    case kModeMinMax:
    case kModeEnumValue:
    case kModeParamValues: {
        const CString bridge(getAttr("bridge"));
        // Without a bridge no value parameter is made: addScale can then format numbers from the
        // limits, while the enumeration and parameter-value modes have nothing to add.
        return bridge.isEmpty() ? nullptr : createRoleParam(kRoleValue, bridge, true);
    }
    case kModeRoutingLabels:
        for (Role role : {kRoleInChannelNames, kRoleGroupNames, kRoleGrouping, kRoleInRouting})
            if (CError error = create(role))
                return error;
        // These roles are optional and made only where their bridge path resolves. Once
        // registered, they count in updateReadiness like the required ones.
        for (Role role : {kRoleMsPairs, kRoleSidechain, kRoleChannelMute})
            if (resolvePath(CString(roleBridgePath(role))) != nullptr)
                if (CError error = create(role))
                    return error;
        return nullptr;
    default:
        return nullptr;
    }
}

// Clears the raw pointer to the leaving child before the base handling runs. The node itself
// stays, so updateReadiness still finds the role but sees it inactive, and the list remains
// unready until a replacement registers and becomes active.
void CValueListAudio::beforeRemoveChild(CObject* child) {
    for (auto it = m_roleParams.begin(); !it.atEnd(); it.next())
        if (it->value.param != nullptr && static_cast<CObject*>(it->value.param) == child) {
            // A role without its parameter counts as inactive.
            it->value.param = nullptr;
            it->value.active = false;
            m_ready = false;
        }
    CValueList::beforeRemoveChild(child);
}

void CValueListAudio::linkGroupSelector() {
    m_groupSelector.setTarget(nullptr);
    m_groupSelector.init(this, CString("group-selector"));
    m_groupSelector.setReportMissing(true);
    m_groupSelector.addListenedEvent(CString("group-change"), CString("group-change"));
    CParamGroupSelector* selector = m_groupSelector.getOrNull();
    // Gives a start value without waiting for the first "group-change". Without a selector it is
    // -1, which kModeCurGroup shows as "?".
    m_currentGroup = selector ? selector->currentIndex() : -1;
}

// --- Handlers -----------------------------------------------------------------------

CError CValueListAudio::attrRoutingLabelShowAllGroups(CAttrValue* value) {
    const bool show = value->getBool();
    if (show == m_showAllGroups)
        return nullptr;
    m_showAllGroups = show;
    if (CError error = updateValues())
        return trailLine(std::move(error), kLineAttrShowAllGroups);
    return nullptr;
}

CError CValueListAudio::attrValueCount(CAttrValue* value) {
    const int32_t count = value->getInt();
    if (count == m_valueCount)
        return nullptr;
    m_valueCount = count;
    if (CError error = updateValues())
        return trailLine(std::move(error), kLineAttrValueCount);
    return nullptr;
}

CError CValueListAudio::onGroupChange(CAttrList* args) {
    // A missing argument list, a missing "index" and a text that is no integer all end as -1,
    // meaning no group. That still rebuilds the list if a group was current before.
    int32_t index = -1;
    if (args != nullptr && args->contains(CString("index"))) {
        bool ok = false;
        index = args->getText(CString("index")).toInt(-1, &ok);
        if (!ok)
            index = -1;
    }
    if (index == m_currentGroup)
        return nullptr;
    m_currentGroup = index;
    if (CError error = updateValues())
        return trailLine(std::move(error), kLineOnGroupChange);
    return nullptr;
}

// A name that belongs to no role is ignored. A second parameter with the same name takes over the
// node of the first.
void CValueListAudio::onRegisterUIParam(CUIParam* param) {
    const CString& name = param->getAttr("name");
    for (int32_t role = 0; role < kRoleCount; ++role) {
        if (!equalsAscii(name, roleChildName(Role(role))))
            continue;
        RoleParams::Node* entry = m_roleParams.getOrAdd(role);
        entry->value.param = param;
        // Starts inactive so that an activation notice sent by the refresh counts as a change in
        // updateReadiness and can start the rebuild; an old true left here would hide it.
        entry->value.active = false;
        // May itself send activity notices, which find the entry.
        param->refreshActivity();
        // Read again because a notice may have ended early in updateReadiness, with another
        // required role still missing, before the flag was stored.
        entry->value.active = param->isActive();
        return;
    }
}

void CValueListAudio::updateReadiness(CUIParam* param, bool active) {
    for (int32_t role : m_requiredRoles)
        if (m_roleParams.find(role) == nullptr) {
            // Routing labels require four roles: with three registered, a notice ends here and no
            // rebuild is tried.
            m_ready = false;
            return;
        }
    // The earlier state is computed before param's flag changes. With flags true and false, a
    // notice activating the second turns the result from false to true and rebuilds the list; the
    // same notice again changes nothing and causes no rebuild.
    bool wasAllActive = true;
    for (auto it = m_roleParams.begin(); !it.atEnd(); it.next())
        wasAllActive = wasAllActive && it->value.active;
    bool allActive = true;
    for (auto it = m_roleParams.begin(); !it.atEnd(); it.next()) {
        if (it->value.param == param)
            it->value.active = active;
        // Takes in the optional roles too: one inactive sidechain parameter keeps the whole list
        // unready.
        allActive = allActive && it->value.active;
    }
    m_ready = allActive;
    // Inside a rebuild the rebuild itself reads the new state.
    if (m_ready != wasAllActive && !m_refreshingActivity)
        CErrorPtr(updateValues()).reset();
}

// This callback and the next return nothing, so updateReadiness has to discard an error from the
// rebuild.
void CValueListAudio::onActivateUIParam(CUIParam* param) { updateReadiness(param, true); }

void CValueListAudio::onDeactivateUIParam(CUIParam* param) { updateReadiness(param, false); }

CError CValueListAudio::onHandleUIParam(CUIParam*, int32_t, int32_t) {
    if (CError error = updateValues())
        return trailLine(std::move(error), kLineOnHandleUIParam);
    return nullptr;
}

// --- Entries ------------------------------------------------------------------------

uint32_t CValueListAudio::clientCount(uint32_t (CAudioInterfaceClient::*count)() const) {
    CAudioInterfaceClient* client = m_interfaceClient.getOrNull();
    if (!client)
        return 0;
    const uint32_t n = (client->*count)();
    // Capped so that the loops over the count stay bounded whatever the client reports.
    return n < kMaxClientCount ? n : kMaxClientCount;
}

// A missing parameter, an index out of range and an empty name all give "?", so an entry keeps its
// position and is never blank. The 64-bit index takes unsigned counters and the -1 of no group
// alike and is checked before it is narrowed.
CString CValueListAudio::nameText(CUIParam* param, int64_t index) {
    CString text;
    if (param != nullptr && index >= 0 && index < int64_t(param->getElementCount(-1)))
        param->getValueText(int32_t(index), text, -1, -1);
    if (text.isEmpty())
        text = "?";
    return text;
}

// The input names, the last thirdChannelCount() of them in parentheses.
void CValueListAudio::addInputNames(CStringPtrArray& values) {
    const uint32_t n = clientCount(&CAudioInterfaceClient::inputChannelCount);
    const uint32_t s = clientCount(&CAudioInterfaceClient::thirdChannelCount);
    CUIParam* names = roleParam(kRoleInChannelNames);
    for (uint32_t i = 0; i < n; ++i) {
        CString name = nameText(names, i);
        // Needs signed 64-bit arithmetic: with n = 4 and s = 2, entries 2 and 3 get parentheses;
        // with s above n the bound turns negative and all entries get them, where an unsigned
        // difference would become huge and none would.
        if (int64_t(i) >= int64_t(n) - int64_t(s)) {
            CString wrapped("(");
            wrapped.append(name);
            wrapped.append(CString(")"));
            name = wrapped;
        }
        values.add(name);
    }
}

CError CValueListAudio::addOwnValues(CStringPtrArray& values) {
    // Activity decisions made while the entries are read would rebuild the
    // list inside this rebuild; make them first, so that this rebuild sees
    // the readiness they lead to.
    m_refreshingActivity = true;
    for (auto it = m_roleParams.begin(); !it.atEnd(); it.next())
        if (it->value.param != nullptr)
            it->value.param->refreshActivity();
    m_refreshingActivity = false;
    // Tested after the refresh, which may have changed m_ready. An unready list also drops
    // whatever the array already held.
    if (!m_ready) {
        values.deleteAll();
        return nullptr;
    }
    switch (m_mode) {
    case kModeManual:
        return CValueList::addOwnValues(values);
    case kModeGroups: {
        const uint32_t n = clientCount(&CAudioInterfaceClient::groupCount);
        CUIParam* names = roleParam(kRoleGroupNames);
        for (uint32_t g = 0; g < n; ++g)
            values.add(nameText(names, g));
        return nullptr;
    }
    case kModeCurGroup:
        values.add(m_currentGroup != -1 ? nameText(roleParam(kRoleGroupNames), m_currentGroup) : CString("?"));
        return nullptr;
    case kModeChannels: {
        const uint32_t n = clientCount(&CAudioInterfaceClient::internalChannelCount);
        for (uint32_t c = 0; c < n; ++c)
            values.add(channelLetter(c));
        return nullptr;
    }
    case kModeIns:
        addInputNames(values);
        return nullptr;
    case kModeOuts: {
        const uint32_t n = clientCount(&CAudioInterfaceClient::outputChannelCount);
        for (uint32_t o = 1; o <= n; ++o) {
            CString text("OUT");
            text.append(decimal(o));
            values.add(text);
        }
        return nullptr;
    }
    case kModeMinMax:
        addScale(values);
        return nullptr;
    case kModeEnumValue:
        addEnumeration(values);
        return nullptr;
    case kModeParamValues: {
        CUIParam* value = roleParam(kRoleValue);
        if (!value)
            return nullptr;
        const int32_t n = value->getElementCount(-1);
        for (int32_t i = 0; i < n; ++i) {
            CString text;
            values.add(value->getValueText(i, text, 1, -1));
        }
        return nullptr;
    }
    case kModeRoutingLabels:
        if (CError error = buildEntries(values))
            return trailLine(std::move(error), kLineAddOwnValues);
        return nullptr;
    default:
        return nullptr;
    }
}

void CValueListAudio::addScale(CStringPtrArray& values) {
    // Bounds the work for a large "value-count"; zero or a negative count gives an empty scale.
    const int64_t n = m_valueCount < kMaxEntries ? m_valueCount : kMaxEntries;
    if (n <= 0)
        return;
    CUIParam* value = roleParam(kRoleValue);
    CParamBridge* bridge = value ? value->bridge() : nullptr;
    for (int64_t i = 0; i < n; ++i) {
        // Spreads n positions evenly from 0 to 1, both ends included; a single entry sits in the
        // middle, which also avoids a division by zero. With n = 5, limits -10 and 10 and no
        // parameter, the numbers are -10, -5, 0, 5 and 10.
        const double x = n == 1 ? 0.5 : double(i) / double(n - 1);
        CString text;
        if (value != nullptr && m_formatId != -1) {
            // Without a bridge the text stays empty but is still added, so the list keeps its n
            // entries.
            if (bridge)
                bridge->normToText(text, x, 0, m_formatId);
        } else if (value != nullptr) {
            value->getValueText(int32_t(i), text, -1, -1);
        } else {
            text = formatDouble(m_format, m_minValue + x * (m_maxValue - m_minValue), kMaxFormatText);
        }
        values.add(text);
    }
}

void CValueListAudio::addEnumeration(CStringPtrArray& values) {
    CUIParam* value = roleParam(kRoleValue);
    if (!value)
        return;
    const bool indexMode = getBoolAttr("is-enum-index-mode");
    int32_t lo = getIntAttr("enum-min-index");
    int32_t hi = getIntAttr("enum-max-index");
    // Outside index mode the parameter's own range replaces both attributes; a limit that is not
    // finite leaves the list empty.
    if (!indexMode && (!toInt32(value->getMinValue(0), lo) || !toInt32(value->getMaxValue(0), hi)))
        return;
    // The loop includes both limits, yet a range of one value lists nothing: 0 to 0 ends here,
    // while 0 to 3 visits four values. The difference is taken in 64 bits because INT32_MAX minus
    // a negative limit would overflow.
    if (hi == 8388608 || int64_t(hi) - int64_t(lo) <= 0)
        return;
    CParamBridge* bridge = value->bridge();
    const int32_t textMode = bridge ? bridge->getDefaultTextMode() : 0;
    bool numberMode = false;
    int64_t listed = 0;
    // v is 64-bit so that it can step past hi even when hi is INT32_MAX. listed counts every value
    // visited, skipped ones included.
    for (int64_t v = lo; v <= hi && listed < kMaxEntries; ++v, ++listed) {
        CString text;
        if (indexMode) {
            // A negative index is not looked up but still adds an empty entry, so from -1 on,
            // index 0 is the second entry.
            if (v >= 0)
                value->getValueText(int32_t(v), text, -1, -1);
            values.add(text);
            continue;
        }
        if (!numberMode) {
            if (bridge)
                bridge->plainToText(text, double(v), 0, textMode);
        } else {
            // With values -1 to 2, "Reserve" at -1, separator ";" and addEmptyValue() true, -1 and
            // 0 add nothing and the others become "1;1" and "2;2". With addEmptyValue() false the
            // entries are "0", "1" and "2".
            if (v == 0 && addEmptyValue())
                continue;
            text = decimal(v);
            if (!separatorChar().isEmpty() && addEmptyValue()) {
                text.append(separatorChar());
                text.append(decimal(v));
            }
        }
        // A leading "Reserve" is not listed itself and switches all later values to plain numbers.
        // This must precede the m_hideReserve test, which would otherwise end the list at its
        // first value.
        if (v == lo && isReserve(text)) {
            numberMode = true;
            continue;
        }
        // Ends the list at a later "Reserve" instead of skipping it, so the values behind it are
        // dropped too. Without m_hideReserve the word is listed like other texts.
        if (m_hideReserve && isReserve(text))
            return;
        values.add(text);
    }
}

} // namespace brm
