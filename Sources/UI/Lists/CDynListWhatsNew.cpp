/*
 * Formats the version history found in the shared object tree as marked-up paragraphs; fillItems
 * hands the shared root to fillFrom, which keeps no state and rewrites the caller's array on each
 * call.
 */
#include "UI/Lists/CDynListWhatsNew.h"

#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CObjectClassRecord.h"

namespace brm {

CObject* CDynListWhatsNew::create(CObjectClassRecord* record) { return createObjectOf<CDynListWhatsNew>(record); }

void CDynListWhatsNew::registerEvents(CObjectClassRecord* record) { CObject::registerEvents(record); }

bool CDynListWhatsNew::provideCreator() {
    return CFactoryTable::provide(kTag, &CDynListWhatsNew::create, &CDynListWhatsNew::registerEvents);
}

void CDynListWhatsNew::fillItems(int32_t, CStringPtrArray& texts) { fillFrom(CObject::sharedRoot(), texts); }

void CDynListWhatsNew::fillFrom(const CObject* root, CStringPtrArray& texts) {
    // Emptied before the root check, so a null root yields an empty list and not the caller's
    // earlier texts.
    texts.deleteAll();
    if (!root)
        return;
    const CString pattern("whatsnew*");
    const CString name("name");
    const CString value("value");
    for (int32_t n = 0; n < root->childCount(); ++n) {
        CObject* entry = root->child(n);
        if (!entry->getAttr(name).matchWildcard(pattern))
            continue;
        // n counts all top-level objects, matching or not: a first match at index 3 still gets the
        // rule.
        if (n > 0)
            texts.add(CString("[IMG=is.button#HR:Action]"));
        CString heading("[B]Version ");
        heading.append(entry->getAttr(CString("version")));
        heading.append(CString(", "));
        heading.append(entry->getAttr(CString("date")));
        heading.append(CString("[/B]"));
        texts.add(heading);
        for (int32_t l = 0; l < entry->childCount(); ++l) {
            const CObject* line = entry->child(l);
            // A line with three children gives three marked paragraphs, one for each child.
            for (int32_t p = 0; p < line->childCount(); ++p) {
                CString text("[IMG=is.button#DynListCircle:ListItemMarker] ");
                text.append(line->child(p)->getAttr(value));
                texts.add(text);
            }
        }
    }
}

} // namespace brm
