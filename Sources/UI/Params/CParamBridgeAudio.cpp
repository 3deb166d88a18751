/*
 * Follows one parameter of the audio side through the interface client, keeps a local copy of its
 * values, and turns UI edits into change records. The "param" attribute opens the listener;
 * parameter info and updates then arrive through callbacks, and a change notice goes to whoever
 * listens to this object. Reads are answered from the local copy and fall back to default
 * elements. Edits do not write that copy: they are converted to plain values, gathered into one
 * record and sent under the current undo id, and the copy follows when an update arrives. An undo
 * bracket runs from beginChange or setUndoId to endChange.
 */
#include "UI/Params/CParamBridgeAudio.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Base/CArray.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CString.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CParamBridgeAudio";
// These four numbers are fixed positions handed to makeError for the error trail. They do not
// follow the lines of this file, so moving code does not call for new values.
constexpr int32_t kLineHandlerParam = 40;
constexpr int32_t kLineHandlerReset = 46;
constexpr int32_t kLineInit = 80;
constexpr int32_t kLineParamInfo = 120;

CString decimal(int64_t n) { return CString(std::to_string(n).c_str()); }

} // namespace

// Covers an object destroyed while its listener is still registered. After release the id is -1
// and nothing is sent.
CParamBridgeAudio::~CParamBridgeAudio() {
    if (m_listenerId != -1)
        if (CAudioInterfaceClient* client = m_client.getOrNull())
            client->unlistenParam(uint32_t(m_listenerId));
}

CObject* CParamBridgeAudio::create(CObjectClassRecord* record) { return createObjectOf<CParamBridgeAudio>(record); }

// Plain function for the class record, which cannot hold a member function. The cast relies on the
// record belonging to this class, so the object must be a CParamBridgeAudio. An error gains one
// trail entry without message or context.
CError CParamBridgeAudio::entryParam(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CParamBridgeAudio*>(object)->attrParam(value))
        return makeError(std::move(error), kReportedPath, kLineHandlerParam, CString::empty(), CString::empty());
    return nullptr;
}

CError CParamBridgeAudio::entryReset(CObject* object, CAttrList* args) {
    if (CError error = static_cast<CParamBridgeAudio*>(object)->onReset(args))
        return makeError(std::move(error), kReportedPath, kLineHandlerReset, CString::empty(), CString::empty());
    return nullptr;
}

void CParamBridgeAudio::registerEvents(CObjectClassRecord* record) {
    // The base class registers first, so the entries set below are the ones that stay if a name
    // occurs in both.
    CObject::registerEvents(record);
    record->attrHandlerAt("param") = &CParamBridgeAudio::entryParam;
    CEventHandlerEntry& reset = record->eventHandlerAt("reset");
    // "reset" is wired to the handler with arguments only; the plain slot is cleared so that the
    // entry holds one handler.
    reset.handler = nullptr;
    reset.handlerWithArgs = &CParamBridgeAudio::entryReset;
    reset.takesArguments = 1;
}

bool CParamBridgeAudio::provideCreator() {
    return CFactoryTable::provide(kTag, &CParamBridgeAudio::create, &CParamBridgeAudio::registerEvents);
}

// --- Life cycle -------------------------------------------------------------------

CError CParamBridgeAudio::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_client.init(this, "interface-client");
    return nullptr;
}

void CParamBridgeAudio::release() {
    if (CAudioInterfaceClient* client = m_client.getOrNull()) {
        if (m_listenerId != -1)
            client->unlistenParam(uint32_t(m_listenerId));
        // An undo entry that was opened but not yet submitted is discarded with the object,
        // instead of staying open at the client.
        if (m_undoId != -1)
            client->removeUndoData(uint32_t(m_undoId));
    }
    // The ids stay (nothing reads them after release); the destructor must
    // not unlisten a second time.
    m_listenerId = -1;
    CObject::release();
}

// Switches to another parameter. The old listener is closed before the new one is opened, because
// m_listenerId holds just one id and overwriting it would leave the old registration with no way
// to close it. An empty name only disconnects.
CError CParamBridgeAudio::attrParam(CAttrValue* value) {
    // A null value, or one without text, counts as an empty name.
    const CString* t = value ? value->toText() : nullptr;
    const CString name = t ? *t : CString::empty();
    if (m_listenerId != -1) {
        CAudioInterfaceClient* client = m_client.get();
        if (client)
            client->unlistenParam(uint32_t(m_listenerId));
        m_listenerId = -1;
        // The old description must not serve the next parameter: while it is unset, converterOf
        // returns null, so conversions give 0.0 or empty text.
        m_info.setSet(false);
    }
    if (!name.isEmpty())
        if (CAudioInterfaceClient* client = m_client.get())
            m_listenerId = int32_t(client->addParamListener(name, this));
    return nullptr;
}

CError CParamBridgeAudio::onParamInfo(CInputStream& stream) {
    if (CError error = m_info.load(stream))
        return makeError(std::move(error), kReportedPath, kLineParamInfo, fullName(), CString::empty());
    return nullptr;
}

void CParamBridgeAudio::onParamUpdate(const CAudioParamUpdate& update) {
    // Values laid out in another format than the description's cannot be read with its converters,
    // so such an update is dropped whole, without a notice.
    if (!isConnected() || !(update.format == m_info.format()))
        return;
    // The copy is updated before the notice goes out, so that listeners who read back from their
    // handler get the new values.
    m_values.applyUpdate(update);
    CAttrList args;
    args.setInt("group", int32_t(update.group));
    args.setInt("element-offset", update.elementOffset);
    args.setInt("element-count", update.elementCount);
    args.setInt("is-replacing", update.isReplacing ? 1 : 0);
    // This method returns nothing, so an error from a listener ends here and does not reach the
    // sender of the update.
    CErrorPtr error(notifyWithArgs("param-change", &args));
}

// --- Reads ------------------------------------------------------------------------

const double* CParamBridgeAudio::lookup(int32_t g, int32_t e) const {
    if (m_info.isSingleGroup())
        g = 0;
    if (g >= 0 && m_values.formatValid() && g < m_values.groupCount() && e >= 0 && e < m_values.elementCount(g))
        return m_values.elementValues(g, e);
    return m_values.defaultElement(e);
}

// The common gate for conversions: null unless a description is set and the component lies within
// it. Callers turn null into 0.0 or empty text.
CAudioParamConverter* CParamBridgeAudio::converterOf(int32_t c) const {
    return m_info.isSet() && validComponent(c) ? m_info.converter(c) : nullptr;
}

double CParamBridgeAudio::toPlain(double norm, int32_t c) {
    CAudioParamConverter* conv = converterOf(c);
    return conv ? conv->normToPlain(m_info, c, norm) : 0.0;
}

double CParamBridgeAudio::toNormalised(double plain, int32_t c) {
    CAudioParamConverter* conv = converterOf(c);
    return conv ? conv->plainToNorm(m_info, c, plain) : 0.0;
}

CString& CParamBridgeAudio::plainToText(CString& out, double plain, int32_t c, int32_t mode) {
    CAudioParamConverter* conv = converterOf(c);
    if (!conv) {
        out = CString::empty();
        return out;
    }
    // A negative mode asks for the bridge's default text mode. The items of the local copy go
    // along for values that are ids of stored items.
    out = conv->plainToText(m_info, c, plain, m_values.data(), mode < 0 ? getDefaultTextMode() : mode);
    return out;
}

CString& CParamBridgeAudio::normToText(CString& out, double norm, int32_t c, int32_t mode) {
    // Checked before converting, since toPlain would answer 0.0 without a converter and that 0.0
    // must not be taken for a real value.
    if (!converterOf(c)) {
        out = CString::empty();
        return out;
    }
    return plainToText(out, toPlain(norm, c), c, mode);
}

void CParamBridgeAudio::getNormValues(int32_t g, int32_t e, double* out) {
    const double* v = lookup(g, e);
    // With no element to read, `out` keeps what the caller put there, so callers should initialise
    // it.
    if (!v)
        return;
    // The UI record has four places; a parameter with 6 components gives its first 4, one with 2
    // leaves places 2 and 3 untouched.
    const int32_t n = std::min(m_values.elementSize(), kRecordSize);
    for (int32_t c = 0; c < n; ++c) {
        CAudioParamConverter* conv = m_info.converter(c);
        out[c] = conv && c < m_info.elementSize() ? conv->plainToNorm(m_info, c, v[c]) : 0.0;
    }
}

void CParamBridgeAudio::getPlainValues(int32_t g, int32_t e, double* out) {
    const double* v = lookup(g, e);
    if (!v)
        return;
    std::memcpy(out, v, sizeof(double) * size_t(std::min(m_values.elementSize(), kRecordSize)));
}

CString& CParamBridgeAudio::getValueText(int32_t g, int32_t e, int32_t c, CString& out, int32_t mode) {
    const double* v = c >= 0 && c < m_values.elementSize() ? lookup(g, e) : nullptr;
    CAudioParamConverter* conv = m_info.converter(c);
    if (!v || !conv || c >= m_info.elementSize()) {
        out = CString::empty();
        return out;
    }
    out = conv->plainToText(m_info, c, v[c], m_values.data(), mode);
    return out;
}

const CBuffer& CParamBridgeAudio::getRawValue(int32_t g, int32_t e, int32_t c) {
    static const CBuffer empty;
    const double* v = c >= 0 && c < m_values.elementSize() ? lookup(g, e) : nullptr;
    // NaN and infinity cannot be item ids; they get item 0, as does a missing element.
    if (!v || !std::isfinite(v[0]))
        return m_values.data().getRaw(0);
    const double id = roundNearest(v[0]);
    // Converting a double outside the int32_t range is undefined behaviour in C++, so the range is
    // tested first: 2147483648.0 falls back to item 0.
    if (id < -2147483648.0 || id > 2147483647.0)
        return m_values.data().getRaw(0);
    return m_values.data().getRaw(int32_t(id));
}

double CParamBridgeAudio::getDefaultPlainValue(int32_t e, int32_t c) {
    if (!isConnected() || c < 0 || c >= m_values.elementSize())
        return 0.0;
    const double* v = m_values.defaultElement(e);
    return v ? v[c] : 0.0;
}

double CParamBridgeAudio::getDefaultNormValue(int32_t e, int32_t c) {
    // Without a connection there is no default to convert, so the middle of the normalised range
    // is given.
    if (!isConnected())
        return 0.5;
    return toNormalised(getDefaultPlainValue(e, c), c);
}

CString& CParamBridgeAudio::getDefaultText(CString& out, int32_t e, int32_t c, int32_t mode) {
    return normToText(out, getDefaultNormValue(e, c), c, mode);
}

int32_t CParamBridgeAudio::getElementCount(int32_t g) {
    if (m_info.isSingleGroup())
        g = 0;
    return m_values.elementCount(g);
}

double CParamBridgeAudio::getMaxValue(int32_t c) { return validComponent(c) ? m_info.maxValue(c) : 0.0; }

double CParamBridgeAudio::getMinValue(int32_t c) { return validComponent(c) ? m_info.minValue(c) : 0.0; }

bool CParamBridgeAudio::isDiscrete(int32_t c) {
    CAudioParamConverter* conv = validComponent(c) ? m_info.converter(c) : nullptr;
    return conv && conv->isDiscrete();
}

// --- Index suffix -------------------------------------------------------------

bool CParamBridgeAudio::parseInteger(const CString& text, int32_t& out) {
    bool ok = false;
    const int32_t value = text.toInt(0, &ok);
    if (ok)
        out = value;
    return ok;
}

// Reads the one-based number after the last semicolon as a zero-based index: "a;3" gives 2,
// "a;b;1" gives 0. A name without a semicolon gives 0, and a suffix that is no integer gives -1,
// so callers must handle a negative result.
int32_t CParamBridgeAudio::parseIndexSuffix(const CString& name) {
    int32_t pos = -1;
    for (int32_t i = name.length() - 1; i >= 0; --i)
        if (name.at(i) == ';') {
            pos = i;
            break;
        }
    if (pos < 0)
        return 0;
    const CString suffix = name.mid(pos + 1);
    int32_t value = 0;
    if (!parseInteger(suffix, value))
        return -1;
    // The subtraction is unsigned because the smallest int32_t minus 1 would overflow as a signed
    // value. ";0" gives -1, the same as unreadable text.
    return int32_t(uint32_t(value) - 1u);
}

// --- Changes ------------------------------------------------------------------

void CParamBridgeAudio::fillFormat(CAudioParamUpdate& record, const CAudioParamData* items) const {
    record.originator = const_cast<CParamBridgeAudio*>(this);
    record.format = m_values.format();
    record.items = items ? items : &m_values.data();
}

// The single way out for value changes. A record that fails a check is dropped whole and silently.
// An undo id of -1 is passed on as 4294967295 by the cast.
void CParamBridgeAudio::sendChange(const CAudioParamUpdate& record, int32_t undoId) {
    // Only records the audio side can hold go out.
    if (!CAudioParamUpdate::isWellFormedHeader(record.group, record.elementOffset, record.elementCount,
                                               record.format.elementSize, record.format.dataType))
        return;
    // In a record that holds items, each value is an item id. One string above the byte limit,
    // measured in UTF-8 and not in characters, stops the entire record.
    if (record.holdsItems())
        for (int32_t i = 0; i < record.elementCount; ++i)
            if (record.items->getString(CAudioParamData::idOfValue(record.values[i])).toUtf8().size() >
                size_t(kMaxStringBytes))
                return;
    CAudioInterfaceClient* client = m_client.get();
    if (!client)
        return;
    // The record is serialised before it is sent: the echo, which the
    // in-process link may deliver before changeParam returns, can change the
    // local values the record pointed at.
    client->changeParam(uint32_t(m_listenerId), record, uint32_t(undoId));
}

// Sends `count` elements from `offset`, each with elementSize doubles in `values`. The group must
// already be 0 for a single-group parameter, because it is used here as given. A count of 0 still
// sends a record, which matters when isReplacing is set.
void CParamBridgeAudio::setValues(int32_t g, int32_t offset, int32_t count, const double* values, bool isReplacing,
                                  const CAudioParamData* items) {
    if (!isConnected())
        return;
    m_changed = true;
    const int32_t size = m_values.elementSize();
    const int32_t n = m_values.elementCount(g);
    CAudioParamUpdate record;
    record.group = uint32_t(g);
    record.isReplacing = isReplacing;
    fillFormat(record, items);
    if (count < 0)
        count = 0;
    // The sum is taken in 64 bits so that it cannot overflow; once it passes, the 32-bit sums
    // below are within range too.
    if (offset < 0 || size <= 0 || int64_t(offset) + count > CAudioParamUpdate::kMaxElements)
        return;
    // Declared outside the branch because record.values may point into it until sendChange has
    // returned.
    CArray<double, 4> gap;
    // A write past the end must not leave a hole, so the record starts at the current end and
    // fills the gap with defaults. With n = 2, offset = 5 and count = 1, total is 4: elements 2, 3
    // and 4 are defaults, element 5 is the new value, and the record's offset is 2.
    if (offset > n) {
        const int32_t total = offset + count - n;
        gap.setCount(int32_t(int64_t(total) * size));
        double* out = gap.data();
        for (int32_t e = n; e < offset; ++e, out += size) {
            const double* d = m_values.defaultElement(e);
            if (d)
                std::memcpy(out, d, sizeof(double) * size_t(size));
            else
                std::fill(out, out + size, 0.0);
        }
        if (count > 0)
            std::memcpy(out, values, sizeof(double) * size_t(int64_t(count) * size));
        record.elementOffset = n;
        record.elementCount = total;
        record.values = gap.data();
    } else {
        record.elementOffset = offset;
        record.elementCount = count;
        record.values = count > 0 ? values : nullptr;
    }
    sendChange(record, m_undoId);
}

void CParamBridgeAudio::setNormValue(int32_t g, int32_t e, const double* norm) {
    if (!isConnected())
        return;
    double plain[kRecordSize] = {};
    const int32_t n = std::min(m_values.elementSize(), kRecordSize);
    for (int32_t c = 0; c < n; ++c)
        plain[c] = toPlain(norm[c], c);
    // A UI record has only four components, so a larger element could not be sent complete; it is
    // refused instead of being cut.
    if (m_values.elementSize() > kRecordSize)
        return;
    setValues(m_info.isSingleGroup() ? 0 : g, e, 1, plain, false);
}

void CParamBridgeAudio::setNormValues(int32_t g, int32_t first, int32_t count, const double* records,
                                      bool isReplacing) {
    if (!isConnected())
        return;
    const int32_t size = m_values.elementSize();
    if (size > kRecordSize || int64_t(first) + std::max(count, 0) > CAudioParamUpdate::kMaxElements)
        return;
    CArray<double, 4> plain;
    if (count > 0) {
        plain.setCount(count * size);
        for (int32_t e = 0; e < count; ++e)
            for (int32_t c = 0; c < size; ++c)
                plain[e * size + c] = toPlain(records[e * kRecordSize + c], c);
    }
    setValues(m_info.isSingleGroup() ? 0 : g, first, count, count > 0 ? plain.data() : nullptr, isReplacing);
}

void CParamBridgeAudio::setPlainValue(int32_t g, int32_t e, const double* plain) {
    if (m_values.elementSize() > kRecordSize)
        return;
    setValues(m_info.isSingleGroup() ? 0 : g, e, 1, plain, false);
}

// The audio side receives whole elements, so one component is changed by reading the current or
// default element, replacing component c and sending all of it. The callers have checked that c is
// within the element; without a stored or default element the others are 0.0.
void CParamBridgeAudio::sendComponent(int32_t g, int32_t e, int32_t c, double value, const CAudioParamData* items) {
    double element[kRecordSize] = {};
    const int32_t size = m_values.elementSize();
    if (size > kRecordSize)
        return;
    if (const double* v = lookup(g, e))
        std::memcpy(element, v, sizeof(double) * size_t(size));
    element[c] = value;
    setValues(m_info.isSingleGroup() ? 0 : g, e, 1, element, false, items);
}

void CParamBridgeAudio::setTextValue(int32_t g, int32_t e, int32_t c, const CString& text) {
    if (!isConnected() || c < 0 || c >= m_values.elementSize())
        return;
    if (m_values.format().dataType != kParamFloat) {
        if (text.toUtf8().size() > size_t(kMaxStringBytes))
            return;
        // The local copy's items belong to the storage: the new item goes
        // into a copy of them that backs this one record.
        CAudioParamData items;
        items.assign(m_values.data());
        // The new item's id becomes the component's value, carried as a double like a number would
        // be.
        const int32_t id = items.addString(text);
        sendComponent(g, e, c, double(id), &items);
        return;
    }
    CAudioParamConverter* conv = converterOf(c);
    if (!conv)
        return;
    // Text the converter cannot read leaves the parameter as it is; nothing is sent.
    bool ok = false;
    const double value = conv->textToPlain(m_info, c, text, &ok);
    if (!ok)
        return;
    sendComponent(g, e, c, value, nullptr);
}

void CParamBridgeAudio::setRawValue(int32_t g, int32_t e, int32_t c, const CBuffer& block) {
    if (!isConnected() || c < 0 || c >= m_values.elementSize() || m_values.format().dataType != kParamRaw)
        return;
    // As for text, the block goes into a local copy of the items. It may end with this method
    // because the record is serialised before sendChange returns.
    CAudioParamData items;
    items.assign(m_values.data());
    const int32_t id = items.addRaw(block);
    sendComponent(g, e, c, double(id), &items);
}

// Makes the target equal to the source as the local copy knows it: a replacing record from element
// 0, so an empty source sends zero elements. It uses the caller's undo id, not the open one, and
// does nothing for a single-group parameter.
void CParamBridgeAudio::copyGroup(int32_t source, int32_t target, int32_t undoId) {
    if (!isConnected() || m_info.isSingleGroup())
        return;
    CAudioParamUpdate record;
    record.group = uint32_t(target);
    record.elementOffset = 0;
    record.isReplacing = true;
    fillFormat(record, nullptr);
    record.elementCount = m_values.elementCount(source);
    record.values = record.elementCount > 0 ? m_values.groupValues(source) : nullptr;
    sendChange(record, undoId);
}

// Negative indices are no channels to ask the client about, so they are shown as one-based
// numbers: -1 reads "0".
CString CParamBridgeAudio::groupLabel(CAudioInterfaceClient& client, int32_t g) {
    if (g < 0)
        return decimal(int64_t(g) + 1);
    CString label;
    client.getChannelLabel(label, uint32_t(g));
    return label;
}

void CParamBridgeAudio::beginChange(int32_t g, bool flag, int32_t number, const int32_t* groups, int32_t groupCount) {
    if (!isConnected())
        return;
    CAudioInterfaceClient* client = m_client.get();
    if (!client)
        return;
    // Only one entry is held at a time; an earlier one that was not submitted is removed before
    // its id is overwritten.
    if (m_undoId != -1)
        client->removeUndoData(uint32_t(m_undoId));
    CString title(m_info.visualName());
    if (m_info.isSingleGroup()) {
        title.append(CString(" change"));
    } else {
        title.append(CString(" change ("));
        // The list takes precedence over g. For a parameter shown as "Gain" and channels labelled
        // L and R, groups {0, 1} give "Gain change (L, R)"; without a list, g = 0 gives "Gain
        // change (L)".
        if (!groups || groupCount <= 0) {
            title.append(groupLabel(*client, g));
        } else {
            for (int32_t i = 0; i < groupCount; ++i) {
                if (i > 0)
                    title.append(CString(", "));
                title.append(groupLabel(*client, groups[i]));
            }
        }
        title.append(CString(")"));
    }
    m_undoId = int32_t(client->createUndoData(title, flag, number));
    // The flag restarts here, so isChanged tells about edits made since this bracket was opened.
    m_changed = false;
}

void CParamBridgeAudio::endChange() {
    if (m_undoId == -1)
        return;
    CAudioInterfaceClient* client = m_client.get();
    // Without a client the id is kept, so a later call can still submit the entry.
    if (!client)
        return;
    client->submitUndoData(uint32_t(m_undoId), CString::empty());
    m_undoId = -1;
}

void CParamBridgeAudio::setUndoId(int32_t id) {
    // Clearing only forgets the id, even when disconnected. The entry itself is not removed from
    // the client, unlike when another id takes its place below.
    if (id == -1) {
        m_undoId = -1;
        return;
    }
    if (!isConnected())
        return;
    CAudioInterfaceClient* client = m_client.get();
    if (!client)
        return;
    if (m_undoId != -1)
        client->removeUndoData(uint32_t(m_undoId));
    m_undoId = id;
    m_changed = false;
}

void CParamBridgeAudio::resetValues(int32_t g, int32_t e, int32_t undoId, bool createUndo, bool useFirstElement) {
    CAudioInterfaceClient* client = m_client.get();
    if (!client)
        return;
    const uint32_t listener = uint32_t(m_listenerId);
    // A caller that brings its own entry, or wants none, gets the bare reset; submitting that
    // entry is left to the caller.
    if (undoId != -1 || !createUndo) {
        client->resetParam(listener, g, e, uint32_t(undoId), useFirstElement);
        return;
    }
    if (m_undoId != -1) {
        m_changed = true;
        client->resetParam(listener, g, e, uint32_t(m_undoId), useFirstElement);
        client->submitUndoData(uint32_t(m_undoId), CString::empty());
        return;
    }
    CString title(m_info.visualName());
    // The group is named only when there is one to name: "Gain reset" for g = -1 or a single
    // group, otherwise "Gain reset (L)".
    if (g == -1 || m_info.isSingleGroup()) {
        title.append(CString(" reset"));
    } else {
        title.append(CString(" reset ("));
        title.append(groupLabel(*client, g));
        title.append(CString(")"));
    }
    // A private entry for this one reset, kept out of m_undoId. It must exist before the reset,
    // which carries its id, and is submitted only afterwards.
    const uint32_t id = client->createUndoData(title, false, -1);
    client->resetParam(listener, g, e, id, useFirstElement);
    client->submitUndoData(id, CString::empty());
}

CError CParamBridgeAudio::onReset(CAttrList* args) {
    if (!isConnected())
        return nullptr;
    // These values stand for missing arguments: a "reset" without any resets element 0 of group 0
    // and creates no undo entry.
    int32_t group = 0, element = 0, undoId = -1;
    bool createUndo = false, useFirst = false;
    if (args) {
        if (CAttrValue* v = args->findValue("group"))
            group = v->getInt();
        if (CAttrValue* v = args->findValue("element"))
            element = v->getInt();
        // Parsed from text so that something that is no number can be told from a real id; it then
        // counts as -1, no entry given.
        if (CAttrValue* v = args->findValue("undo-id")) {
            const CString* t = v->toText();
            if (!t || !parseInteger(*t, undoId))
                undoId = -1;
        }
        if (CAttrValue* v = args->findValue("do-create-undo"))
            createUndo = v->getBool();
        if (CAttrValue* v = args->findValue("use-first-element"))
            useFirst = v->getBool();
    }
    resetValues(group, element, undoId, createUndo, useFirst);
    return nullptr;
}

} // namespace brm
