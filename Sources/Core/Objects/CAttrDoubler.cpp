/*
 * Relays the text of "value" to one attribute on each of several target objects. init resolves the
 * target paths and reads the attribute name once; afterwards the handler registered for "value"
 * calls applyValue, which writes the targets in list order. Until init has filled the list,
 * setting "value" reaches no target. An error is wrapped with this object's own position at each
 * level on its way out.
 */
#include "Core/Objects/CAttrDoubler.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Core/CAttrDoubler";

} // namespace

CAttrDoubler::~CAttrDoubler() = default;

CObject* CAttrDoubler::create(CObjectClassRecord* record) { return createObjectOf<CAttrDoubler>(record); }

// The base class registers first, so the entry for "value" set here is the one that stands.
void CAttrDoubler::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("value") = &CAttrDoubler::onValue;
}

bool CAttrDoubler::provideCreator() {
    return CFactoryTable::provide(kTag, &CAttrDoubler::create, &CAttrDoubler::registerEvents);
}

CError CAttrDoubler::onValue(CObject* object, CAttrValue*) {
    if (CError error = static_cast<CAttrDoubler*>(object)->applyValue())
        return makeError(std::move(error), kReportedPath, 27, CString::empty(), CString::empty());
    return nullptr;
}

CError CAttrDoubler::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, 11, fullName(), CString::empty());

    // Only the space separates paths; runs of spaces separate nothing.
    const CString list(getAttr("target"));
    bool any = false;
    int32_t i = 0;
    const int32_t n = list.length();
    while (i < n) {
        if (list.at(i) == ' ') {
            ++i;
            continue;
        }
        // With "/a  b" the pieces are "/a" and, as no further space is found, "b" up to the end.
        int32_t end = list.findChar(' ', i);
        if (end < 0)
            end = n;
        const CString piece(list.mid(i, end - i));
        i = end;
        any = true;
        CObject* target = resolvePath(piece);
        if (!target)
            return makeError(nullptr, kReportedPath, 32, fullName(),
                             "@brmstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.", piece);
        // A path listed twice is added twice, and its object is then set twice.
        m_targets.add(target);
    }
    if (!any)
        return makeError(nullptr, kReportedPath, 20, fullName(),
                         "@brmstr_CAttrDoubler_init_NoTargets No target objects specified.");
    // Later changes to "attr" have no effect here. With an empty name the setters return without
    // storing and without an error.
    m_attributeName = getAttr("attr");
    return nullptr;
}

CError CAttrDoubler::applyValue() {
    for (int32_t i = 0; i < m_targets.count(); ++i) {
        // The text and its literal mark are read again for each target, so a change made while one
        // target is set reaches the next ones.
        const CString name("value");
        const CString text(getAttr(name));
        // Text that arrived literally (outside text, or a literal source
        // forwarded through a binding) stays literal on every target: a
        // "{...}" in it is never expanded there.
        CObject* target = m_targets[i];
        CError error = isLiteralAttr(name) ? target->setAttrLiteral(m_attributeName, text, true)
                                           : target->setAttr(m_attributeName, text, true);
        // Targets already set keep the new text; nothing is rolled back.
        if (error)
            return makeError(std::move(error), kReportedPath, 52, fullName(), CString::empty());
    }
    return nullptr;
}

} // namespace brm
