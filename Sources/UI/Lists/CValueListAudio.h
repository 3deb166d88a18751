#pragma once
// "ui:value-list": a value list whose own entries come from the audio side
// instead of the document. The attribute "mode" (required, compared exactly)
// chooses the source:
//   "manual"               the document's entries, as CValueList;
//   "audio-groups"         the name of every parameter group;
//   "audio-curgroup"       the name of the current group, one entry;
//   "audio-channels"       one letter per internal channel (A, B, ...);
//   "audio-ins"            every input channel's name, side-chain inputs in
//                          parentheses;
//   "audio-min-max"        "value-count" scale labels between two ends;
//   "audio-outs"           "OUT1", "OUT2", ...;
//   "audio-routing-labels" routing labels, group entries or the group of
//                          each channel ("routing-label-mode", see
//                          CValueListAudioRouting.cpp);
//   "audio-enum-value"     the states of an enumerated parameter;
//   "audio-param-values"   the display text of every element of a parameter.
//
// Sources: the interface client at "ui.interface-client" (channel and group
// counts; its notices rebuild the list), child UI parameters that the list
// makes in init from the template named by "ui-param-tag" and that it knows
// by their "name" (the roles below), and the group selector named by
// "group-selector" (the current group, followed through "group-change").
// The list derives from CUIParamUpdateHandler in direct mode: every change
// of a role parameter rebuilds it; while a required role is missing or any
// registered role parameter is inactive the list is empty.
//
// Untrusted input is bounded: doubles become integers only when finite,
// clamped to the 32-bit range; the client's counts are capped at
// kMaxClientCount; an enumeration or a scale lists at most kMaxEntries;
// "format" passes the check of UI/Lists/NumberFormat.h or prints as "%g", and the
// text is cut to 127 characters.
//
// Errors: operations add a position line of "Sources/UI/CValueListAudio"
// with the full name; the class record's own entries add one of
// "Sources/UI/CValueListAudio" with neither message nor context.
//
// Threads: the editor's UI thread only; no lock.
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Base/CArray.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/CValueList.h"

#include <cstdint>

namespace brm {

class CUIParam;

/// A dynamic list whose column 0 holds one colour-swatch text per colour
/// index; routing-label group entries put a group's swatch before its name.
/// No factory tag makes one: a program that wants group colours supplies a
/// subclass with its own fillItems.
class CDynListColorSwatch : public CDynListObject {};

class CValueListAudio : public CValueList, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:value-list";

    /// List modes ("mode").
    enum Mode : int32_t {
        kModeManual = 0,
        kModeGroups,
        kModeCurGroup,
        kModeChannels,
        kModeIns,
        kModeMinMax,
        kModeOuts,
        kModeRoutingLabels,
        kModeEnumValue,
        kModeParamValues,
    };

    /// Routing-label modes ("routing-label-mode").
    enum RoutingLabelMode : int32_t {
        kLabelFull = 0,
        kLabelActiveChannels = 1,
        kLabelActiveChannelNames = 2,
        kLabelActiveGroups = 3,
        kLabelActiveGroupsWithChannels = 4,
        kLabelActiveGroupPerChannel = 5,
    };

    /// Roles of child UI parameters, in the order of roleParams.
    enum Role : int32_t {
        kRoleGrouping = 0,
        kRoleGroupNames,
        kRoleInChannelNames,
        kRoleInRouting,
        kRoleMsPairs,
        kRoleSidechain,
        kRoleChannelMute,
        kRoleValue,
        kRoleGroupColor,
        kRoleCount,
    };

    struct RoleEntry {
        bool active = false;
        CUIParam* param = nullptr; ///< a child of the list, not owned
    };
    using RoleParams = COrderedMap<int32_t, RoleEntry>;

    /// Counts read from the interface client are capped here before any
    /// loop runs over them.
    static constexpr uint32_t kMaxClientCount = 4096;
    /// An enumeration or a scale stops after this many entries.
    static constexpr int64_t kMaxEntries = 65536;
    /// The longest scale text of "format".
    static constexpr int32_t kMaxFormatText = 127;

    /// Mode "manual", group -1, format id -1, value count 0, links unlinked,
    /// ready.
    CValueListAudio() = default;
    /// The two links stop listening first; then the role map, the required
    /// roles and the format; then the update-handler base and the CValueList
    /// part.
    ~CValueListAudio() override;

    static CObject* create(CObjectClassRecord* record);
    /// CValueList's names, then "routing-label-show-all-groups",
    /// "value-count" and "group-change".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// The child name and the created bridge path of a role (null for the
    /// value and group-colour roles, whose bridges come from elsewhere).
    static const char* roleChildName(Role role);
    static const char* roleBridgePath(Role role);

    // --- Life cycle ------------------------------------------------------------

    /// CValueList::init; the mode, its required roles and links; the child
    /// UI parameters of the mode.
    CError init() override;
    /// Forgets the role of a child UI parameter that is removed.
    void beforeRemoveChild(CObject* child) override;

    // --- Handlers --------------------------------------------------------------

    /// Appends the entries of the mode (nothing but an empty list while not
    /// ready).
    CError addOwnValues(CStringPtrArray& values) override;
    /// "routing-label-show-all-groups" (bool) and "value-count" (integer):
    /// the stored value does nothing, another is stored and rebuilds.
    virtual CError attrRoutingLabelShowAllGroups(CAttrValue* value);
    virtual CError attrValueCount(CAttrValue* value);
    /// "group-change": "index" in the integer syntax, -1 when absent or not
    /// a number; a new value is stored and rebuilds.
    virtual CError onGroupChange(CAttrList* args);

    void onRegisterUIParam(CUIParam* param) override;
    void onActivateUIParam(CUIParam* param) override;
    void onDeactivateUIParam(CUIParam* param) override;
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    // --- Operations ------------------------------------------------------------

    /// Links the group selector named by "group-selector" (its "group-change"
    /// becomes this list's) and takes its current group (-1 without one).
    void linkGroupSelector();
    /// The routing labels of the "routing-label-mode" (see
    /// CValueListAudioRouting.cpp), appended to `values`.
    CError buildEntries(CStringPtrArray& values);

    // --- State -----------------------------------------------------------------

    int32_t mode() const { return m_mode; }
    int32_t currentGroup() const { return m_currentGroup; }
    const CString& format() const { return m_format; }
    int32_t formatId() const { return m_formatId; }
    bool isReady() const { return m_ready; }
    bool hideReserve() const { return m_hideReserve; }
    bool showAllGroups() const { return m_showAllGroups; }
    int32_t routingLabelMode() const { return m_routingLabelMode; }
    int32_t valueCount() const { return m_valueCount; }
    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    const RoleParams& roleParams() const { return m_roleParams; }
    const CArray<int32_t, 4>& requiredRoles() const { return m_requiredRoles; }
    CTargetListened<CParamGroupSelector*>& groupSelectorLink() { return m_groupSelector; }
    CTargetListened<CAudioInterfaceClient*>& interfaceClientLink() { return m_interfaceClient; }

    /// A double as an integer: rounded (halves away from zero) and clamped to
    /// the 32-bit range; false for NaN and infinities.
    static bool toInt32(double value, int32_t& out);
    /// The letter of an internal channel: the character whose code is that
    /// of 'A' plus the channel ("?" outside the 16-bit range, U+FFFD for a
    /// surrogate code).
    static CString channelLetter(int64_t channel);
    /// The registered parameter of a role, or null.
    CUIParam* roleParam(Role role) const;

private:
    static CError entryShowAllGroups(CObject* object, CAttrValue* value);
    static CError entryValueCount(CObject* object, CAttrValue* value);
    static CError entryGroupChange(CObject* object, CAttrList* args);

    CError trailLine(CError error, int32_t line) const;
    CError createRoleParam(Role role, const CString& bridgePath, bool withSelector);
    // init in parts.
    CError listenToInterfaceClient(const char* clientEvent);
    CError createModeRoleParams();
    void updateReadiness(CUIParam* param, bool active);
    uint32_t clientCount(uint32_t (CAudioInterfaceClient::*count)() const);
    /// Element i of a names parameter, or "?" when empty or absent.
    CString nameText(CUIParam* param, int64_t index);

    void addScale(CStringPtrArray& values);
    void addEnumeration(CStringPtrArray& values);
    void addInputNames(CStringPtrArray& values);

    // buildEntries in parts (CValueListAudioRouting.cpp).
    struct RoutingTables;
    /// The group of channel c, or kNoGroup when its value is no finite number.
    static int64_t channelGroup(CUIParam* groupingParam, int32_t c);
    /// Whether a group's channels are listed: the current group, or any with
    /// "routing-label-show-all-groups".
    bool isGroupInView(int64_t g) const;
    void addChannelEntries(CStringPtrArray& values, RoutingTables& routing, CUIParam* groupingParam);
    CError addGroupEntries(CStringPtrArray& values, const RoutingTables& routing, CUIParam* colorParam,
                           CUIParam* groupNamesParam);

    // Fields in their documented order.
    int32_t m_currentGroup = -1;
    CString m_format;
    int32_t m_formatId = -1;
    CTargetListened<CParamGroupSelector*> m_groupSelector;
    CTargetListened<CAudioInterfaceClient*> m_interfaceClient;
    bool m_ready = true;
    bool m_hideReserve = false;
    bool m_showAllGroups = false;
    int32_t m_mode = kModeManual;
    RoleParams m_roleParams;
    CArray<int32_t, 4> m_requiredRoles;
    int32_t m_routingLabelMode = kLabelFull;
    int32_t m_valueCount = 0;
    double m_minValue = 0.0;
    double m_maxValue = 0.0;
    // Set while addOwnValues refreshes the role parameters' activity.
    bool m_refreshingActivity = false;
};

} // namespace brm
