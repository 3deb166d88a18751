#include "Host/CAudioWrapperVST.h"
#include "UI/Window/CWindowProc.h"

#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Terminals/CModOutput.h"
#include "Host/CAudioWrapperVSTEditor.h"
#include "Host/EditorInputRequest.h"
#include "Host/EditorPictureRequest.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Text/CDebugLogRecord.h"
#include "Core/Text/CErrorList.h"
#include "Core/Application/CSystem.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CObject.h"
#include "Platform/FpuGuard.h"
#include "Platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

namespace brm {

namespace vst = platform::vst;

namespace {

constexpr const char* kReportedPath = "Sources/Audio/VST/CAudioWrapperVST";
constexpr int32_t kLineInit = 155;

// Holds the call lock, when the adapter has one, for a scope.
class CallLockHold {
public:
    explicit CallLockHold(platform::CriticalSection* lock) : m_lock(lock) {
        if (m_lock)
            m_lock->enter();
    }
    ~CallLockHold() {
        if (m_lock)
            m_lock->leave();
    }
    CallLockHold(const CallLockHold&) = delete;
    CallLockHold& operator=(const CallLockHold&) = delete;

private:
    platform::CriticalSection* m_lock;
};

// The editor's idle renews the pool's stock at most this often, across all
// instances (the pool is the process's): an idle comes 30 or more times a
// second and a renewal walks every size class, while the audio thread
// takes from the stock only when a structure change lands between program
// and chunk calls, and then also asks the pool-stock job for more.
constexpr int64_t kIdleStockIntervalNs = 250'000'000;
constinit std::atomic<int64_t> g_lastIdleStockNs{std::numeric_limits<int64_t>::min()};

// Whether this idle renews the stock: the first one in kIdleStockIntervalNs
// (of any instance) does.
bool idleStockDue() {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    int64_t last = g_lastIdleStockNs.load(std::memory_order_relaxed);
    if (last != std::numeric_limits<int64_t>::min() && now - last < kIdleStockIntervalNs)
        return false;
    return g_lastIdleStockNs.compare_exchange_strong(last, now, std::memory_order_relaxed);
}

// A text for the host: 8-bit, cut to `maxChars`, zero-padded.
void hostText(char* dest, const CString& text, int32_t maxChars) {
    CString narrow(text);
    narrow.makeNarrow();
    vst::copyHostText(dest, std::string_view(narrow.chars(), size_t(narrow.length())), maxChars);
}

// The part of a program's full name after its first colon (the whole name
// without one).
CString programDisplayName(const CString& fullName) {
    CString prefix, display;
    CAudioPreset::splitName(fullName, prefix, display);
    return display;
}

// Host sample → kernel sample. A sample beyond the input headroom
// (CAudioWrapperVST::kInputHeadroom, +60 dBFS) or not finite at all (NaN,
// ±infinity), as an upstream plug-in gone wrong sends them, enters as
// silence: once inside, it would stay in every filter, detector and meter
// state it reached (a single 1e30 kept the output above full scale for
// seconds). NaN fails the compare too, so the test is one absolute value,
// a compare and a mask, without a branch.
inline double withinHeadroom(double s) { return std::fabs(s) <= CAudioWrapperVST::kInputHeadroom ? s : 0.0; }
inline double widen(float s) { return withinHeadroom(double(s)); }
inline double widen(double s) { return withinHeadroom(s); }

// The plug-in categories of the interface, in the order searched.
struct Category {
    const char* name;
    int32_t value;
};
constexpr Category kCategories[] = {
    {"kPlugCategUnknown", 0},     {"kPlugCategEffect", 1},         {"kPlugCategSynth", 2},  {"kPlugCategAnalysis", 3},
    {"kPlugCategMastering", 4},   {"kPlugCategSpacializer", 5},    {"kPlugCategRoomFx", 6}, {"kPlugSurroundFx", 7},
    {"kPlugCategRestoration", 8}, {"kPlugCategOfflineProcess", 9}, {"kPlugCategShell", 10}, {"kPlugCategGenerator", 11},
};

} // namespace

// --- Entry and life cycle -------------------------------------------------------

vst::AEffect* CAudioWrapperVST::createEffect(vst::HostCallback audioMaster) {
    platform::FpuGuard fpu;
    // Creation takes and releases tens of thousands of pool blocks in a row.
    CMemoryPool::CacheScope poolCache;
    // The set-up reads a dozen settings that a plain install does not hold:
    // each source folder is listed once for all of them.
    CApplicationData::LoadBatch settings;
    auto adapter = std::make_unique<CAudioWrapperVST>(audioMaster);
    CError error = static_cast<CAudioWrapper*>(adapter.get())->init();
    if (error) {
        // The fatal-error window (or the presenter a test installed).
        presentFatalError(&error);
        adapter.reset();
        return nullptr;
    }
    // The host's effect record holds the adapter from here; effClose frees it.
    return adapter.release()->getAeffect();
}

CAudioWrapperVST::CAudioWrapperVST(vst::HostCallback audioMaster) : AudioEffectX(audioMaster, 1, 1), CAudioWrapper() {}

CAudioWrapperVST::~CAudioWrapperVST() {
    closeOpenEdits();
    deallocateArrangement(&m_inputArrangement);
    deallocateArrangement(&m_outputArrangement);
    m_chunk.release();
    m_callLock.reset();
}

bool CAudioWrapperVST::clickTakesFocus() { return CWindowProc::clickTakesFocus(); }

CError CAudioWrapperVST::init() {
    if (CError error = CAudioWrapper::init())
        return makeError(std::move(error), kReportedPath, kLineInit, CString::empty(), CString::empty());

    const int32_t hostVersion = getMasterVersion();
    char text[vst::kHostTextBytes + 1];
    if (getHostProductString(text))
        m_hostProduct = text;
    if (getHostVendorString(text))
        m_hostVendor = text;

    m_doublePrecision = 0;

    bool twoChannels = hostVersion < kMinMultichannelHostVersion || forceTwoChannels();
    if (!twoChannels)
        twoChannels = equalsAscii(m_hostProduct, "Sony ACID Pro");

    CString sync;
    readGlobalSetting(CGlobalData::instance(), sync, CString("vst-func-sync"), CString("0"));
    bool wantLock = equalsAscii(sync, "1") || equalsAscii(sync, "true");
    for (const char* pattern : {"*WaveLab*", "*Samplitude*", "*Tracktion*"}) {
        if (wantLock)
            break;
        wantLock = m_hostProduct.matchWildcard(CString(pattern));
    }
    if (wantLock)
        m_callLock = std::make_unique<platform::CriticalSection>();

    // Whether a press in an editor window takes the keyboard focus; the last
    // initialised instance decides (a host vendor of "Steinberg").
    CWindowProc::setClickTakesFocus(equalsAscii(m_hostVendor, "Steinberg"));

    setUniqueID(int32_t(pluginCode()));
    m_numPrograms = paramRegistry()->getProgramCount();
    m_effect.numPrograms = m_numPrograms;
    m_numParams = extParamList()->count();
    m_effect.numParams = m_numParams;
    programsAreChunks(true);
    canProcessReplacing(true);
    canDoubleReplacing(true);

    if (twoChannels)
        intChannelCount = 2;
    m_numInputs = intChannelCount;
    m_numOutputs = intChannelCount;
    setNumInputs(m_numInputs);
    setNumOutputs(m_numOutputs);

    {
        platform::CriticalSectionLock hold(coreLock());
        rebuildChannelLabels();
    }

    finishInit();
    // The editor object, closed, at the core's editor size; setEditor
    // advertises it to the host (effFlagsHasEditor).
    setEditor(std::make_unique<CAudioWrapperVSTEditor>(this, editorWidth(), editorHeight(), instanceRoot()));
    return nullptr;
}

void CAudioWrapperVST::closeOpenEdits() {
    // Closing releases what creation took: bulk pool work.
    CMemoryPool::CacheScope poolCache;
    // The editor's tree goes before the plug-in's (its client connector
    // leaves the base connector), whether or not the host gave a window.
    if (m_editor)
        m_editor->close();
    AudioEffectX::closeOpenEdits();
    // The host is closing the instance: the core disables its host callbacks
    // and releases the instance while this adapter, which the callbacks
    // use, is still whole.
    teardown();
}

// --- Dispatcher -------------------------------------------------------------------

intptr_t CAudioWrapperVST::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    platform::FpuGuard fpu;
    reportAudioFlags();
    // Debug lines the audio thread posted are written here, off it.
    flushDebugLogRecords();
    // Opening, closing and switching processing on or off build and tear
    // down the graph: bulk pool work, from the host's own thread.
    std::optional<CMemoryPool::CacheScope> poolCache;
    if (opcode == vst::effOpen || opcode == vst::effClose || opcode == vst::effMainsChanged)
        poolCache.emplace();
    if (opcode == vst::effClose)
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    // A program or chunk may change the graph's structure, which the audio
    // thread builds from the pool: it finds the pool stocked, before the
    // call (the audio thread may take the new values while it runs) and
    // after it (for what the call itself took). The editor's idle keeps it
    // stocked between such calls, a few times a second.
    const bool stocks =
        opcode == vst::effSetProgram || opcode == vst::effSetChunk || (opcode == vst::effEditIdle && idleStockDue());
    if (stocks) {
        // Bands the audio thread retired since the worker's last run give
        // their blocks back first: the stock counts the free lists.
        if (CAudioEnv* environment = env())
            environment->deleteRetired();
        stockPoolForChanges();
        // The kernel context's buffers too: a change renews every module,
        // which then holds its old and its new output for the crossfade.
        if (CZEPTAContext* k = kernel())
            k->prepareTopUp();
    }
    const intptr_t result = AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    if (stocks && opcode != vst::effEditIdle)
        stockPoolForChanges();
    // The reserved step buffers' pages follow the octaves asked for: those
    // of a program or chunk just set (the resamplers change their stages a
    // switch delay after the audio thread takes the values; a chain the
    // oversampling switch prepares makes them resident itself), and in the
    // editor's idle those of the current count. Nothing when the
    // reservation made them resident already.
    if (stocks)
        prepareStepPages(askedStepOctaves());
    // Host values that waited for this call's work (a program change, a
    // chunk) follow it at once when nothing else holds the instance.
    applyHostValues();
    return result;
}

void CAudioWrapperVST::reportAudioFlags() {
    const bool silentFrame = silentFrameBufferError();
    if (silentFrame)
        clearSilentFrameBufferError();
    if (!m_bufferShortage.exchange(false, std::memory_order_acq_rel) && !silentFrame)
        return;
    CErrorPtr error(makeError(nullptr, kReportedPath, 0, CString::empty(),
                              CString("@brmstr_CAudioWrapperVST_processReplacing_NoBuffer The kernel context had "
                                      "no free buffer: a piece of audio was silenced.")));
}

CAudioExtParam* CAudioWrapperVST::hostParam(int32_t index) const {
    if (!extParamList() || index < 0 || index >= extParamList()->count())
        return nullptr;
    return extParamList()->entry(index);
}

void CAudioWrapperVST::setParameter(int32_t index, float value) {
    platform::FpuGuard fpu;
    platform::touchThreadStorage();
    // A host value is a position from 0 to 1: one beyond is taken at the
    // nearer end (infinities too), NaN changes nothing. Unchecked, 2.0 set
    // the output gain to +36 dB of a −12 … +12 dB range and read back as 2.
    if (std::isnan(value))
        return;
    value = std::clamp(value, 0.0f, 1.0f);
    // Never waits: a value that finds the instance busy is queued and
    // applied in order at the next hand-over (CAudioWrapper::setHostValue).
    setHostValue(index, double(value));
    // A higher oversampling count's step pages: made resident here on a
    // host thread that does not process (its UI's, the editor's), before
    // the resamplers' switch delay lets its stages run; asked of the
    // background worker on the audio thread (automation), which never does
    // that work itself.
    if (CBackgroundWorker::inRealtimeScope() || m_handOverThread.load(std::memory_order_relaxed) == handOverMark())
        requestStepPages();
    else
        prepareStepPages(askedStepOctaves());
}

float CAudioWrapperVST::getParameter(int32_t index) {
    platform::FpuGuard fpu;
    // A value still queued answers as sent.
    return static_cast<float>(hostValue(index));
}

void CAudioWrapperVST::setProgram(int32_t program) {
    // The base passes only indices below the program count.
    if (program < 0 || program >= m_numPrograms)
        return;
    AudioEffectX::setProgram(program);
    HostChangeScope hostChange(*this);
    paramRegistry()->setCurrentProgram(program, static_cast<AudioEffectX*>(this));
}

int32_t CAudioWrapperVST::getProgram() { return paramRegistry()->getCurrentProgram(); }

void CAudioWrapperVST::setProgramName(const char* name) {
    // "<registry>:<name>"; the registry renames the current program, records
    // the undo step "Program name change" and notifies its listeners.
    CString fullName(paramRegistry()->id());
    fullName.append(CString(":"));
    CString hostName;
    hostName.fromUtf8(name);
    fullName.append(hostName);
    HostChangeScope hostChange(*this);
    paramRegistry()->setProgramName(fullName, {.recordUndo = true, .renameCurrent = true, .updateNameParam = true},
                                    static_cast<AudioEffectX*>(this), nullptr, 0);
}

void CAudioWrapperVST::getProgramName(char* name) {
    hostText(name, programDisplayName(paramRegistry()->getProgramName()), vst::kMaxProgNameLen);
}

bool CAudioWrapperVST::getProgramNameIndexed(int32_t category, int32_t index, char* text) {
    // An index outside the programs names none: the text is emptied and the
    // host told so (a host that lists names until one fails stops there).
    if (index < 0 || index >= paramRegistry()->getProgramCount()) {
        hostText(text, CString::empty(), vst::kMaxProgNameLen);
        return false;
    }
    hostText(text, programDisplayName(paramRegistry()->getProgramNameIndexed(index)), vst::kMaxProgNameLen);
    return true;
}

bool CAudioWrapperVST::canParameterBeAutomated(int32_t index) { return hostParam(index) != nullptr; }

void CAudioWrapperVST::getParameterLabel(int32_t index, char* label) {
    CAudioExtParam* param = hostParam(index);
    hostText(label, param ? param->getLabel() : CString::empty(), vst::kMaxParamStrLen);
}

void CAudioWrapperVST::getParameterDisplay(int32_t index, char* text) {
    CAudioExtParam* param = hostParam(index);
    hostText(text, param ? param->getDisplayText() : CString::empty(), vst::kMaxParamStrLen);
}

void CAudioWrapperVST::getParameterName(int32_t index, char* text) {
    CAudioExtParam* param = hostParam(index);
    hostText(text, param ? param->extName() : CString::empty(), vst::kMaxParamStrLen);
}

int32_t CAudioWrapperVST::getChunk(void** data, bool isPreset) {
    CError error = CAudioWrapper::getChunk(m_chunk, isPreset, true);
    if (error) {
        error.drop();
        *data = nullptr;
        return 0;
    }
    *data = m_chunk.data();
    return int32_t(m_chunk.size());
}

int32_t CAudioWrapperVST::setChunk(void* data, int32_t byteSize, bool isPreset) {
    // Every chunk this plug-in writes is the 16-byte prefix and a compressed
    // block: one of 16 bytes or fewer holds no state, and the host is told
    // nothing was restored rather than success with nothing done.
    if (byteSize <= kChunkPrefixBytes)
        return 0;
    HostChangeScope hostChange(*this);
    CError error = CAudioWrapper::setChunk(data, byteSize, isPreset, true);
    if (error) {
        error.drop();
        return 0;
    }
    return 1;
}

int32_t CAudioWrapperVST::processEvents(vst::VstEvents* events) {
    if (!events)
        return 1;
    const double rate = env() ? env()->sampleRate() : double(m_sampleRate);
    // The host allocates numEvents pointers (a negative count is none); only
    // two are declared, so they are reached by address, never by index.
    const int32_t count = events->numEvents;
    for (int32_t i = 0; i < count; ++i) {
        const vst::VstEvent* event = vst::eventAt(events, i);
        if (!event || event->type != vst::kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        const auto status = uint8_t(midi->midiData[0]);
        onMidiEvent(double(midi->deltaFrames) / rate, status / 16, status % 16, midi->midiData[1] & 0x7F,
                    midi->midiData[2] & 0x7F);
    }
    return 1;
}

bool CAudioWrapperVST::getEffectName(char* name) {
    hostText(name, appName(), vst::kMaxEffectNameLen);
    return true;
}

bool CAudioWrapperVST::getVendorString(char* text) {
    hostText(text, vendorName(), vst::kMaxVendorStrLen);
    return true;
}

bool CAudioWrapperVST::getProductString(char* text) {
    CString product(vendorName());
    product.append(CString(" "));
    product.append(appName());
    hostText(text, product, vst::kMaxProductStrLen);
    return true;
}

int32_t CAudioWrapperVST::getVendorVersion() { return versionMajor() * 65536 + versionMinor() * 256 + versionBuild(); }

intptr_t CAudioWrapperVST::vendorSpecific(int32_t arg1, intptr_t arg2, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    if (arg1 == kEditorPictureRequest) {
        auto* editor = static_cast<CAudioWrapperVSTEditor*>(m_editor.get());
        if (arg2 == kEditorPictureRequestArg && editor && ptr)
            return editor->fetchPicture(*static_cast<EditorPictureRequest*>(ptr)) ? 1 : 0;
        return 0;
    }
#if BRM_EDITOR_TEST_REQUESTS
    // Test builds only: the shipped plug-in lets no host inject input.
    if (arg1 == kEditorInputRequest) {
        auto* editor = static_cast<CAudioWrapperVSTEditor*>(m_editor.get());
        if (arg2 == kEditorInputRequestArg && editor && ptr)
            return editor->driveInput(*static_cast<EditorInputRequest*>(ptr)) ? 1 : 0;
        return 0;
    }
#endif
    if (arg1 == kWheelRequest) {
        if (arg2 == kWheelRequestArg && m_editor)
            return m_editor->onWheel(opt) ? 1 : 0;
        return 0;
    }
    if (arg1 == vst::effString2Parameter && text) {
        CAudioExtParam* param = (arg2 >= 0 && arg2 <= INT32_MAX) ? hostParam(int32_t(arg2)) : nullptr;
        if (!param) {
            text[0] = 0;
            return kVendorSpecificDone;
        }
        char input[vst::kHostTextBytes + 1];
        vst::readHostText(text, input, vst::kHostTextBytes);
        CString typed;
        typed.fromUtf8(input);
        // A text the parameter's display does not show is refused: the text
        // stays as it was and the host is told nothing was converted.
        double v = 0.0;
        if (!param->hostValueOfText(typed, v))
            return 0;
        if (!(v >= 0.0))
            v = 0.0; // NaN included
        if (v > 1.0)
            v = 1.0;
        CString out;
        out.setDouble(v, 6);
        std::memcpy(text, out.chars(), size_t(out.length()) + 1);
        return kVendorSpecificDone;
    }
    if (arg1 == vst::effGetParamDisplay && text) {
        CAudioExtParam* param = (arg2 >= 0 && arg2 <= INT32_MAX) ? hostParam(int32_t(arg2)) : nullptr;
        if (!param) {
            text[0] = 0;
            return kVendorSpecificDone;
        }
        hostText(text, param->getDisplayTextFor(double(opt)), vst::kMaxParamStrLen);
        return kVendorSpecificDone;
    }
    return 0;
}

intptr_t CAudioWrapperVST::canDo(const char* text) {
    if (std::strcmp(text, "hasCockosExtensions") == 0)
        return kCockosExtensions;
    if (std::strcmp(text, "receiveVstMidiEvent") == 0 || std::strcmp(text, "receiveVstTimeInfo") == 0)
        return 1;
    return 0;
}

int32_t CAudioWrapperVST::getPlugCategory() {
    const CString name = project() ? project()->getAttr(CString("plugin-category-vst")) : CString();
    for (const Category& row : kCategories)
        if (equalsAscii(name, row.name))
            return row.value;
    return 0;
}

// --- Core to host -----------------------------------------------------------------

void CAudioWrapperVST::automateParam(uint32_t index, double value) {
    // The editor's "Oversmp": a higher count's step pages made resident
    // here off the audio thread (its UI thread), before the resamplers'
    // switch delay; asked of the worker on it.
    if (int32_t(index) == oversamplingIndex()) {
        if (CBackgroundWorker::inRealtimeScope() || m_handOverThread.load(std::memory_order_relaxed) == handOverMark())
            requestStepPages();
        else
            prepareStepPages(stepOctavesOf(value));
    }
    if (!hostCallbacksEnabled() || !m_audioMaster)
        return;
    m_audioMaster(&m_effect, vst::audioMasterAutomate, int32_t(index), 0, nullptr, static_cast<float>(value));
}

void CAudioWrapperVST::updateHostDisplay() {
    if (hostCallbacksEnabled())
        updateDisplay();
}

void CAudioWrapperVST::beginEdit(uint32_t index) {
    if (hostCallbacksEnabled())
        AudioEffectX::beginEdit(int32_t(index));
}

void CAudioWrapperVST::endEdit(uint32_t index) {
    if (hostCallbacksEnabled())
        AudioEffectX::endEdit(int32_t(index));
}

bool CAudioWrapperVST::resizeWindow(int32_t width, int32_t height) {
    if (!m_editor)
        return true;
    // The rectangle is 16-bit: the size it keeps (and the host is asked
    // for) is clamped to 1…32767.
    auto* editor = static_cast<CAudioWrapperVSTEditor*>(m_editor.get());
    editor->setSize(width, height);
    vst::ERect* rect = nullptr;
    editor->getRect(&rect);
    return sizeWindow(rect->right, rect->bottom);
}

// --- Activation -----------------------------------------------------------------

void CAudioWrapperVST::updateOffline() {
    const uint8_t offline = getCurrentProcessLevel() == vst::kVstProcessLevelOffline ? 1 : 0;
    if (offline != m_offline) {
        m_offline = offline;
        setHostOffline(offline != 0);
    }
}

void CAudioWrapperVST::updateChannelFormat(int32_t inputs, int32_t outputs, bool doublePrecision) {
    mainInputDouble = doublePrecision;
    mainInputInterleaved = false;
    sideChainDouble = false;
    sideChainInterleaved = false;
    if (inputs != inputChannelCount || sideChainChannelCount != 0) {
        platform::CriticalSectionLock hold(env()->lock());
        inputChannelCount = inputs;
        sideChainChannelCount = 0;
        CAudioWrapper::ioChanged = true;
    }
    outputDouble = doublePrecision;
    outputInterleaved = false;
    if (outputs != outputChannelCount) {
        platform::CriticalSectionLock hold(env()->lock());
        outputChannelCount = outputs;
        CAudioWrapper::ioChanged = true;
    }
    outputModule()->doublePrecision = doublePrecision ? 1 : 0;
    outputModule()->interleaved = 0;
    outputModule()->hostChannelCount = uint32_t(outputs);
}

void CAudioWrapperVST::suspend() {
    CallLockHold hold(m_callLock.get());
    CAudioWrapper::suspend();
}

void CAudioWrapperVST::resume() {
    CallLockHold hold(m_callLock.get());
    env()->setMaxBlockSize(uint32_t(m_blockSize));
    CAudioWrapper::setSampleRate(double(m_sampleRate));
    updateOffline();
    const int32_t inputs = m_inputArrangement ? m_inputArrangement->numChannels : m_numInputs;
    const int32_t outputs = m_outputArrangement ? m_outputArrangement->numChannels : m_numOutputs;
    updateChannelFormat(inputs, outputs, m_doublePrecision != 0);
    CAudioWrapper::resume();
    setInitialDelay(int32_t(env()->latency()));
    clearLatencyChange();
}

bool CAudioWrapperVST::setProcessPrecision(int32_t precision) {
    if (precision == vst::kVstProcessPrecision32)
        m_doublePrecision = 0;
    else if (precision == vst::kVstProcessPrecision64)
        m_doublePrecision = 1;
    else
        return false;
    updateChannelFormat(inputChannelCount, outputChannelCount, m_doublePrecision != 0);
    return true;
}

bool CAudioWrapperVST::setSpeakerArrangement(vst::VstSpeakerArrangement* input, vst::VstSpeakerArrangement* output) {
    if (!input || !output)
        return false;
    const int32_t i = input->numChannels;
    const int32_t o = output->numChannels;
    if (i < 0 || o < 0 || i > m_numInputs || o > m_numOutputs || i > kMaxSpeakerChannels || o > kMaxSpeakerChannels)
        return false;
    if (!(i == o || o == 1 || o == 2))
        return false;
    vst::VstSpeakerArrangement* newInput = nullptr;
    vst::VstSpeakerArrangement* newOutput = nullptr;
    if (!matchArrangement(&newInput, input) || !matchArrangement(&newOutput, output)) {
        deallocateArrangement(&newInput);
        deallocateArrangement(&newOutput);
        return false;
    }
    deallocateArrangement(&m_inputArrangement);
    deallocateArrangement(&m_outputArrangement);
    m_inputArrangement = newInput;
    m_outputArrangement = newOutput;
    platform::CriticalSectionLock hold(coreLock());
    rebuildChannelLabels();
    return true;
}

bool CAudioWrapperVST::getSpeakerArrangement(vst::VstSpeakerArrangement** input, vst::VstSpeakerArrangement** output) {
    if (m_inputArrangement && m_outputArrangement) {
        *input = m_inputArrangement;
        *output = m_outputArrangement;
        return true;
    }
    *input = nullptr;
    *output = nullptr;
    return false;
}

void CAudioWrapperVST::rebuildChannelLabels() {
    const int32_t count = m_inputArrangement ? m_inputArrangement->numChannels : m_numInputs;
    while (channelLabels.count() > count) {
        std::unique_ptr<CString> dropped(channelLabels[channelLabels.count() - 1]);
        channelLabels.setCount(channelLabels.count() - 1);
    }
    while (channelLabels.count() < count)
        channelLabels.add(CString::empty());
    for (int32_t i = 0; i < count; ++i) {
        CString label;
        if (m_inputArrangement) {
            const std::string_view name = speakerName(*vst::speakerAt(m_inputArrangement, i));
            label.assignUtf8(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size()));
        } else {
            CString number;
            number.setInt(i + 1);
            label = "IN";
            label.append(number);
        }
        *channelLabels[i] = label;
    }
}

// --- Processing -------------------------------------------------------------------

void CAudioWrapperVST::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    processBlock(inputs, outputs, sampleFrames);
}

void CAudioWrapperVST::processDoubleReplacing(double** inputs, double** outputs, int32_t sampleFrames) {
    processBlock(inputs, outputs, sampleFrames);
}

void CAudioWrapperVST::queueHostInput(uint32_t channel, CZEPTABufferRef buffer, int32_t frames) {
    CAudioProcessRing* ring = currentInputSegment() ? currentInputSegment()->slot(channel) : nullptr;
    if (ring)
        ring->push(buffer, frames);
    else
        kernel()->releaseBuffer(buffer);
}

template <class T>
void CAudioWrapperVST::silence(T** outputs, int32_t channels, int32_t frames, int32_t offset) {
    if (!outputs)
        return;
    for (int32_t ch = 0; ch < channels; ++ch)
        if (outputs[ch])
            std::fill(outputs[ch] + offset, outputs[ch] + offset + frames, T(0));
}

template <class T>
void CAudioWrapperVST::processBlock(T** inputs, T** outputs, int32_t sampleFrames) {
    platform::FpuGuard fpu;
    platform::touchThreadStorage();
    CallLockHold hold(m_callLock.get());
    if (sampleFrames < 0)
        sampleFrames = 0;

    updateOffline();
    // A block processed in real time hands long work to the background
    // worker; offline it is done in the block, so a render repeats exactly.
    CBackgroundWorker::RealtimeScope realtime(m_offline == 0);

    readHostTime();
    // Buffers for more descriptors, prepared off this thread, are adopted
    // before a change's values arrive.
    if (CZEPTAContext* k = kernel())
        k->beginBlock();
    const uint32_t latencyBefore = env()->latency();
    handOverValues();

    const int32_t mainInputs =
        std::clamp(inputChannelCount - sideChainChannelCount, 0, int32_t(CAudioProcessBase::kMaxOutputChannels));
    int32_t offset = 0;
    int32_t remaining = sampleFrames;
    while (remaining > 0) {
        const int32_t n = std::min(remaining, kMaxPieceFrames);
        processPiece(inputs, outputs, mainInputs, n, offset);
        remaining -= n;
        offset += n;
    }

    silenceUnservedOutputs(outputs, sampleFrames);
    finishBlock(sampleFrames, latencyBefore);
}

void CAudioWrapperVST::readHostTime() {
    int32_t filter = 0;
    if (useHostTempo())
        filter |= vst::kVstTempoValid;
    if (useHostRecording())
        filter |= vst::kVstTransportPlaying | vst::kVstTransportCycleActive | vst::kVstTransportRecording;
    if (filter != 0) {
        if (const vst::VstTimeInfo* time = getTimeInfo(filter)) {
            if (time->flags & vst::kVstTempoValid)
                setHostTempo(time->tempo);
            if (useHostRecording())
                setHostRecording((time->flags & vst::kVstTransportRecording) != 0);
        }
    }
}

const void* CAudioWrapperVST::handOverMark() {
    static thread_local const char mark = 0;
    return &mark;
}

void CAudioWrapperVST::handOverValues() {
    m_handOverThread.store(handOverMark(), std::memory_order_relaxed);
    vizCollector()->processBlock();
    // The hand-over never waits: host values and host-state writes that
    // find their locks held, and a batch whose lock is held, wait for the
    // next block.
    retryHostWrites();
    applyHostValues();
    paramCollector()->processPendingUpdates(env()->streamTime());
    // Automation that asks for a higher oversampling count on this thread:
    // the worker makes its step pages resident during the switch delay.
    requestStepPages();
    // With the chain switch on, an oversampling change takes a prepared
    // chain at this boundary.
    if (oversamplingSwitch().active())
        oversamplingSwitch().step();
}

template <class T>
void CAudioWrapperVST::processPiece(T** inputs, T** outputs, int32_t mainInputs, int32_t n, int32_t offset) {
    // Every main input gets its buffer, or none does: a channel queued
    // alone would put the channels out of step.
    CZEPTABufferRef refs[CAudioProcessBase::kMaxOutputChannels];
    int32_t acquired = 0;
    while (acquired < mainInputs) {
        const CZEPTABufferRef ref = kernel()->acquireBuffer(n * int32_t(sizeof(double)));
        if (ref == kZEPTANoBuffer)
            break;
        refs[acquired++] = ref;
    }
    if (acquired < mainInputs) {
        for (int32_t i = 0; i < acquired; ++i)
            kernel()->releaseBuffer(refs[i]);
        m_bufferShortage.store(true, std::memory_order_release);
        silence(outputs, int32_t(outputModule()->hostChannelCount), n, offset);
        // The graph gives buffers back only when it runs, and it runs
        // only with input: a shortage that outlasts a few pieces is
        // the graph's own queues holding them, so they are dropped.
        m_shortSeconds += double(n) / env()->sampleRate();
        if (++m_shortPieces >= kShortPiecesBeforeDrop) {
            dropQueuedAudio(m_shortSeconds);
            m_shortPieces = 0;
            m_shortSeconds = 0.0;
        }
        return;
    }
    // Back from a shortage: what the graph queued before the gap is
    // dropped and its time meets the stream's again, so the piece
    // starts clean, as after a resume, and timed changes stay due.
    if (m_shortSeconds > 0.0) {
        dropQueuedAudio(m_shortSeconds);
        m_shortPieces = 0;
        m_shortSeconds = 0.0;
    }
    for (int32_t c = 0; c < mainInputs; ++c) {
        double* dest = kernel()->samples(refs[c]);
        const T* source = inputs ? inputs[c] : nullptr;
        if (source)
            for (int32_t j = 0; j < n; ++j)
                dest[j] = widen(source[offset + j]);
        else
            std::fill(dest, dest + n, 0.0);
        queueHostInput(uint32_t(c), refs[c], n);
    }
    mainProcess()->processBlock();
    processOutputBlock(outputs, n, offset);
}

template <class T>
void CAudioWrapperVST::processOutputBlock(T** outputs, int32_t frames, int32_t offset) {
    outputModule()->renderPiece(outputs, frames, offset);
}

template <class T>
void CAudioWrapperVST::silenceUnservedOutputs(T** outputs, int32_t sampleFrames) {
    // Declared outputs the output process does not serve (beyond the
    // arrangement's) are silent, never stale.
    if (outputs && sampleFrames > 0)
        for (int32_t ch = int32_t(outputModule()->hostChannelCount); ch < m_numOutputs; ++ch)
            if (outputs[ch])
                std::fill(outputs[ch], outputs[ch] + sampleFrames, T(0));
}

void CAudioWrapperVST::finishBlock(int32_t sampleFrames, uint32_t latencyBefore) {
    env()->setStreamTime(env()->streamTime() + double(sampleFrames) / env()->sampleRate());
    vizCollector()->endBlock();
    if (env()->latency() != latencyBefore)
        signalLatencyChange();
    if (latencyChangePending()) {
        setLatencyChangePending(false);
        AudioEffectX::ioChanged();
    }
}

template void CAudioWrapperVST::processBlock<float>(float**, float**, int32_t);
template void CAudioWrapperVST::processBlock<double>(double**, double**, int32_t);

} // namespace brm
