#pragma once
// The editor's end of the message link ("audio:interface-client").
//
// Every editor object that needs audio-side state goes through it: it turns
// each call into a command (sent through its connector, run on the audio
// side before the call returns), keeps the ids it hands out with the
// listener objects they belong to, and routes the audio side's notices back
// to those listeners (the 15 notice handlers). It keeps the audio side's
// channel counts, sample rate, undo history and the group names.
//
// Ids: client number << 16 plus a per-kind counter from 1 to 0xFFFF; a
// counter that runs out wraps to 1, skipping ids still live, so it never
// carries into the client number.
//
// Attributes: "client-connector" (required), "group-names-param" (the
// parameter whose texts name the channel groups; optional).
//
// Events raised on the client: "undo-history-changed",
// "update-internal-channel-count", "update-group-count",
// "update-io-channel-counts", "update-sample-rate". The editor runs
// "import-channel-labels" on the client to send that command.
//
// Threads: UI thread only. The connector holds its delivery lock and the
// client lock while notices are processed; a listener may send commands
// from its call (answers come in a nested batch; the reader is restored).
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"
#include "Platform/CriticalSection.h"

#include <cstdint>

namespace brm {

class CAudioInterfaceClientConnector;
class CAudioPreset;
class CAudioPresetBank;
class CInputStream;
class CMemoryWriteBuffer;
struct CAudioParamUpdate;

/// An editor object that follows one parameter.
class CAudioInterfaceParamListener : public CCheckedObject {
public:
    virtual ~CAudioInterfaceParamListener() = default;
    /// Reads exactly one parameter information data set.
    virtual CError onParamInfo(CInputStream& stream) = 0;
    /// Applies one value update.
    virtual void onParamUpdate(const CAudioParamUpdate& update) = 0;
};

/// An editor object that follows one parameter registry.
class CAudioInterfaceRegistryListener : public CCheckedObject {
public:
    virtual ~CAudioInterfaceRegistryListener() = default;
    /// Called right after "listen-registry" for this listener was sent.
    virtual void onRegistryAttached() = 0;
    virtual void onRegistryUpdate(bool factoryBank, const CString& registryId, const CStringPtrArray& names,
                                  int32_t currentProgram) {}
    virtual void onPresetData(int32_t tag, CAudioPreset& preset) {}
    virtual void onBankData(int32_t tag, CAudioPresetBank& bank) {}
};

/// The editor's visual-data exchange.
class CAudioInterfaceVizProcessor : public CCheckedObject {
public:
    virtual ~CAudioInterfaceVizProcessor() = default;
    virtual void startViz() = 0;
    virtual void stopViz() = 0;
    virtual void clearData() = 0;
    virtual CError receiveData(CInputStream& stream) = 0;
    virtual CError receiveSlotNames(CInputStream& stream) = 0;
    virtual double getVizFps() = 0;
};

class CAudioInterfaceClient : public CObject {
public:
    static constexpr const char* kTag = "audio:interface-client";

    struct ParamEntry {
        CString name;
        CAudioInterfaceParamListener* listener = nullptr;
    };
    struct RegistryEntry {
        CString name;
        CAudioInterfaceRegistryListener* listener = nullptr;
    };
    struct VizEntry {
        int32_t slotNumber = -1;
        CString name;
    };

    /// Follows the group-names parameter for the client itself.
    class CGroupNamesParamListener : public CAudioInterfaceParamListener {
    public:
        CAudioInterfaceClient* client = nullptr;
        CError onParamInfo(CInputStream& stream) override;
        void onParamUpdate(const CAudioParamUpdate& update) override;
    };

    CAudioInterfaceClient();
    ~CAudioInterfaceClient() override;

    CError init() override;
    void release() override;

    static bool provideFactory();
    static void registerEvents(CObjectClassRecord* record);

    /// Runs one notice from the bytes (the connector holds the delivery and
    /// client locks); the reader is restored afterwards.
    CError runMessage(const uint8_t* data, uint32_t size);

    // --- Requests (UI thread) -----------------------------------------------------
    uint32_t addParamListener(const CString& paramName, CAudioInterfaceParamListener* listener);
    void listenParam(const CString& paramName, uint32_t id);
    void unlistenParam(uint32_t id);
    void changeParam(uint32_t id, const CAudioParamUpdate& update, uint32_t undoId);
    void resetParam(uint32_t id, int32_t group, int32_t element, uint32_t undoId, bool flag);
    uint32_t createUndoData(const CString& name, bool merge, int32_t mergeKey);
    void removeUndoData(uint32_t undoId);
    void submitUndoData(uint32_t undoId, const CString& name);
    void setUndoHistoryPos(int32_t position);
    void requestUndoHistory();
    void listenRegistry(const CString& registryName, CAudioInterfaceRegistryListener* listener, uint32_t& id);
    void removeRegistryListener(uint32_t id);
    void sendUnlistenRegistry(uint32_t id);
    void setCurrentProgram(uint32_t id, uint32_t index);
    void renamePreset(uint32_t id, uint32_t index, const CString& name);
    void activateFactoryPreset(uint32_t id, uint32_t index);
    bool activatePreset(uint32_t id, const CAudioPreset& preset, int32_t index);
    void requestPreset(uint32_t id, uint32_t tag, bool fromFactory, int32_t index, int32_t group);
    void requestBank(uint32_t id, uint32_t tag, bool factory);
    void setDefaultPreset(uint32_t id, const CAudioPreset& preset);
    void activateDefaultPreset(uint32_t id);
    void exchangeShadowPreset(uint32_t id);
    void updateShadowPreset(uint32_t id);
    uint32_t listenViz(uint32_t slotNumber, const CString& name);
    void unlistenViz(uint32_t id);
    void requestVizData();
    /// The connector's mayHaveVizData (false without a connector).
    bool mayHaveVizData();
    void requestExportSlotNames();
    /// The display text of channel group n (n + 1 before the names arrive).
    CString& getChannelLabel(CString& text, uint32_t n);

    // --- Published state ---------------------------------------------------------
    uint32_t clientNumber() const { return m_clientNumber; }
    const CStringPtrArray& undoHistoryNames() const { return m_undoNames; }
    uint32_t undoHistoryPosition() const { return m_undoPosition; }
    uint32_t internalChannelCount() const { return m_internalChannelCount; }
    uint32_t groupCount() const { return m_groupCount; }
    uint32_t inputChannelCount() const { return m_inputChannelCount; }
    uint32_t outputChannelCount() const { return m_outputChannelCount; }
    uint32_t thirdChannelCount() const { return m_thirdChannelCount; }
    double sampleRate() const { return m_sampleRate; }
    const CAudioParamInfo& groupNamesInfo() const { return m_groupNamesInfo; }
    void setVizProcessor(CAudioInterfaceVizProcessor* processor) { m_vizProcessor = processor; }
    CAudioInterfaceVizProcessor* vizProcessor() const { return m_vizProcessor; }
    platform::CriticalSection& clientLock() { return m_lock; }
    /// The reader of the message being run (an empty one between messages).
    CMemoryReader& reader() { return *m_reader; }
    int32_t paramListenerCount() const { return m_paramListeners.count(); }
    int32_t registryListenerCount() const { return m_registryListeners.count(); }
    int32_t vizListenerCount() const { return m_vizListeners.count(); }

    // --- Notice handlers -----------------------------------------------------------
    CError onUpdateUndoHistory();
    CError onUpdateParamInfo();
    CError onUpdateParam();
    CError onUpdateRegistry();
    CError onClearClient();
    CError onStartViz();
    CError onStopViz();
    CError onUpdateInternalChannelCount();
    CError onUpdateGroupCount();
    CError onUpdateIOChannelCounts();
    CError onUpdateSampleRate();
    CError onRegistryData();
    CError onVizData();
    CError onExportSlotNames();
    CError onImportChannelLabels();

private:
    template <class Map>
    uint32_t nextId(uint32_t& counter, const Map* live);
    // Sends the finished command; false when the connector refused it.
    bool send(CMemoryWriteBuffer& out);
    bool sendIdOnly(const char* name, uint32_t value);
    CError fail(CError error, int32_t line);
    CError raise(const char* event, int32_t line);

    uint32_t m_clientNumber = 0;
    CAudioInterfaceClientConnector* m_connector = nullptr;
    CStringPtrArray m_undoNames;
    uint32_t m_undoPosition = 0;
    platform::CriticalSection m_lock;
    CMemoryReader m_emptyReader;
    CMemoryReader* m_reader = &m_emptyReader;
    uint32_t m_undoCounter = 0;
    uint32_t m_paramCounter = 0;
    COrderedMap<int32_t, ParamEntry> m_paramListeners;
    uint32_t m_registryCounter = 0;
    COrderedMap<int32_t, RegistryEntry> m_registryListeners;
    uint32_t m_vizCounter = 0;
    COrderedMap<int32_t, VizEntry> m_vizListeners;
    CAudioInterfaceVizProcessor* m_vizProcessor = nullptr;
    uint32_t m_internalChannelCount = 2;
    uint32_t m_groupCount = 2;
    uint32_t m_inputChannelCount = 2;
    uint32_t m_outputChannelCount = 2;
    uint32_t m_thirdChannelCount = 0;
    double m_sampleRate = 44100.0;
    CAudioParamInfo m_groupNamesInfo;
    CAudioParamStorage m_groupNamesValues;
    CGroupNamesParamListener m_groupNamesListener;
};

} // namespace brm
