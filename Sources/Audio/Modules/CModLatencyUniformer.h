#pragma once
// Latency uniformer ("audio:modLatencyUniformer"): delays each channel so
// that the latency at its output equals the target of its sample rate.
//
// The definition's "latencies" ("44100=502;48000=502;…") is parsed once into
// a table of (rate, latency) entries in the order written (CLatencyDef);
// entries whose rate or latency fails the framework's integer reading, a
// rate below 1 or a latency below 0 are skipped. At every configuration
// change each module takes the first entry whose rate is at least the
// sample rate rounded half away from zero, and starts its delay line afresh
// (512-frame chunks, 0.015 s fades at the rate, filled with 0.0) delayed by
// target − input latency. The line is made at the first configuration with
// room for the table's largest latency and kept: a later change (an
// oversampling switch on the audio thread) takes and frees nothing.
// No entry: the debug line "Unsupported sample rate %f in LatencyUniformer",
// no delay, the input latency reported. An input latency above the target:
// the debug line "Too high latency %i at sample rate %f in LatencyUniformer",
// no delay, and the input latency reported as it is (reporting the target
// would misalign the host's latency compensation). Both lines are posted as
// records (postDebugLog), which a thread that may log writes out.
//
// Oversampling switches: with allocation 0 "mode" and 1 "host-mode" bound
// (the resamplers' parameters), a change of the octaves they mean
// (CModResampler::octavesFor) fades the output out along a raised cosine
// over "xfade-length" while the old chain still runs (the resamplers wait
// their "switch-delay", which is longer), keeps it silent until the next
// configuration change (the new chain) has filled the new line for the
// target latency, and then fades it in over "xfade-length": a short gap
// without a step instead of a cut. A change that is taken back before the
// switch fades in again once faded out. Unbound, nothing of this happens.
//
// Threads: the definition's init where the shared tree is built; the rest on
// the audio thread that runs the graph. A steady step allocates nothing.
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessDelayLine.h"
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"
#include "Core/Base/CArray.h"

namespace brm {

/// The latency table of a definition.
class CLatencyDef {
public:
    struct Entry {
        int32_t rate;
        int32_t latency;
    };
    /// Appends the valid entries of a "latencies" text.
    void parseLatencies(const CString& text);
    /// The target for a sample rate; false when no entry covers it.
    bool targetFor(double sampleRate, int32_t& latency) const;

    CArray<Entry, 4> latencies;
};

class CModLatencyUniformerModule : public CAudioModule {
public:
    static constexpr int32_t kChunkFrames = 512;
    static constexpr double kCrossfadeSeconds = 0.015;

    /// Where the output is in an oversampling switch.
    enum class Switch : uint8_t { Running, FadingOut, Waiting, Priming, FadingIn };

    /// Deletes the delay line.
    ~CModLatencyUniformerModule() override;
    /// Slots 0 "mode", 1 "host-mode", each when the definition allocates it.
    void registerParams() override;
    /// Finds the definition's table.
    void configure();
    /// On a full update: the delay line started afresh for the rate and
    /// latency (and the priming of a switch that waited for it); otherwise a
    /// change of the octaves starts or takes back a switch.
    void updateParams();
    /// The input through the delay line into a new buffer, faded, silent or
    /// as it is by the switch state.
    void buildOps();

    /// The octaves the bound "mode" and "host-mode" mean; −1 unbound.
    int32_t boundOctaves() const;
    /// Restarts the fade oscillator for a fade of `frames` frames.
    void startFade(int32_t frames);

    CAudioProcessDelayLine* line = nullptr;
    const CLatencyDef* table = nullptr;
    /// The table's largest latency: the delay the line has room for.
    int32_t reservedDelay = 0;
    CModuleParamSlot mode;
    CModuleParamSlot hostMode;
    Switch switchState = Switch::Running;
    /// The octaves of the chain whose output runs (−1 unbound).
    int32_t runningOctaves = -1;
    /// Frames left of the current fade or priming.
    int32_t framesLeft = 0;
    /// Frames of one fade ("xfade-length" at the rate).
    int32_t fadeFrames = 0;
    /// The fade oscillator (three doubles).
    CZEPTABufferHandle fadeState;
};

class CModLatencyUniformer : public CAudioProcessTerminal<CModLatencyUniformerModule> {
public:
    /// The terminal preparation, with every current module's line reset
    /// (silent history, delay kept) before the crossfades end.
    void prepare() override;
};

class CModLatencyUniformerDef : public CAudioProcessDefBase, public CLatencyDef {
public:
    static constexpr const char* kTag = "audio:modLatencyUniformer";

    /// The definition's attributes, then "latencies".
    CErrorList* init() override;
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;
    static bool provideFactory();
};

} // namespace brm
