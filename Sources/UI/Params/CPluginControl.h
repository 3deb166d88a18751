#pragma once
// "ui:plugin-control": the editor's one non-visual tie to the master
// parameter registry of its plug-in instance and to the user's default
// preset. The editor document holds it once, directly below the event
// bridge "ui" ("ui.plugin-control"), with "interface-client" (path of the
// interface client) and "param-registry" (name of the registry on the audio
// side).
//
// init registers the control with the interface client as listener of
// "param-registry"; the id the client hands out addresses every request the
// control sends. Right after "listen-registry" the client calls
// onRegistryAttached, which hands the stored default preset (when one was
// read) to the audio side as "set-default-preset".
//
// The default preset is the item "default-preset" (kind 'aprs', one preset
// in its serial form) of the local application-data store, shared by every
// instance in the process. initChilds attaches the default-preset bridge to
// that item, so a save of it by any instance reaches every open editor: the
// bridge queues "default-preset-update", whose handler reads the item again
// and sends it on.
//
// Commands (events of the control, arguments ignored, never an error):
//   "on-ab"                 → "exchange-shadow-preset"
//   "on-copy"               → "update-shadow-preset"
//   "on-reset"              → "activate-default-preset"
//   "default-preset-update" → re-reads the item, then "set-default-preset"
// Each sends nothing while the control is not registered (no
// "param-registry", or before init) and after release; the last one still
// re-reads the item then. The A/B state, the shadow state and the default
// values live in the registry on the audio side.
//
// A stored item is taken only when it reads whole as a preset (the bounded
// preset reader); a missing, empty or damaged item keeps the previous
// preset. The values reach the audio side, which clamps each into its
// parameter's range.
//
// Threads: everything runs on the editor's UI thread except the bridge's
// notify, which runs on the thread that saved the item (no store lock held),
// and only queues the event through the editor's event bridge.
// release detaches the bridge before anything else (the destructor again),
// and a detach waits for a running notify, so no save can reach a control
// that is going away.
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Objects/CBridge.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>
#include <memory>

namespace brm {

class CAttrList;
class CAudioPreset;
class CPluginControl;

/// Ties a plug-in control to the local store's item "default-preset".
class CPluginControlDefPresetBridge : public CApplicationDataBridge<CPluginControl> {
public:
    /// Detaches first: a notify may be running on another thread until then.
    ~CPluginControlDefPresetBridge() override { attach(nullptr, nullptr); }
    /// Queues "default-preset-update" on the holder (empty sender, no
    /// arguments of its own); the record is not looked at.
    void notify(CBridgeRecord* record) override;
};

class CPluginControl : public CObject, public CAudioInterfaceRegistryListener {
public:
    static constexpr const char* kTag = "ui:plugin-control";
    /// The item of the local store that holds the default preset.
    static constexpr const char* kDefaultPresetItem = "default-preset";

    /// Not registered (-1), no preset, the bridge unattached.
    CPluginControl();
    /// Detaches the bridge, ends a registration that release did not end,
    /// deletes the preset.
    ~CPluginControl() override;

    static CObject* create(CObjectClassRecord* record);
    /// "release-child-bridged", then "on-ab", "on-copy", "on-reset" and
    /// "default-preset-update".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and the class record of the tag.
    static bool provideCreator();

    /// Sets up the link, reads the default preset and registers with the
    /// client when "param-registry" is not empty. A failing base init is
    /// returned with this class's trail line; nothing else is done then.
    CError init() override;
    /// Attaches the default-preset bridge (not when the base step fails).
    CError initChilds() override;
    /// Detaches the bridge, sends "unlisten-registry" when registered, then
    /// the base release. The id keeps its value.
    void release() override;

    // --- Commands (virtual, after those of CObject) ---------------------------
    virtual CError onAB(CAttrList* args);
    virtual CError onCopy(CAttrList* args);
    virtual CError onReset(CAttrList* args);
    virtual CError onDefaultPresetUpdate(CAttrList* args);

    /// Reads "default-preset" from the local store into a fresh preset; a
    /// good read replaces defaultPreset and sets hasDefaultPreset, anything
    /// else keeps both.
    void loadDefaultPreset();

    /// Called by the client right after "listen-registry": sends the
    /// default preset when one was read.
    void onRegistryAttached() override;

    // --- State ---------------------------------------------------------------------
    /// The client's id for this control's registration; -1 when not
    /// registered.
    int32_t registryListenerId() const { return m_registryListenerId; }
    /// The editor's copy of the stored default preset; null before init.
    const CAudioPreset* defaultPreset() const { return m_defaultPreset.get(); }
    /// A stored default preset has been read (never cleared).
    bool hasDefaultPreset() const { return m_hasDefaultPreset; }
    const CPluginControlDefPresetBridge& defPresetBridge() const { return m_defPresetBridge; }
    bool isReleased() const { return m_released; }

private:
    template <CError (CPluginControl::*Handler)(CAttrList*), int32_t Line>
    static CError entry(CObject* object, CAttrList* args);

    // The client for a request: none after release, else the link's get
    // (which logs a missing client).
    CAudioInterfaceClient* clientForRequest();
    // Sends the default preset when registered and one was read.
    void sendDefaultPreset();

    int32_t m_registryListenerId = -1;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    CPluginControlDefPresetBridge m_defPresetBridge;
    std::unique_ptr<CAudioPreset> m_defaultPreset;
    bool m_hasDefaultPreset = false;
    bool m_released = false;
};

} // namespace brm
