/*
 * Ties one element of a shared parameter to a normalised value that the host reads and writes.
 * After init has acquired the parameter and attached the entry as a bridge, a host write goes
 * through setHostValue, which converts it to plain units and sends an update. Changes made
 * elsewhere come in through notify, and report defers them to the host bridge. Both directions
 * compare against m_lastHostValue, so an unchanged value is not passed on again. The list class
 * keeps its own array of the entries among its children.
 */
#include "Audio/CAudioExtParam.h"

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamConverter.h"
#include "Core/CErrorList.h"
#include "Core/CFactoryTable.h"

namespace brm {

namespace {

const char* const kSource = "Sources/Audio/CAudioExtParam";
// makeError gets one of these with kSource for each failure in init. They are fixed numbers and do
// not follow edits to this code.
constexpr int32_t kLineInit = 61;
constexpr int32_t kLineCollector = 69;
constexpr int32_t kLineLongName = 75;

} // namespace

// --- CAudioExtParam ------------------------------------------------------------------

CAudioExtParam::~CAudioExtParam() { CBridge::attach(nullptr, nullptr); }

CErrorList* CAudioExtParam::init() {
    if (CErrorList* error = CObject::init())
        return makeError(error, kSource, kLineInit, fullName(), CString::empty());
    m_lastHostValue.store(0.0, std::memory_order_relaxed);
    m_hostBridge.store(nullptr, std::memory_order_release);
    CAudioParamCollector* collector = nullptr;
    if (CErrorList* error = findObjectByAttr(collector, CString("param-collector"), true))
        return makeError(error, kSource, kLineCollector, fullName(), CString::empty());
    m_collector = collector;
    m_extName = getAttr("ext-name");
    if (m_extName.isEmpty() || m_extName.length() > kMaxNameLength)
        return makeError(nullptr, kSource, kLineLongName, fullName(),
                         "@brmstr_CAudioExtParam_attrExtName_LongName Externalized parameter name '%1' is too long",
                         m_extName);
    m_elementIndex = getIntAttr("element-index");
    m_group = getIntAttr("group");
    m_param = m_collector->acquireParam(getAttr("param-name"));
    CBridge::attach(m_collector, m_param);

    CAudioParamNotifyScope scope(*m_param, nullptr, true);
    // Seeds the last host value from the parameter's present state. Otherwise report would compare
    // the first update with the 0.0 stored above and could announce a value that had not changed.
    if (m_param->info().isSet())
        m_lastHostValue.store(toNorm(currentPlain()), std::memory_order_relaxed);
    return nullptr;
}

// Detaches from the collector and parameter before the base class releases the object; the
// destructor detaches again.
void CAudioExtParam::release() {
    CBridge::attach(nullptr, nullptr);
    CObject::release();
}

// Without a converter the mapping is linear over the parameter's info. m_param is not checked here
// or in toPlain, so callers must do that first.
double CAudioExtParam::toNorm(double plain) const {
    const CAudioParamInfo& info = m_param->info();
    const CAudioParamConverter* converter = info.converter(0);
    return converter ? converter->plainToNorm(info, 0, plain) : CAudioParamConverter::linearToNorm(info, 0, plain);
}

double CAudioExtParam::toPlain(double norm) const {
    const CAudioParamInfo& info = m_param->info();
    const CAudioParamConverter* converter = info.converter(0);
    return converter ? converter->normToPlain(info, 0, norm) : CAudioParamConverter::linearToPlain(info, 0, norm);
}

// Falls back step by step: the group's stored value, then the element's default, then 0.0 when the
// storage format is not valid or neither exists.
double CAudioExtParam::currentPlain() const {
    const CAudioParamStorage& storage = m_param->storage();
    if (!storage.formatValid())
        return 0.0;
    if (const double* v = storage.elementValues(m_group, m_elementIndex))
        return v[0];
    if (const double* d = storage.defaultElement(m_elementIndex))
        return d[0];
    return 0.0;
}

void CAudioExtParam::setHostValue(double v, CAudioParamNotifyScope* outer) {
    if (!m_param)
        return;
    CAudioParamNotifyScope scope(*m_param, outer, true);
    const CAudioParamInfo& info = m_param->info();
    if (!info.isSet())
        return;
    if (v == m_lastHostValue.load(std::memory_order_relaxed))
        return;
    // Stored before the checks below, so lastHostValue returns what the host sent even when the
    // element cannot be written.
    m_lastHostValue.store(v, std::memory_order_relaxed);
    // Entries address float parameters of element size 1; an element no
    // update can carry is never written.
    if (info.dataType() != kParamFloat || info.elementSize() != 1 || m_group < 0 ||
        uint32_t(m_group) >= CAudioParamUpdate::kMaxGroups || m_elementIndex < 0 ||
        m_elementIndex >= CAudioParamUpdate::kMaxElements)
        return;
    const double plain = toPlain(v);

    const CAudioParamStorage& storage = m_param->storage();
    int32_t n = storage.formatValid() ? storage.elementCount(m_group) : 0;
    if (n < 1)
        n = 0;
    CArray<double, 16> values;
    CAudioParamUpdate record;
    record.group = uint32_t(m_group);
    // Example: with 1 stored element and m_elementIndex 3, elements 1 and 2 get defaults and the
    // record has offset 1 and count 3. If the group already reaches the index, or ends just before
    // it, a single value at m_elementIndex is enough.
    if (n < m_elementIndex) {
        // The group does not reach the element yet: the elements before it
        // take their defaults.
        for (int32_t e = n; e < m_elementIndex; ++e) {
            const double* d = storage.formatValid() ? storage.defaultElement(e) : nullptr;
            values.add(d ? d[0] : 0.0);
        }
        values.add(plain);
        record.elementOffset = n;
    } else {
        values.add(plain);
        record.elementOffset = m_elementIndex;
    }
    record.elementCount = values.count();
    record.isReplacing = false;
    // Lets notify recognise this entry's own write and not report it back to the host.
    record.originator = static_cast<void*>(this);
    record.format = storage.formatValid() ? storage.format() : info.format();
    record.values = values.data();
    record.items = &storage.data();
    m_param->update(record, &scope, CAudioParamUpdateContext{});
}

CString CAudioExtParam::getLabel() {
    if (!m_param)
        return CString();
    CAudioParamNotifyScope scope(*m_param, nullptr, true);
    const CAudioParamInfo& info = m_param->info();
    if (!info.isSet() || !info.converter(0))
        return CString();
    return info.converter(0)->label();
}

CString CAudioExtParam::getDisplayText() { return getDisplayTextFor(lastHostValue()); }

// Takes a normalised value. Unlike toPlain, which can fall back to the linear mapping, this needs
// a converter to make text and returns an empty string without one.
CString CAudioExtParam::getDisplayTextFor(double v) {
    if (!m_param)
        return CString();
    CAudioParamNotifyScope scope(*m_param, nullptr, true);
    const CAudioParamInfo& info = m_param->info();
    if (!info.isSet() || !info.converter(0))
        return CString();
    return info.converter(0)->plainToText(info, 0, toPlain(v), m_param->storage().data(), 2);
}

double CAudioExtParam::textToHostValue(const CString& text) {
    if (!m_param)
        return 0.5;
    CAudioParamNotifyScope scope(*m_param, nullptr, true);
    const CAudioParamInfo& info = m_param->info();
    if (!info.isSet())
        return 0.5;
    bool ok = false;
    double plain = 0.0;
    if (const CAudioParamConverter* converter = info.converter(0))
        plain = converter->textToPlain(info, 0, text, &ok);
    // Text that cannot be parsed, or a missing converter, gives the default instead of an error:
    // first the storage's default for this element, then the first value of the info's group 0,
    // then 0.0.
    if (!ok) {
        const CAudioParamStorage& storage = m_param->storage();
        const double* d = storage.formatValid() ? storage.defaultElement(m_elementIndex) : nullptr;
        if (d)
            plain = d[0];
        else if (info.groupCount() > 0 && info.group(0).count() > 0)
            plain = info.group(0)[0];
        else
            plain = 0.0;
    }
    return toNorm(plain);
}

void CAudioExtParam::notify(CBridgeRecord* record) {
    auto* message = static_cast<CAudioParamBridgeRecord*>(record);
    if (!message || !message->update || !message->scope || !m_param)
        return;
    const CAudioParamUpdate& u = *message->update;
    // An update for all groups skips both filters, even when this entry sent it; report then drops
    // it if the value is unchanged.
    if (u.group != CAudioParamUpdate::kAllGroups) {
        if (u.originator == static_cast<void*>(this) || int64_t(u.group) != int64_t(m_group))
            return;
        // The range is half open: offset 2 with count 3 covers elements 2 to 4. The sum is taken
        // in 64 bits so that it cannot overflow.
        if (m_elementIndex < u.elementOffset || int64_t(m_elementIndex) >= int64_t(u.elementOffset) + u.elementCount)
            return;
    }
    report(*message->scope);
}

void CAudioExtParam::report(CAudioParamNotifyScope& scope) {
    if (!m_param->info().isSet())
        return;
    const double n = toNorm(currentPlain());
    if (n == m_lastHostValue.load(std::memory_order_relaxed))
        return;
    // Stored before the bridge is looked up, so a change that arrives while no bridge is set is
    // not reported later by itself.
    m_lastHostValue.store(n, std::memory_order_relaxed);
    if (CAudioExtParamHostBridge* bridge = hostBridge())
        scope.defer(bridge, m_hostIndex, n);
}

bool CAudioExtParam::provideFactories() {
    // Both registrations run before the results are combined, so a failure of the first does not
    // skip the second.
    const bool entry = CFactoryTable::provide(kTag, &createObjectOf<CAudioExtParam>, &CObject::registerEvents);
    const bool list =
        CFactoryTable::provide(CAudioExtParamList::kTag, &createObjectOf<CAudioExtParamList>, &CObject::registerEvents);
    return entry && list;
}

// --- CAudioExtParamList ----------------------------------------------------------------

CErrorList* CAudioExtParamList::onChildAdded(CObject* child) {
    if (auto* entry = dynamic_cast<CAudioExtParam*>(child))
        m_entries.add(entry);
    return CObject::onChildAdded(child);
}

void CAudioExtParamList::beforeRemoveChild(CObject* child) {
    auto* entry = dynamic_cast<CAudioExtParam*>(child);
    // Closes the gap by moving later entries down one place, which keeps their order. A child of
    // another type leaves entry null and the loop does not run.
    for (int32_t i = 0; entry && i < m_entries.count(); ++i) {
        if (m_entries[i] != entry)
            continue;
        for (int32_t j = i + 1; j < m_entries.count(); ++j)
            m_entries[j - 1] = m_entries[j];
        m_entries.setCount(m_entries.count() - 1);
        break;
    }
    CObject::beforeRemoveChild(child);
}

} // namespace brm
