// Object paths: how objects find each other by a short text (CObject's
// resolvePath, findChild and describePath) and the error lists of the typed
// lookups built on them (findObjectChecked, findObjectByAttr).
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Core/CObject";

constexpr int32_t kLineFindError = 684;
constexpr int32_t kLineCastError = 693;
constexpr int32_t kLineAttrEmpty = 754;
constexpr int32_t kLineAttrFindError = 765;
constexpr int32_t kLineAttrCastError = 774;

constexpr int32_t kSharedPrefixLength = 8; // "shared::"

bool startsWithShared(const CString& path) {
    static const char prefix[] = "shared::";
    if (path.length() < kSharedPrefixLength)
        return false;
    for (int32_t i = 0; i < kSharedPrefixLength; ++i)
        if (path.at(i) != uint32_t(uint8_t(prefix[i])))
            return false;
    return true;
}

// Where a walk starts: the asking object, the shared root or the asking
// object's root, and the position after the prefix. False when the path
// needs a shared root and there is none.
bool startOfWalk(const CObject* asking, const CString& path, const CObject*& current, int32_t& position) {
    const uint32_t first = path.at(0);
    position = 0;
    if (first == '.' || first == '^') {
        current = asking;
    } else if (startsWithShared(path)) {
        current = CObject::sharedRoot();
        if (!current)
            return false;
        position = kSharedPrefixLength;
    } else {
        current = asking->root();
    }
    return true;
}

// The outcome of a walk: the object reached (null: nothing), and for a
// name not found the object the walk stood on and where that name starts.
struct WalkResult {
    const CObject* object = nullptr;
    const CObject* stoppedAt = nullptr;
    int32_t failedNameStart = -1;
};

WalkResult walkPath(const CObject* asking, const CString& path) {
    WalkResult result;
    if (path.isEmpty())
        return result;
    const CObject* current = nullptr;
    int32_t position = 0;
    if (!startOfWalk(asking, path, current, position))
        return result;
    const int32_t length = path.length();
    int32_t segmentStart = position;
    bool endsOnCurrent = false; // a final "^", or a final "." after an empty segment
    for (; position < length; ++position) {
        const uint32_t c = path.at(position);
        if (c == '/') {
            current = asking->root();
            segmentStart = position + 1;
            endsOnCurrent = false;
        } else if (c == '^') {
            current = current->parent();
            if (!current)
                return result;
            segmentStart = position + 1;
            endsOnCurrent = true;
        } else if (c == '.') {
            if (position == segmentStart) {
                segmentStart = position + 1;
                endsOnCurrent = true;
            } else {
                const CObject* next = current->findChild(path.mid(segmentStart, position - segmentStart));
                if (!next) {
                    result.stoppedAt = current;
                    result.failedNameStart = segmentStart;
                    return result;
                }
                current = next;
                segmentStart = position + 1;
                endsOnCurrent = false;
            }
        } else {
            endsOnCurrent = false;
        }
    }
    if (segmentStart >= length) {
        // Nothing after the last separator: a final "^" or a final "." after
        // an empty segment designates the current object; a name followed by
        // one final dot designates nothing.
        if (endsOnCurrent)
            result.object = current;
        return result;
    }
    const CObject* last = current->findChild(path.mid(segmentStart));
    if (!last) {
        result.stoppedAt = current;
        result.failedNameStart = segmentStart;
        return result;
    }
    result.object = last;
    return result;
}

} // namespace

CObject* CObject::findChild(const CString& name) const {
    enum Mode { kFirst, kLast, kExact } mode = kFirst;
    int32_t steps = 0;
    int32_t exact = 0;
    // The base name is the whole text unless a "#" suffix is cut off (then
    // it is a copy of the part before it).
    CString cut;
    const CString* base = &name;
    const int32_t hash = name.findChar('#');
    if (hash >= 0 && hash + 1 >= name.length()) {
        // "base#": the whole text is looked up as a base name.
        mode = kLast;
    } else if (hash >= 0) {
        cut = name.mid(0, hash);
        base = &cut;
        const uint32_t sign = name.at(hash + 1);
        if (sign == '+' || sign == '-') {
            mode = sign == '+' ? kFirst : kLast;
            steps = name.mid(hash + 2).toInt(0);
            if (steps < 0)
                steps = 0;
        } else {
            mode = kExact;
            exact = name.mid(hash + 1).toInt(0);
        }
    }
    const auto* entry = m_childrenByName.find(*base);
    if (!entry || entry->value.isEmpty())
        return nullptr;
    const IndexMap& byIndex = entry->value;
    if (mode == kExact) {
        const auto* slot = byIndex.find(exact);
        return slot ? slot->value : nullptr;
    }
    const int32_t count = byIndex.count();
    if (steps >= count)
        return nullptr;
    const int32_t wanted = mode == kFirst ? steps : count - 1 - steps;
    auto it = byIndex.begin();
    for (int32_t i = 0; i < wanted; ++i)
        it.next();
    return it->value;
}

CObject* CObject::resolvePath(const CString& path) const { return const_cast<CObject*>(walkPath(this, path).object); }

CString CObject::describePath(const CString& path) const {
    const WalkResult walk = walkPath(this, path);
    if (walk.object)
        return walk.object->fullName();
    if (!walk.stoppedAt)
        return CString();
    CString text(walk.stoppedAt->fullName());
    text.append(CString("."));
    text.append(path.mid(walk.failedNameStart));
    return text;
}

CError CObject::lookupError(LookupFailure kind, const CString& path, const CString& attribute) const {
    const CString described = describePath(path);
    switch (kind) {
    case kLookupFind:
        return makeError(nullptr, kReportedPath, kLineFindError, m_fullName,
                         "@brmstr_CView_findObjectChecked_FindError Unable to find object '%1' ('%2')", path,
                         described);
    case kLookupCast:
        return makeError(nullptr, kReportedPath, kLineCastError, m_fullName,
                         "@brmstr_CView_findObjectChecked_CastError Incompatible type of object '%1' ('%2')", path,
                         described);
    case kLookupAttrEmpty:
        return makeError(nullptr, kReportedPath, kLineAttrEmpty, m_fullName,
                         "@brmstr_CView_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be empty.",
                         attribute);
    case kLookupAttrFind:
        return makeError(nullptr, kReportedPath, kLineAttrFindError, m_fullName,
                         "@brmstr_CView_findObjectByAttr_FindError Name attribute '%1' refers to a non-existent "
                         "object '%2' ('%3')",
                         attribute, path, described);
    case kLookupAttrCast:
        break;
    }
    return makeError(nullptr, kReportedPath, kLineAttrCastError, m_fullName,
                     "@brmstr_CView_findObjectByAttr_CastError Name attribute '%1' refers to object '%2' ('%3') of "
                     "incompatible type.",
                     attribute, path, described);
}

} // namespace brm
