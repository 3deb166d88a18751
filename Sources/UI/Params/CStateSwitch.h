#pragma once
// "ui:state-switch": an invisible object of the editor's tree that watches
// integer values of audio parameters through UI parameters and, depending on
// them, sets attributes on other objects and re-creates its target objects
// from other run-time templates.
//
// Declarations: every "ui:state-data" object below the switch (nested ones
// included) is one state: its "if" text is the condition, "state-attrs"
// lists the declaration's own attributes that the state sets, "state-target"
// names the objects (paths from the switch, separated by blanks) that get
// them, and "state-tag" names the run-time template the switch's "target"
// objects are re-created from. Declarations with an empty "if" merge into
// the default state, applied only when no other state holds.
//
// The "if" grammar: groups separated by "|" (any may hold), conditions in a
// group separated by "&" (all must hold), each condition "name=values",
// "name!=values", "name=!values" or, with the switch's "bridge", just
// "values"; a name may end in "[n]" (element n from the UI parameter's first
// element); values are integers separated by blanks (decimal, or hexadecimal
// after "0x", "#" or "$", optional leading "-").
//
// Values are read through UI parameters, one per named bridge: a
// "ui:ui-param" child of the switch registers itself (keyed by its bridge's
// full name); for a bridge that has none the switch creates a child
// "ui-param-dynamic" from the run-time template "ui:ui-param". Every change
// a UI parameter delivers re-evaluates all states once the switch is built
// (stage 4); initChilds makes the first, forced evaluation. Every holding
// state is applied in registration order, so a later one overwrites what an
// earlier one set; nothing is undone.
//
// Targets: each "target" entry is kept as the full name of its parent and
// its local name and resolved again at each re-creation, so an entry never
// points at an object someone else released. A target that is the switch
// itself or one of its ancestors is refused (re-creating it would free the
// switch). An evaluation requested while one runs (from a new object's
// initialisation or an attribute handler) runs after it, never nested.
//
// Errors: every step adds a position line of "Sources/UI/CStateSwitch" with
// the switch's full name.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Base/CArray.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstddef>
#include <cstdint>

namespace brm {

class CUIParam;

/// One condition: the integer behind a bridge's element is (or, negated, is
/// not) one of the values.
class CStateSwitchCondition {
public:
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Whether `value` satisfies the condition.
    bool holds(int32_t value) const;

    // Fields in their documented order; they release in reverse (the values'
    // storage, then the name).
    /// Full name of the parameter bridge (as written).
    CString bridgeName;
    /// Element counted from the UI parameter's first element.
    int32_t elementIndex = 0;
    bool isNegated = false;
    /// The values in written order, duplicates kept.
    CArray<int32_t, 8> values;
};

/// Conditions that must all hold.
class CStateSwitchGroup {
public:
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Deletes the conditions from the last to the first, then their
    /// storage.
    ~CStateSwitchGroup();

    /// Appends an empty condition and returns it.
    CStateSwitchCondition* addCondition();

    CPtrArray<CStateSwitchCondition> conditions;
};

/// One state: its condition groups (any may hold), the attributes it sets
/// per target text, and the template tag it re-creates the targets from.
class CStateSwitchState {
public:
    /// Target text (paths separated by blanks) → attributes set on them.
    using TargetAttrs = COrderedMap<CString, CAttrList>;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    CStateSwitchState() = default;
    /// Releases the tag, then the target-attribute map, then the groups from
    /// the last to the first and their storage.
    ~CStateSwitchState();
    CStateSwitchState(const CStateSwitchState&) = delete;
    CStateSwitchState& operator=(const CStateSwitchState&) = delete;

    /// Appends an empty group and returns it.
    CStateSwitchGroup* addGroup();

    /// A subtree of the map in post order (never the map's sentinel).
    static void deleteTargetAttrsSubtree(const COrderedMapNode* header, TargetAttrs::Node* node);

    // Fields in their documented order.
    CPtrArray<CStateSwitchGroup> groups;
    TargetAttrs targetAttrs;
    /// "state-tag"; empty: the state does not re-create the targets.
    CString tag;
};

class CStateSwitch : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:state-switch";
    static constexpr const char* kDeclarationTag = "ui:state-data";
    /// The run-time template of the UI parameters the switch creates, and
    /// their name.
    static constexpr const char* kUIParamTemplate = "ui:ui-param";
    static constexpr const char* kDynamicUIParamName = "ui-param-dynamic";
    /// Evaluations that requests made during one evaluation may add before
    /// the switch stops and logs (a document whose states keep asking).
    static constexpr int32_t kMaxEvaluationRuns = 16;

    /// One "target" entry: where the object lives and its local name.
    struct Target {
        static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
        static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
        CString parentName;
        CString name;
    };
    using UIParams = COrderedMap<CString, CUIParam*>;

    /// Everything empty.
    CStateSwitch() = default;
    /// Drops the UI-parameter map (the UI parameters are children and go
    /// with the tree), the targets, the states, the tags and the default
    /// state.
    ~CStateSwitch() override;

    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator (the class record holds only
    /// "release-child-bridged").
    static bool provideCreator();

    // --- Life cycle ---------------------------------------------------------------

    /// Base initChilds; resolves "target"; takes "bridge" as the default
    /// bridge; registers the declarations below the switch (creating the
    /// missing UI parameters); evaluates with the force flag.
    CError initChilds() override;
    /// Drops the map entry of a UI parameter that leaves the switch.
    void beforeRemoveChild(CObject* child) override;

    // --- Update handler (direct mode) -------------------------------------------

    /// Enters a bridged UI parameter under its bridge's full name (replacing
    /// an earlier entry); one without a bridge is ignored with a debug line.
    void onRegisterUIParam(CUIParam* param) override;
    /// Evaluates (not forced); the arguments are not used.
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    // --- Operations -------------------------------------------------------------------

    /// Registers `object` when it is a declaration, then every object below
    /// it in child order (children appended meanwhile included).
    CError registerState(CObject* object);
    /// Parses an "if" text into the groups of `state`.
    CError buildExpression(const CString& text, CStateSwitchState* state);
    /// Makes sure a UI parameter is registered under the condition's name.
    /// Fills one condition of buildExpression from its text.
    CError parseCondition(const CString& conditionText, CStateSwitchCondition* condition);
    CError bindCondition(CStateSwitchCondition* condition);
    /// Applies the holding states (or the default state when none holds).
    /// Without `force` nothing happens before the switch is built (stage 4).
    CError evaluate(bool force);
    /// Re-creates the targets from `state`'s tag, then sets its attribute
    /// lists on the objects its target texts name.
    CError applyState(CStateSwitchState* state);
    /// Releases every target and makes it again from the run-time template
    /// `tag` under its parent with its name; nothing when `tag` is the tag
    /// applied last.
    CError replaceTargets(const CString& tag);

    /// Appends an empty state and returns it.
    CStateSwitchState* addState();

    /// A plain value as the integer a condition compares: nearest, halves
    /// away from zero, limited to the 32-bit range; NaN gives 0.
    static int32_t conditionValue(double plain);

    // --- State ----------------------------------------------------------------------

    const CString& defaultBridge() const { return m_defaultBridge; }
    const CStateSwitchState& defaultState() const { return m_defaultState; }
    const CString& currentTag() const { return m_currentTag; }
    const CPtrArray<CStateSwitchState>& states() const { return m_states; }
    const CPtrArray<Target>& targets() const { return m_targets; }
    /// The object of target entry i now, or null (a failed re-creation).
    CObject* targetObject(int32_t i) const;
    const UIParams& uiParams() const { return m_uiParams; }

private:
    CError trailLine(CError error, int32_t line) const;
    // One evaluation pass.
    CError evaluateOnce();
    // Whether the condition holds now (a name without UI parameter holds).
    bool conditionHolds(const CStateSwitchCondition& condition);
    // The object of a full name in this tree, or null.
    CObject* objectOfFullName(const CString& fullName) const;

    // Fields in their documented order.
    CString m_defaultBridge;
    CStateSwitchState m_defaultState;
    CString m_currentTag;
    CPtrArray<CStateSwitchState> m_states;
    CPtrArray<Target> m_targets;
    UIParams m_uiParams;
    // An evaluation is running; another request waits for its end.
    bool m_isEvaluating = false;
    bool m_isEvaluationPending = false;
};

} // namespace brm
