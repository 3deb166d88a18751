/*
 * Connects an owning object to a value it shows or edits, taken from an element of a parameter
 * bridge or, without a bridge, from a text kept through a shared attribute or the object's own
 * attributes. init finds these sources and registers with the parent, which must implement the
 * update handler; initChilds starts listening to the bridge and makes the first delivery. Later
 * changes arrive as events, are filtered by group and go to the handler, or are gathered between
 * holdUpdates and flushUpdates. Current-value reads and the setters call refreshActivity before
 * touching the value, so a lost or regained connection reaches the handler as a notice first.
 */
#include "UI/Params/CUIParam.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Application/CSharedAttribute.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/View/FailureMessage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace brm {

namespace {

constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/../CUIParam";
constexpr const char* kReportedPath = "Sources/UI/CUIParam";
// Class record entries (header path, no context).
constexpr int32_t kLineHandlerBridge = 52;
constexpr int32_t kLineHandlerElement = 58;
constexpr int32_t kLineHandlerSharedAttributeValue = 64;
constexpr int32_t kLineHandlerGroupChange = 70;
constexpr int32_t kLineHandlerParamChange = 76;
// Operations (source path, full name).
constexpr int32_t kLineInit = 212;
constexpr int32_t kLineInitInvalidParent = 220;
constexpr int32_t kLineInitNoSharedAttribute = 231;
constexpr int32_t kLineInitBridge = 243;
constexpr int32_t kLineInitGroupSelector = 252;
constexpr int32_t kLineInitRegister = 262;
constexpr int32_t kLineInitNotice = 276;
constexpr int32_t kLineInitChilds = 286;
constexpr int32_t kLineInitChildsHandle = 292;
constexpr int32_t kLineInitChildsReady = 295;
constexpr int32_t kLineAttrBridge = 318;
constexpr int32_t kLineAttrBridgeNotice = 331;
constexpr int32_t kLineAttrBridgeHandle = 334;
constexpr int32_t kLineAttrElement = 349;
constexpr int32_t kLineAttrSharedAttributeValue = 362;
constexpr int32_t kLineOnGroupChange = 380;
constexpr int32_t kLineOnParamChange = 402;
constexpr int32_t kLineFlushUpdates = 431;
constexpr int32_t kLineSendValueChangedSave = 455;
constexpr int32_t kLineSendValueChangedAttr = 461;
constexpr int32_t kLineSendValueChangedNotify = 465;

// The bridge's element of an index counted from the first element; sums
// beyond the 32-bit range stay at its ends.
int32_t elementAt(int32_t first, int32_t index) {
    const int64_t e = int64_t(first) + index;
    return int32_t(std::clamp<int64_t>(e, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void dropError(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// A link resolved by the full name of the object it was bound to; null
// unbinds it.
template <class T>
void bindLink(CTarget<T*>& link, CObject* owner, T* object) {
    if (object)
        link.initPath(owner, object->fullName());
    else
        link.initPath(nullptr, CString::empty());
}

template <class T>
T* resolveLink(CTarget<T*>& link) {
    // A link without an owner is an unbound one, as bindLink leaves it for null, and gives null
    // without a lookup.
    return link.owner() ? link.getOrNull() : nullptr;
}

} // namespace

CUIParam::~CUIParam() {
    // The text moves into a local, so its storage is released at the closing brace, after the undo
    // groups and the pending elements have been emptied.
    CString dropped(std::move(m_textValue));
    m_undoGroups.setCount(0);
    m_undoGroups.setCapacity(0);
    m_pendingElements.clear();
}

CObject* CUIParam::create(CObjectClassRecord* record) { return createObjectOf<CUIParam>(record); }

// --- Class record -----------------------------------------------------------------

CError CUIParam::entryBridge(CObject* object, CAttrValue* value) {
    // The class record stores plain functions, so this entry casts and forwards to the member. An
    // error already carries the member's own position with the full name; the entry adds a second
    // one. The other four entries work the same way.
    if (CError error = static_cast<CUIParam*>(object)->attrBridge(value))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerBridge, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CUIParam::entryElement(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CUIParam*>(object)->attrElement(value))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerElement, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CUIParam::entrySharedAttributeValue(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CUIParam*>(object)->attrSharedAttributeValue(value))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerSharedAttributeValue, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CUIParam::entryGroupChange(CObject* object, CAttrList* args) {
    if (CError error = static_cast<CUIParam*>(object)->onGroupChange(args))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerGroupChange, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CUIParam::entryParamChange(CObject* object, CAttrList* args) {
    if (CError error = static_cast<CUIParam*>(object)->onParamChange(args))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerParamChange, CString::empty(),
                         CString::empty());
    return nullptr;
}

// The base class registers first, so an entry set below wins over a base entry of the same name.
void CUIParam::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("bridge") = &CUIParam::entryBridge;
    record->attrHandlerAt("element") = &CUIParam::entryElement;
    record->attrHandlerAt("shared-attribute-value") = &CUIParam::entrySharedAttributeValue;
    CEventHandlerEntry& group = record->eventHandlerAt("group-change");
    // Both event handlers read an argument list, so the entry uses the form with arguments and its
    // plain handler stays null.
    group.handler = nullptr;
    group.handlerWithArgs = &CUIParam::entryGroupChange;
    group.takesArguments = 1;
    CEventHandlerEntry& param = record->eventHandlerAt("param-change");
    param.handler = nullptr;
    param.handlerWithArgs = &CUIParam::entryParamChange;
    param.takesArguments = 1;
}

bool CUIParam::provideCreator() { return CFactoryTable::provide(kTag, &CUIParam::create, &CUIParam::registerEvents); }

CError CUIParam::trailLine(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Links ------------------------------------------------------------------------

CParamBridge* CUIParam::bridge() { return resolveLink(m_bridge); }
CParamGroupSelector* CUIParam::groupSelector() { return resolveLink(m_groupSelector); }
CSharedAttribute* CUIParam::sharedAttribute() { return resolveLink(m_sharedAttribute); }

void CUIParam::bindBridge(CParamBridge* bridge) { bindLink(m_bridge, this, bridge); }

// --- Life cycle -------------------------------------------------------------------

CError CUIParam::init() {
    if (CError error = CObject::init())
        return trailLine(std::move(error), kLineInit);
    m_isUpdateOnAnyGroup = getBoolAttr("is-update-on-any-group");
    m_isSimpleAttr = getBoolAttr("is-simple-attr");
    // The parent is reached through its handler interface, whatever its object class. The pointer
    // is not owned; release clears it, which is why later uses test it for null.
    m_updateHandler = dynamic_cast<CUIParamUpdateHandler*>(parent());
    if (!m_updateHandler)
        return makeError(nullptr, kReportedPath, kLineInitInvalidParent, fullName(),
                         "@brmstr_CUIParam_init_InvalidParent Parent object does not support ui-param.");

    // A shared attribute takes precedence: when one is named here, or was bound before init ran,
    // neither the bridge nor the group selector is looked up. A path that does not lead to a
    // shared attribute is an error, while an empty path is not.
    const CString sharedPath(getAttr("shared-attribute"));
    bool hasShared = false;
    if (!sharedPath.isEmpty()) {
        auto* shared = dynamic_cast<CSharedAttribute*>(resolvePath(sharedPath));
        if (!shared)
            return makeError(nullptr, kReportedPath, kLineInitNoSharedAttribute, fullName(),
                             "@brmstr_CUIParam_init_NoSharedAttribute Invalid parameter shared attribute '%1'.",
                             sharedPath);
        bindLink(m_sharedAttribute, static_cast<CObject*>(this), shared);
        hasShared = true;
    } else if (sharedAttribute()) {
        hasShared = true;
    }

    if (hasShared) {
        m_isActive = true;
    } else {
        CParamBridge* found = nullptr;
        if (CError error = findObjectByAttr(found, "bridge", false))
            return trailLine(std::move(error), kLineInitBridge);
        // A null result is accepted and unbinds the link; the parameter then starts inactive.
        bindBridge(found);
        m_element = getIntAttr("element");
        m_isActive = found != nullptr;

        CParamGroupSelector* selector = nullptr;
        if (CError error = findObjectByAttr(selector, "group-selector", false))
            return trailLine(std::move(error), kLineInitGroupSelector);
        bindLink(m_groupSelector, static_cast<CObject*>(this), selector);
        if (selector) {
            // Takes the selector's present index before listening, so that a later "group-change"
            // with the same index is recognised as no change.
            m_group = selector->currentIndex();
            listenObject(selector->fullName(), "group-change", "group-change");
        } else {
            m_group = 0;
        }
    }

    // The links must be bound by now: a handler such as the state switch files the parameter under
    // its bridge's full name when it registers. Registration also precedes the activity notice, so
    // the handler knows the parameter the notice speaks of.
    if (CError error = m_updateHandler->performRegisterUIParam(this))
        return trailLine(std::move(error), kLineInitRegister);

    CError notice = nullptr;
    if (CParamBridge* b = bridge()) {
        // Assigned directly instead of through refreshActivity, which stays silent when nothing
        // changed; here the handler is to get its first notice in either case.
        m_isActive = b->isConnected();
        // With a single group there is nothing to tell apart, so onParamChange then accepts
        // changes whatever group number they carry.
        if (b->isSingleGroup())
            m_isUpdateOnAnyGroup = true;
        notice = m_isActive ? m_updateHandler->notifyActivated(this) : m_updateHandler->notifyDeactivated(this);
    } else if (hasShared) {
        // A parameter with neither bridge nor shared attribute gets no notice here. If it is a
        // simple one, the first refreshActivity finds it active and sends the notice then.
        notice = m_updateHandler->notifyActivated(this);
    }
    if (notice)
        return trailLine(std::move(notice), kLineInitNotice);
    return nullptr;
}

CError CUIParam::initChilds() {
    if (CError error = CObject::initChilds())
        return trailLine(std::move(error), kLineInitChilds);
    if (CParamBridge* b = bridge()) {
        // The name is kept apart from the link because attrBridge needs it to stop listening to
        // the old bridge after the "bridge" attribute has changed.
        m_listenedBridge = b->fullName();
        listenObject(m_listenedBridge, "param-change", "param-change");
    }
    // Offset 0 with count 0 stands for the parameter as a whole, as in the other full deliveries.
    // The ready event follows, so its listeners find a handler that has already been served.
    if (m_updateHandler)
        if (CError error = m_updateHandler->handleUIParam(this, 0, 0))
            return trailLine(std::move(error), kLineInitChildsHandle);
    if (CError error = notify("ui-param-ready"))
        return trailLine(std::move(error), kLineInitChildsReady);
    return nullptr;
}

void CUIParam::release() {
    // The handler drops its reference first, while the parameter is still intact. Clearing the
    // pointer next keeps the following steps from calling back into the handler; the links go
    // before the base release.
    if (m_updateHandler)
        m_updateHandler->forgetUIParam(this);
    m_updateHandler = nullptr;
    bindBridge(nullptr);
    // The type is spelled out because a bare nullptr gives the compiler nothing to deduce it from.
    bindLink<CParamGroupSelector>(m_groupSelector, this, nullptr);
    bindLink<CSharedAttribute>(m_sharedAttribute, this, nullptr);
    m_listenedBridge = CString::empty();
    CObject::release();
}

// --- Handlers ---------------------------------------------------------------------

CError CUIParam::attrBridge(CAttrValue*) {
    // Before initialisation has ended, init reads the attribute itself.
    if (stage() < kStageInitChildsDone)
        return nullptr;
    // Listening ends by the stored name, before the link is rebound, so events from the former
    // bridge no longer arrive.
    if (!m_listenedBridge.isEmpty()) {
        unlistenObject(m_listenedBridge, "param-change");
        m_listenedBridge = CString::empty();
    }
    CParamBridge* found = nullptr;
    CError error = findObjectByAttr(found, "bridge", false);
    // A failed search also unbinds, so the parameter does not go on reading from a bridge its
    // attribute no longer names.
    bindBridge(error ? nullptr : found);
    if (error)
        return trailLine(std::move(error), kLineAttrBridge);
    // As in init, the notice is sent even when the activity stays the same, since the bridge
    // behind it may be another one. Finding no bridge is not an error: the handler gets the
    // deactivation and a full delivery.
    m_isActive = found && found->isConnected();
    if (m_updateHandler) {
        CError notice = m_isActive ? m_updateHandler->notifyActivated(this) : m_updateHandler->notifyDeactivated(this);
        if (notice)
            return trailLine(std::move(notice), kLineAttrBridgeNotice);
        if (CError handled = m_updateHandler->handleUIParam(this, 0, 0))
            return trailLine(std::move(handled), kLineAttrBridgeHandle);
    }
    if (found) {
        m_listenedBridge = found->fullName();
        listenObject(m_listenedBridge, "param-change", "param-change");
    }
    return nullptr;
}

CError CUIParam::attrElement(CAttrValue* value) {
    const int32_t element = value ? value->getInt() : 0;
    // A null value counts as element 0. An unchanged element ends here without a delivery. A
    // negative one is stored too, and refreshActivity then treats a bridged parameter as inactive.
    if (element == m_element)
        return nullptr;
    m_element = element;
    // Delivered at once, also while updates are held.
    if (m_updateHandler)
        if (CError error = m_updateHandler->handleUIParam(this, 0, 0))
            return trailLine(std::move(error), kLineAttrElement);
    return nullptr;
}

CError CUIParam::deliverWhole(int32_t line) {
    if (m_isHoldingUpdates) {
        // Key -1 marks the whole parameter as changed; flushUpdates looks for it first and then
        // ignores the single elements. The caller's position constant is used only when the
        // delivery runs now and fails.
        m_pendingElements.getOrAdd(-1);
        return nullptr;
    }
    if (m_updateHandler)
        if (CError error = m_updateHandler->handleUIParam(this, 0, 0))
            return trailLine(std::move(error), line);
    return nullptr;
}

CError CUIParam::attrSharedAttributeValue(CAttrValue* value) {
    const CString* text = value ? value->toText() : nullptr;
    // The text is stored before the delivery, even while updates are held, so a read in the
    // meantime already gives the new text and just the handler call waits. A null value empties
    // it.
    m_textValue = text ? *text : CString::empty();
    return deliverWhole(kLineAttrSharedAttributeValue);
}

CError CUIParam::onGroupChange(CAttrList* args) {
    CAttrValue* value = args ? args->findValue("index") : nullptr;
    const CString* text = value ? value->toText() : nullptr;
    const int32_t group = (text ? *text : CString::empty()).toInt(-1);
    if (group == m_group)
        return nullptr;
    // Stored ahead of the notice and the delivery, so a handler that reads back while it is called
    // finds the new group in place.
    m_group = group;
    refreshActivity();
    return deliverWhole(kLineOnGroupChange);
}

CError CUIParam::onParamChange(CAttrList* args) {
    if (!args)
        return nullptr;
    const int32_t group = args->getInt("group");
    // A change passes when it concerns the own group, when the bridge reports all groups at once,
    // or when the parameter accepts any group. With m_group 2 and the flag off, a change in group
    // 1 is dropped.
    if (group != m_group && !m_isUpdateOnAnyGroup && group != kAllGroups)
        return nullptr;
    // Runs before the delivery, so a handler hears of an activation before it is asked to take the
    // values.
    refreshActivity();
    const bool replacing = args->getBool("is-replacing");
    const int32_t offset = args->getInt("element-offset");
    const int32_t count = replacing ? 0 : args->getInt("element-count");
    if (!m_isHoldingUpdates) {
        if (m_updateHandler)
            if (CError error = m_updateHandler->handleUIParam(this, offset, count))
                return trailLine(std::move(error), kLineOnParamChange);
        return nullptr;
    }
    // Held changes are recorded element by element: offset 4 and count 3 add the keys 4, 5 and 6.
    // The 64-bit counter lets the loop stop at the end of the 32-bit range instead of wrapping,
    // and a negative count adds nothing.
    const int64_t end = int64_t(offset) + std::max(count, 0);
    for (int64_t e = offset; e < end && e <= std::numeric_limits<int32_t>::max(); ++e)
        m_pendingElements.getOrAdd(int32_t(e));
    return nullptr;
}

// --- Activity ---------------------------------------------------------------------

bool CUIParam::refreshActivity() {
    CParamBridge* b = bridge();
    // A shared attribute or a simple attribute makes the parameter active whatever the bridge
    // does. Otherwise it needs a bridge that is connected and an element that is not negative.
    const bool active = sharedAttribute() || m_isSimpleAttr || (b && m_element >= 0 && b->isConnected());
    if (active == m_isActive)
        return m_isActive;
    // Stored first: a decision the owner runs inside the notice finds
    // nothing changed and ends.
    m_isActive = active;
    // Callers want the activity, not an error, so a failed notice is logged and dropped. The
    // member is returned rather than the local, because the notice may lead back here and change
    // it.
    if (m_updateHandler)
        dropError(active ? m_updateHandler->notifyActivated(this) : m_updateHandler->notifyDeactivated(this));
    return m_isActive;
}

// --- Holding ----------------------------------------------------------------------

void CUIParam::holdUpdates() {
    // Holding does not nest: a second call changes nothing, and one flushUpdates ends it.
    if (m_isHoldingUpdates)
        return;
    m_isHoldingUpdates = true;
    // A flush that ended early with an error leaves its entries behind; a new hold must not
    // deliver them again.
    m_pendingElements.clear();
}

CError CUIParam::flushUpdates() {
    if (!m_isHoldingUpdates)
        return nullptr;
    // Cleared before the deliveries, so a change that a handler causes while being served is
    // delivered directly instead of being added to the map that is walked below.
    m_isHoldingUpdates = false;
    if (m_updateHandler) {
        if (m_pendingElements.find(-1)) {
            if (CError error = m_updateHandler->handleUIParam(this, 0, 0))
                return trailLine(std::move(error), kLineFlushUpdates);
        } else {
            // Neighbouring keys are joined into one call, which relies on the map giving them in
            // ascending order. Keys 3, 4, 5 and 9 become two deliveries: offset 3 with count 3,
            // then offset 9 with count 1. The comparison is made in 64 bits so that the highest
            // key has no wrapped successor.
            auto it = m_pendingElements.begin();
            while (!it.atEnd()) {
                const int32_t first = it->key;
                int32_t last = first;
                it.next();
                while (!it.atEnd() && int64_t(it->key) == int64_t(last) + 1) {
                    last = it->key;
                    it.next();
                }
                if (CError error = m_updateHandler->handleUIParam(this, first, last - first + 1))
                    return trailLine(std::move(error), kLineFlushUpdates);
            }
        }
    }
    m_pendingElements.clear();
    return nullptr;
}

// --- Text numbers -----------------------------------------------------------------

double CUIParam::parseDecimalText(const CString& text) {
    double value = 0.0;
    // Unreadable text, infinity and NaN all give 0. The test for zero also turns a negative zero
    // into a plain one.
    if (!parseDecimal(text, value) || !std::isfinite(value) || value == 0.0)
        return 0.0;
    return value;
}

// --- Reading ----------------------------------------------------------------------

double* CUIParam::getNormValue(double* out, int32_t index, int32_t group) {
    // The whole record is zeroed first, so an inactive parameter yields zeros, and a text value,
    // which fills component 0 alone, leaves the other components at 0.
    std::fill(out, out + kRecordSize, 0.0);
    if (!refreshActivity())
        return out;
    if (CParamBridge* b = bridge())
        b->getNormValues(effectiveGroup(group), elementAt(m_element, index), out);
    else
        out[0] = parseDecimalText(m_textValue);
    return out;
}

// `out` must have room for `count` records of kRecordSize doubles; record i starts at i *
// kRecordSize. A count of 0 or less leaves it untouched.
double* CUIParam::getNormValues(double* out, int32_t index, int32_t count, int32_t group) {
    if (count <= 0)
        return out;
    std::fill(out, out + size_t(count) * kRecordSize, 0.0);
    if (!refreshActivity())
        return out;
    if (CParamBridge* b = bridge()) {
        const int32_t g = effectiveGroup(group);
        for (int32_t i = 0; i < count; ++i)
            b->getNormValues(g, elementAt(m_element, index + i), out + size_t(i) * kRecordSize);
    } else {
        // There is one text for the parameter, so it is parsed once and component 0 of each record
        // gets the same number.
        const double value = parseDecimalText(m_textValue);
        for (int32_t i = 0; i < count; ++i)
            out[size_t(i) * kRecordSize] = value;
    }
    return out;
}

double* CUIParam::getPlainValue(double* out, int32_t index, int32_t group) {
    std::fill(out, out + kRecordSize, 0.0);
    if (!refreshActivity())
        return out;
    if (CParamBridge* b = bridge())
        b->getPlainValues(effectiveGroup(group), elementAt(m_element, index), out);
    else
        out[0] = parseDecimalText(m_textValue);
    return out;
}

double CUIParam::getNormValueAt(int32_t index, int32_t component) {
    CParamBridge* b = bridge();
    // Gives the bridge's default for the element, not its current value. The activity is not
    // checked, and without a bridge the result is 0.
    return b ? b->getDefaultNormValue(elementAt(m_element, index), component) : 0.0;
}

double CUIParam::getPlainValueAt(int32_t index, int32_t component) {
    CParamBridge* b = bridge();
    return b ? b->getDefaultPlainValue(elementAt(m_element, index), component) : 0.0;
}

int32_t CUIParam::getElementCount(int32_t group) {
    // Answered before the activity check, since these sources hold one value and need no connected
    // bridge.
    if (m_isSimpleAttr || sharedAttribute())
        return 1;
    if (!refreshActivity())
        return 0;
    CParamBridge* b = bridge();
    return b ? b->getElementCount(effectiveGroup(group)) : 0;
}

int32_t CUIParam::getElementSize() {
    if (m_isSimpleAttr || sharedAttribute())
        return 1;
    if (!refreshActivity())
        return 0;
    CParamBridge* b = bridge();
    return b ? b->getElementSize() : 0;
}

namespace {

double ownDouble(const CAttrList& attributes, const char* name) {
    CAttrValue* value = attributes.findValue(name);
    // A missing attribute and a value that is not finite both give 0, so callers can calculate
    // with the result.
    const double d = value ? value->getDouble() : 0.0;
    return std::isfinite(d) ? d : 0.0;
}

} // namespace

double CUIParam::getMaxValue(int32_t component) {
    // A simple parameter has its range in its own attributes, the same for each component. One fed
    // by a shared attribute without the simple flag has no bridge to ask and gets 0.
    if (m_isSimpleAttr)
        return ownDouble(attributes(), "simple-max-value");
    if (!refreshActivity())
        return 0.0;
    CParamBridge* b = bridge();
    return b ? b->getMaxValue(component) : 0.0;
}

double CUIParam::getMinValue(int32_t component) {
    if (m_isSimpleAttr)
        return ownDouble(attributes(), "simple-min-value");
    if (!refreshActivity())
        return 0.0;
    CParamBridge* b = bridge();
    return b ? b->getMinValue(component) : 0.0;
}

CString& CUIParam::getValueText(int32_t index, CString& out, int32_t textMode, int32_t group) {
    out = CString::empty();
    if (!refreshActivity())
        return out;
    // A negative text mode selects the bridge's default mode. Without a bridge the stored text is
    // returned as it is, and index, mode and group play no part.
    if (CParamBridge* b = bridge())
        return b->getValueText(effectiveGroup(group), elementAt(m_element, index), 0, out,
                               textMode < 0 ? b->getDefaultTextMode() : textMode);
    out = m_textValue;
    return out;
}

double CUIParam::normToDisplayNumber(double normValue, int32_t component) {
    CParamBridge* b = bridge();
    if (!b)
        return 0.0;
    CString text;
    b->normToText(text, normValue, component, -1);
    const int32_t n = text.length();
    // The bridge's text may shorten thousands, so the suffix is cut off and the rest multiplied:
    // "2.5k" gives 2500. The length test keeps a lone "k" from being taken for a number with a
    // suffix.
    if (n >= 2 && (text.at(n - 1) == 'k' || text.at(n - 1) == 'K'))
        return parseDecimalText(text.mid(0, n - 1)) * 1000.0;
    return parseDecimalText(text);
}

// --- Writing ----------------------------------------------------------------------

void CUIParam::openPendingChange() {
    // beginChange merely records the request; the setters call this first, so the change is opened
    // on the bridge at the first write. A begin and end with no write between them leaves the
    // bridge alone.
    if (!m_isChangePending)
        return;
    if (CParamBridge* b = bridge()) {
        if (refreshActivity()) {
            // Opened on the own group; the listed groups name the title.
            b->beginChange(m_group, m_doCreateUndo, m_undoId, m_undoGroups.data(), m_undoGroups.count());
            m_isBridgeChangeOpen = true;
        }
    }
    // The request is used up even when no bridge change could be opened, so later writes of the
    // same bracket do not try again. The group list is emptied last because beginChange was handed
    // its storage.
    m_isChangePending = false;
    m_doCreateUndo = false;
    m_undoId = -1;
    m_undoGroups.setCount(0);
}

// The setters return nothing, so an error can go no further than the log.
void CUIParam::storeText(const CString& text, bool runHandlerNow) { dropError(sendValueChanged(text, runHandlerNow)); }

void CUIParam::setNormValue(int32_t index, const double* record, int32_t group) {
    openPendingChange();
    if (!refreshActivity())
        return;
    if (CParamBridge* b = bridge()) {
        // The bridge works on a local copy, so the caller's constant record cannot be altered
        // through the call.
        double copy[kRecordSize];
        std::memcpy(copy, record, sizeof copy);
        b->setNormValue(effectiveGroup(group), elementAt(m_element, index), copy);
        return;
    }
    // Without a bridge, component 0 alone is stored, as text; the index, the group and the other
    // components have no counterpart there.
    CString text;
    text.setDouble(record[0], 4);
    storeText(text, false);
}

void CUIParam::setNormValues(int32_t index, int32_t count, const double* records, bool isReplacing, int32_t group) {
    openPendingChange();
    if (!refreshActivity())
        return;
    if (CParamBridge* b = bridge()) {
        b->setNormValues(effectiveGroup(group), elementAt(m_element, index), count, records, isReplacing);
        return;
    }
    // Needed because the text path reads records[0]. The bridge branch above passes the count on
    // unchanged, an empty write included.
    if (count <= 0)
        return;
    CString text;
    text.setDouble(records[0], 4);
    storeText(text, false);
}

void CUIParam::setPlainValue(int32_t index, const double* record, int32_t group) {
    openPendingChange();
    if (!refreshActivity())
        return;
    if (CParamBridge* b = bridge()) {
        double copy[kRecordSize];
        std::memcpy(copy, record, sizeof copy);
        b->setPlainValue(effectiveGroup(group), elementAt(m_element, index), copy);
        return;
    }
    CString text;
    text.setDouble(record[0], 4);
    storeText(text, false);
}

void CUIParam::setTextValue(int32_t index, const CString& text) {
    openPendingChange();
    if (!refreshActivity())
        return;
    if (CParamBridge* b = bridge()) {
        // Text goes to the own group; unlike the numeric setters, this one lets the caller name no
        // other.
        b->setTextValue(m_group, elementAt(m_element, index), 0, text);
        return;
    }
    storeText(text, false);
}

void CUIParam::resetValue(int32_t index, bool doCreateUndo, bool useFirstElement, int32_t group, int32_t undoId) {
    const bool active = refreshActivity();
    CParamBridge* b = bridge();
    // No pending change is opened here, since the undo choice travels with the call itself. An
    // inactive parameter goes on to the text path, where sendValueChanged does nothing unless
    // there is a shared or simple attribute.
    if (b && active) {
        b->resetValues(effectiveGroup(group), elementAt(m_element, index), undoId, doCreateUndo, useFirstElement);
        return;
    }
    CSharedAttribute* shared = sharedAttribute();
    // The default comes from where the value lives: "def-value" on the shared attribute, otherwise
    // the own "simple-def-value". Unlike the setters, a reset asks for the attribute's handler to
    // run at once.
    const CString text(shared ? shared->getAttr("def-value") : getAttr("simple-def-value"));
    storeText(text, true);
}

void CUIParam::copyGroupValues(int32_t target) {
    CParamBridge* b = bridge();
    if (target == m_group || !b)
        return;
    if (!refreshActivity())
        return;
    // Opened directly on the target group, without undo and apart from the nesting count that
    // beginChange keeps for the own group.
    b->beginChange(target, false, -1, nullptr, 0);
    const int32_t n = std::max(b->getElementCount(m_group), 0);
    CArray<double, 4 * kRecordSize> records;
    // The product is formed in 64 bits and limited, and the loop below stops before a record that
    // would not fit. Elements are counted from 0 rather than from m_element, so the copy covers
    // the group and not just this parameter's element.
    records.setCount(int32_t(std::min<int64_t>(int64_t(n) * kRecordSize, std::numeric_limits<int32_t>::max())));
    for (int32_t e = 0; e < n && int64_t(e + 1) * kRecordSize <= records.count(); ++e)
        b->getNormValues(m_group, e, records.data() + int64_t(e) * kRecordSize);
    b->setNormValues(target, 0, n, records.data(), true);
    b->endChange();
}

void CUIParam::beginChange(bool doCreateUndo, int32_t undoId, const int32_t* groups, int32_t groupCount) {
    // The outermost call alone decides undo, id and groups; nested calls are just counted. The
    // groups are copied because the first write, which uses them, may come after the caller's
    // array is gone. A null list is taken as empty.
    if (m_changeNesting == 0) {
        m_isChangePending = true;
        m_doCreateUndo = doCreateUndo;
        m_undoId = undoId;
        m_undoGroups.setCount(0);
        for (int32_t i = 0; groups && i < groupCount; ++i)
            m_undoGroups.add(groups[i]);
    }
    // The count stays at its maximum instead of overflowing.
    if (m_changeNesting < std::numeric_limits<int32_t>::max())
        ++m_changeNesting;
}

void CUIParam::endChange() {
    // Unbalanced calls never take the count below 0.
    if (m_changeNesting <= 0)
        return;
    // Inner calls end here. For begin, begin, end, end, the bridge's change is closed by the last
    // call.
    if (--m_changeNesting != 0)
        return;
    CParamBridge* b = bridge();
    if (!b || !refreshActivity() || !m_isBridgeChangeOpen)
        return;
    b->endChange();
    m_isBridgeChangeOpen = false;
    m_isChangePending = false;
    m_doCreateUndo = false;
    m_undoId = -1;
}

CError CUIParam::sendValueChanged(const CString& text, bool runHandlerNow) {
    if (CSharedAttribute* shared = sharedAttribute()) {
        // A failed save is reported here, on behalf of this object, so the caller gets no error
        // for it.
        reportSettingSaveFailure(this, *shared, shared->save(text));
        return nullptr;
    }
    // With neither a shared nor a simple attribute there is nowhere to put the text, and the call
    // ends quietly.
    if (!m_isSimpleAttr)
        return nullptr;
    // The text may come from the user: stored as it is, never expanded.
    const CString copy(text);
    if (CError error = setAttrLiteral("shared-attribute-value", copy, runHandlerNow))
        return trailLine(std::move(error), kLineSendValueChangedAttr);
    // Set here as well, because the attribute's handler may not have run yet when runHandlerNow is
    // false. Listeners of "value-changed" that read the parameter then get the new text.
    m_textValue = copy;
    if (CError error = notify("value-changed"))
        return trailLine(std::move(error), kLineSendValueChangedNotify);
    return nullptr;
}

} // namespace brm
