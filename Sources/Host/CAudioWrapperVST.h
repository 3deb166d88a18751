#pragma once
// The VST 2.4 adapter of one plug-in instance: the effect record's side
// (AudioEffectX) over the host-independent core (CAudioWrapper).
//
// The host reaches the instance through the record that createEffect hands
// out: dispatcher operations, setParameter/getParameter and the two
// processing entries. The core reaches the host through its five slots
// (automateParam, updateHostDisplay, beginEdit, endEdit, resizeWindow),
// which do nothing until the core's host callbacks are enabled.
//
// What the adapter checks and guarantees beyond the plain interface:
//  - each processing entry copies in and out in its own sample type (floats
//    for processReplacing, doubles for processDoubleReplacing), whatever
//    precision the host selected;
//  - a negative frame count counts as 0;
//  - a kernel buffer the context cannot give silences that piece; the flag
//    is logged from the next dispatcher call, off the audio thread;
//  - speaker arrangements: null records and counts above the declared I/O
//    or 32 are refused; names are read within their 64 bytes;
//  - vendorSpecific 27 takes only a text the parameter's display shows
//    (CAudioExtParam::hostValueOfText) and answers 0, the text untouched,
//    for any other; it clamps the converted value to [0, 1] before "%f";
//  - processEvents skips a null list and null entries;
//  - program indices outside 0 … count − 1 are ignored and name an empty
//    program;
//  - effClose disables the host callbacks while the adapter is whole.
//
// Threads: the dispatcher on any host thread; processing on the audio
// thread (no allocation, no logging, no string work in the steady state);
// suspend, resume and processing take the call lock when the host needs
// one. Every entry applies the floating-point rule (FpuGuard) and restores
// the host's control bits on return.
#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CString.h"
#include "Platform/CriticalSection.h"
#include "Platform/VST/AudioEffect.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace brm {

class CModOutput;

class CAudioWrapperVST : public platform::vst::AudioEffectX, public CAudioWrapper {
public:
    /// A piece of a host block: the kernel buffers stay small and are reused.
    static constexpr int32_t kMaxPieceFrames = 512;
    /// Pieces in a row that a kernel buffer shortage silences before the
    /// graph's queued audio is dropped to give its buffers back
    /// (CAudioWrapper::dropQueuedAudio).
    static constexpr int32_t kShortPiecesBeforeDrop = 4;
    /// Host version below which the instance runs on two channels.
    static constexpr int32_t kMinMultichannelHostVersion = 2300;
    /// The largest input sample magnitude taken in (+60 dBFS); a sample
    /// beyond it, like NaN and the infinities, enters as silence.
    static constexpr double kInputHeadroom = 1000.0;
    /// The zero prefix of the state chunk (CAudioWrapperChunk.h): a chunk no
    /// longer than it carries no state.
    static constexpr int32_t kChunkPrefixBytes = 16;
    /// Answers of the vendor-specific requests and capabilities.
    static constexpr intptr_t kVendorSpecificDone = 0xBEEF;
    static constexpr intptr_t kCockosExtensions = intptr_t(int32_t(0xBEEF0000u));
    static constexpr int32_t kWheelRequest = 0x73744341;     // 'stCA'
    static constexpr intptr_t kWheelRequestArg = 0x57686565; // 'Whee'

    /// Steps 2 to 5 of the entry point: the floating-point rule, a new
    /// adapter, its init; on an error the fatal-error window, the adapter
    /// destroyed and null. The framework must have started.
    static platform::vst::AEffect* createEffect(platform::vst::HostCallback audioMaster);

    explicit CAudioWrapperVST(platform::vst::HostCallback audioMaster);
    ~CAudioWrapperVST() override;

    /// The core's init, then the host-dependent set-up and the core's
    /// finishInit.
    CError init() override;

    // --- Effect side ----------------------------------------------------------
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
    void closeOpenEdits() override;
    void suspend() override;
    void resume() override;
    bool setProcessPrecision(int32_t precision) override;
    bool setSpeakerArrangement(platform::vst::VstSpeakerArrangement* input,
                               platform::vst::VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(platform::vst::VstSpeakerArrangement** input,
                               platform::vst::VstSpeakerArrangement** output) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, int32_t sampleFrames) override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setProgram(int32_t program) override;
    int32_t getProgram() override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    /// Every parameter the host sees can be automated; an index outside
    /// them cannot.
    bool canParameterBeAutomated(int32_t index) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
    int32_t processEvents(platform::vst::VstEvents* events) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;
    intptr_t vendorSpecific(int32_t arg1, intptr_t arg2, void* ptr, float opt) override;
    intptr_t canDo(const char* text) override;
    int32_t getPlugCategory() override;

    // --- Core to host -----------------------------------------------------------
    void automateParam(uint32_t index, double value) override;
    void updateHostDisplay() override;
    void beginEdit(uint32_t index) override;
    void endEdit(uint32_t index) override;
    bool resizeWindow(int32_t width, int32_t height) override;

    /// The MIDI hook: does nothing in this plug-in.
    void onMidiEvent(double seconds, int32_t status, int32_t channel, int32_t data1, int32_t data2) {}

    // --- Read-outs (tests and the editor) -------------------------------------
    /// Whether a button press in an editor window takes the keyboard focus
    /// (the last initialised instance decides for the process).
    static bool clickTakesFocus();
    bool hasCallLock() const { return m_callLock != nullptr; }
    const CString& hostProduct() const { return m_hostProduct; }
    const CString& hostVendor() const { return m_hostVendor; }
    bool doublePrecision() const { return m_doublePrecision != 0; }

private:
    /// One host block: the host's time, the hand-over of values, the block
    /// in pieces of at most kMaxPieceFrames, the unserved outputs' silence
    /// and the block's end.
    template <class T>
    void processBlock(T** inputs, T** outputs, int32_t sampleFrames);
    /// The host's tempo and recording state, when the project follows them.
    void readHostTime();
    /// What waits for the block boundary: the visualisation block, the
    /// host's values and state writes, the collector's timed updates and a
    /// prepared oversampling chain.
    void handOverValues();
    // The calling thread's mark, and the mark of the thread that ran the
    // last hand-over (the audio thread's, once the host processed).
    static const void* handOverMark();
    std::atomic<const void*> m_handOverThread{nullptr};
    /// One piece: the main inputs queued on the graph and its output run,
    /// or silence when a kernel buffer is short.
    template <class T>
    void processPiece(T** inputs, T** outputs, int32_t mainInputs, int32_t frames, int32_t offset);
    /// The output process's steps for one piece, into the host's arrays.
    template <class T>
    void processOutputBlock(T** outputs, int32_t frames, int32_t offset);
    /// Zeroes the declared outputs beyond those the output process serves.
    template <class T>
    void silenceUnservedOutputs(T** outputs, int32_t sampleFrames);
    /// The stream time, the visualisation block's end and the latency
    /// change notices.
    void finishBlock(int32_t sampleFrames, uint32_t latencyBefore);
    template <class T>
    static void silence(T** outputs, int32_t channels, int32_t frames, int32_t offset);

    /// Queues a piece of one main input channel on the core's current input
    /// segment (the reference is handed over).
    void queueHostInput(uint32_t channel, CZEPTABufferRef buffer, int32_t frames);
    /// The offline state from the host's process level, passed on when it
    /// changed.
    void updateOffline();
    /// The formats and channel counts that resume and setProcessPrecision set.
    void updateChannelFormat(int32_t inputs, int32_t outputs, bool doublePrecision);
    /// The core's channel labels from the input arrangement or "IN1" …;
    /// under the core lock.
    void rebuildChannelLabels();
    /// Logs the kernel context's buffer shortage seen on the audio thread.
    void reportAudioFlags();
    /// Host-visible parameter `index`, or null out of range.
    class CAudioExtParam* hostParam(int32_t index) const;

    std::unique_ptr<platform::CriticalSection> m_callLock;
    CBuffer m_chunk;
    platform::vst::VstSpeakerArrangement* m_inputArrangement = nullptr;
    platform::vst::VstSpeakerArrangement* m_outputArrangement = nullptr;
    uint8_t m_doublePrecision = 0;
    CString m_hostProduct;
    CString m_hostVendor;
    uint8_t m_offline = 0;
    int32_t m_numInputs = 0;
    int32_t m_numOutputs = 0;
    /// Set on the audio thread when a piece went silent for want of a
    /// kernel buffer; logged and cleared by the next dispatcher call.
    std::atomic<bool> m_bufferShortage{false};
    /// Audio thread: pieces silenced in a row by a shortage, and their
    /// length in seconds since the graph last ran.
    int32_t m_shortPieces = 0;
    double m_shortSeconds = 0.0;
};

} // namespace brm
