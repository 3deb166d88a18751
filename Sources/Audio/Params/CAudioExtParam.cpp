#include "Audio/Params/CAudioExtParam.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioExtParam";
constexpr int32_t kLineInit = 61;
constexpr int32_t kLineCollector = 69;
constexpr int32_t kLineLongName = 75;

// ASCII letters compared without case; every other unit exactly.
bool equalsIgnoringCase(const CString& a, const CString& b) {
    if (a.length() != b.length())
        return false;
    for (int32_t i = 0; i < a.length(); ++i) {
        uint32_t x = a.at(i), y = b.at(i);
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

// The number a display text begins with ("8x" → 8, "12 dB" → 12, "-3.0" →
// -3); false when it begins with none.
bool leadingNumber(const CString& text, double& out) {
    int32_t end = 0;
    if (end < text.length() && text.at(end) == '-')
        ++end;
    const int32_t digitsFrom = end;
    while (end < text.length() && ((text.at(end) >= '0' && text.at(end) <= '9') || text.at(end) == '.'))
        ++end;
    if (end == digitsFrom)
        return false;
    return CAudioParamConverter::readDecimal(text.mid(0, end), out);
}

} // namespace

// --- CAudioExtParam ------------------------------------------------------------------

CAudioExtParam::~CAudioExtParam() { CBridge::attach(nullptr, nullptr); }

CError CAudioExtParam::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_lastHostValue.store(0.0, std::memory_order_relaxed);
    m_hostBridge.store(nullptr, std::memory_order_release);
    CAudioParamCollector* collector = nullptr;
    if (CError error = findObjectByAttr(collector, CString("param-collector"), true))
        return makeError(std::move(error), kReportedPath, kLineCollector, fullName(), CString::empty());
    m_collector = collector;
    m_extName = getAttr("ext-name");
    if (m_extName.isEmpty() || m_extName.length() > kMaxNameLength)
        return makeError(nullptr, kReportedPath, kLineLongName, fullName(),
                         "@brmstr_CAudioExtParam_attrExtName_LongName Externalized parameter name '%1' is too long",
                         m_extName);
    m_elementIndex = getIntAttr("element-index");
    m_group = getIntAttr("group");
    m_param = m_collector->acquireParam(getAttr("param-name"));
    CBridge::attach(m_collector, m_param);

    CAudioParamNotifyScope scope(*m_param, nullptr, true);
    if (m_param->info().isSet())
        m_lastHostValue.store(toNorm(currentPlain()), std::memory_order_relaxed);
    return nullptr;
}

void CAudioExtParam::release() {
    CBridge::attach(nullptr, nullptr);
    CObject::release();
}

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
    record.originator = static_cast<void*>(this);
    record.format = storage.formatValid() ? storage.format() : info.format();
    record.values = values.data();
    record.items = &storage.data();
    m_param->update(record, &scope, CAudioParamUpdateContext{});
    // A discrete parameter holds whole steps: the host reads back the step
    // the value chose (as a restored instance does), not a value between
    // steps. Continuous values are kept exactly as the host wrote them.
    const CAudioParamConverter* converter = info.converter(0);
    if (converter && converter->isDiscrete())
        m_lastHostValue.store(toNorm(currentPlain()), std::memory_order_relaxed);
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

CString CAudioExtParam::getDisplayTextFor(double v) {
    if (!m_param)
        return CString();
    CAudioParamNotifyScope scope(*m_param, nullptr, true);
    const CAudioParamInfo& info = m_param->info();
    if (!info.isSet() || !info.converter(0))
        return CString();
    return info.converter(0)->plainToText(info, 0, toPlain(v), m_param->storage().data(), 2);
}

bool CAudioExtParam::hostValueOfText(const CString& text, double& value) {
    if (!m_param)
        return false;
    CAudioParamNotifyScope scope(*m_param, nullptr, true);
    const CAudioParamInfo& info = m_param->info();
    double plain = 0.0;
    if (!info.isSet() || !plainOfText(text, plain))
        return false;
    value = toNorm(plain);
    return true;
}

bool CAudioExtParam::plainOfText(const CString& typed, double& plain) const {
    const CAudioParamInfo& info = m_param->info();
    const CAudioParamConverter* converter = info.converter(0);
    if (!converter)
        return false;
    const CAudioParamData& data = m_param->storage().data();
    // The text without surrounding spaces and without the unit label the
    // host shows beside the display ("-3 dB", "10ms").
    const CString whole = typed.trim();
    CString bare = whole;
    const CString& label = converter->label();
    if (!label.isEmpty() && whole.length() > label.length() &&
        equalsIgnoringCase(whole.mid(whole.length() - label.length()), label))
        bare = whole.mid(0, whole.length() - label.length()).trim();
    if (bare.isEmpty())
        return false;

    if (converter->isDiscrete()) {
        // The steps' texts, as any display shows them (full, compact, the
        // host's); a number names the step whose text shows that number
        // ("8" for "8x"), or the step itself where no text shows a number
        // ("1" for "On").
        const double lo = std::min(info.minValue(0), info.maxValue(0));
        const double hi = std::max(info.minValue(0), info.maxValue(0));
        if (!(hi - lo <= double(kMaxTextSteps)))
            return false;
        double number = 0.0;
        const bool isNumber = CAudioParamConverter::readDecimal(bare, number);
        bool anyShowsNumber = false;
        for (double step = std::ceil(lo); step <= hi; step += 1.0) {
            for (int32_t mode : {0, 1, 2}) {
                const CString shown = converter->plainToText(info, 0, step, data, mode);
                if (equalsIgnoringCase(shown, whole) || equalsIgnoringCase(shown, bare)) {
                    plain = step;
                    return true;
                }
                double leading = 0.0;
                if (leadingNumber(shown, leading)) {
                    anyShowsNumber = true;
                    if (isNumber && leading == number) {
                        plain = step;
                        return true;
                    }
                }
            }
        }
        if (!isNumber || anyShowsNumber || number != std::floor(number) || number < lo || number > hi)
            return false;
        plain = number;
        return true;
    }

    // A continuous value: a number in the converter's own syntax (at least
    // one digit), inside the bounds; a bound's own display text, which the
    // display may have rounded past the bound, is the bound.
    bool hasDigit = false;
    for (int32_t i = 0; i < bare.length() && !hasDigit; ++i)
        hasDigit = bare.at(i) >= '0' && bare.at(i) <= '9';
    bool ok = false;
    const double value = hasDigit ? converter->textToPlainUnclamped(info, 0, bare, &ok) : 0.0;
    if (!ok || !std::isfinite(value))
        return false;
    const double clamped = CAudioParamConverter::clampToRange(info, 0, value);
    if (clamped != value) {
        bool showsBound = false;
        for (int32_t mode : {0, 1, 2})
            showsBound = showsBound || equalsIgnoringCase(converter->plainToText(info, 0, clamped, data, mode), bare);
        if (!showsBound)
            return false;
    }
    plain = clamped;
    return true;
}

double CAudioExtParam::textToHostValue(const CString& text) {
    if (!m_param)
        return 0.5;
    CAudioParamNotifyScope scope(*m_param, nullptr, true);
    const CAudioParamInfo& info = m_param->info();
    if (!info.isSet())
        return 0.5;
    double plain = 0.0;
    const bool ok = plainOfText(text, plain);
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
    // The entry's own write is already its last host value. Any other record
    // may change what the element reads, whichever group and elements it
    // names: a program's record that ends a group before the element leaves
    // it on its default, and a reset of every group rewrites all of them.
    // report() tells the host only when the value read actually changed.
    if (u.group != CAudioParamUpdate::kAllGroups && u.originator == static_cast<void*>(this))
        return;
    report(*message->scope);
}

void CAudioExtParam::report(CAudioParamNotifyScope& scope) {
    if (!m_param->info().isSet())
        return;
    const double n = toNorm(currentPlain());
    if (n == m_lastHostValue.load(std::memory_order_relaxed))
        return;
    m_lastHostValue.store(n, std::memory_order_relaxed);
    if (CAudioExtParamHostBridge* bridge = hostBridge())
        scope.defer(bridge, m_hostIndex, n);
}

bool CAudioExtParam::provideFactories() {
    const bool entry = CFactoryTable::provide(kTag, &createObjectOf<CAudioExtParam>, &CObject::registerEvents);
    const bool list =
        CFactoryTable::provide(CAudioExtParamList::kTag, &createObjectOf<CAudioExtParamList>, &CObject::registerEvents);
    return entry && list;
}

// --- CAudioExtParamList ----------------------------------------------------------------

CError CAudioExtParamList::onChildAdded(CObject* child) {
    if (auto* entry = dynamic_cast<CAudioExtParam*>(child))
        m_entries.add(entry);
    return CObject::onChildAdded(child);
}

void CAudioExtParamList::beforeRemoveChild(CObject* child) {
    auto* entry = dynamic_cast<CAudioExtParam*>(child);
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
