#pragma once
// The host-independent core of one plug-in instance.
//
// The core builds the instance's "plugin" tree from the run-time template
// the shared tree names ("shared::audio" attribute "plugin-tag"), checks the
// project attributes ("shared::project"), finds the instance's services by
// path, instantiates and links the main and output processes
// ("plugin.modMain" → "plugin.modOutput"), publishes the host-visible
// parameters under host indices, ties five parameters to the application-data
// stores, passes host state (offline, tempo, recording, sample rate, latency
// notices) into parameters, follows the editor size parameter, writes and
// reads the host state chunk and pushes one silent frame through the graph
// whenever processing is switched on or off.
//
// It never talks to a host itself: a host adapter derives from it and
// implements the host slots (automateParam, updateHostDisplay, beginEdit,
// endEdit, and optionally resizeWindow). The adapter's slots must do nothing
// while hostCallbacksEnabled() is false (before finishInit ends and from the
// start of destruction).
//
// Life cycle: construct → init (on an error the caller destroys the object)
// → the adapter's own set-up → finishInit (one resume and one suspend: two
// silent frames; callbacks enabled) → any number of resume / suspend pairs →
// destruction. The destructor first disables the host callbacks and detaches
// every bridge, so a notice arriving from another instance's thread never
// reaches a half-destroyed core.
//
// Threads:
//  - init, finishInit and the destructor: the thread that creates or closes
//    the instance;
//  - resume, suspend (and the silent frame): the host's dispatcher thread,
//    never while the adapter processes a block;
//  - setHostOffline, setHostTempo, setHostRecording, signalLatencyChange:
//    the audio thread (or the dispatcher thread from resume); they allocate
//    nothing once the parameters' change lists are warm, and only try the
//    locks they need: a value that finds one held is written at a later
//    block;
//  - setHostValue, hostValue, applyHostValues: any host thread (the audio
//    thread in most hosts); they never wait for a lock that editor, preset
//    or undo work holds;
//  - beginParamEdit, endParamEdit, importChannelLabels: the editor's UI
//    thread through the message link;
//  - getChunk, setChunk: the host's dispatcher thread.
// Locks: the host environment's lock guards the active flag, the sample rate
// and the channel counts; the core lock guards the channel labels
// (importChannelLabels takes the parameter's lock before it, the adapter the
// core lock alone); the window size is computed under the main-window-size
// parameter's lock, and resizeWindow is called with that lock held.
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioHostValueQueue.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Plugin/COversamplingSwitch.h"
#include "Core/Objects/CBridge.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"
#include "Platform/CriticalSection.h"
#include "Core/Text/CErrorList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace brm {

struct CRateChainWarmRecord;
class CApplicationData;
class CAudioCCTable;
class CAudioEnv;
class CAudioExtParamList;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamRegistry;
class CAudioProcessDefBase;
class CAudioVizCollector;
class CModOutput;
class CObject;
class CZEPTAContext;
class CZEPTAContextObject;

class CAudioWrapper : public CAudioExtParamHostBridge, public CCheckedObject, public CAudioInterfaceWrapper {
public:
    /// Tells the host that program names or values changed, unless the core
    /// itself made the change. Attached to the parameter registry by
    /// finishInit. An adapter that changes programs on the host's behalf
    /// names the core as the source: static_cast<CAudioWrapper*>(this), not
    /// its own address (the core is not its first base).
    class CProgramChangeBridge : public COwnedBridge<CAudioWrapper> {
    public:
        using COwnedBridge<CAudioWrapper>::COwnedBridge;
        ~CProgramChangeBridge() override { attach(nullptr, nullptr); }
        void notify(CBridgeRecord* record) override;
    };

    /// Follows the main-window-size parameter (updateWindowSize).
    class CWinSizeParamListener : public COwnedBridge<CAudioWrapper> {
    public:
        using COwnedBridge<CAudioWrapper>::COwnedBridge;
        ~CWinSizeParamListener() override { attach(nullptr, nullptr); }
        void notify(CBridgeRecord* record) override { onParamChange(record); }
        void onParamChange(CBridgeRecord* record);
    };

    /// A parameter kept in step with a text item ('dstr') of an
    /// application-data store, in both directions: element 0 of group 0 of
    /// the parameter. Its own bridge listens to the parameter; its data
    /// bridge listens to the store item. The origin of each change stops the
    /// echo between the two sides.
    class CGlobalParam : public CBridge, public CAudioParamDeferredTarget {
    public:
        class CDataBridge : public CApplicationDataBridge<CGlobalParam> {
        public:
            using CApplicationDataBridge<CGlobalParam>::CApplicationDataBridge;
            ~CDataBridge() override { attach(nullptr, nullptr); }
            void notify(CBridgeRecord* record) override { onDataChange(record); }
            /// The store item changed: the stored text (or the default
            /// text) into the parameter, unless the owner saved it.
            void onDataChange(CBridgeRecord* record);
        };

        CGlobalParam();
        /// Detaches both bridges.
        ~CGlobalParam() override;

        /// Ties the parameter `paramName` of the collector to the item
        /// `itemName` of `store`: the stored text (or the parameter's default
        /// as text when the item is not stored) becomes the parameter's
        /// value; nothing is written. Reports nothing.
        void init(CAudioParamCollector* collector, const CString& paramName, CApplicationData* store,
                  const CString& itemName);

        void notify(CBridgeRecord* record) override { onParamChange(record); }
        /// The parameter changed: its value as text into the store item,
        /// unless this global parameter made the change.
        virtual void onParamChange(CBridgeRecord* record);
        /// The deferred store write of a change: the value as text into the
        /// item, this global parameter as the origin; runs once every
        /// parameter lock of the change is released.
        void runDeferredCall(uint32_t index, double value) override;

        CAudioParam* param() const { return m_param; }
        CApplicationData* store() const { return m_store; }
        const CString& itemName() const { return m_itemName; }
        const CString& defaultText() const { return m_defaultText; }
        CDataBridge& dataBridge() { return m_dataBridge; }
        /// Detaches both bridges (teardown).
        void detach();

    private:
        // Converts `text` and stores it as element 0 of group 0, this global
        // parameter as the origin; nothing when the text does not convert.
        void applyText(const CString& text);

        CDataBridge m_dataBridge;
        CAudioParam* m_param = nullptr;
        CApplicationData* m_store = nullptr;
        CString m_itemName;
        CString m_defaultText;
    };

    /// Host index map: parameter → (element << 8 | group) → host index.
    using HostIndexMap = COrderedMap<CAudioParam*, COrderedMap<uint32_t, uint32_t>>;

    static constexpr int32_t kMaxInternalChannels = 32;
    static constexpr int32_t kMaxGroups = 8;
    /// Largest editor size in pixels (the host's editor rectangle is 16-bit).
    static constexpr int32_t kMaxWindowPixels = 32767;

    /// Every pointer null, counts and flags zero, latency change pending,
    /// host callbacks disabled.
    CAudioWrapper();
    /// Disables the host callbacks, detaches every bridge, then releases the
    /// processes, the instance tree and everything owned.
    virtual ~CAudioWrapper();
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;

    /// Adapters are allocated from the framework's pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    // --- Host slots ------------------------------------------------------------
    // automateParam (from CAudioExtParamHostBridge) is pure as well.

    /// Builds the instance (see the file comment); null on success. An
    /// adapter overrides it and runs the core's first. Run once.
    virtual CError init();
    /// Program names or parameter values changed; the host should read them
    /// again.
    virtual void updateHostDisplay() = 0;
    /// A gesture on the host-visible parameter `index` begins / ends.
    virtual void beginEdit(uint32_t index) = 0;
    virtual void endEdit(uint32_t index) = 0;
    /// Asks the host to give the editor this size in pixels; the core's own
    /// answer is false.
    virtual bool resizeWindow(int32_t width, int32_t height);

    // --- Life cycle ----------------------------------------------------------------

    /// Gives the interface base the core, attaches the program change bridge,
    /// binds every parameter, runs one resume (without the rate chains'
    /// warm-up: the host's own resume, which must come before any processing,
    /// warms them for the rate, block size and channels it then sets) and one
    /// suspend, and enables the host callbacks. Run once after init
    /// succeeded.
    void finishInit();
    /// Switch processing on / off; a repeated call does nothing. Resume runs
    /// a silent frame, then warmUpRateChains.
    void resume();
    void suspend();
    /// One silent frame through the whole graph (resume and suspend), then
    /// reserveStepBuffers; a latency that changed in it is signalled to the
    /// host when `reportLatency`.
    void runSilentFrame(bool reportLatency = true);
    /// After a kernel buffer shortage (audio thread, between slices): empties
    /// every queue and delay line of the graph as a suspend does, which
    /// gives back the buffers the graph's queues held (the graph is the only
    /// holder that returns buffers, and it runs only with input), and moves
    /// every process's time on by `skippedSeconds`, the audio the shortage
    /// silenced, so the graph's time meets the stream time again and timed
    /// changes stay due when they were. Pooled frees only; no lock.
    void dropQueuedAudio(double skippedSeconds);
    /// Resume, after its silent frame: one silent frame at 4x and one at 8x
    /// (the main process's resamplers forced to 2, then 3 octaves: the 8x
    /// chain holds every stage of the 2x and 4x chains, each at the rate it
    /// has there, and the second frame adds a stage pair behind a running
    /// chain as an upward switch does), then one with the parameters' own. Here, off the audio
    /// thread, the stages' first instances fill the memory pool, the FIR
    /// design cache and its FFT plans and grow the kernel context's buffers,
    /// so that a later switch on the audio thread finds them warm. The host
    /// is told of a latency change only when the latency after differs from
    /// the one before. The first full warm-up of a configuration in the
    /// process records what it took; a later instance of that configuration
    /// reserves the same instead (reserveWarmedRateChains) and runs no frame.
    void warmUpRateChains();
    static constexpr int32_t kMaxWarmedResamplers = 8;
    /// Off the audio thread (the host's calls that load programs or chunks
    /// or resume, and the editor's idle): keeps the memory pool stocked for
    /// the structure changes the audio thread makes while it runs (a program
    /// whose band count differs appends bands there): per size class, twice
    /// the most blocks a resume's first frame took (at an instance's first
    /// resume it builds the graph for the host's channels; a change to the
    /// most bands takes about that much again) and twice the most a warm-up's
    /// switch frames held, as measured anywhere in the process, left ready
    /// beyond the free lists (CMemoryPool::stock), and no fewer than the
    /// builds of CAudioProcessMB::kStockedBands staged bands take; and per
    /// size of large blocks (above 4080 bytes, up to 64 KiB) twice the most that resume
    /// frame and those switch frames took, kept ahead; both also four times
    /// what an oversampling chain's copy took (raiseChainBlocks)
    /// (CMemoryPool::stockLarge), and a few node blocks of change lists up
    /// to 2,047 nodes in both. Cheap
    /// when nothing was taken since the last call. Also the run of the
    /// instance's pool-stock job (on the background worker), which a
    /// multiband split asks for from the audio thread when it finds the
    /// stock short for a band.
    static void stockPoolForChanges();
    /// Raises the process-wide counts of the blocks one oversampling chain's
    /// copy takes (a tally of its making), which stockPoolForChanges keeps
    /// four times over (the copy being made and its modules renewed by a
    /// program change while it runs beside, each twice); whether any was
    /// measured yet. Any thread.
    static void raiseChainBlocks(const CMemoryPool::Tally& tally);
    static bool chainBlocksMeasured();
    /// Descriptors reserved beyond the most taken at once.
    static constexpr int32_t kReservedBufferMargin = 64;
    /// After every silent frame, off the audio thread: the kernel context's
    /// free-list head, down to the most descriptors the graph has taken
    /// beyond those it holds now, plus as many as it holds (the crossfades of
    /// a program change or chunk hold old and new outputs), plus
    /// kReservedBufferMargin (and, with the oversampling switch active, no
    /// fewer than twice the graph's peak beyond those it holds: a second
    /// chain runs beside the first in a switch, and a program change renews
    /// the modules of both), gets blocks for
    /// a step of the host's largest block at 8 times the host rate, so an
    /// oversampling change finds its step buffers in place instead of growing
    /// them from the heap on the audio thread (the context walks its list
    /// only when more is asked than before). Costs the reserved descriptors
    /// times maxBlockSize × 8 doubles of address space, about 5.7 MB more at
    /// 512 frames after the warm-up, of which only the pages steps write
    /// become resident: ahead of the audio thread, the pages of a step at the
    /// octaves the parameters ask for (none at 1x with host blocks of up to
    /// 64 frames, whose steps park); a higher count asked for later has its
    /// pages made resident by the thread that asks or the background worker
    /// (prepareStepPages, requestStepPages).
    void reserveStepBuffers(int32_t takenAtLeast = 0);
    /// The octaves the host's "Oversmp" value asks for now (its Auto: the
    /// real-time mode's count; −1 without that parameter). Any thread.
    int32_t askedStepOctaves() const;
    /// The octaves an "Oversmp" host position asks for (see askedStepOctaves).
    int32_t stepOctavesOf(double position) const;
    /// The host index of "Oversmp" (−1: none, or before the first resume).
    int32_t oversamplingIndex() const { return m_oversamplingIndex.load(std::memory_order_acquire); }
    /// Makes the reserved step buffers resident as far as steps at `octaves`
    /// write them (CZEPTAContext::prepareResident), unless the reservation
    /// made them so already: what a change to a higher count needs before
    /// its steps run. Any thread outside the audio thread's processing; a
    /// host thread right after it set the values (a program, a chunk,
    /// "Oversmp"), before the resamplers' switch delay lets the new stages
    /// run.
    void prepareStepPages(int32_t octaves);
    /// Audio thread, at a block boundary: when "Oversmp" asks for more
    /// octaves than the step buffers are resident for (automation that
    /// reached the instance on this thread), the background worker is asked
    /// to make them so (prepareStepPages) within the resamplers' switch
    /// delay. One atomic load when nothing is asked.
    void requestStepPages();
    /// Steps of init.
    CError readProjectAttributes();
    CError acquirePluginCode();
    CError parseVersion();
    CError findPluginObjects();
    void acquireHostParams();
    CError makeMainAndOutputProcesses();
    void setUpEditorSize();
    void attachGlobalParams();
    void mapHostParamIndices();
    void readOversamplingSettings();

    bool hostCallbacksEnabled() const { return m_hostCallbacksEnabled.load(std::memory_order_acquire); }

    // --- State chunk -------------------------------------------------------------

    /// The current program (`isProgram`) or the session bank as a host
    /// chunk, optionally after 16 zero bytes.
    CError getChunk(CBuffer& chunk, bool isProgram, bool zeroPrefix);
    /// Applies a chunk a host hands back; a damaged or foreign chunk changes
    /// no value.
    CError setChunk(const void* data, int32_t size, bool isProgram, bool zeroPrefix);

    // --- Global settings -------------------------------------------------------------

    /// A new empty global parameter, appended to the core's list.
    CGlobalParam* addGlobalParam();
    /// The text of a store item (one stream string), or `defaultText` when
    /// the item is missing or holds no bytes; returns `out`.
    static CString& readGlobalSetting(CApplicationData& store, CString& out, const CString& itemName,
                                      const CString& defaultText);

    // --- Host state ---------------------------------------------------------------------

    /// Tells the host that an edit of (parameter, group, element) begins /
    /// ends; elements no host-visible parameter publishes are ignored.
    void beginParamEdit(CAudioParam* param, uint32_t group, uint32_t element) override;
    void endParamEdit(CAudioParam* param, uint32_t group, uint32_t element) override;
    /// An editor command on this thread (see CAudioInterfaceWrapper).
    void beginEditorCommand() override;
    void endEditorCommand() override;
    /// A change the host makes itself (its setParameter, program, program
    /// name or chunk) runs on this thread inside one of these: the host
    /// caused what changes meanwhile, so no automation and no display update
    /// goes back to it from this thread until the outermost one ends.
    class HostChangeScope {
    public:
        explicit HostChangeScope(const CAudioWrapper& core);
        ~HostChangeScope();
        HostChangeScope(const HostChangeScope&) = delete;
        HostChangeScope& operator=(const HostChangeScope&) = delete;

    private:
        const CAudioWrapper& m_core;
        bool m_counted = false;
    };
    /// Whether this thread runs a host change of this core.
    bool isHostChangeOnThisThread() const;
    /// Writes element 0 of group 0 of a numeric parameter of element size 1
    /// (others are left alone) through the pending batch; timed: taking
    /// effect at `time` seconds on the stream clock (not before the next
    /// hand-over), else at the next hand-over. `origin` null means the
    /// parameter itself. Takes the parameter's lock only (the instance lock
    /// too when the parameter has filters).
    /// False, writing nothing, when another thread holds a lock it needs
    /// (it only tries them: the audio thread never waits); the caller tries
    /// again at the next block.
    bool setHostParam(CAudioParam* param, double value, bool timed, double time, void* origin);
    void setHostOffline(bool offline);
    /// Ignores tempos that are not finite and positive.
    void setHostTempo(double tempo);
    void setHostRecording(bool recording);
    /// Ignores rates that are not finite and positive, and an unchanged rate.
    void setSampleRate(double rate);
    void signalLatencyChange();
    void clearLatencyChange();
    /// Writes the latency notice parameter again when its last write found
    /// a lock held; the adapter calls it every block.
    void retryHostWrites();
    /// Adopts the size of main-window-size and, with host callbacks enabled,
    /// asks the host for it; false without window resizing or values.
    bool updateWindowSize();
    /// Applies the channel labels to "plugin.modMain.io-params.in-channel-names"
    /// as one undo step; nothing when they equal the current names.
    void importChannelLabels() override;

    // --- Host values ---------------------------------------------------------------------

    /// The host's setParameter for host index `index` (normalised value);
    /// any host thread, never waits. Applied at once when the instance lock
    /// and the parameter's lock are free and no earlier value waits; else
    /// queued (CAudioHostValueQueue) and applied, in order, by the next call
    /// that finds the locks free: a later setParameter, the next block's
    /// hand-over, or the end of a dispatcher call.
    void setHostValue(int32_t index, double value);
    /// The host's getParameter: the value the host sent last while it
    /// waits, else the entry's last host value; 0.0 for an index outside the
    /// list.
    double hostValue(int32_t index) const;
    /// Applies waiting host values in order while the locks they need are
    /// free; true when none waits afterwards. Any thread, never waits (a
    /// thread that finds another applying them leaves them to it).
    bool applyHostValues();
    /// The waiting host values (tests).
    const CAudioHostValueQueue& hostValueQueue() const { return m_hostValues; }

    // --- What the message link reads (CAudioInterfaceWrapper) ------------------------

    uint32_t internalChannelCount() override { return uint32_t(intChannelCount); }
    uint32_t groupCount() override { return uint32_t(m_groupCount); }
    void ioChannelCounts(uint32_t& input, uint32_t& output, uint32_t& third) override;
    double sampleRate() override;
    bool isProcessing() override;

    // --- Read by the adapter ---------------------------------------------------------------

    CObject* instanceRoot() const { return m_instanceRoot; }
    CObject* project() const { return m_project; }
    CAudioExtParamList* extParamList() const { return m_extParamList; }
    CAudioParamRegistry* paramRegistry() const { return m_paramRegistry; }
    CAudioEnv* env() const { return m_env; }
    CAudioInterfaceBase* interfaceBase() const { return m_interfaceBase; }
    CZEPTAContextObject* kernelObject() const { return m_kernelObject; }
    CZEPTAContext* kernel() const { return m_kernel; }
    CAudioParamCollector* paramCollector() const { return m_paramCollector; }
    CAudioVizCollector* vizCollector() const { return m_vizCollector; }
    CAudioCCTable* ccTable() const { return m_ccTable; }
    CAudioProcessBase* mainProcess() const { return m_mainProcess; }
    /// The oversampling switch: the adapter runs its step at every block
    /// boundary before the main process (audio thread) while it is active.
    COversamplingSwitch& oversamplingSwitch() { return m_oversamplingSwitch; }
    /// Whether an oversampling change runs the new chain beside the old one
    /// and crossfades between them (COversamplingSwitch) rather than passing
    /// the dry signal between the two chains (CModLatencyUniformer). Off by
    /// default: with it on, the real-time scenario of chunk loads of
    /// programs and the bank (brm_rt_tests) finds heap calls on the audio
    /// thread in about half its runs (none in eight with it off): band-count
    /// changes the band splits make there (CAudioProcessMB::setBandCount,
    /// dropFading) take blocks from the C heap and delete a band's filter
    /// whose change list frees to it. The real-time stress ran eight times
    /// for 45 s and once for 600 s with it on without a crash and within its
    /// 20 MB bound (4.2 to 15.2 MB after the first 10 s); the plug-in level
    /// tests pass with it on.
    /// Set on the dispatcher thread before a resume, which it takes effect
    /// at.
    void setChainSwitchEnabled(bool enabled) { m_chainSwitchEnabled = enabled; }
    bool chainSwitchEnabled() const { return m_chainSwitchEnabled; }
    CAudioProcessBase* outputProcess() const { return m_outputProcess; }
    CModOutput* outputModule() const { return m_outputModule; }
    const CAudioProcessContext& processContext() const { return m_processContext; }
    /// Four characters, the first in the highest byte.
    uint32_t pluginCode() const { return m_pluginCode; }
    int32_t versionMajor() const { return m_versionMajor; }
    int32_t versionMinor() const { return m_versionMinor; }
    int32_t versionBuild() const { return m_versionBuild; }
    const CString& appName() const { return m_appName; }
    const CString& vendorName() const { return m_vendorName; }
    bool forceTwoChannels() const { return m_forceTwoChannels; }
    bool vizAlwaysActive() const { return m_vizAlwaysActive; }
    int32_t oversamplingLevel() const { return m_oversamplingLevel; }
    int32_t rtOversamplingMode() const { return m_rtOversamplingMode; }
    int32_t lastHostOversamplingMode() const { return m_lastHostOversamplingMode; }
    bool useHostTempo() const { return m_useHostTempo; }
    bool useHostRecording() const { return m_useHostRecording; }
    bool useWindowResizing() const { return m_useWindowResizing; }
    /// The editor size in pixels at the current user-interface scale.
    int32_t editorWidth() const { return m_editorWidth; }
    int32_t editorHeight() const { return m_editorHeight; }
    /// The host must be told that latency changed (the adapter clears it
    /// when it has told the host, at the end of a block).
    bool latencyChangePending() const { return m_latencyChangePending; }
    void setLatencyChangePending(bool pending) { m_latencyChangePending = pending; }
    bool latencyChangeCleared() const { return m_latencyChangeCleared; }
    /// The host parameters (null when the feature is off).
    CAudioParam* hostOversamplingModeParam() const { return m_hostOversamplingMode; }
    CAudioParam* hostOfflineParam() const { return m_hostOffline; }
    CAudioParam* hostLatencyChangeParam() const { return m_hostLatencyChange; }
    CAudioParam* hostBpmParam() const { return m_hostBpm; }
    CAudioParam* hostRecParam() const { return m_hostRec; }
    CAudioParam* mainWindowSizeParam() const { return m_mainWindowSize; }
    const HostIndexMap& hostIndexMap() const { return m_hostIndexMap; }
    int32_t globalParamCount() const { return m_globalParams.count(); }
    CGlobalParam* globalParam(int32_t i) const { return m_globalParams[i]; }
    CProgramChangeBridge& programChangeBridge() { return m_programChangeBridge; }
    /// The feed through which outside samples enter input port 0 of the main
    /// process; the silent frame opens its segments.
    CAudioProcessSourceView* hostInputFeed() const { return m_hostInputFeed; }
    /// The segment new input is queued on: ring i (slot(i)) is input channel
    /// i. Null before the first silent frame.
    CAudioProcessBlockRecord* currentInputSegment() const { return m_currentInputSegment; }
    /// The core lock (guards channelLabels).
    platform::CriticalSection& coreLock() { return m_coreLock; }
    /// Set by the silent frame when the kernel context could not give a
    /// buffer (nothing was queued for that channel); the adapter logs and
    /// clears it off the audio thread.
    bool silentFrameBufferError() const { return m_silentFrameBufferError.load(std::memory_order_relaxed); }
    void clearSilentFrameBufferError() { m_silentFrameBufferError.store(false, std::memory_order_relaxed); }

    // --- Written by the adapter --------------------------------------------------------------

    /// 1 to 32 from the project; the adapter may set it to 2.
    int32_t intChannelCount = 0;
    /// The channel counts the host uses (1, 1 and 0 after init); changed
    /// under the host environment's lock, with ioChanged set.
    int32_t inputChannelCount = 0;
    int32_t outputChannelCount = 0;
    int32_t sideChainChannelCount = 0;
    /// The counts or the sample rate changed; the next silent frame opens a
    /// new input segment.
    bool ioChanged = false;
    /// Sample formats: main input, output, side-chain input.
    bool mainInputDouble = false;
    bool mainInputInterleaved = false;
    bool outputDouble = false;
    bool outputInterleaved = false;
    bool sideChainDouble = false;
    bool sideChainInterleaved = false;
    /// Kept by the adapter; the core never touches it.
    CArray<void*, 4> sideChainInputs;
    /// Input channel names; under the core lock.
    CStringPtrArray channelLabels;

protected:
    /// Releases the instance (see the destructor); idempotent. An adapter
    /// whose own members the host callbacks use may call it first in its
    /// own destructor.
    void teardown();

private:
    // Resume's work; the rate chains are warmed only when `warmRateChains`.
    void activate(bool warmRateChains);
    // Takes the pool-stock job from the environment and releases it.
    void releasePoolStockJob();
    // Takes the retire job from the environment, releases it (after a run in
    // progress) and deletes what the retired list still holds.
    void releaseRetireJob();
    // In place of a full warm-up whose configuration an earlier one in the
    // process recorded: the pool's free lists, this context's step buffers
    // and its FIR design scratch as that warm-up measured them.
    void reserveWarmedRateChains(const CRateChainWarmRecord& record);
    // Leaves the pool's free lists holding twice the blocks per size class
    // that a warm-up's frames took at most (`peakBlocks`, one count per
    // class): room for a switch from any chain to any other.
    static void topUpPoolForSwitches(const int32_t* peakBlocks);
    // This instance has run a full warm-up (and keeps running them).
    bool m_fullWarmUps = false;
    // The pool-stock job (runs stockPoolForChanges), added to the
    // background worker by the first resume and handed to the environment;
    // released by teardown.
    class CPoolStockJob;
    CPoolStockJob* m_poolStockJob = nullptr;
    // The retire job (deletes the environment's retired list), added and
    // released as the pool-stock job.
    class CRetireJob;
    CRetireJob* m_retireJob = nullptr;
    // The step-pages job (prepareStepPages for m_stepPagesAsked), added by
    // the first resume, released by teardown.
    class CStepPagesJob;
    CStepPagesJob* m_stepPagesJob = nullptr;
    // Releases the step-pages job (after a run in progress).
    void releaseStepPagesJob();
    // The host index of "Oversmp" (−1: none), found at the first resume.
    std::atomic<int32_t> m_oversamplingIndex{-1};
    // The octaves whose step pages the reservation made resident, and the
    // most a later preparation made so (both −1 before a reservation).
    std::atomic<int32_t> m_reservedOctaves{-1};
    std::atomic<int32_t> m_preparedOctaves{-1};
    // The count the audio thread asked the job for last.
    std::atomic<int32_t> m_stepPagesAsked{-1};
    // Step 22's integer reading: optional '-', then "0x", "0X", "#" or "$"
    // and hexadecimal digits, else decimal digits; false for anything else
    // and for a value outside the 32-bit signed range.
    static bool parseInteger(const CString& text, int32_t& out);
    // Pixels of a size value at the user-interface scale: rounded half away
    // from zero, 1 to kMaxWindowPixels.
    static int32_t scaledPixels(double value);
    // host-latency-change = value, not timed.
    void setLatencyParam(double value);
    // applyHostValues as the one reader.
    bool applyHostValuesLocked();
    // Applies one host value when the instance lock and the parameter's
    // lock are free (else false, nothing changed); with `overflowCount` the
    // value is taken from the overflow slot of `overflowIndex` once the
    // locks are held.
    bool applyHostValueNow(CAudioExtParam* entry, double value, uint32_t overflowIndex = 0,
                           uint32_t* overflowCount = nullptr);
    // Looks the key up in the host index map.
    bool findHostIndex(CAudioParam* param, uint32_t group, uint32_t element, uint32_t& index) const;
    // Nothing inside a host change on this thread; inside an editor command
    // on this thread, and with no edit of `index` open, the automation goes
    // out as begin, automate, end.
    void deliverAutomation(uint32_t index, double value) override;
    // The open edits of a host index: +1 / -1, never below 0.
    void countOpenEdit(uint32_t index, int32_t step);

    std::atomic<bool> m_hostCallbacksEnabled{false};
    bool m_tornDown = false;
    CObject* m_instanceRoot = nullptr;
    CObject* m_project = nullptr;
    CAudioExtParamList* m_extParamList = nullptr;
    CAudioParamRegistry* m_paramRegistry = nullptr;
    uint32_t m_pluginCode = 0;
    int32_t m_groupCount = 0;
    int32_t m_versionMajor = 0;
    int32_t m_versionMinor = 0;
    int32_t m_versionBuild = 0;
    bool m_forceTwoChannels = false;
    bool m_chainSwitchEnabled = false;
    bool m_latencyChangePending = true;
    bool m_vizAlwaysActive = false;
    CZEPTAContext* m_kernel = nullptr;
    CAudioProcessSourceView* m_hostInputFeed = nullptr;
    CAudioProcessBlockRecord* m_currentInputSegment = nullptr;
    platform::CriticalSection m_coreLock;
    CAudioEnv* m_env = nullptr;
    CAudioInterfaceBase* m_interfaceBase = nullptr;
    CZEPTAContextObject* m_kernelObject = nullptr;
    CAudioProcessContext m_processContext;
    CAudioParamCollector* m_paramCollector = nullptr;
    CAudioVizCollector* m_vizCollector = nullptr;
    CString m_appName;
    CString m_vendorName;
    CAudioProcessDefBase* m_mainDef = nullptr;
    CString m_mainName;
    CAudioProcessBase* m_mainProcess = nullptr;
    CAudioProcessDefBase* m_outputDef = nullptr;
    CString m_outputName;
    CAudioProcessBase* m_outputProcess = nullptr;
    CModOutput* m_outputModule = nullptr;
    CAudioCCTable* m_ccTable = nullptr;
    HostIndexMap m_hostIndexMap;
    // Open edits per host index (begun, not yet ended), under their lock.
    platform::CriticalSection m_openEditLock;
    std::vector<int32_t> m_openEdits;
    bool m_latencyChangeCleared = false;
    // The latency notice parameter's value, and whether it still has to be
    // written.
    double m_latencyParamValue = 0.0;
    bool m_latencyParamDue = false;
    int32_t m_rtOversamplingMode = 0;
    int32_t m_oversamplingLevel = 0;
    int32_t m_lastHostOversamplingMode = 0;
    double m_lastHostTempo = 0.0;
    bool m_lastRecording = false;
    bool m_useHostTempo = false;
    bool m_useHostRecording = false;
    bool m_lastOffline = false;
    CAudioParam* m_hostOversamplingMode = nullptr;
    CAudioParam* m_hostOffline = nullptr;
    CAudioParam* m_hostLatencyChange = nullptr;
    CAudioParam* m_hostBpm = nullptr;
    CAudioParam* m_hostRec = nullptr;
    CAudioParam* m_mainWindowSize = nullptr;
    int32_t m_editorWidth = 0;
    int32_t m_editorHeight = 0;
    bool m_useWindowResizing = false;
    std::unique_ptr<CWinSizeParamListener> m_winSizeListener;
    CPtrArray<CGlobalParam> m_globalParams;
    CProgramChangeBridge m_programChangeBridge;
    std::atomic<bool> m_silentFrameBufferError{false};
    CAudioHostValueQueue m_hostValues;
    COversamplingSwitch m_oversamplingSwitch;
    // Set while a thread applies host values (the queue's one reader).
    std::atomic<bool> m_hostValuesBusy{false};
};

} // namespace brm
