#pragma once
// The audio-side end of the message link of one plug-in instance
// ("audio:interface-base"), and the instance's undo history (it derives
// from CAudioParamUndo; the registries name it in "param-undo").
//
// It runs every command an editor client sends (the connector calls
// runMessage, which dispatches the command name to one of the 31 handlers
// of the class record), keeps per client the parameters, registries and
// visualisation slots the client follows and turns their changes into
// notices, keeps the pending undo entries that editor gestures open and
// close, and sends the instance-wide notices the plug-in core triggers.
//
// Ids: every listener, listen and undo id is made by a client as its client
// number << 16 plus a counter; notices of a listener go to client id >> 16
// (taken unsigned, so client numbers of 0x8000 and above route correctly).
//
// Attributes: "base-connector", "param-collector", "viz-collector"
// (required), "undo-count-max" (the history's limit, at least 4).
//
// The core: seen only through CAudioInterfaceWrapper (counts, sample rate,
// host edits, channel-label import, processing state); setWrapper attaches
// the base to its connector, from then on commands reach it.
//
// Locks, in this order: the connector lock and the message lock (held by
// the connector for one command), the collector's instance lock (taken by
// every command that changes parameters, presets or the undo history), the
// undo lock (the state lock of the base's maps), a parameter's lock, then the
// connectors' client-list and queue locks (the collector's bridges are told
// without a lock).
// The registry-listener map has its own leaf lock: registries notify their
// listeners from any thread without the state lock.
//
// Teardown: the adapter calls closeOpenEdits before it tears the core down
// (end-edits of entries still pending reach the host); release detaches
// everything and the connector.
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/Objects/CBridge.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "Platform/CriticalSection.h"
#include "Platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace brm {

class CAudioInterfaceBaseConnector;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamInfo;
class CAudioParamRegistry;
class CAudioVizCollector;
class CAudioVizSlot;
class CMemoryWriteBuffer;
struct CAudioParamUpdate;

/// What the interface base uses of the plug-in core.
class CAudioInterfaceWrapper {
public:
    virtual uint32_t internalChannelCount() = 0;
    virtual uint32_t groupCount() = 0;
    /// Input, output and third channel counts, read under the host
    /// environment's lock.
    virtual void ioChannelCounts(uint32_t& input, uint32_t& output, uint32_t& third) = 0;
    /// The host environment's sample rate, under its lock.
    virtual double sampleRate() = 0;
    /// Whether the host has processing switched on.
    virtual bool isProcessing() = 0;
    /// Tell the host an edit of (parameter, group, element) begins / ends;
    /// elements the host does not see are ignored.
    virtual void beginParamEdit(CAudioParam* param, uint32_t group, uint32_t element) = 0;
    virtual void endParamEdit(CAudioParam* param, uint32_t group, uint32_t element) = 0;
    /// Applies the channel labels of the input channel names as one undo step.
    virtual void importChannelLabels() = 0;
    /// A command of the editor (a person's action) begins / ends on this
    /// thread: host parameters it changes outside an open edit reach the
    /// host each as a whole gesture. Nested commands count.
    virtual void beginEditorCommand() {}
    virtual void endEditorCommand() {}

protected:
    ~CAudioInterfaceWrapper() = default;
};

class CAudioInterfaceBase : public CAudioParamUndo {
public:
    static constexpr const char* kTag = "audio:interface-base";
    static constexpr uint32_t kAllClients = 0xFFFFFFFFu;

    /// A client's subscription to one parameter. Made on the editor's
    /// thread (the client's "listen-param" runs there), which it remembers:
    /// a change made there is sent at once; a change made on any other thread
    /// (the audio thread applying host automation, a host thread loading a
    /// program) only marks the listener, and the editor's thread sends the
    /// parameter's latest state at its next poll (flushDeferredNotices). So
    /// the other threads never build, queue or wake anything for the editor,
    /// and a burst of changes costs one notice per parameter.
    class CParamListener : public CBridge {
    public:
        /// What a deferred change marks: values of some group, the info.
        static constexpr uint32_t kDeferredValues = 1;
        static constexpr uint32_t kDeferredInfo = 2;

        CParamListener(CAudioInterfaceBase* owner, CAudioParam* param, uint32_t id);
        ~CParamListener() override { attach(nullptr, nullptr); }
        void notify(CBridgeRecord* record) override;
        CAudioParam* param() const { return m_param; }
        uint32_t id() const { return m_id; }
        /// Takes what changes marked since the last call (kDeferred… bits).
        uint32_t takeDeferred() { return m_deferred.exchange(0, std::memory_order_acquire); }

    private:
        CAudioInterfaceBase* m_owner;
        CAudioParam* m_param;
        uint32_t m_id;
        uintptr_t m_editorThread;
        std::atomic<uint32_t> m_deferred{0};
    };

    /// A client's subscription to one registry (none when the name matched
    /// no registry: it then never sends anything).
    class CRegistryListener : public CBridge {
    public:
        CRegistryListener(CAudioInterfaceBase* owner, CAudioParamRegistry* registry, uint32_t id)
            : m_owner(owner), m_registry(registry), m_id(id) {}
        ~CRegistryListener() override { attach(nullptr, nullptr); }
        void notify(CBridgeRecord* record) override;
        CAudioParamRegistry* registry() const { return m_registry; }

    private:
        CAudioInterfaceBase* m_owner;
        CAudioParamRegistry* m_registry;
        uint32_t m_id;
    };

    /// Hears changes of the collector's export slot names.
    class CExportSlotNameListener : public COwnedBridge<CAudioInterfaceBase> {
    public:
        using COwnedBridge<CAudioInterfaceBase>::COwnedBridge;
        ~CExportSlotNameListener() override { attach(nullptr, nullptr); }
        void notify(CBridgeRecord* record) override;
    };

    /// One visualisation listen: a slot number with a name, or (no slot
    /// number) an acquired slot.
    struct VizListen {
        uint32_t slotNumber = 0xFFFFFFFFu;
        CString name;
        CAudioVizSlot* slot = nullptr;
    };

    CAudioInterfaceBase() = default;
    ~CAudioInterfaceBase() override;

    CError init() override;
    void release() override;

    static bool provideFactory();
    static void registerEvents(CObjectClassRecord* record);

    /// Stores the core and attaches the base to its connector.
    void setWrapper(CAudioInterfaceWrapper* wrapper);
    CAudioInterfaceWrapper* wrapper() const { return m_wrapper; }

    /// Tells the host that every open edit of every pending entry ends and
    /// forgets them; the adapter calls it before tearing the core down.
    void closeOpenEdits();

    /// Runs one command from `reader` (the connector holds its lock and the
    /// message lock): the name, then the handler, which reads its arguments
    /// straight from the sender's block. The previous reader is restored
    /// afterwards, so a nested command leaves an outer handler's reader as
    /// it was.
    CError runMessage(CMemoryReader& reader);

    // --- Notices (any thread; none takes the base's locks) ----------------
    void clearClient();
    void startViz(uint32_t client);
    void stopViz(uint32_t client);
    void updateIOChannelCounts(uint32_t client);
    void updateSampleRate(uint32_t client);
    void sendUndoHistory(uint32_t client);
    void sendParamInfo(uint32_t id, const CAudioParamInfo& info, const CAudioParamUpdate* update);
    void sendRegistryInfo(uint32_t id, uint32_t kind);
    /// The history hook: "update-undo-history" to every client.
    void onHistoryChange() override;

    /// Whether a change on another thread than the editor's marked a
    /// parameter listener since the last flush. Any thread; never waits.
    bool hasDeferredNotices() const { return m_deferredPending.load(std::memory_order_acquire); }
    /// On the editor's thread: sends every marked listener's parameter as it
    /// is now ("update-param-info" when its info changed, then "update-param"
    /// for every group), under the undo lock and each parameter's lock.
    void flushDeferredNotices();

    /// The registry of a registry listener; errors for an unknown id, and
    /// for a listener whose name matched no registry.
    CError getRegistry(uint32_t id, CAudioParamRegistry*& registry);

    platform::CriticalSection& messageLock() { return m_messageLock; }
    /// The reader of the message being run (an empty one between messages).
    CMemoryReader& reader() { return *m_reader; }
    CAudioInterfaceBaseConnector* connector() const { return m_connector; }
    CAudioVizCollector* vizCollector() const { return m_vizCollector; }

    /// Counts for tests.
    int32_t pendingUndoCount() const { return m_pendingUndo.count(); }
    int32_t paramListenerCount() const { return m_paramListeners.count(); }
    int32_t registryListenerCount() const { return m_registryListeners.count(); }
    int32_t vizListenCount() const { return m_vizListens.count(); }

    // --- Command handlers ----------------------------------------------------
    CError onCreateUndoData();
    CError onRemoveUndoData();
    CError onSubmitUndoData();
    CError onRequestUndoHistory();
    CError onSetUndoHistoryPos();
    CError onListenParam();
    CError onUnlistenParam();
    CError onChangeParam();
    CError onResetParam();
    CError onListenRegistry();
    CError onUnlistenRegistry();
    CError onSetCurrentProgram();
    CError onRenamePreset();
    CError onActivateFactoryPreset();
    CError onActivatePreset();
    CError onRequestPreset();
    CError onRequestBank();
    CError onSetDefaultPreset();
    CError onActivateDefaultPreset();
    CError onExchangeShadowPreset();
    CError onUpdateShadowPreset();
    CError onListenViz();
    CError onUnlistenViz();
    CError onRequestVizData();
    CError onRequestExportSlotNames();
    CError onRequestInternalChannelCount();
    CError onRequestGroupCount();
    CError onRequestIOChannelCounts();
    CError onRequestSampleRate();
    CError onRequestVizActive();
    CError onImportChannelLabels();

private:
    // Sends a listener's parameter whole, as a new listener receives it: its
    // info with the defaults (when `withInfo`, or when it has no info yet),
    // then every group's values. The caller holds the undo lock and the
    // parameter's lock.
    void sendWholeParam(uint32_t id, CAudioParam& param, bool withInfo);
    // Sends the finished message to `client`.
    void send(uint32_t client, CMemoryWriteBuffer& out);
    // A notice of only its name.
    void sendName(uint32_t client, const char* name);
    // Ends the open host edits of an entry, in name and packed-index order,
    // and forgets them.
    void closeEdits(CAudioParamUndoData& entry);
    // The handler's read error with the base's position.
    CError fail(CError error, int32_t line);
    // Reads a command's arguments in order (uint32_t, int32_t, CString) from
    // the current message; the first that fails is reported at `line`.
    template <typename... Values>
    CError readArgs(int32_t line, Values&... values);
    // Sends a notice: its name, then each value (uint32_t as four bytes, a
    // double as its eight bytes).
    template <typename... Values>
    void sendValues(uint32_t client, const char* name, const Values&... values);
    // Reads a registry listener id and resolves its registry.
    CError readRegistry(CAudioParamRegistry*& registry, int32_t line);
    // A registry command that needs no further argument.
    CError simpleRegistryCommand(void (*run)(CAudioParamRegistry&), int32_t line);

    CAudioInterfaceBaseConnector* m_connector = nullptr;
    CAudioInterfaceWrapper* m_wrapper = nullptr;
    COrderedMap<int32_t, std::unique_ptr<CAudioParamUndoData>> m_pendingUndo;
    CAudioVizCollector* m_vizCollector = nullptr;
    platform::CriticalSection m_messageLock;
    CMemoryReader m_emptyReader;
    CMemoryReader* m_reader = &m_emptyReader;
    COrderedMap<int32_t, std::unique_ptr<CParamListener>> m_paramListeners;
    // Set (after the listener's mark) by a change on another thread.
    std::atomic<bool> m_deferredPending{false};
    platform::CriticalSection m_registryMapLock;
    COrderedMap<int32_t, std::unique_ptr<CRegistryListener>> m_registryListeners;
    COrderedMap<int32_t, VizListen> m_vizListens;
    std::unique_ptr<CExportSlotNameListener> m_exportSlotNameListener;
};

} // namespace brm
