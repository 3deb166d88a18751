/*
 * Collects the flagged children of an object into a map from index to colour name while the object
 * initialises, then answers lookups from that map alone.
 */
#include "UI/View/CColorSwatch.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CColorSwatch";
constexpr int32_t kLineInitChilds = 30;

} // namespace

CObject* CColorSwatch::create(CObjectClassRecord* record) { return createObjectOf<CColorSwatch>(record); }

bool CColorSwatch::provideCreator() {
    return CFactoryTable::provide(kTag, &CColorSwatch::create, &CObject::registerEvents);
}

CError CColorSwatch::initChilds() {
    // The base step runs first; if it fails, the map is left untouched and the error goes up
    // wrapped with this object's full name.
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    const CString isColor("is-color");
    const CString index("index");
    const CString color("color");
    for (CObject* child : children()) {
        if (!child || !child->getBoolAttr(isColor))
            continue;
        // A repeated index reuses its entry, so children "A" then "B" at index 2 leave "B".
        m_colors.getOrAdd(child->getIntAttr(index))->value = child->getAttr(color);
    }
    return nullptr;
}

const CString& CColorSwatch::findColorName(int32_t index) const {
    const Colors::Node* entry = m_colors.find(index);
    // A hit refers into the map itself, so the reference must not outlive the swatch.
    return entry ? entry->value : CString::empty();
}

} // namespace brm
