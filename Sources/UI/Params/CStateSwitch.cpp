/*
 * Applies declared states to target objects as the values of UI parameters change. initChilds
 * records the targets, walks the tree below the switch for declarations and turns each "if" text
 * into groups of conditions; a state holds when one group holds, and a group holds when all its
 * conditions do. Binding a condition creates a UI parameter for its bridge unless one is
 * registered, and value changes come back through onHandleUIParam to evaluate. That applies the
 * matching states, or the default state when none matches. Targets are kept by name, not by
 * pointer, because a change of tag frees and re-creates them.
 */
#include "UI/Params/CStateSwitch.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

#include <cmath>
#include <limits>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CStateSwitch";
// Each failing step passes its own fixed position value, so an error trail shows which step of a
// nested call failed.
constexpr int32_t kLineInitChilds = 60;
constexpr int32_t kLineTargetFind = 71;
constexpr int32_t kLineTargetAncestor = 76;
constexpr int32_t kLineRegisterChild = 95;
constexpr int32_t kLineNoStateAttrs = 104;
constexpr int32_t kLineReservedName = 112;
constexpr int32_t kLineBuildExpression = 127;
constexpr int32_t kLineCondGroupsEmpty = 160;
constexpr int32_t kLineCondsEmpty = 170;
constexpr int32_t kLineNoDefBridge = 185;
constexpr int32_t kLineBadSyntax = 193;
constexpr int32_t kLineValuesEmpty = 227;
constexpr int32_t kLineNotNotAllowed = 234;
constexpr int32_t kLineInvalidValue = 241;
constexpr int32_t kLineBindCondition = 248;
constexpr int32_t kLineBindFind = 262;
constexpr int32_t kLineBindCreate = 276;
constexpr int32_t kLineInitialEvaluation = 290;
constexpr int32_t kLineHandleUIParam = 305;
constexpr int32_t kLineEvaluate = 330;
constexpr int32_t kLineApplyTag = 370;
constexpr int32_t kLineApplyFind = 381;
constexpr int32_t kLineApplyAttributes = 385;
constexpr int32_t kLineReplaceTargets = 410;

// Attribute names a declaration may not list in "state-attrs".
bool isReservedName(const CString& name) {
    for (const char* reserved : {"full-name", "if", "state-attrs", "state-tag", "state-target"})
        if (equalsAscii(name, reserved))
            return true;
    return false;
}

// The text up to (not including) the last unit, or the text itself when it
// does not end in `unit`.
bool dropLastUnit(CString& text, uint32_t unit) {
    // Only one unit is taken off and the rest is trimmed: "mode !" becomes "mode", while "mode!!"
    // keeps one sign.
    if (text.isEmpty() || text.at(text.length() - 1) != unit)
        return false;
    text = text.mid(0, text.length() - 1).trim();
    return true;
}

bool dropFirstUnit(CString& text, uint32_t unit) {
    if (text.isEmpty() || text.at(0) != unit)
        return false;
    text = text.mid(1).trim();
    return true;
}

// Builds the name objectOfFullName resolves: "panel" and "knob" give "panel.knob". An empty parent
// name stands for the root and adds no leading dot.
CString joinedName(const CString& parentName, const CString& name) {
    if (parentName.isEmpty())
        return name;
    CString full(parentName);
    full.append(CString("."));
    full.append(name);
    return full;
}

} // namespace

// --- Records --------------------------------------------------------------------------

bool CStateSwitchCondition::holds(int32_t value) const {
    bool found = false;
    for (int32_t v : values)
        if (v == value) {
            found = true;
            break;
        }
    // Negation flips the result for the whole list: with values 1 and 2, a value of 2 holds
    // normally and fails when negated, while 3 does the opposite.
    return found != isNegated;
}

// The group owns its conditions through plain pointers, so they must be deleted here.
CStateSwitchGroup::~CStateSwitchGroup() {
    conditions.deleteAll();
    conditions.setCapacity(0);
}

// The result points to the heap object, not to the array slot, so it stays valid when further
// conditions make the array grow. The group keeps ownership.
CStateSwitchCondition* CStateSwitchGroup::addCondition() { return *conditions.add(new CStateSwitchCondition()); }

CStateSwitchState::~CStateSwitchState() {
    CString dropped(std::move(tag));
    targetAttrs.clear(); // deleteTargetAttrsSubtree from the root
    groups.deleteAll();
    groups.setCapacity(0);
}

CStateSwitchGroup* CStateSwitchState::addGroup() { return *groups.add(new CStateSwitchGroup()); }

void CStateSwitchState::deleteTargetAttrsSubtree(const COrderedMapNode* header, TargetAttrs::Node* node) {
    TargetAttrs::deleteSubtree(header, node);
}

// --- Object -----------------------------------------------------------------------------

CStateSwitch::~CStateSwitch() = default;

CObject* CStateSwitch::create(CObjectClassRecord* record) { return createObjectOf<CStateSwitch>(record); }

// The switch has no events of its own to add; its evaluations are asked for through the update
// handler, so the base registration is enough.
bool CStateSwitch::provideCreator() {
    return CFactoryTable::provide(kTag, &CStateSwitch::create, &CObject::registerEvents);
}

// Wraps an error with the position of the step and the full name of the switch. The caller gives
// up the error and returns the result in its place.
CError CStateSwitch::trailLine(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CStateSwitchState* CStateSwitch::addState() { return *m_states.add(new CStateSwitchState()); }

CObject* CStateSwitch::objectOfFullName(const CString& fullName) const {
    if (fullName.isEmpty())
        return root();
    return resolvePath(fullName);
}

// Resolves the names on each call, so after a change of tag it finds the re-created object. An
// index out of range or a parent that is gone gives null.
CObject* CStateSwitch::targetObject(int32_t i) const {
    if (i < 0 || i >= m_targets.count())
        return nullptr;
    const Target* t = m_targets[i];
    if (!objectOfFullName(t->parentName))
        return nullptr;
    return objectOfFullName(joinedName(t->parentName, t->name));
}

int32_t CStateSwitch::conditionValue(double plain) {
    if (std::isnan(plain))
        return 0;
    const double r = roundNearest(plain);
    // The limits are tested before the cast because converting a double outside the int32_t range
    // is undefined. So 2.6 gives 3, while 1e12 and positive infinity both give the largest
    // int32_t.
    if (r <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (r >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

// --- Life cycle ----------------------------------------------------------------------------

CError CStateSwitch::initChilds() {
    if (CError error = CObject::initChilds())
        return trailLine(std::move(error), kLineInitChilds);

    CStringPtrArray pieces;
    getAttr(CString("target")).split(pieces, ' ', true);
    for (int32_t i = 0; i < pieces.count(); ++i) {
        CObject* target = nullptr;
        if (CError error = findObjectChecked(target, *pieces[i]))
            return trailLine(std::move(error), kLineTargetFind);
        // Re-creating the switch or an object above it would free the
        // switch inside its own evaluation.
        if (!target->parent() || isSelfOrBelow(target->fullName())) {
            return makeError(nullptr, kReportedPath, kLineTargetAncestor, fullName(),
                             "@brmstr_CStateSwitch_initChilds_TargetContainsSwitch Target '%1' is the state "
                             "switch or contains it.",
                             *pieces[i]);
        }
        // The parent's full name and the own name are all that replaceTargets needs to release the
        // present object and create another in its place.
        auto* entry = new Target();
        entry->parentName = target->parent()->fullName();
        entry->name = target->getAttr(CString("name"));
        m_targets.add(entry);
    }

    // Must be read before registerState, because parseCondition falls back on it for conditions
    // that name no bridge.
    m_defaultBridge = getAttr(CString("bridge"));

    if (CError error = registerState(this))
        return trailLine(std::move(error), kLineRegisterChild);
    // Forced, because evaluate ignores other requests until the switch reaches kStageBuilt.
    // Requests dropped while the declarations were being read are covered by this one run.
    if (CError error = evaluate(true))
        return trailLine(std::move(error), kLineInitialEvaluation);
    return nullptr;
}

void CStateSwitch::beforeRemoveChild(CObject* child) {
    // A UI parameter that goes leaves no entry behind.
    for (auto it = m_uiParams.begin(); !it.atEnd();) {
        auto* node = it.node();
        // The iterator moves on before the erase, since it would otherwise stand on the node being
        // removed.
        it.next();
        if (static_cast<CObject*>(node->value) == child)
            m_uiParams.erase(node);
    }
    CObject::beforeRemoveChild(child);
}

// --- Update handler -------------------------------------------------------------------------

void CStateSwitch::onRegisterUIParam(CUIParam* param) {
    // The bridge supplies the key of the entry, so a UI parameter without one could not be found
    // by any condition and is only logged.
    CParamBridge* bridge = param ? param->bridge() : nullptr;
    if (!bridge) {
        CString line("State switch ignores UI parameter without bridge \"");
        line.append(param ? param->fullName() : CString::empty());
        line.append(CString("\""));
        if (!fullName().isEmpty()) {
            line.append(CString(" // "));
            line.append(fullName());
        }
        debugLog(line);
        return;
    }
    // One entry per bridge: a later UI parameter on the same bridge takes the place of the earlier
    // one.
    m_uiParams.getOrAdd(bridge->fullName())->value = param;
}

// Which UI parameter changed does not matter, as every evaluation starts again from the first
// state.
CError CStateSwitch::onHandleUIParam(CUIParam*, int32_t, int32_t) {
    if (CError error = evaluate(false))
        return trailLine(std::move(error), kLineHandleUIParam);
    return nullptr;
}

// --- Declarations ----------------------------------------------------------------------------

CError CStateSwitch::registerState(CObject* object) {
    // Only objects with the declaration tag are read, but the walk below goes into the children of
    // every object, so declarations may be nested.
    if (equalsAscii(object->tag(), kDeclarationTag)) {
        const CString ifText(object->getAttr(CString("if")));
        const CString stateTag(object->getAttr(CString("state-tag")));
        const CString stateTarget(object->getAttr(CString("state-target")));
        CStringPtrArray names;
        object->getAttr(CString("state-attrs")).split(names, ' ', false);
        if (names.count() == 0 && stateTag.isEmpty()) {
            return makeError(nullptr, kReportedPath, kLineNoStateAttrs, fullName(),
                             "@brmstr_CStateSwitch_registerState_NoStateAttrs Both state-attrs and state-tag are "
                             "empty in %1",
                             object->fullName());
        }
        // Collected apart from the state first, so that a reserved name ends the call before a
        // state has been added or changed.
        CAttrList local;
        for (int32_t i = 0; i < names.count(); ++i) {
            const CString& name = *names[i];
            if (isReservedName(name)) {
                return makeError(nullptr, kReportedPath, kLineReservedName, fullName(),
                                 "@brmstr_CStateSwitch_registerState_ReservedStateName Reserved attribute name "
                                 "specified in state-attrs in %1",
                                 object->fullName());
            }
            // The attribute is read now and its value kept; a later change to the declaration
            // object does not reach the state.
            local.setFromString(name, CString(object->getAttr(name)));
        }

        // A declaration without "if" goes into the one default state. Several of them merge: a
        // later non-empty tag or a repeated attribute for the same "state-target" replaces the
        // earlier one.
        CStateSwitchState* state = &m_defaultState;
        if (!ifText.isEmpty()) {
            state = addState();
            if (CError error = buildExpression(ifText, state))
                return trailLine(std::move(error), kLineBuildExpression);
        }
        if (!stateTag.isEmpty())
            state->tag = stateTag;
        // The target's list is made on first use: a declaration with a tag
        // and no attributes adds no entry.
        if (!local.isEmpty()) {
            CAttrList& attrs = state->targetAttrs.getOrAdd(stateTarget)->value;
            for (auto it = local.begin(); !it.atEnd(); it.next())
                attrs.getOrAdd(it->key) = it->value;
        }
    }
    // By index, reading the count again: the UI parameters bindCondition
    // creates are appended meanwhile.
    for (int32_t i = 0; i < object->childCount(); ++i) {
        // Returned without a trail line, so that the depth of the recursion adds nothing to the
        // error; initChilds adds one at the top.
        if (CError error = registerState(object->child(i)))
            return error;
    }
    return nullptr;
}

// '|' separates groups and '&' the conditions inside one, so '&' binds tighter. "a=1 & b=2 3 |
// c!=0" becomes two groups: the first needs a to be 1 and b to be 2 or 3, the second needs c to
// differ from 0.
CError CStateSwitch::buildExpression(const CString& text, CStateSwitchState* state) {
    CStringPtrArray groupTexts;
    text.split(groupTexts, '|', true);
    if (groupTexts.count() == 0) {
        return makeError(nullptr, kReportedPath, kLineCondGroupsEmpty, fullName(),
                         "@brmstr_CStateSwitch_buildExpression_CondGroupsEmpty Condition group list cannot be "
                         "empty: '%1'",
                         text);
    }
    for (int32_t g = 0; g < groupTexts.count(); ++g) {
        const CString& groupText = *groupTexts[g];
        // Added to the state before it is filled, so a half-built group has an owner when an error
        // returns early. The same goes for the conditions below.
        CStateSwitchGroup* group = state->addGroup();
        CStringPtrArray conditionTexts;
        groupText.split(conditionTexts, '&', true);
        if (conditionTexts.count() == 0) {
            return makeError(nullptr, kReportedPath, kLineCondsEmpty, fullName(),
                             "@brmstr_CStateSwitch_buildExpression_CondsEmpty Condition list cannot be empty: '%1'",
                             groupText);
        }
        for (int32_t c = 0; c < conditionTexts.count(); ++c) {
            const CString& conditionText = *conditionTexts[c];
            CStateSwitchCondition* condition = group->addCondition();
            if (CError error = parseCondition(conditionText, condition))
                return error;
            if (CError error = bindCondition(condition))
                return trailLine(std::move(error), kLineBindCondition);
        }
    }
    return nullptr;
}

// One condition, "name[n]=values" (or values alone for the default bridge),
// "!" before the values or after the name negating it.
CError CStateSwitch::parseCondition(const CString& conditionText, CStateSwitchCondition* condition) {
    CStringPtrArray sides;
    conditionText.split(sides, '=', true);
    CString name, valueText;
    if (sides.count() == 1) {
        if (m_defaultBridge.isEmpty()) {
            return makeError(nullptr, kReportedPath, kLineNoDefBridge, fullName(),
                             "@brmstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name is not "
                             "set.");
        }
        // The default name passes through the same steps as a written one, so it may carry an
        // element index too. With "mode" as default, "1 2" means the same as "mode=1 2".
        name = m_defaultBridge;
        valueText = sides[0]->trim();
    } else if (sides.count() == 2) {
        name = sides[0]->trim();
        valueText = sides[1]->trim();
    } else {
        return makeError(nullptr, kReportedPath, kLineBadSyntax, fullName(),
                         "@brmstr_CStateSwitch_buildExpression_BadSyntax Invalid 'if' attribute syntax.");
    }

    // "name!=values".
    if (dropLastUnit(name, '!'))
        condition->isNegated = true;
    // "name[n]": the element, counted from the UI parameter's own.
    const int32_t open = name.findChar('[');
    // The sign after the name had to be removed first, since everything from '[' on is cut off
    // here. "gain[2]!=0" arrives as "gain[2]", already negated, and leaves element 2 and the name
    // "gain". Without a closing bracket the name stays as written.
    const int32_t close = open >= 0 ? name.findChar(']', open + 1) : -1;
    if (close >= 0) {
        condition->elementIndex = name.mid(open + 1, close - open - 1).toInt(0);
        name = name.mid(0, open).trim();
    }
    // "name=!values".
    if (dropFirstUnit(valueText, '!'))
        condition->isNegated = true;
    // Both places for the sign set the same flag, so "a!=!1" is negated once, not twice.
    condition->bridgeName = name;

    CStringPtrArray values;
    valueText.split(values, ' ', true);
    if (values.count() == 0) {
        return makeError(nullptr, kReportedPath, kLineValuesEmpty, fullName(),
                         "@brmstr_CStateSwitch_buildExpression_ValuesEmpty Value list cannot be empty: '%1'",
                         conditionText);
    }
    for (int32_t v = 0; v < values.count(); ++v) {
        const CString& value = *values[v];
        // Negation belongs to the whole list, so "!1 2" is accepted while "1 !2" is an error.
        if (value.at(0) == '!') {
            return makeError(nullptr, kReportedPath, kLineNotNotAllowed, fullName(),
                             "@brmstr_CStateSwitch_buildExpression_NotNotAllowed The '!' sign is only "
                             "allowed before the list of values: '%1'",
                             valueText);
        }
        bool ok = false;
        const int32_t number = value.toInt(0, &ok);
        if (!ok) {
            return makeError(nullptr, kReportedPath, kLineInvalidValue, fullName(),
                             "@brmstr_CStateSwitch_buildExpression_InvalidValue Invalid integer value '%1'", value);
        }
        condition->values.add(number);
    }
    return nullptr;
}

CError CStateSwitch::bindCondition(CStateSwitchCondition* condition) {
    // Conditions on one bridge share a UI parameter, whatever element they read: "mode=1 |
    // mode[1]=3" needs only one, because the index is passed when the value is read.
    if (m_uiParams.find(condition->bridgeName))
        return nullptr;
    CParamBridge* bridge = nullptr;
    if (CError error = findObjectChecked(bridge, condition->bridgeName))
        return trailLine(std::move(error), kLineBindFind);
    // These attributes are handed over with the creation instead of being set on the finished
    // child. The entry in m_uiParams is made by onRegisterUIParam, not here.
    CAttrList pending;
    pending.setText(CString("bridge"), bridge->fullName());
    pending.setText(CString("element"), CString("{*/^ element}"));
    pending.setText(CString("group-selector"), CString(getAttr(CString("group-selector"))));
    CUIParam* param = nullptr;
    if (CError error = createChild(param, CString(kUIParamTemplate), CString(kDynamicUIParamName), true, &pending)) {
        // A UI parameter that failed to set itself up does not stay.
        if (param)
            releaseTree(param);
        return trailLine(std::move(error), kLineBindCreate);
    }
    return nullptr;
}

// --- Evaluation --------------------------------------------------------------------------------

CError CStateSwitch::evaluate(bool force) {
    // A request that comes too early is dropped, not remembered.
    if (stage() < kStageBuilt && !force)
        return nullptr;
    if (m_isEvaluating) {
        // A new object's initialisation or an attribute handler asked: a
        // nested application would free objects the running one still
        // initialises, so it waits for the end of this one.
        m_isEvaluationPending = true;
        return nullptr;
    }
    m_isEvaluating = true;
    CError error = nullptr;
    int32_t runs = 0;
    do {
        // Cleared before the run, so that a request made during it is seen by the loop condition.
        m_isEvaluationPending = false;
        error = evaluateOnce();
    } while (!error && m_isEvaluationPending && ++runs < kMaxEvaluationRuns);
    // Reached with the flag still set only when kMaxEvaluationRuns runs have all ended with a new
    // request. The last applied states stay, and no error is returned.
    if (!error && m_isEvaluationPending) {
        CString line("State switch stops re-evaluating: its states keep asking for evaluations");
        if (!fullName().isEmpty()) {
            line.append(CString(" // "));
            line.append(fullName());
        }
        debugLog(line);
    }
    // Reached after a failure as well; if the flag stayed set, every later request would only be
    // noted and never run.
    m_isEvaluating = false;
    m_isEvaluationPending = false;
    return error ? trailLine(std::move(error), kLineEvaluate) : nullptr;
}

bool CStateSwitch::conditionHolds(const CStateSwitchCondition& condition) {
    auto* entry = m_uiParams.find(condition.bridgeName);
    if (!entry) {
        CString line("No UIParam for ");
        line.append(condition.bridgeName);
        if (!fullName().isEmpty()) {
            line.append(CString(" // "));
            line.append(fullName());
        }
        debugLog(line);
        // A condition without a UI parameter does not restrict its group, and this applies to a
        // negated one too. It can happen after beforeRemoveChild has dropped the entry.
        return true;
    }
    double record[CUIParam::kRecordSize] = {};
    entry->value->getPlainValue(record, condition.elementIndex, -1);
    return condition.holds(conditionValue(record[0]));
}

CError CStateSwitch::evaluateOnce() {
    // All states are tested before any is applied, so attributes set by one state cannot change
    // which others match in this run.
    CArray<int32_t, 8> matching;
    for (int32_t s = 0; s < m_states.count(); ++s) {
        const CStateSwitchState* state = m_states[s];
        bool stateHolds = false;
        for (int32_t g = 0; g < state->groups.count() && !stateHolds; ++g) {
            const CStateSwitchGroup* group = state->groups[g];
            bool groupHolds = true;
            for (int32_t c = 0; c < group->conditions.count() && groupHolds; ++c)
                groupHolds = conditionHolds(*group->conditions[c]);
            stateHolds = groupHolds;
        }
        if (stateHolds)
            matching.add(s);
    }
    // The default state is applied only when no other state holds; it is not a base beneath the
    // matching ones.
    if (matching.isEmpty())
        return applyState(&m_defaultState);
    // The first failure stops the walk: later states are not applied.
    for (int32_t s : matching) {
        // Applied in the order of declaration: if states 0 and 2 hold and set the same attribute
        // on the same target, the value of state 2 remains.
        if (CError error = applyState(m_states[s]))
            return error;
    }
    return nullptr;
}

CError CStateSwitch::applyState(CStateSwitchState* state) {
    // The tag comes first because it may free the targets, and attributes set before that would be
    // lost with them. A state without a tag leaves the present objects in place.
    if (!state->tag.isEmpty()) {
        if (CError error = replaceTargets(state->tag))
            return trailLine(std::move(error), kLineApplyTag);
    }
    for (auto it = state->targetAttrs.begin(); !it.atEnd(); it.next()) {
        CStringPtrArray paths;
        it->key.split(paths, ' ', true);
        for (int32_t p = 0; p < paths.count(); ++p) {
            CObject* target = nullptr;
            // Looked up on every application, as the object of that path may have been re-created
            // since the last one.
            if (CError error = findObjectChecked(target, *paths[p]))
                return trailLine(std::move(error), kLineApplyFind);
            if (CError error = target->setAttributes(it->value, true))
                return trailLine(std::move(error), kLineApplyAttributes);
        }
    }
    return nullptr;
}

CError CStateSwitch::replaceTargets(const CString& tag) {
    // While the tag stays the same the targets are kept, so a value change that selects the same
    // tag does not rebuild them.
    if (tag == m_currentTag)
        return nullptr;
    for (int32_t i = 0; i < m_targets.count(); ++i) {
        const Target* entry = m_targets[i];
        CObject* parent = objectOfFullName(entry->parentName);
        if (!parent) {
            CString line("State switch skips target \"");
            line.append(entry->name);
            line.append(CString("\": its parent \""));
            line.append(entry->parentName);
            line.append(CString("\" is gone"));
            if (!fullName().isEmpty()) {
                line.append(CString(" // "));
                line.append(fullName());
            }
            debugLog(line);
            continue;
        }
        // An entry a failed re-creation left empty has no object to release.
        if (CObject* old = objectOfFullName(joinedName(entry->parentName, entry->name)))
            releaseTree(old);
        // The new object takes over the name of the old one under the same parent, which keeps the
        // stored entry and paths in "state-target" usable.
        CObject* made = nullptr;
        if (CError error = parent->createChild(made, tag, entry->name, true))
            return trailLine(std::move(error), kLineReplaceTargets);
    }
    // Set only after all targets are done. After a failure the old tag remains, so the next
    // evaluation asking for this tag goes through the targets again.
    m_currentTag = tag;
    return nullptr;
}

} // namespace brm
