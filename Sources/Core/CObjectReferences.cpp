// Attribute setting and references: the roads by which values enter an
// object's attributes (setAttr, setAttrLiteral, the typed setters, and the
// forwarded store setAttrValue), the expansion of references in braces, the
// bindings that "*" references make, and the forwarding of changes to bound
// objects.
//
// Safety limits:
//  - text that comes from outside is stored literally (setAttrLiteral): it is
//    never expanded, not when it is stored, not when it is forwarded to bound
//    objects, and not when a reference copies it into another text (the
//    copied range is data, its braces are skipped by the rest of the
//    expansion);
//  - one expansion makes at most kMaxExpansionPasses replacements and never
//    grows the text beyond kMaxExpandedLength units; at either limit the text
//    is stored as it stands and a debug-log line says so;
//  - a binding that would close a forwarding cycle is refused (it expands to
//    the empty text, as any failed binding does);
//  - forwarding nested deeper than kMaxForwardDepth stops with an error.
#include "Core/CDebugLog.h"
#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/CStringPtrArray.h"

#include <utility>
#include <vector>

namespace brm {

namespace {

const char* const kSource = "Sources/Core/CObject";

enum : int32_t {
    kLineSetAttrValueHandler = 1398,
    kLineSetAttrValueBridges = 1399,
    kLineSetAttrHandler = 1499,
    kLineSetAttrBridges = 1500,
    kLineSetAttrDouble = 1212,
    kLineSetAttrInt = 1229,
    kLineForwardTooDeep = 1820,
    kLineNotifyAll = 1825,
    kLineNotifyMapped = 1835,
    kLineTypedHandler = 1866,
    kLineTypedBridges = 1867,
};

// Nesting of forwarding on this thread, and whether the value being
// forwarded was stored literally.
thread_local int32_t t_forwardDepth = 0;
thread_local int32_t t_literalForwarding = 0;

struct ScopedCount {
    int32_t& counter;
    explicit ScopedCount(int32_t& c) : counter(c) { ++counter; }
    ~ScopedCount() { --counter; }
};

// Sets whether the value now being forwarded is literal, for the listeners
// of one store only; the previous state comes back at the end of the scope.
struct LiteralScope {
    int32_t saved;
    explicit LiteralScope(bool literal) : saved(t_literalForwarding) { t_literalForwarding = literal ? 1 : 0; }
    void set(bool literal) { t_literalForwarding = literal ? 1 : 0; }
    ~LiteralScope() { t_literalForwarding = saved; }
};

// A range of the working text that holds literal text copied in by a
// reference: its braces, "?" and spaces are data.
struct Range {
    int32_t start;
    int32_t length;
};

bool inRanges(const std::vector<Range>& ranges, int32_t i) {
    for (const Range& r : ranges)
        if (i >= r.start && i < r.start + r.length)
            return true;
    return false;
}

int32_t lastUnit(const CString& w, uint32_t c, const std::vector<Range>& ranges) {
    for (int32_t i = w.length() - 1; i >= 0; --i)
        if (w.at(i) == c && !inRanges(ranges, i))
            return i;
    return -1;
}

int32_t firstUnitAfter(const CString& w, uint32_t c, int32_t from, const std::vector<Range>& ranges) {
    for (int32_t i = from; i < w.length(); ++i)
        if (w.at(i) == c && !inRanges(ranges, i))
            return i;
    return -1;
}

bool startsWith(const CString& s, uint32_t c) { return !s.isEmpty() && s.at(0) == c; }

void logExpansionLimit(const CObject* object, const CString& name, const char* what) {
    CString line("Reference expansion stopped at the ");
    line.append(CString(what));
    line.append(CString(" limit: attribute \""));
    CString narrowName(name);
    if (narrowName.isWide())
        narrowName.makeNarrow();
    line.append(narrowName);
    line.append(CString("\""));
    if (!object->fullName().isEmpty()) {
        CString full(object->fullName());
        if (full.isWide())
            full.makeNarrow();
        line.append(CString(" // "));
        line.append(full);
    }
    debugLog(line);
}

} // namespace

// --- Expansion -----------------------------------------------------------------------

bool CObject::expandReferences(const CString& name, const CString& text, CString& out) {
    CString w(text);
    std::vector<Range> literalRanges;
    bool replaced = false;
    int32_t passes = 0;
    for (;;) {
        const int32_t open = lastUnit(w, '{', literalRanges);
        if (open < 0)
            break;
        const int32_t close = firstUnitAfter(w, '}', open + 1, literalRanges);
        if (close < 0)
            break; // the remaining braces stay as they are
        if (passes >= kMaxExpansionPasses) {
            logExpansionLimit(this, name, "pass");
            break;
        }
        ++passes;
        int32_t q = firstUnitAfter(w, '?', open + 1, literalRanges);
        if (q < 0 || q > close)
            q = close;
        const CString head = w.mid(open + 1, q - open - 1);
        const CString defaultText = q < close ? w.mid(q + 1, close - q - 1) : CString();

        bool literal = false;
        CString expansion;
        if (head.isEmpty())
            expansion = lookupReference(CString(), name, defaultText, false, &literal);
        else if (startsWith(head, '@'))
            expansion = lookupReference(head.mid(1), name, defaultText, true, &literal);
        else if (startsWith(head, '*'))
            expansion = bindReference(name, head.mid(1), &literal);
        else
            expansion = lookupReference(head, name, defaultText, false, &literal);

        const int32_t removed = close - open + 1;
        const int64_t newLength = int64_t(w.length()) - removed + expansion.length();
        if (newLength > kMaxExpandedLength) {
            logExpansionLimit(this, name, "length");
            break;
        }
        CString next(w.mid(0, open));
        next.append(expansion);
        next.append(w.mid(close + 1));
        w = std::move(next);
        replaced = true;

        // Literal ranges inside the replaced reference are gone; those after
        // it move with the text.
        const int32_t delta = expansion.length() - removed;
        std::vector<Range> kept;
        for (const Range& r : literalRanges) {
            if (r.start > close)
                kept.push_back({r.start + delta, r.length});
            else if (r.start + r.length <= open)
                kept.push_back(r);
        }
        if (literal && !expansion.isEmpty())
            kept.push_back({open, expansion.length()});
        literalRanges = std::move(kept);
    }
    if (replaced)
        out = w;
    return replaced;
}

CString CObject::lookupReference(const CString& head, const CString& name, const CString& defaultText,
                                 bool selfOnly, bool* literal) const {
    if (literal)
        *literal = false;
    const CString& key = head.isEmpty() ? name : head;
    const CObject* start = this;
    CString attr;
    if (startsWith(key, '/')) {
        const int32_t space = key.findChar(' ');
        CString path;
        if (space >= 0) {
            path = key.mid(1, space - 1);
            attr = key.mid(space + 1);
        } else {
            path = key.mid(1);
            attr = name;
        }
        start = resolvePath(path);
        if (!start)
            return defaultText;
    } else {
        attr = key;
    }
    for (const CObject* o = start; o; o = selfOnly ? nullptr : o->m_parent) {
        if (CAttrValue* value = o->m_attributes.findValue(attr)) {
            if (literal)
                *literal = o->isLiteralAttr(attr);
            return CAttr::getString(*value);
        }
    }
    return defaultText;
}

bool CObject::bindingClosesCycle(const CString& name, CObject* source, const CString& sourceName) const {
    // The new binding forwards (source, sourceName) to (this, name); it
    // closes a cycle when (source, sourceName) is already reached from
    // (this, name) by the forwarding that exists.
    constexpr size_t kMaxVisited = 4096;
    std::vector<std::pair<const CObject*, CString>> stack;
    std::vector<std::pair<const CObject*, CString>> visited;
    stack.emplace_back(this, name);
    while (!stack.empty()) {
        auto [object, attr] = stack.back();
        stack.pop_back();
        if (object == source && attr == sourceName)
            return true;
        bool seen = false;
        for (const auto& v : visited)
            if (v.first == object && v.second == attr) {
                seen = true;
                break;
            }
        if (seen)
            continue;
        if (visited.size() >= kMaxVisited)
            return true; // too tangled to tell: refuse rather than risk a cycle
        visited.emplace_back(object, attr);
        for (auto it = object->m_listenerMap.begin(); !it.atEnd(); it.next()) {
            const AttrNameMap& names = it->value;
            if (names.isEmpty())
                stack.emplace_back(it->key, attr);
            else if (auto* mapped = names.find(attr))
                stack.emplace_back(it->key, mapped->value);
        }
    }
    return false;
}

CString CObject::bindReference(const CString& name, const CString& spec, bool* literal) {
    if (literal)
        *literal = false;
    CStringPtrArray words;
    spec.split(words, ' ', true);
    if (words.count() < 2)
        return CString();
    const CString& objectWord = *words.at(0);
    const CString& sourceName = *words.at(1);

    CObject* source = nullptr;
    if (startsWith(objectWord, '/')) {
        source = resolvePath(objectWord.mid(1));
    } else {
        for (CObject* o = this; o && !source; o = o->m_parent) {
            if (auto* entry = o->m_childrenByName.find(objectWord)) {
                if (!entry->value.isEmpty())
                    source = entry->value.begin()->value;
            }
        }
    }
    if (!source || source->isReadOnly() || source == this)
        return CString();
    if (bindingClosesCycle(name, source, sourceName)) {
        CString line("Binding refused, it would close a cycle: attribute \"");
        CString n(name);
        if (n.isWide())
            n.makeNarrow();
        line.append(n);
        line.append(CString("\""));
        if (!m_fullName.isEmpty()) {
            CString full(m_fullName);
            if (full.isWide())
                full.makeNarrow();
            line.append(CString(" // "));
            line.append(full);
        }
        debugLog(line);
        return CString();
    }

    source->m_listenerMap.getOrAdd(this)->value.getOrAdd(sourceName)->value = name;
    m_boundSources.getOrAdd(source);

    if (sourceName == CString("scheme"))
        return CString();
    CAttrValue* value = source->m_attributes.findValue(sourceName);
    if (!value)
        return CString();
    if (literal)
        *literal = source->isLiteralAttr(sourceName);
    return CAttr::getString(*value);
}

// --- Stores --------------------------------------------------------------------------

CAttrValue& CObject::slotForStore(const CString& name) {
    if (!m_literalAttrs.isEmpty())
        m_literalAttrs.erase(name);
    return m_attributes.getOrAdd(name);
}

CErrorList* CObject::setAttr(const CString& name, const CString& text, bool runNow) {
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CString stored(text); // the text may live in the value it replaces
    CString expanded;
    if (expandReferences(name, stored, expanded))
        stored = std::move(expanded);
    CAttrValue& value = slotForStore(name);
    value.setFromString(stored);
    LiteralScope scope(false);
    if (CErrorList* error = runAttrHandler(name, value, runNow))
        return trail(error, kLineSetAttrHandler);
    if (CErrorList* error = notifyAttrBridges(name, value))
        return trail(error, kLineSetAttrBridges);
    return nullptr;
}

CErrorList* CObject::setAttrLiteral(const CString& name, const CString& text, bool runNow) {
    if (m_readOnly || name.isEmpty())
        return nullptr;
    const CString stored(text);
    CAttrValue& value = m_attributes.getOrAdd(name);
    value.setText(stored);
    m_literalAttrs.getOrAdd(name);
    LiteralScope scope(false);
    if (CErrorList* error = runAttrHandler(name, value, runNow))
        return trail(error, kLineSetAttrHandler);
    scope.set(true);
    if (CErrorList* error = notifyAttrBridges(name, value))
        return trail(error, kLineSetAttrBridges);
    return nullptr;
}

CErrorList* CObject::finishTypedStore(const CString& name, CAttrValue& value, bool runNow) {
    LiteralScope scope(false);
    if (CErrorList* error = runAttrHandler(name, value, runNow))
        return trail(error, kLineTypedHandler);
    if (CErrorList* error = notifyAttrBridges(name, value))
        return trail(error, kLineTypedBridges);
    return nullptr;
}

CErrorList* CObject::setAttrInt(const CString& name, int32_t number, bool runNow) {
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue& value = slotForStore(name);
    value.setInt(number);
    if (CErrorList* error = finishTypedStore(name, value, runNow))
        return trail(error, kLineSetAttrInt);
    return nullptr;
}

CErrorList* CObject::setAttrDouble(const CString& name, double number, bool runNow) {
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue& value = slotForStore(name);
    value.setDouble(number);
    if (CErrorList* error = finishTypedStore(name, value, runNow))
        return trail(error, kLineSetAttrDouble);
    return nullptr;
}

CErrorList* CObject::setAttrPointer(const CString& name, void* pointer, bool runNow) {
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue& value = slotForStore(name);
    value.setPointer(pointer);
    return finishTypedStore(name, value, runNow);
}

CErrorList* CObject::setAttrValue(const CString& name, const CAttrValue& value, bool runNow) {
    if (m_readOnly || name.isEmpty())
        return nullptr;
    // A literal text forwarded from a bound object stays literal here.
    const bool literal = t_literalForwarding > 0 && value.type() == CAttrValue::kText;
    CAttrValue* stored = nullptr;
    if (!literal && value.type() == CAttrValue::kText && value.textObject()) {
        CString expanded;
        if (expandReferences(name, *value.textObject(), expanded)) {
            stored = &slotForStore(name);
            stored->setFromString(expanded);
        }
    }
    if (!stored) {
        if (literal) {
            stored = &m_attributes.getOrAdd(name);
            m_literalAttrs.getOrAdd(name);
        } else {
            stored = &slotForStore(name);
        }
        if (stored != &value)
            *stored = value; // keeps the stored value's own queued and handler state
    }
    // The handler stores with expansion as usual; only this value's own
    // listeners receive it as literal.
    LiteralScope scope(false);
    if (CErrorList* error = runAttrHandler(name, *stored, runNow))
        return trail(error, kLineSetAttrValueHandler);
    scope.set(literal);
    if (CErrorList* error = notifyAttrBridges(name, *stored))
        return trail(error, kLineSetAttrValueBridges);
    return nullptr;
}

CErrorList* CObject::setAttrValueLiteral(const CString& name, const CAttrValue& value, bool runNow) {
    // A text value stored under a literal scope is stored as a literal
    // forwarded text is: as it is, marked literal.
    LiteralScope scope(true);
    return setAttrValue(name, value, runNow);
}

CErrorList* CObject::notifyAttrBridges(const CString& name, CAttrValue& value) {
    if (m_listenerMap.isEmpty())
        return nullptr;
    if (t_forwardDepth >= kMaxForwardDepth) {
        return makeError(nullptr, kSource, kLineForwardTooDeep, m_fullName,
                         "@brmstr_CObject_notifyAttrBridges_TooDeep Attribute '%1' is forwarded through too many "
                         "bound objects.",
                         name);
    }
    ScopedCount depthScope(t_forwardDepth);
    for (auto it = m_listenerMap.begin(); !it.atEnd(); it.next()) {
        CObject* listener = it->key;
        AttrNameMap& names = it->value;
        if (names.isEmpty()) {
            if (CErrorList* error = listener->setAttribute(this, name, value))
                return trail(error, kLineNotifyAll);
        } else if (auto* mapped = names.find(name)) {
            if (CErrorList* error = listener->setAttribute(this, mapped->value, value))
                return trail(error, kLineNotifyMapped);
        }
    }
    return nullptr;
}

} // namespace brm
