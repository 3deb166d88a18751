/*
 * Loads the assignment of MIDI controllers to parameters from the shared application-data store.
 * initChilds attaches the bridge, clears the table and feeds the stored bytes to readMap, which
 * hands each decoded entry to a visitor that resolves the path and fills the slot. Clearing and
 * filling happen under one hold of the table lock.
 */
#include "Audio/Params/CAudioCCTable.h"

#include "Audio/Params/CAudioParam.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CMemoryReader.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioCCTable";
constexpr int32_t kLineInitChilds = 44;
constexpr int32_t kLineRead = 63;

// The parameter an object path names, if any: parameters are held by the
// collector, not the object tree, so a path finds one only where an object
// of the tree is a parameter.
template <class T>
T* paramOf(CObject* object) {
    // The cast gives null both for a null object and for one of another type, so either leaves the
    // controller unassigned.
    return dynamic_cast<T*>(object);
}

} // namespace

CAudioCCTable::~CAudioCCTable() { CBridge::attach(nullptr, nullptr); }

// Detaches before the base release; the destructor detaches as well, which covers an object
// destroyed without this call.
void CAudioCCTable::release() {
    CBridge::attach(nullptr, nullptr);
    CObject::release();
}

void CAudioCCTable::notify(CBridgeRecord*) {}

CError CAudioCCTable::readMap(CInputStream& stream, EntryVisitor visit, void* context) {
    uint32_t count = 0;
    if (CError error = stream.readUInt32(count))
        return makeError(std::move(error), kReportedPath, kLineRead, CString::empty(), CString::empty());
    // One string is reused for all entries, so a visitor that wants to keep the path must copy it.
    CString path;
    // The count is not checked in advance: one larger than the data ends at the first read that
    // fails.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t controller = 0;
        if (CError error = stream.readUInt32(controller))
            return makeError(std::move(error), kReportedPath, kLineRead, CString::empty(), CString::empty());
        if (CError error = stream.readString(path))
            return makeError(std::move(error), kReportedPath, kLineRead, CString::empty(), CString::empty());
        visit(context, controller, path);
    }
    return nullptr;
}

CError CAudioCCTable::initChilds() {
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    const CString item("ccmap");
    CApplicationData& store = CGlobalData::instance();
    CBridge::attach(&store, &item);

    platform::CriticalSectionLock lock(m_tableLock);
    // Entries from an earlier run must not survive when the item is now empty or shorter.
    for (CAudioParam*& entry : m_table)
        entry = nullptr;
    CBuffer data;
    store.load(item, data, CApplicationData::kKindData, false);
    // The size alone decides whether there is anything to read; an empty item is a success with no
    // assignments.
    if (data.size() == 0)
        return nullptr;
    CMemoryReader reader(data.data(), int32_t(data.size()));
    // readMap takes a plain function pointer, so the table travels through the context argument.
    struct Fill {
        CAudioCCTable* table;
        static void visit(void* context, uint32_t controller, const CString& path) {
            auto* fill = static_cast<Fill*>(context);
            // The table has 128 entries: other numbers name none.
            if (controller >= uint32_t(kControllers))
                return;
            // For a controller listed twice the later entry wins, even when its path finds no
            // parameter and so clears the slot.
            fill->table->m_table[controller] = paramOf<CAudioParam>(fill->table->resolvePath(path));
        }
    } fill{this};
    if (CError error = readMap(reader, &Fill::visit, &fill))
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    return nullptr;
}

bool CAudioCCTable::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioCCTable>, &CObject::registerEvents);
}

} // namespace brm
