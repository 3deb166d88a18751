/*
 * Lets several filter generators be picked by an integer. Each item first resolves its generator
 * and reads its index in its own init; the array then places items by index, and getGen goes from
 * entry to item to generator. Collecting needs initialised items, since an item reports index 0
 * until its init has run.
 */
#include "Audio/Filters/CAudioFilterGenArray.h"

#include "Core/Text/CErrorList.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Filters/CAudioFilterGenArray";
constexpr int32_t kLineArrayInitChilds = 31;
constexpr int32_t kLineItemInit = 71;
constexpr int32_t kLineItemParent = 74;
constexpr int32_t kLineItemGenerator = 77;

} // namespace

CError CAudioFilterGenArray::initChilds() {
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineArrayInitChilds, fullName(), CString::empty());
    for (int32_t i = 0; i < childCount(); ++i) {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(child(i));
        // Indexes above kMaxIndex are ignored like negative ones: the entry
        // array is sized by the largest index.
        if (!item || item->index() < 0 || item->index() > kMaxIndex)
            continue;
        const int32_t index = item->index();
        // An item with index 3 arriving first makes four entries, with 0 to 2 null until other
        // items fill them.
        if (index >= m_items.count())
            m_items.setCount(index + 1); // new entries are null
        m_items[index] = item;
    }
    return nullptr;
}

CAudioFilterGen* CAudioFilterGenArray::getGen(int32_t index) const {
    if (index < 0 || index >= m_items.count() || !m_items[index])
        return nullptr;
    return m_items[index]->generator();
}

CError CAudioFilterGenArrayItem::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineItemInit, fullName(), CString::empty());
    if (!dynamic_cast<CAudioFilterGenArray*>(parent()))
        return makeError(nullptr, kReportedPath, kLineItemParent, fullName(),
                         "@brmstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray class parent "
                         "expected.");
    if (CError error = findObjectByAttr(m_generator, "fltgen", true))
        return makeError(std::move(error), kReportedPath, kLineItemGenerator, fullName(), CString::empty());
    // Read last, so an item that fails any earlier step keeps index 0.
    m_index = getIntAttr("index");
    return nullptr;
}

} // namespace brm
