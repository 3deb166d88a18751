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
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CStringPtrArray.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Core/CObject";

constexpr int32_t kLineSetAttrValueHandler = 1398;
constexpr int32_t kLineSetAttrValueBridges = 1399;
constexpr int32_t kLineSetAttrHandler = 1499;
constexpr int32_t kLineSetAttrBridges = 1500;
constexpr int32_t kLineSetAttrDouble = 1212;
constexpr int32_t kLineSetAttrInt = 1229;
constexpr int32_t kLineForwardTooDeep = 1820;
constexpr int32_t kLineNotifyAll = 1825;
constexpr int32_t kLineNotifyMapped = 1835;
constexpr int32_t kLineTypedHandler = 1866;
constexpr int32_t kLineTypedBridges = 1867;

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
    int32_t end() const { return start + length; }
};

// The literal ranges of the working text, sorted by start and disjoint (no
// brace that a scan stops at lies inside one, and each replacement removes
// the ranges inside the reference it replaces), so a scan steps over a range
// in one move instead of testing each unit against every range.
class LiteralRanges {
public:
    // The last '{' before `before` that lies outside every range, or -1.
    int32_t lastOpen(const CString& w, int32_t before) const {
        // k: the ranges [0, k) start below the unit looked at.
        size_t k = firstStartingAtOrAfter(before);
        for (int32_t i = before - 1; i >= 0; --i) {
            while (k > 0 && m_ranges[k - 1].start > i)
                --k;
            if (k > 0 && i < m_ranges[k - 1].end()) {
                i = m_ranges[k - 1].start; // the loop steps to the unit before the range
                continue;
            }
            if (w.at(i) == '{')
                return i;
        }
        return -1;
    }

    // The first unit c in [from, limit) outside every range, or -1.
    int32_t first(const CString& w, uint32_t c, int32_t from, int32_t limit) const {
        size_t k = firstEndingAfter(from);
        for (int32_t i = from; i < limit; ++i) {
            if (k < m_ranges.size() && i >= m_ranges[k].start) {
                i = m_ranges[k].end() - 1; // the loop steps past the range
                ++k;
                continue;
            }
            if (w.at(i) == c)
                return i;
        }
        return -1;
    }

    // The reference [open, close] became `length` units of text: ranges
    // inside it go, ranges after it move, and a literal expansion becomes a
    // range of its own.
    void replace(int32_t open, int32_t close, int32_t length, bool literal) {
        const size_t a = firstStartingAtOrAfter(open);
        const size_t b = firstStartingAtOrAfter(close + 1);
        m_ranges.erase(m_ranges.begin() + ptrdiff_t(a), m_ranges.begin() + ptrdiff_t(b));
        const int32_t delta = length - (close - open + 1);
        for (size_t i = a; i < m_ranges.size(); ++i)
            m_ranges[i].start += delta;
        if (literal && length > 0)
            m_ranges.insert(m_ranges.begin() + ptrdiff_t(a), Range{open, length});
    }

private:
    size_t firstStartingAtOrAfter(int32_t i) const {
        return size_t(std::lower_bound(m_ranges.begin(), m_ranges.end(), i,
                                       [](const Range& r, int32_t v) { return r.start < v; }) -
                      m_ranges.begin());
    }
    size_t firstEndingAfter(int32_t i) const {
        return size_t(std::lower_bound(m_ranges.begin(), m_ranges.end(), i,
                                       [](const Range& r, int32_t v) { return r.end() <= v; }) -
                      m_ranges.begin());
    }

    std::vector<Range> m_ranges;
};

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
    // Each pass replaces the reference that opens at the last '{' (outside
    // literal ranges) and closes at the first '}' after it. Nothing after
    // that reference holds a '{' the scan would take, so the next pass looks
    // for its '{' only before the end of the text just put in instead of
    // rescanning the whole text, and every scan steps over a literal range
    // in one move.
    CString w(text);
    LiteralRanges literalRanges;
    bool replaced = false;
    int32_t passes = 0;
    int32_t scanEnd = w.length(); // no '{' to take at or after this index
    for (;;) {
        const int32_t open = literalRanges.lastOpen(w, scanEnd);
        if (open < 0)
            break;
        const int32_t close = literalRanges.first(w, '}', open + 1, w.length());
        if (close < 0)
            break; // the remaining braces stay as they are
        if (passes >= kMaxExpansionPasses) {
            logExpansionLimit(this, name, "pass");
            break;
        }
        ++passes;
        int32_t q = literalRanges.first(w, '?', open + 1, close);
        if (q < 0)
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
        literalRanges.replace(open, close, expansion.length(), literal);
        scanEnd = open + expansion.length();
    }
    if (replaced)
        out = w;
    return replaced;
}

CString CObject::lookupReference(const CString& head, const CString& name, const CString& defaultText, bool selfOnly,
                                 bool* literal) const {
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

CError CObject::setAttr(const CString& name, const CString& text, bool runNow) {
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CString stored(text); // the text may live in the value it replaces
    CString expanded;
    if (expandReferences(name, stored, expanded))
        stored = std::move(expanded);
    CAttrValue& value = slotForStore(name);
    value.setFromString(stored);
    LiteralScope scope(false);
    if (CError error = runAttrHandler(name, value, runNow))
        return trail(std::move(error), kLineSetAttrHandler);
    if (CError error = notifyAttrBridges(name, value))
        return trail(std::move(error), kLineSetAttrBridges);
    return nullptr;
}

CError CObject::setAttrLiteral(const CString& name, const CString& text, bool runNow) {
    if (m_readOnly || name.isEmpty())
        return nullptr;
    const CString stored(text);
    CAttrValue& value = m_attributes.getOrAdd(name);
    value.setText(stored);
    m_literalAttrs.getOrAdd(name);
    LiteralScope scope(false);
    if (CError error = runAttrHandler(name, value, runNow))
        return trail(std::move(error), kLineSetAttrHandler);
    scope.set(true);
    if (CError error = notifyAttrBridges(name, value))
        return trail(std::move(error), kLineSetAttrBridges);
    return nullptr;
}

CError CObject::finishTypedStore(const CString& name, CAttrValue& value, bool runNow) {
    LiteralScope scope(false);
    if (CError error = runAttrHandler(name, value, runNow))
        return trail(std::move(error), kLineTypedHandler);
    if (CError error = notifyAttrBridges(name, value))
        return trail(std::move(error), kLineTypedBridges);
    return nullptr;
}

CError CObject::setAttrInt(const CString& name, int32_t number, bool runNow) {
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue& value = slotForStore(name);
    value.setInt(number);
    if (CError error = finishTypedStore(name, value, runNow))
        return trail(std::move(error), kLineSetAttrInt);
    return nullptr;
}

CError CObject::setAttrDouble(const CString& name, double number, bool runNow) {
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue& value = slotForStore(name);
    value.setDouble(number);
    if (CError error = finishTypedStore(name, value, runNow))
        return trail(std::move(error), kLineSetAttrDouble);
    return nullptr;
}

CError CObject::setAttrPointer(const CString& name, void* pointer, bool runNow) {
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue& value = slotForStore(name);
    value.setPointer(pointer);
    return finishTypedStore(name, value, runNow);
}

CError CObject::setAttrValue(const CString& name, const CAttrValue& value, bool runNow) {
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
    if (CError error = runAttrHandler(name, *stored, runNow))
        return trail(std::move(error), kLineSetAttrValueHandler);
    scope.set(literal);
    if (CError error = notifyAttrBridges(name, *stored))
        return trail(std::move(error), kLineSetAttrValueBridges);
    return nullptr;
}

CError CObject::setAttrValueLiteral(const CString& name, const CAttrValue& value, bool runNow) {
    // A text value stored under a literal scope is stored as a literal
    // forwarded text is: as it is, marked literal.
    LiteralScope scope(true);
    return setAttrValue(name, value, runNow);
}

CError CObject::notifyAttrBridges(const CString& name, CAttrValue& value) {
    if (m_listenerMap.isEmpty())
        return nullptr;
    if (t_forwardDepth >= kMaxForwardDepth) {
        return makeError(nullptr, kReportedPath, kLineForwardTooDeep, m_fullName,
                         "@brmstr_CObject_notifyAttrBridges_TooDeep Attribute '%1' is forwarded through too many "
                         "bound objects.",
                         name);
    }
    ScopedCount depthScope(t_forwardDepth);
    for (auto it = m_listenerMap.begin(); !it.atEnd(); it.next()) {
        CObject* listener = it->key;
        AttrNameMap& names = it->value;
        if (names.isEmpty()) {
            if (CError error = listener->setAttribute(this, name, value))
                return trail(std::move(error), kLineNotifyAll);
        } else if (auto* mapped = names.find(name)) {
            if (CError error = listener->setAttribute(this, mapped->value, value))
                return trail(std::move(error), kLineNotifyMapped);
        }
    }
    return nullptr;
}

} // namespace brm
