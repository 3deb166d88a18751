/*
 * Collects pairs of original and new names from an object's own attributes and from its "content"
 * children while the tree is initialised, and fails that step when a mapping is malformed or no
 * pair results.
 */
#include "Audio/Params/CAudioParamRemapDef.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"

namespace brm {

namespace {

// Errors carry these fixed values instead of the compiler's file and line macros, so moving code
// here does not change the reported position.
constexpr const char* kReportedPath = "Sources/Audio/CAudioParamRemapDef";
constexpr int32_t kLineInitChilds = 31;
constexpr int32_t kLineInvalidRemap = 58;
constexpr int32_t kLineNoRemaps = 66;

} // namespace

// The pair is already in m_pairs when returned, so the caller must fill in both names.
CAudioParamRemapPair* CAudioParamRemapDef::addPair() {
    auto* pair = new CAudioParamRemapPair();
    m_pairs.add(pair);
    return pair;
}

CError CAudioParamRemapDef::initChilds() {
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());

    const CString orig(getAttr("orig"));
    const CString target(getAttr("new"));
    // This pair is optional: with just one of the two attributes set, nothing is added and no
    // error is raised here.
    if (!orig.isEmpty() && !target.isEmpty()) {
        CAudioParamRemapPair* pair = addPair();
        pair->origName = orig;
        pair->newName = target;
    }

    const CString contentTag("content");
    CStringPtrArray pieces;
    CStringPtrArray names;
    for (int32_t i = 0; i < childCount(); ++i) {
        CObject* content = child(i);
        if (!(content->tag() == contentTag))
            continue;
        const CString value(content->getAttr("value"));
        if (value.isEmpty())
            continue;
        // A value "a=b c=d" gives the pieces "a=b" and "c=d", hence two pairs, a to b and c to d.
        value.split(pieces, ' ', true);
        for (int32_t p = 0; p < pieces.count(); ++p) {
            pieces[p]->split(names, '=', true);
            // A piece without '=' ends the whole initialisation; the message quotes the full
            // value, and pairs added earlier stay in m_pairs.
            if (names.count() != 2)
                return makeError(nullptr, kReportedPath, kLineInvalidRemap, fullName(),
                                 "@brmstr_CAudioParamRemapDef_init_InvalidRemap Invalid remapping string '%1' "
                                 "defined.",
                                 value);
            CAudioParamRemapPair* pair = addPair();
            pair->origName = *names[0];
            pair->newName = *names[1];
        }
    }

    // Checked last because either source alone is enough.
    if (m_pairs.count() == 0)
        return makeError(nullptr, kReportedPath, kLineNoRemaps, fullName(),
                         "@brmstr_CAudioParamRemapDef_init_NoRemapsDefined No remappings defined.");
    return nullptr;
}

bool CAudioParamRemapDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioParamRemapDef>, &CObject::registerEvents);
}

} // namespace brm
