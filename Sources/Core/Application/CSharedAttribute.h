#pragma once
// "core:shared-attribute": gives one of the object's own attributes a value
// kept in an application-data store as a 'dstr' item (one stream string),
// so that the value survives the process and is the same for every holder
// of the item: every shared attribute of the same data name in the same
// store, in every instance and editor of the process.
//
// A control calls save with a new value; the store caches and writes the
// item and, after releasing its lock, announces the item's id to its
// bridges. Each shared attribute's bridge then queues the event "update" at
// the nearest event bridge above its holder, whose thread later reads the
// value back and sets the attribute (bound attributes follow). The saver
// hears its own save like every other holder; save itself sets nothing.
//
// Threads: save may run on any thread (the store serialises it); the bridge's
// notification runs on the saving thread and only queues; update runs on the
// event bridge's thread.
#include "Core/Objects/CBridge.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace brm {

class CApplicationData;
class CSharedAttribute;

/// The store bridge of a shared attribute: a save of its item sends
/// "update" to the holder through the holder's event bridge.
class CSharedAttributeBridge : public CApplicationDataBridge<CSharedAttribute> {
public:
    using CApplicationDataBridge<CSharedAttribute>::CApplicationDataBridge;
    void notify(CBridgeRecord* record) override;
};

class CSharedAttribute : public CObject {
public:
    static constexpr const char* kTag = "core:shared-attribute";

    CSharedAttribute();
    /// Detaches the bridge (when release has not) before the members go.
    ~CSharedAttribute() override;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names, then the event "update".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and registration function for the tag.
    static bool provideCreator();

    /// Replaces the process-wide stores used by init (null: the process-wide
    /// CGlobalData / CLocalData again). For tests; set it before objects are
    /// initialised and keep the stores alive while they are attached.
    static void setStores(CApplicationData* global, CApplicationData* local);

    /// Reads "is-global", "attribute" (required), "data-name" (else "name")
    /// and "def-value", attaches the bridge to the item and reads the value.
    CError init() override;
    /// Detaches the bridge, then the base release.
    void release() override;
    /// Reads the item (the default value while it is empty or missing) and
    /// sets the attribute with its handler run at once.
    virtual CError update();
    /// Stores `value` as the item; the attribute changes when the store's
    /// announcement comes back. A save the store refuses (logged by the
    /// store, announcing nothing) gives an error list.
    CError save(const CString& value);

    CApplicationData* store() const { return m_store; }
    const CString& attributeName() const { return m_attributeName; }
    const CString& dataName() const { return m_dataName; }
    const CString& defaultValue() const { return m_defaultValue; }
    const CSharedAttributeBridge& bridge() const { return m_bridge; }

private:
    static CError onUpdate(CObject* object);

    CSharedAttributeBridge m_bridge;
    CApplicationData* m_store = nullptr;
    CString m_attributeName;
    CString m_dataName;
    CString m_defaultValue;
};

} // namespace brm
