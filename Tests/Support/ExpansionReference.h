#pragma once
// A plain reference of reference expansion, written from the rules and not
// from the framework's code: whole rescans on every pass and one literal
// flag per unit. The lookups themselves are the object's own
// (lookupReference, bindReference); what this checks is the scan: which
// braces open and close a reference, where its default starts, and which
// units are literal. Used by the expansion tests and the references fuzz
// target.
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "Support/CStringUnits.h"

#include <string>
#include <vector>

namespace brm::test {

inline CString stringOfUnits(const std::u16string& text) {
    bool wide = false;
    for (char16_t c : text)
        wide = wide || c > 255;
    return stringOf(text, wide);
}

inline std::u16string unitsOf(const CString& s) {
    std::u16string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char16_t(s.at(i));
    return out;
}

// The rules, applied literally: the last '{' that is not literal, the first
// '}' after it that is not literal, the first '?' between them that is not
// literal; the head decides the lookup; the expansion replaces the
// reference, and a literal expansion's units are marked literal. At most
// kMaxExpansionPasses replacements; a replacement that would pass
// kMaxExpandedLength units ends the expansion before it is made.
inline bool referenceExpand(CObject& object, const CString& name, const std::u16string& text, std::u16string& out) {
    std::u16string w = text;
    std::vector<char> literal(w.size(), 0);
    bool replaced = false;
    for (int passes = 0;; ++passes) {
        int64_t open = -1;
        for (int64_t i = int64_t(w.size()) - 1; i >= 0 && open < 0; --i)
            if (w[size_t(i)] == u'{' && !literal[size_t(i)])
                open = i;
        if (open < 0)
            break;
        int64_t close = -1;
        for (size_t i = size_t(open) + 1; i < w.size() && close < 0; ++i)
            if (w[i] == u'}' && !literal[i])
                close = int64_t(i);
        if (close < 0 || passes >= CObject::kMaxExpansionPasses)
            break;
        int64_t q = close;
        for (int64_t i = open + 1; i < close; ++i)
            if (w[size_t(i)] == u'?' && !literal[size_t(i)]) {
                q = i;
                break;
            }
        const std::u16string head = w.substr(size_t(open) + 1, size_t(q - open - 1));
        const std::u16string fallback = q < close ? w.substr(size_t(q) + 1, size_t(close - q - 1)) : u"";
        bool isLiteral = false;
        CString expansion;
        const CString dflt = stringOfUnits(fallback);
        if (head.empty())
            expansion = object.lookupReference(CString(), name, dflt, false, &isLiteral);
        else if (head[0] == u'@')
            expansion = object.lookupReference(stringOfUnits(head.substr(1)), name, dflt, true, &isLiteral);
        else if (head[0] == u'*')
            expansion = object.bindReference(name, stringOfUnits(head.substr(1)), &isLiteral);
        else
            expansion = object.lookupReference(stringOfUnits(head), name, dflt, false, &isLiteral);
        const std::u16string e = unitsOf(expansion);
        if (w.size() - size_t(close - open + 1) + e.size() > size_t(CObject::kMaxExpandedLength))
            break;
        w = w.substr(0, size_t(open)) + e + w.substr(size_t(close) + 1);
        std::vector<char> marks(literal.begin(), literal.begin() + open);
        marks.insert(marks.end(), e.size(), isLiteral && !e.empty() ? 1 : 0);
        marks.insert(marks.end(), literal.begin() + close + 1, literal.end());
        literal = std::move(marks);
        replaced = true;
    }
    out = w;
    return replaced;
}

} // namespace brm::test
