#pragma once
// The MIDI controller table of an instance ("audio:cctable", the object
// "cctable" of the plug-in template): for each of the 128 continuous
// controllers, the parameter that controller drives, or none.
//
// initChilds loads the assignment from the global application-data store,
// item "ccmap" of kind 'adat', shared by every instance (little-endian):
//   u32 count N, then N × (u32 controller number, stream string path)
// Each path names an object relative to the table; it is stored when it is
// a parameter, else the entry stays none. An absent or empty item leaves the
// table empty; an item that ends early fails with the stream's error, the
// entries read before staying. Controller numbers above 127 name no entry of
// the table and are skipped. Nothing in the program writes the item, and
// the table is never consulted: the host adapter decodes MIDI events and
// drops them. The bridge to the store ignores its notifications.
//
// Threads: filled once by initChilds under the table lock (the store's file
// I/O included: never on the audio thread); read-only afterwards.
#include "Core/Objects/CBridge.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "Platform/CriticalSection.h"

#include <cstdint>

namespace brm {

class CAudioParam;

class CAudioCCTable : public CObject, public CBridge {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:cctable";
    /// Controllers in the table.
    static constexpr int32_t kControllers = 128;

    CAudioCCTable() = default;
    /// Detaches the bridge first.
    ~CAudioCCTable() override;

    using CObject::operator new;
    using CObject::operator delete;

    /// CObject::initChilds, the bridge to the store's "ccmap", then the
    /// table from the item (see above).
    CError initChilds() override;
    /// Detaches the bridge, then CObject::release.
    void release() override;
    /// Ignored: the table is read once.
    void notify(CBridgeRecord* record) override;

    /// The parameter of a controller, or none (none outside 0 ... 127).
    CAudioParam* paramFor(int32_t controller) const {
        return controller >= 0 && controller < kControllers ? m_table[controller] : nullptr;
    }

    /// One entry of a "ccmap" item as read: controller number and path.
    using EntryVisitor = void (*)(void* context, uint32_t controller, const CString& path);
    /// Reads a "ccmap" item, calling `visit` for every entry in order; a
    /// read past the end returns the stream's error (with this class's
    /// position) after the entries read before it. Allocates nothing for
    /// the count.
    static CError readMap(CInputStream& stream, EntryVisitor visit, void* context);

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();

private:
    platform::CriticalSection m_tableLock;
    CAudioParam* m_table[kControllers] = {};
};

} // namespace brm
