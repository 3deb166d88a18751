/*
 * Gives a view named states that can be switched on and off, and commands that run when an event
 * occurs. Declarations register the attributes they control, and the view's own values are kept as
 * a base; each switch overlays the active declarations on that base and writes the result back.
 * Opacity, width and height move to their new values over time, and the look cross-fades, both
 * driven by the window's "render" event through onTimer. Once nothing is moving, the "state-ready"
 * commands run, and these may switch states again. Because such calls can release the view, stack
 * guards are checked after them before any member is touched.
 */
#include "UI/View/CViewBaseState.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/View/CViewCommand.h"
#include "UI/View/CViewHandlerEntries.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/View/CViewState.h"

#include <cmath>

namespace brm {

namespace {

// The path and a kLine value mark the place of an error in the trail that makeError builds.
// Separate values tell the branches of one method apart, as kLineToggleUnset and kLineToggleSet do
// for toggleState.
constexpr const char* kReportedPath = "Sources/UI/CViewBaseState";
constexpr int32_t kLineHandlerSetState = 71;
constexpr int32_t kLineHandlerTimer = 72;
constexpr int32_t kLineHandlerUnsetState = 73;
constexpr int32_t kLineInit = 120;
constexpr int32_t kLineInitChilds = 150;
constexpr int32_t kLineInitChildsApply = 154;
constexpr int32_t kLineAddViewStateNoStateAttrs = 210;
constexpr int32_t kLineAddViewStateReserved = 231;
constexpr int32_t kLineRegisterViewState = 262;
constexpr int32_t kLineSetState = 301;
constexpr int32_t kLineUnsetState = 322;
constexpr int32_t kLineToggleUnset = 341;
constexpr int32_t kLineToggleSet = 344;
constexpr int32_t kLineApplyNested = 360;
constexpr int32_t kLineApplyAddViewState = 391;
constexpr int32_t kLineApplyAttrMorph = 431;
constexpr int32_t kLineApplySetAttr = 436;
constexpr int32_t kLineApplyLookMorph = 446;
constexpr int32_t kLineOnSetState = 470;
constexpr int32_t kLineOnUnsetState = 480;
constexpr int32_t kLineStartAttrMorphStep = 520;
constexpr int32_t kLineStartAttrMorphReady = 524;
constexpr int32_t kLineStepAttrMorphs = 545;
constexpr int32_t kLineStepAttrMorphWrite = 576;
constexpr int32_t kLineStartLookMorphReady = 612;
constexpr int32_t kLineTimerStep = 660;
constexpr int32_t kLineTimerReady = 667;
constexpr int32_t kLineRunCommandNested = 700;
constexpr int32_t kLineRunCommandNoParamData = 742;
constexpr int32_t kLineRunCommandRunEvent = 760;
constexpr int32_t kLineRunCommandSetState = 781;
constexpr int32_t kLineRunCommandUnsetState = 790;
constexpr int32_t kLineRunCommandToggleState = 799;
constexpr int32_t kLineRunCommandSetAttr = 812;
constexpr int32_t kLineRunCommandToggleAttr = 825;
constexpr int32_t kLineRunCommandResetSharedAttr = 838;

// The "@brmstr_" key leads the message and the readable text follows it. The last argument given
// to makeError belongs to %1, here the full name of the declaration.
constexpr const char* kNoStateAttrs =
    "@brmstr_CViewBaseState_addViewState_NoStateAttrs The state-attrs attribute is empty in %1";
constexpr const char* kReservedStateName =
    "@brmstr_CViewBaseState_addViewState_ReservedStateName Reserved attribute name specified in state-attrs in %1";
constexpr const char* kNoParamData =
    "@brmstr_CViewBaseState_runCommand_NoParamData Unexpected tag '%1', expected <param>.";
constexpr const char* kApplyNestedTooDeep =
    "@brmstr_CViewBaseState_applyStates_NestedTooDeep View states and commands nest more than %1 levels deep.";
constexpr const char* kRunNestedTooDeep =
    "@brmstr_CViewBaseState_runCommand_NestedTooDeep View commands and states nest more than %1 levels deep.";

// A declaration uses these attributes for itself, so it cannot list them in "state-attrs" as
// values to put on the view. If "duration" were allowed there, addViewState would overwrite the
// duration it has just cleaned.
constexpr const char* kReservedNames[] = {"full-name", "state-attrs", "state-name", "duration", "morph-duration"};

constexpr double kPi = 3.141592653589793;

// The guards of this thread, innermost first, and the nesting of runs and
// state applications.
thread_local CViewLifeGuard* t_innermostGuard = nullptr;
thread_local int32_t t_nesting = 0;

/// One level of nesting for the span of a run or an application.
class NestingLevel {
public:
    // The count is shared by all views of the thread, so loops that run through several views are
    // caught too. From zero, a command that sets a state gives 1 for runCommand, 2 for applyStates
    // and 3 for a "state-ready" run started by a morph. At kMaxNesting the next call returns an
    // error instead of exhausting the stack.
    NestingLevel() { ++t_nesting; }
    ~NestingLevel() { --t_nesting; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
};

bool isReserved(const CString& name) {
    for (const char* reserved : kReservedNames) {
        if (equalsAscii(name, reserved))
            return true;
    }
    return false;
}

// Durations pass through here because an end time of infinity or NaN would never be exceeded by
// the clock, and the morph would stay pending forever.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Works on a copy, so the caller's text keeps its width; used for the pieces of the debug line in
// runEventAction.
CString narrowed(const CString& text) {
    CString copy(text);
    if (copy.isWide())
        copy.makeNarrow();
    return copy;
}

/// What a step returns once the view it ran on is gone: an error can no
/// longer name the view (and the callers above must not reach it through a
/// trail), so it goes to the debug log.
CError dropAfterRelease(CError error) {
    CErrorPtr(std::move(error)).reset();
    return nullptr;
}

} // namespace

// --- Life guards ---------------------------------------------------------------------------

CViewLifeGuard::CViewLifeGuard(const CViewBaseState* view, const CObject* command)
    : m_view(view), m_command(command), m_outer(t_innermostGuard) {
    // Guards form a linked list through the stack frames of this thread, so they have to be local
    // objects that are destroyed in the reverse order of their creation.
    t_innermostGuard = this;
}

// Restores the enclosing guard. Without this, objectGone would walk into a stack frame that has
// already ended.
CViewLifeGuard::~CViewLifeGuard() { t_innermostGuard = m_outer; }

// Marks every guard that watches the object, not just the innermost one, because several nested
// calls may be working on the same view. The match is by address alone, so the caller must pass
// the pointer as the same base type that the guard stored.
void CViewLifeGuard::objectGone(const void* object) {
    for (CViewLifeGuard* guard = t_innermostGuard; guard != nullptr; guard = guard->m_outer) {
        if (guard->m_view == object)
            guard->m_viewGone = true;
        if (guard->m_command == object)
            guard->m_commandGone = true;
    }
}

// --- Life cycle ----------------------------------------------------------------------------

CViewBaseState::CViewBaseState() = default;

// Tells the running methods further up the stack that this view is gone. The cast yields the
// CViewBaseState address that the guards hold, which can differ from the address of another base.
CViewBaseState::~CViewBaseState() { CViewLifeGuard::objectGone(static_cast<const CViewBaseState*>(this)); }

void CViewBaseState::registerStateEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using S = CViewBaseState;
    // The handlers are bound to their event names here. "timer" is the name that listenToRender
    // asks the window's "render" event to arrive under, so the two must stay the same.
    addEvent(record, "set-state", &eventWithArgs<S, &S::onSetState, kLineHandlerSetState>);
    addEvent(record, "timer", &event<S, &S::onTimer, kLineHandlerTimer>);
    addEvent(record, "unset-state", &eventWithArgs<S, &S::onUnsetState, kLineHandlerUnsetState>);
}

CError CViewBaseState::stateTrail(CError error, int32_t line) const {
    // Wraps the error in one more trail entry that names this view. It reads fullName(), so it
    // must not be called after a guard has reported the view gone.
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CError CViewBaseState::init() {
    if (CError error = CViewBasePlacement::init())
        return stateTrail(std::move(error), kLineInit);
    // All four looks start equal. Equal activeStates in the current and target look is how the
    // morph code recognises that no cross-fade is under way.
    m_initialLook.activeStates = CString::empty();
    m_initialLook.colorState = getAttr(CString("color-state"));
    m_initialLook.imageSetRange = getAttr(CString("image-set-range"));
    m_currentLook = m_initialLook;
    m_targetLook = m_initialLook;
    m_nextLook = m_initialLook;
    return nullptr;
}

CError CViewBaseState::initChilds() {
    if (CError error = CViewBasePlacement::initChilds())
        return stateTrail(std::move(error), kLineInitChilds);
    // Has to follow the placement's initChilds, since applyStates does nothing before the stage
    // reaches kStageInitChildsDone. States that were set earlier take effect here, with their
    // durations.
    if (CError error = applyStates(false))
        return stateTrail(std::move(error), kLineInitChildsApply);
    return nullptr;
}

// --- Declarations --------------------------------------------------------------------------

CError CViewBaseState::addViewState(CViewState* declaration, CAttrList& out) {
    // Clearing first lets overlayActiveStates reuse one list for several declarations without
    // values leaking from one to the next.
    out.clear();
    CStringPtrArray names;
    declaration->getAttr(CString("state-attrs")).split(names, ' ', false);
    if (names.count() == 0)
        return makeError(nullptr, kReportedPath, kLineAddViewStateNoStateAttrs, fullName(), CString(kNoStateAttrs),
                         declaration->fullName());
    const CAttrList& given = declaration->attributes();
    // Both durations are written for each declaration, even when they are zero, so a later state's
    // durations replace those of an earlier one. For "state-attrs" of "opacity width" the result
    // holds four entries: duration, morph-duration, opacity and width.
    out.getOrAdd(CString("duration")).setDouble(finiteOrZero(given.getDouble(CString("duration"))));
    out.getOrAdd(CString("morph-duration")).setDouble(finiteOrZero(given.getDouble(CString("morph-duration"))));
    for (int32_t i = 0; i < names.count(); ++i) {
        const CString& name = *names[i];
        if (isReserved(name))
            return makeError(nullptr, kReportedPath, kLineAddViewStateReserved, fullName(), CString(kReservedStateName),
                             declaration->fullName());
        out.setFromString(name, declaration->getAttr(name));
    }
    return nullptr;
}

CError CViewBaseState::registerViewState(const CString& name, CViewState* declaration) {
    // One declaration is kept per name: registering the same name again replaces the pointer. The
    // map does not own the declaration, so unregisterViewState must be called before the
    // declaration goes away.
    m_declaredStates.getOrAdd(name)->value = declaration;
    CAttrList set;
    if (CError error = addViewState(declaration, set))
        return stateTrail(std::move(error), kLineRegisterViewState);
    // Just the keys of the set matter here. For each one the view's own value is stored as the
    // base, which is what applyStates goes back to when the state is switched off. The two
    // durations are among the keys, so the view's own durations are captured as well.
    for (auto it = set.begin(); !it.atEnd(); it.next()) {
        const CString& attribute = it->key;
        m_baseAttributes.setFromString(attribute, getAttr(attribute));
        // The literal mark is kept beside the base value so that restoring the text later uses
        // setAttrLiteral again. Erasing it otherwise prevents an older mark from sticking to a
        // value that is no longer literal.
        if (isLiteralAttr(attribute))
            m_literalBase.getOrAdd(attribute)->value = 1;
        else
            m_literalBase.erase(attribute);
    }
    return nullptr;
}

// Drops the declaration alone. An active state of that name stays active, the base values stay
// recorded, and nothing on the view changes until the next applyStates.
void CViewBaseState::unregisterViewState(const CString& name) { m_declaredStates.erase(name); }

CViewState* CViewBaseState::declaredState(const CString& name) const {
    auto* node = m_declaredStates.find(name);
    return node != nullptr ? node->value : nullptr;
}

// --- Switching -----------------------------------------------------------------------------

CError CViewBaseState::setState(const CString& names, bool immediate) {
    // An empty text leaves the view as it is and does not reapply the states.
    if (names.isEmpty())
        return nullptr;
    CStringPtrArray pieces;
    names.split(pieces, ' ', true);
    // The map serves as a sorted set, so a repeated name has no further effect and the order in
    // the text is irrelevant: "b a" and "a b" give the same result. Names need no declaration; an
    // undeclared one still counts as active and appears in the look.
    for (int32_t i = 0; i < pieces.count(); ++i)
        m_activeStates.getOrAdd(*pieces[i])->value = 1;
    if (CError error = applyStates(immediate))
        return stateTrail(std::move(error), kLineSetState);
    return nullptr;
}

CError CViewBaseState::unsetState(const CString& names, bool immediate) {
    if (names.isEmpty())
        return nullptr;
    CStringPtrArray pieces;
    names.split(pieces, ' ', true);
    // Erasing a name is enough to undo its attributes, because applyStates starts again from the
    // base values rather than reversing the state's changes.
    for (int32_t i = 0; i < pieces.count(); ++i)
        m_activeStates.erase(*pieces[i]);
    if (CError error = applyStates(immediate))
        return stateTrail(std::move(error), kLineUnsetState);
    return nullptr;
}

CError CViewBaseState::toggleState(const CString& name, bool immediate) {
    if (name.isEmpty())
        return nullptr;
    const CString whole(name);
    if (isStateActive(whole)) {
        if (CError error = unsetState(whole, immediate))
            return stateTrail(std::move(error), kLineToggleUnset);
    } else if (CError error = setState(whole, immediate)) {
        return stateTrail(std::move(error), kLineToggleSet);
    }
    return nullptr;
}

namespace {

// Overlays one declared state's attributes (`set`, durations aside) on the
// merged values: "color-state" appends to the text (a leading "/" replaces
// it), any other value replaces the one before it and takes the state's
// literal mark.
void overlayStateAttrs(CAttrList& set, CViewState& declaration, CAttrList& merged,
                       COrderedMap<CString, uint8_t>& literal) {
    const CString durationName("duration");
    const CString morphDurationName("morph-duration");
    const CString colorStateName("color-state");
    for (auto attribute = set.begin(); !attribute.atEnd(); attribute.next()) {
        const CString& name = attribute->key;
        // The durations steer the switch itself and are taken over by overlayActiveStates, so they
        // must not replace the view's own duration attributes.
        if (name == durationName || name == morphDurationName)
            continue;
        if (name == colorStateName) {
            const CString text(CAttr::getString(attribute->value));
            CAttrValue& colorState = merged.getOrAdd(colorStateName);
            // With "a" merged so far, a state's "b" gives "ab", while "/b" gives "b". No separator
            // is inserted, so the texts must bring their own if they need one.
            if (!text.isEmpty() && text.at(0) == '/') {
                colorState.setText(text.mid(1));
            } else {
                CString joined(CAttr::getString(colorState));
                joined.append(text);
                colorState.setText(joined);
            }
            continue;
        }
        // The value and its literal mark are replaced together. A mark left over from the base or
        // an earlier state would make applyStates write this state's text in the wrong way.
        merged.getOrAdd(name) = attribute->value;
        if (declaration.isLiteralAttr(name))
            literal.getOrAdd(name)->value = 1;
        else
            literal.erase(name);
    }
}

} // namespace

// The morph record of an attribute that morphs (opacity, width, height), or
// null.
AttrMorph* CViewBaseState::attrMorphOf(const CString& name) {
    // Names the attributes that applyStates hands to startAttrMorph instead of writing at once.
    // Another morphing attribute would need its record here and also in the list of
    // stepAttrMorphs.
    if (equalsAscii(name, "opacity"))
        return &m_opacityMorph;
    if (equalsAscii(name, "width"))
        return &m_widthMorph;
    if (equalsAscii(name, "height"))
        return &m_heightMorph;
    return nullptr;
}

// Overlays the active declared states on the merged values in ascending
// name order, lists their names in `activeText`, and takes the durations of
// the last declared one.
CError CViewBaseState::overlayActiveStates(CAttrList& merged, COrderedMap<CString, uint8_t>& literal, double& duration,
                                           double& morphDuration, CString& activeText) {
    const CString durationName("duration");
    const CString morphDurationName("morph-duration");
    CAttrList set;
    // With "a" (duration 200) and "b" (duration 100) both declared and active, the text becomes "a
    // b", the duration is 100, and b's values win where both set the same attribute.
    for (auto it = m_activeStates.begin(); !it.atEnd(); it.next()) {
        if (!activeText.isEmpty())
            activeText.append(CString(" "));
        activeText.append(it->key);
        CViewState* declaration = declaredState(it->key);
        // An undeclared state has already been added to the text, so it can still distinguish one
        // look from another, but it contributes no attributes or durations.
        if (declaration == nullptr)
            continue;
        if (CError error = addViewState(declaration, set))
            return stateTrail(std::move(error), kLineApplyAddViewState);
        duration = set.getDouble(durationName);
        morphDuration = set.getDouble(morphDurationName);
        overlayStateAttrs(set, *declaration, merged, literal);
    }
    return nullptr;
}

CError CViewBaseState::applyStates(bool immediate) {
    // Not an error: the names are already in m_activeStates, and initChilds applies them when the
    // children are done.
    if (stage() < kStageInitChildsDone)
        return nullptr;
    // Checked before the level is entered, so a refused call leaves the count unchanged.
    if (t_nesting >= kMaxNesting) {
        CString limit;
        limit.setInt(kMaxNesting);
        return makeError(nullptr, kReportedPath, kLineApplyNested, fullName(), CString(kApplyNestedTooDeep), limit);
    }
    NestingLevel level;
    // Writing attributes and running "state-ready" commands can release this view. The guard lives
    // on the stack, so it can still be asked afterwards.
    CViewLifeGuard guard(this);

    // The base values, with the literal marks of the texts among them.
    CAttrList merged(m_baseAttributes);
    COrderedMap<CString, uint8_t> literal;
    literal.assign(m_literalBase);

    const CString durationName("duration");
    const CString morphDurationName("morph-duration");
    const CString colorStateName("color-state");
    // The view's own durations apply when no active state has a declaration, for example after the
    // last one is switched off.
    double duration = finiteOrZero(m_baseAttributes.getOrAdd(durationName).getDouble());
    double morphDuration = finiteOrZero(m_baseAttributes.getOrAdd(morphDurationName).getDouble());

    // Overlay the active declared states in ascending name order.
    CString activeText;
    if (CError error = overlayActiveStates(merged, literal, duration, morphDuration, activeText))
        return error;

    // Comes after the overlay, because the overlay sets both durations from the declarations and
    // would undo the zeros.
    if (immediate) {
        duration = 0.0;
        morphDuration = 0.0;
    }

    // Starts from the current look, so that a part which no state controls, such as the image-set
    // range, keeps its present value in the request.
    ViewLook look = m_currentLook;
    look.activeStates = activeText;
    bool lookChanged = false;
    for (auto it = merged.begin(); !it.atEnd(); it.next()) {
        const CString name(it->key);
        const CString text(CAttr::getString(it->value));
        CError error = nullptr;
        int32_t line = kLineApplySetAttr;
        if (name == colorStateName) {
            // The two look attributes are collected here and not written to the view. One
            // cross-fade then covers both after the loop, instead of one for each.
            look.colorState = text;
            lookChanged = true;
            continue;
        }
        if (equalsAscii(name, "image-set-range")) {
            look.imageSetRange = text;
            lookChanged = true;
            continue;
        }
        // A morphing attribute goes through its record even with a duration of zero, so an older
        // morph of the same attribute is replaced and cannot overwrite the new value later.
        if (AttrMorph* morph = attrMorphOf(name)) {
            error = startAttrMorph(*morph, name, text, duration);
            line = kLineApplyAttrMorph;
        } else if (literal.find(name) != nullptr) {
            error = setAttrLiteral(name, text, true);
        } else {
            error = setAttr(name, text, true);
        }
        // Must come before stateTrail and before the next pass, both of which use the view. The
        // error, if there is one, is dropped to the log because its trail can no longer name this
        // view.
        if (guard.isViewGone())
            return dropAfterRelease(std::move(error));
        if (error != nullptr)
            return stateTrail(std::move(error), line);
    }

    if (lookChanged) {
        CError error = startLookMorph(look, morphDuration);
        if (guard.isViewGone())
            return dropAfterRelease(std::move(error));
        if (error != nullptr)
            return stateTrail(std::move(error), kLineApplyLookMorph);
    }
    return nullptr;
}

// --- Events --------------------------------------------------------------------------------

CError CViewBaseState::onSetState(CAttrList* args) {
    // Without arguments the names are empty and setState returns without changing anything.
    const CString names(args != nullptr ? CAttr::getString(args->getOrAdd(CString("state"))) : CString::empty());
    if (CError error = setState(names, false))
        return stateTrail(std::move(error), kLineOnSetState);
    return nullptr;
}

CError CViewBaseState::onUnsetState(CAttrList* args) {
    const CString names(args != nullptr ? CAttr::getString(args->getOrAdd(CString("state"))) : CString::empty());
    if (CError error = unsetState(names, false))
        return stateTrail(std::move(error), kLineOnUnsetState);
    return nullptr;
}

CError CViewBaseState::onTimer() {
    CViewLifeGuard guard(this);
    if (m_isMorphing) {
        // stepLookMorph moves the next look into the target when a fade completes. If no other
        // states were requested, the current and target looks are now equal, and the fade ends on
        // the tick after its last step.
        if (m_currentLook.activeStates == m_targetLook.activeStates)
            m_isMorphing = false;
        else
            stepLookMorph();
        invalidate();
    }
    if (m_attrMorphsPending) {
        CError error = stepAttrMorphs();
        if (guard.isViewGone())
            return dropAfterRelease(std::move(error));
        if (error != nullptr)
            return stateTrail(std::move(error), kLineTimerStep);
    }
    // "state-ready" waits for both kinds of morph. If opacity is finished but the look is still
    // fading, a later tick runs the commands.
    if (m_isMorphing || m_attrMorphsPending)
        return nullptr;
    CError error = runCommand(CString("state-ready"), nullptr);
    if (guard.isViewGone())
        return dropAfterRelease(std::move(error));
    if (error != nullptr)
        return stateTrail(std::move(error), kLineTimerReady);
    // A "state-ready" command may have started new morphs, which go on
    // listening.
    if (!m_isMorphing && !m_attrMorphsPending)
        unlistenRender();
    return nullptr;
}

// --- Morphs --------------------------------------------------------------------------------

double CViewBaseState::ease(double t) {
    // The negated test also catches NaN, which would pass through a plain comparison with zero and
    // spoil the value.
    if (!(t > 0.0))
        t = 0.0;
    else if (t > 1.0)
        t = 1.0;
    // Half a sine wave, slow at both ends: 0 gives 0, 0.25 gives about 0.15, 0.5 gives 0.5 and 1
    // gives 1.
    return 0.5 * (std::sin(t * kPi - kPi / 2.0) + 1.0);
}

double CViewBaseState::morphNumber(const CString& text, bool& percent) {
    // "50%" gives 50 with percent set, and "50" gives 50 without it. The flag is set even when the
    // number turns out to be unusable and 0 is returned.
    percent = text.matchWildcard(CString("*%"));
    const CString number = percent ? text.mid(0, text.length() - 1) : text;
    // Counts digits in a row and starts again at any other character, so the digits before and
    // after a decimal point are limited separately. A longer run gives 0 and never reaches
    // parseDecimal.
    int32_t run = 0;
    for (int32_t i = 0; i < number.length(); ++i) {
        if (!isDigit(number.at(i)))
            run = 0;
        else if (++run > kMaxDecimalDigits)
            return 0.0;
    }
    double value = 0.0;
    return parseDecimal(number, value) ? value : 0.0;
}

void CViewBaseState::listenToRender() {
    // Without a root view or a window name nothing is listened to, so no ticks arrive by this
    // route and a pending morph is not advanced by it.
    CViewBasePlacement* root = rootView();
    if (root == nullptr)
        return;
    const CString window(root->getAttr(CString("window")));
    // An empty name would name the instance root, which sends no "render".
    if (window.isEmpty())
        return;
    listenObject(window, CString("render"), CString("timer"));
    wakeWindowRender();
}

void CViewBaseState::unlistenRender() {
    CViewBasePlacement* root = rootView();
    if (root == nullptr)
        return;
    // The window name is read from the root again rather than remembered, so it must still be the
    // one that listenToRender used for the listener to be found.
    const CString window(root->getAttr(CString("window")));
    if (!window.isEmpty())
        unlistenObject(window, CString("render"));
}

CError CViewBaseState::startAttrMorph(AttrMorph& record, const CString& name, const CString& target, double duration) {
    const double now = uiTime();
    const CString attribute(name);
    const CString targetText(target);
    record.name = attribute;
    record.done = false;
    record.startTime = now;
    record.endTime = now + finiteOrZero(duration);
    bool startInPercent = false;
    bool targetInPercent = false;
    // Starts from the attribute's present value, so a morph that is interrupted carries on from
    // where it is: an opacity on its way from 0 to 1 that is turned back at 0.4 goes from 0.4 to
    // 0.
    record.start = morphNumber(CString(getAttr(attribute)), startInPercent);
    record.target = morphNumber(targetText, targetInPercent);
    record.startInPercent = startInPercent;
    record.targetInPercent = targetInPercent;
    // Numbers in different units cannot be blended. Going from "200" to "50%", the record runs
    // from 50 to 50 in percent, so the first step already writes the target, and the time span
    // still has to pass before the morph is done.
    if (startInPercent != targetInPercent) {
        // A change of unit starts at the target.
        record.start = record.target;
        record.startInPercent = targetInPercent;
    }

    CViewLifeGuard guard(this);
    m_attrMorphsPending = true;
    // Steps all the records, not just this one, and writes the first value right away rather than
    // at the next render.
    CError error = stepAttrMorphs();
    if (guard.isViewGone())
        return dropAfterRelease(std::move(error));
    if (error != nullptr)
        return stateTrail(std::move(error), kLineStartAttrMorphStep);
    // While a record is pending, onTimer takes over and runs "state-ready" at the end. Otherwise
    // no tick would do it, so the commands run from here.
    if (m_attrMorphsPending) {
        listenToRender();
        return nullptr;
    }
    error = runCommand(CString("state-ready"), nullptr);
    if (guard.isViewGone())
        return dropAfterRelease(std::move(error));
    if (error != nullptr)
        return stateTrail(std::move(error), kLineStartAttrMorphReady);
    return nullptr;
}

CError CViewBaseState::stepAttrMorphs() {
    CViewLifeGuard guard(this);
    // The flag is rebuilt on each step: it is cleared here, and each record that is still moving
    // sets it again through the reference passed to stepAttrMorph.
    m_attrMorphsPending = false;
    AttrMorph* records[] = {&m_opacityMorph, &m_widthMorph, &m_heightMorph};
    for (AttrMorph* record : records) {
        CError error = stepAttrMorph(*record, m_attrMorphsPending);
        if (guard.isViewGone())
            return dropAfterRelease(std::move(error));
        if (error != nullptr)
            return stateTrail(std::move(error), kLineStepAttrMorphs);
    }
    return nullptr;
}

CError CViewBaseState::stepAttrMorph(AttrMorph& record, bool& pending) {
    if (record.done)
        return nullptr;
    const double now = uiTime();
    double value = record.target;
    const double span = record.endTime - record.startTime;
    // From 0 to 1 between times 1000 and 1200, time 1050 gives about 0.15 and time 1100 gives 0.5.
    // A span of zero skips the division and keeps the target.
    if (span > 0.0)
        value = record.start + (record.target - record.start) * ease((now - record.startTime) / span);
    // A morph toward a smaller value follows the curve as well: the value
    // is not limited to the target while the morph runs.
    if (!(now > record.endTime)) {
        record.current = value;
        pending = true;
    } else {
        // Sets the exact target, since the last step may come well after the end time and should
        // not depend on the curve's rounding.
        record.current = record.target;
        record.done = true;
    }

    // The record is a member of the view, so the name is copied to outlive a view that the write
    // releases.
    const CString name(record.name);
    CError error = nullptr;
    if (record.startInPercent) {
        CString text;
        text.setDouble(record.current, 4);
        text.append(CString("%"));
        error = setAttr(name, text, true);
    } else if (!name.isEmpty()) {
        // A record without a name has no attribute to write to, so nothing is set for it.
        error = setAttrDouble(name, record.current, true);
    }
    // The caller checks whether the view is still there before it uses the
    // error.
    return error;
}

CError CViewBaseState::startLookMorph(const ViewLook& look, double duration) {
    const double now = uiTime();
    duration = finiteOrZero(duration);
    const ViewLook requested = look;
    // While a fade from A to B runs, a request for C leaves the target alone and is stored as the
    // next look. If D is requested before B is reached, it replaces C, which is then never shown.
    if (m_currentLook.activeStates == m_targetLook.activeStates) {
        // No cross-fade under way: the request becomes the target.
        m_targetLook = requested;
        m_startTime = now;
        m_endTime = now + duration;
    }
    // Stored in the idle case too. When the fade completes, the target is taken from here, and it
    // must equal the look just reached for onTimer to see the end.
    m_nextLook = requested;
    m_nextDuration = duration;
    m_isMorphing = true;
    // If the requested states are the ones already shown, there is nothing to fade and
    // "state-ready" follows at once. Otherwise the first step is made here, without waiting for a
    // render.
    if (m_currentLook.activeStates != m_targetLook.activeStates)
        stepLookMorph();
    else
        m_isMorphing = false;
    invalidate();

    if (m_isMorphing) {
        listenToRender();
        return nullptr;
    }
    CViewLifeGuard guard(this);
    CError error = runCommand(CString("state-ready"), nullptr);
    if (guard.isViewGone())
        return dropAfterRelease(std::move(error));
    if (error != nullptr)
        return stateTrail(std::move(error), kLineStartLookMorphReady);
    return nullptr;
}

void CViewBaseState::stepLookMorph() {
    const double now = uiTime();
    const double span = m_endTime - m_startTime;
    // A span of zero gives the full factor, so an immediate switch takes over the target look in
    // this very step; onTimer then ends the morph on a following tick.
    m_morphFactor = span > 0.0 ? ease((now - m_startTime) / span) : 1.0;
    // Completion also starts the following fade: after A to B with C waiting, B becomes the
    // current look and C the target, timed from now with the duration stored for C.
    if (m_morphFactor > kLookMorphComplete) {
        m_currentLook = m_targetLook;
        m_targetLook = m_nextLook;
        m_startTime = now;
        m_morphFactor = 0.0;
        m_endTime = now + m_nextDuration;
    }
}

// --- Commands ------------------------------------------------------------------------------

void CViewBaseState::registerCommand(const CString& eventName, CViewCommand* command) {
    CommandList& list = m_commands.getOrAdd(eventName)->value;
    // A command is kept once per event, so registering it twice does not run it twice. The order
    // of registration is the order of running.
    for (int32_t i = 0; i < list.count(); ++i) {
        if (list[i] == command)
            return;
    }
    list.add(command);
}

void CViewBaseState::unregisterCommand(const CString& eventName, CViewCommand* command) {
    auto* node = m_commands.find(eventName);
    if (node == nullptr)
        return;
    CommandList& list = node->value;
    for (int32_t i = 0; i < list.count(); ++i) {
        if (list[i] != command)
            continue;
        // Closes the gap by moving the later commands down, which preserves the running order.
        for (int32_t j = i + 1; j < list.count(); ++j)
            list[j - 1] = list[j];
        list.setCount(list.count() - 1);
        break;
    }
    // An empty list is removed so that a lookup finds nothing and runCommand can return early for
    // this event.
    if (list.isEmpty())
        m_commands.erase(node);
}

// The result points into the command map. It must not be kept across unregisterCommand, which
// removes the entry along with its last command.
const CArray<CViewCommand*, 4>* CViewBaseState::commandsFor(const CString& eventName) const {
    auto* node = m_commands.find(eventName);
    return node != nullptr ? &node->value : nullptr;
}

CError CViewBaseState::runCommand(const CString& eventName, CAttrList* args) {
    // An event without commands returns before the nesting check, so it cannot fail on depth.
    if (m_commands.find(eventName) == nullptr)
        return nullptr;
    if (t_nesting >= kMaxNesting) {
        CString limit;
        limit.setInt(kMaxNesting);
        return makeError(nullptr, kReportedPath, kLineRunCommandNested, fullName(), CString(kRunNestedTooDeep), limit);
    }
    NestingLevel level;
    // The name may live in an object an action releases.
    const CString name(eventName);
    CViewLifeGuard guard(this);
    for (int32_t i = 0;; ++i) {
        // The list may grow, shrink or go while commands run.
        auto* node = m_commands.find(name);
        if (node == nullptr || i >= node->value.count())
            break;
        CViewCommand* command = node->value[i];
        // Makes the guard watch the command about to run, so that its release during one of its
        // own actions is noticed.
        guard.watchCommand(command);

        const CString conditionSet(command->getAttr(CString("condition-state-set")));
        const CString conditionUnset(command->getAttr(CString("condition-state-unset")));
        if (!conditionSet.isEmpty() || !conditionUnset.isEmpty()) {
            // A command with a condition is skipped while a morph runs, because the view is
            // between states; one without a condition runs regardless. When onTimer calls
            // "state-ready", both flags are clear, so conditions are evaluated there.
            if (m_isMorphing || m_attrMorphsPending)
                continue;
            // With "a" as the set condition and "b" as the unset condition, the command runs if a
            // is active and b is not. An empty condition is not tested.
            if (!conditionSet.isEmpty() && !isStateActive(conditionSet))
                continue;
            if (!conditionUnset.isEmpty() && isStateActive(conditionUnset))
                continue;
        }

        CError error = runActions(command, name, args, guard);
        if (guard.isViewGone())
            return dropAfterRelease(std::move(error));
        // An error or a released command ends the whole run, including the commands still to come.
        // The error is returned as it is, because runActions has already added its position.
        if (error != nullptr || guard.isCommandGone())
            return error;
    }
    return nullptr;
}

bool CViewBaseState::stopsRun(const CViewBaseState* view, CError& error, int32_t line, const CViewLifeGuard& guard) {
    // A view that is gone takes the error along untouched (the run drops
    // it); an error gets the action's position; a command that is gone ends
    // the run.
    if (guard.isViewGone())
        return true;
    if (error != nullptr) {
        error = view->stateTrail(std::move(error), line);
        return true;
    }
    return guard.isCommandGone();
}

CError CViewBaseState::runActions(CViewCommand* command, const CString& eventName, CAttrList* args,
                                  CViewLifeGuard& guard) {
    // The actions run in a fixed order: event, states, set, toggle, reset. Any of them may release
    // the view or the command, so stopsRun must be asked after each one before the command's next
    // attribute is read.
    CError error = runEventAction(command, eventName, args, guard);
    if (stopsRun(this, error, kLineRunCommandRunEvent, guard))
        return error;

    // The three state actions: the state target must be a view with states.
    using StateOperation = CError (CViewBaseState::*)(const CString&, bool);
    struct StateAction {
        const char* attribute;
        StateOperation operation;
        int32_t line;
    };
    const StateAction stateActions[] = {{"set-state", &CViewBaseState::setState, kLineRunCommandSetState},
                                        {"unset-state", &CViewBaseState::unsetState, kLineRunCommandUnsetState},
                                        {"toggle-state", &CViewBaseState::toggleState, kLineRunCommandToggleState}};
    for (const StateAction& action : stateActions) {
        const CString names(command->getAttr(CString(action.attribute)));
        if (names.isEmpty())
            continue;
        // Resolved anew for each action, as the previous one may have changed what the path leads
        // to. A path that finds nothing, or an object without states, skips the action, whereas
        // the attribute actions below fall back to this view.
        auto* target = dynamic_cast<CViewBaseState*>(resolvePath(command->getAttr(CString("state-target"))));
        if (target == nullptr)
            continue;
        // Called without the immediate flag, so states switched by a command use their declared
        // durations.
        error = (target->*action.operation)(names, false);
        if (stopsRun(this, error, action.line, guard))
            return error;
    }

    const CString setName(command->getAttr(CString("set-attr")));
    if (!setName.isEmpty()) {
        CObject* target = resolvePath(command->getAttr(CString("set-attr-target")));
        if (target == nullptr)
            target = this;
        const CString valueName("set-attr-value");
        const CString value(command->getAttr(valueName));
        // Text that reached the command from outside stays literal.
        error = command->isLiteralAttr(valueName) ? target->setAttrLiteral(setName, value, true)
                                                  : target->setAttr(setName, value, true);
        if (stopsRun(this, error, kLineRunCommandSetAttr, guard))
            return error;
    }

    const CString toggleName(command->getAttr(CString("toggle-attr")));
    if (!toggleName.isEmpty()) {
        CObject* target = resolvePath(command->getAttr(CString("toggle-attr-target")));
        if (target == nullptr)
            target = this;
        // Read before the write, which then stores the opposite as 0 or 1, whatever text the
        // attribute held before.
        const bool wasSet = target->getBoolAttr(toggleName);
        error = target->setAttrInt(toggleName, wasSet ? 0 : 1, true);
        if (stopsRun(this, error, kLineRunCommandToggleAttr, guard))
            return error;
    }

    const CString resetPath(command->getAttr(CString("reset-shared-attr")));
    if (!resetPath.isEmpty()) {
        // Does nothing unless the path leads to a shared attribute; there is no fallback to this
        // view here.
        if (auto* shared = dynamic_cast<CSharedAttribute*>(resolvePath(resetPath))) {
            const CString defaultValue(shared->getAttr(CString("def-value")));
            error = shared->save(defaultValue);
            if (stopsRun(this, error, kLineRunCommandResetSharedAttr, guard))
                return error;
        }
    }
    return nullptr;
}

CError CViewBaseState::runEventAction(CViewCommand* command, const CString& eventName, CAttrList* args,
                                      CViewLifeGuard& guard) {
    const CString event(command->getAttr(CString("run-event")));
    // The event action is optional. A command without "run-event" goes straight on to its other
    // actions.
    if (event.isEmpty())
        return nullptr;
    CStringPtrArray targets;
    command->getAttr(CString("run-event-target")).split(targets, ' ', true);
    const bool bridged = command->getBoolAttr(CString("is-run-event-bridged"));
    for (int32_t k = 0; k < targets.count(); ++k) {
        const CString& path = *targets[k];
        CObject* target = resolvePath(path);

        // A fresh argument list for every target: parameter records, then
        // "popup-tag", then the forwarded arguments (later ones win).
        CAttrList list;
        // This path is resolved from the command, while the target paths are resolved from the
        // view. A child with another tag ends the action with an error before the event reaches
        // the target of this pass.
        if (CObject* params = command->resolvePath(command->getAttr(CString("run-event-params")))) {
            for (int32_t c = 0; c < params->childCount(); ++c) {
                CObject* record = params->child(c);
                if (!equalsAscii(record->tag(), "ui:param-data"))
                    return makeError(nullptr, kReportedPath, kLineRunCommandNoParamData, fullName(),
                                     CString(kNoParamData), record->tag());
                list.setFromString(record->getAttr(CString("attr")), record->getAttr(CString("value")));
            }
            const CString popupTag(params->getAttr(CString("popup-tag")));
            if (!popupTag.isEmpty())
                list.setFromString(CString("popup-tag"), popupTag);
        }
        const CString forward(command->getAttr(CString("run-event-forward-params")));
        if (!forward.isEmpty() && args != nullptr) {
            CStringPtrArray names;
            forward.split(names, ' ', true);
            for (int32_t n = 0; n < names.count(); ++n) {
                // Names that the incoming event did not carry are passed over. If a parameter
                // record sets x to 1 and the event arrived with x as 2, forwarding x sends 2.
                if (CAttrValue* value = args->findValue(*names[n]))
                    list.getOrAdd(*names[n]) = *value;
            }
        }

        // A missing target is logged and the remaining targets still get the event, so one bad
        // path does not fail the command.
        if (target == nullptr) {
            CString line("Target not found: '");
            line.append(narrowed(path));
            line.append(CString("' (command "));
            line.append(narrowed(eventName));
            line.append(CString(")"));
            if (!fullName().isEmpty()) {
                line.append(CString(" // "));
                line.append(narrowed(fullName()));
            }
            debugLog(line);
            continue;
        }
        if (bridged) {
            // This way of sending gives back no error to check, so the loop moves on to the next
            // target.
            target->sendBridgedEvent(fullName(), event, &list);
            continue;
        }
        CError error = target->runEvent(event, &list);
        // The next pass reads both the command and this view again, so the loop must end if either
        // is gone, even without an error.
        if (error != nullptr || guard.isAnyGone())
            return error;
    }
    return nullptr;
}

} // namespace brm
