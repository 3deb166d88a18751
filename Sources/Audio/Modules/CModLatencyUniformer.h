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
// The band stage's delay: the band split's filters (a band-pass per band
// summed) delay audio by a few microseconds that no module counts, and a
// half-band oversampling filter delays audio by more than the whole samples
// of its delay at 0 Hz it counts. The uniformer adds both to the latency it
// reports, rounded to the nearest sample of its rate (no fractional delay
// element): where the table's target leaves room it shortens its own delay
// line by that many samples and keeps the target, otherwise it reports the
// input latency plus them. The delay is the lag at which broadband material
// (flat up to 20 kHz, or 0.45 of the rate below 44.1 kHz) correlates best
// with the output, computed from the filters' responses with the compressors
// at rest (unit gain): what a cross-correlation of OUT with IN measures.
// The band filters are designed as the band split designs them (the
// generator "band-filters" holds at "band-filter-index", one per band
// frequency of allocation 3 "freqs" below half the band stage's rate, up to
// the band count of allocation 2 "bandcount", the width of allocation 4 "bw"
// at its first element; one band runs no filter), at the rate of the
// oversampled band stage, each weighted by its output gain (allocation 7
// "outgain", linear). Allocation 5 "bypass" on: the band stage is out of
// the path and only the half-band filters count. Allocation 6 "lp-filters"
// 0: the oversampling chain runs the half-band filters ("steep-filters" /
// "steep-filter-index" next to the rate, "soft-filters" /
// "soft-filter-index" above, each once up and once down); then the table
// does not apply (the chain's low latency is the point) and the latency
// reported is the input latency plus the delay counted here. A change of any
// of these slots counts the delay again: in a block processed in real time
// (CBackgroundWorker::inRealtimeScope) on the background worker, the audio
// thread only copying the slots' values into the module's job, the count
// applied so far staying until the answer comes (the module marks its
// process for a parameter step each block meanwhile, and the terminal's
// preparePorts applies the answer at a block boundary); at a resume, in a
// block processed offline and without a job, at once. A changed delay moves
// the line (crossfaded) and, when the reported latency changes, the terminal
// announces its ports again, so the host hears of it through the plug-in's
// latency notice.
//
// Oversampling switches: with allocation 0 "mode" and 1 "host-mode" bound
// (the resamplers' parameters), a change of the octaves they mean
// (CModResampler::octavesFor) crossfades the output along a raised cosine
// over "xfade-length" from the old chain to the dry signal while the old
// chain still runs (the resamplers wait their "switch-delay", which is
// longer), plays the dry signal until the next configuration change (the
// new chain) has filled the new line for the target latency, and then
// crossfades from the dry signal to the new chain over "xfade-length": the
// output passes unprocessed for a moment instead of going silent. The dry
// signal is input 1 (the channel of the same group and number), which the
// process leaves at its own latency (setUnalignedPorts): a line of its own
// delays it to the latency reported, is not started afresh by a switch and
// crossfades when that latency moves, so it runs on without a break.
// Without input 1, or for a channel whose group another group's solo
// silences (allocation 8 "group-solo", read as the bypass module reads it),
// the switch fades to silence and back. A change that is taken back before
// the switch goes back to the old chain. A change that comes while the new
// chain primes keeps the dry signal until the resamplers switch again; one
// that comes while it fades in turns the fade back towards the dry signal
// from where it stands. A full update that changes neither the rate, the
// input latency nor the inputs (a structure change elsewhere in the graph,
// such as meters an editor starts) keeps the lines with their history and
// still starts a switch for octaves that changed with it; a
// reconfiguration under a line that has played in real time (the chain's
// latency moved without a switch) bridges on the dry signal as a switch
// does. Either way the line's fresh silence never plays. Unbound, nothing of
// this happens.
//
// Chains switched by their owner: with `chainOctaves` at 0 or above, the
// owner runs the chain of each oversampling factor as a section of its own
// (COversamplingSwitch: the new one beside the old one on input 2, then
// moved onto input 0) and the resamplers keep their stages; a change of the
// octaves the parameters mean then starts no dry passage, and the delay
// counted here is that of the chain on input 0 (chainOctaves) rather than
// the parameters'. At −1 (the default) the parameters' octaves rule and a
// switch passes the dry signal as above.
//
// Two chains: input 2 is an incoming chain that runs beside the one on input
// 0 (the same section built again for another oversampling factor). When a
// channel's input 2 starts delivering while no oversampling switch of the
// dry kind is in progress, the module runs it through a line of its own,
// delayed to the latency reported (less its own input latency and the delay
// counted here; no delay when it comes later than that, and the reported
// latency moves to it at the end), waits until the first sample the chain
// received has come out (that delay plus its input latency) and
// kSettleSeconds more (the chain's filters start from silence), then
// crossfades the output along a raised cosine over "xfade-length" from
// input 0's line to input 2's, and plays input 2 from then on (handedOver).
// The owner then moves the incoming chain onto input 0 and unlinks input 2
// in one structure change; the configuration that follows keeps the
// incoming line as the module's line instead of starting afresh. A
// structure change that only links or unlinks input 2 (at the same rate and
// input latency) keeps the lines too. Input 2 going away before the end
// drops it and input 0 plays on. Both chains' values come from the same
// parameters, so nothing but the audio differs between them.
//
// Threads: the definition's init where the shared tree is built; the rest on
// the audio thread that runs the graph, but the module's job, which is made
// at its first configuration outside a real-time block (a resume) and
// released with it, and whose count runs on the background worker. A
// steady step allocates nothing.
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessDelayLine.h"
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"
#include "Core/Base/CArray.h"

#include <memory>

namespace brm {

class CAudioFilterGenArray;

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
    /// The band split's and the half-band oversampling filters' designs
    /// (null: none counted) and the generator index of each.
    CAudioFilterGenArray* bandFilters = nullptr;
    CAudioFilterGenArray* steepFilters = nullptr;
    CAudioFilterGenArray* softFilters = nullptr;
    int32_t bandFilterIndex = 0;
    int32_t steepFilterIndex = 0;
    int32_t softFilterIndex = 0;
    /// "freq", "gain", "bw" at 0, 1, 2: the band filters' value order.
    CNamedIntMap bandValueIndex;
};

/// The most bands whose delay is counted (the split runs at most 64).
constexpr int32_t kMaxDelayBands = 64;

/// What the uniformer counts beyond its input latency: plain data (the
/// designs it points at are the shared tree's), so it is copied whole from
/// the audio thread to the worker.
struct CUnreportedDelayInput {
    /// The host-side rate and the octaves of oversampling.
    double sampleRate = 0.0;
    int32_t octaves = 0;
    /// The band-pass design of the band split; null: no band stage.
    const CAudioFilterGen* bandFilter = nullptr;
    /// The bands counted (bandFreqs and bandGains hold that many) and the
    /// width in octaves.
    int32_t bandCount = 0;
    double bandWidth = 1.0;
    /// Where "freq", "gain" and "bw" lie in the band design's values.
    const CNamedIntMap* bandValueIndex = nullptr;
    /// The half-band designs; null: linear-phase oversampling filters,
    /// whose delay is counted exactly.
    const CAudioFilterGen* steepFilter = nullptr;
    const CAudioFilterGen* softFilter = nullptr;
    /// Band centres in Hz and the bands' output gains (linear).
    double bandFreqs[kMaxDelayBands] = {};
    double bandGains[kMaxDelayBands] = {};
};

/// The responses unreportedDelay evaluated last, kept so that the next call
/// redesigns only what changed: each band's filter on the frequency grid
/// (a change of the gains only weights them again) and the half-band
/// filters' product. About 270 KB; the result is the same with or without.
/// The background worker's counts share one for every instance alive, made
/// with the first instance's job and freed with the last.
struct CUnreportedDelayCache;

/// Makes and deletes a cache (threads that may allocate).
CUnreportedDelayCache* newUnreportedDelayCache();
void deleteUnreportedDelayCache(CUnreportedDelayCache* cache);

/// The delay, in samples of `in.sampleRate`, by which broadband material
/// (flat up to min(20 kHz, 0.45 of the rate)) comes out later than the
/// modules report: the lag of the best correlation of the band stage's
/// summed band-pass filters and the half-band filters (less the whole
/// samples those count) with a pure delay. `scratch` receives the designs
/// (a recycling result allocates nothing once it has held one section);
/// `cache` (optional) keeps the responses for the next call.
double unreportedDelay(const CUnreportedDelayInput& in, CFilterGenResult& scratch,
                       CUnreportedDelayCache* cache = nullptr);

/// unreportedDelay rounded to whole samples (−4096…4096; 0 when not finite).
int32_t roundedDelay(double samples);

/// The worker's jobs holding the shared cache; 0 when it is freed (tests).
int32_t sharedDelayCacheUsers();

/// Calls of unreportedDelay made inside a real-time scope (tests: the audio
/// thread hands them to the worker).
uint64_t realtimeDelayComputations();

class CLatencyDelayJob;

class CModLatencyUniformerModule : public CAudioModule {
public:
    static constexpr int32_t kChunkFrames = 512;
    static constexpr double kCrossfadeSeconds = 0.015;
    /// How long an incoming chain runs beside before its crossfade starts.
    static constexpr double kSettleSeconds = 0.1;

    /// Where the output is in an oversampling switch.
    enum class Switch : uint8_t { Running, FadingOut, Waiting, Priming, FadingIn };
    /// Where the output is in a hand-over from input 0's chain to input 2's.
    enum class Handover : uint8_t { None, Priming, Crossfading, Done };

    /// Deletes the delay line.
    ~CModLatencyUniformerModule() override;
    /// Releases what the delay lines and the fade state hold; the delay job
    /// is left to the destructor (it holds no kernel state).
    void releaseKernelState() override;
    /// Slots 0 "mode", 1 "host-mode", each when the definition allocates it.
    void registerParams() override;
    /// Finds the definition's table.
    void configure();
    /// On a full update: the delay line started afresh for the rate and
    /// latency (and the priming of a switch that waited for it); otherwise a
    /// change of the octaves starts or takes back a switch.
    void updateParams();
    /// Steps of updateParams: whether another group's solo mutes this one;
    /// a parameter change between full updates; a full update that carries
    /// the lines over (both chains play on through their lines, or the
    /// incoming chain's line becomes the module's; false when neither
    /// applies); and the lines started afresh.
    void updateSolo();
    void followParamChange(int32_t octaves);
    /// The switch's answer to the octaves the parameters ask for: a fade
    /// out of the running chain, a change taken back, or a fade in turned
    /// back towards the dry signal from where it stands.
    void followOctaves(int32_t octaves);
    bool carryLinesOver(int32_t octaves);
    void restartLines(int32_t octaves);
    /// The input through the delay line into a new buffer, crossfaded with
    /// the dry signal, dry or as it is by the switch state.
    void buildOps();
    /// Steps of buildOps: the dry signal through its line into a new
    /// buffer (none without it, or when this group is soloed out); what
    /// plays between the chains during a switch, written into `out`.
    CZEPTABufferRef runDryLine();
    void bridgeSwitch(CZEPTABufferRef out, CZEPTABufferRef dryOut);
    /// Gives the dry line the delay that brings the step's dry node to the
    /// latency reported (crossfaded once the line has run).
    void followDelay();

    /// The octaves the bound "mode" and "host-mode" mean; −1 unbound.
    int32_t boundOctaves() const;
    /// The octaves of the chain on input 0: the owner's chainOctaves when
    /// it switches chains itself, else boundOctaves.
    int32_t chainOctavesNow() const;
    /// What the delay the modules before do not report depends on, read
    /// from the slots (see the file comment).
    void readDelayInput(CUnreportedDelayInput& in) const;
    /// That delay in samples of the rate; 0 without the band slots.
    double bandStageDelay();
    /// Counts the delay again and sets the line's delay and the reported
    /// latency: computed here outside a real-time scope or without a job,
    /// else handed to the worker (the count applied so far stays until its
    /// answer); true when the reported latency changed.
    bool retarget(bool fresh);
    /// Sets the line's delay and the reported latency for the target and
    /// `counted` samples; true when the reported latency changed.
    bool applyCounted(bool fresh, int32_t counted);
    /// Hands the waiting input to the worker and applies its answer when it
    /// has come; true when the reported latency changed.
    bool pollDelay();
    /// Restarts the fade oscillator for a fade of `frames` frames, entered
    /// `from` frames in (the rest of it runs).
    void startFade(int32_t frames, int32_t from = 0);
    /// Starts a hand-over to input 2's chain: its line afresh, delayed to
    /// the reported latency where it can be.
    void startHandover();
    /// Runs input 2's chain through its line and moves `out` towards it as
    /// the hand-over's state asks.
    void stepHandover(CZEPTABufferRef out);
    /// Whether the output has moved to input 2's chain for good.
    bool handedOver() const { return handover == Handover::Done; }

    std::unique_ptr<CAudioProcessDelayLine> line;
    /// The dry signal's line and input (null: none linked).
    std::unique_ptr<CAudioProcessDelayLine> dryLine;
    CAudioProcessNode* const* dry = nullptr;
    const CLatencyDef* table = nullptr;
    /// The table's largest latency: the delay the line has room for.
    int32_t reservedDelay = 0;
    CModuleParamSlot mode;
    CModuleParamSlot hostMode;
    CModuleParamSlot bandCountSlot;
    CModuleParamSlot bandFreqsSlot;
    CModuleParamSlot bandWidthSlot;
    CModuleParamSlot bypassSlot;
    CModuleParamSlot lpFiltersSlot;
    CModuleParamSlot bandGainsSlot;
    CModuleParamSlot groupSoloSlot;
    /// Another group is soloed and this one is not: no dry signal.
    bool soloedOut = false;
    /// The samples counted here (rounded), as last applied.
    int32_t countedSamples = 0;
    /// The band designs' scratch (recycling: the sections kept).
    CFilterGenResult designs{true};
    /// The worker's job of this module, added at its first preparation
    /// outside a real-time scope (null: every count is made here).
    CLatencyDelayJob* job = nullptr;
    /// The last input read; the number of the last count asked of the job.
    CUnreportedDelayInput delayInput;
    uint32_t delayGeneration = 0;
    /// A count asked of the job whose answer is not applied yet; its input
    /// not yet handed over (the worker was copying the one before).
    uint8_t awaitingDelay = 0;
    uint8_t delayToPost = 0;
    Switch switchState = Switch::Running;
    /// The octaves of the chain whose output runs (−1 unbound).
    int32_t runningOctaves = -1;
    /// Frames left of the current fade or priming.
    int32_t framesLeft = 0;
    /// Frames of one fade ("xfade-length" at the rate).
    int32_t fadeFrames = 0;
    /// The fade oscillator (three doubles).
    CZEPTABufferHandle fadeState;
    /// Input 2's chain and its line (null: not linked, not made yet).
    CAudioProcessNode* const* incoming = nullptr;
    std::unique_ptr<CAudioProcessDelayLine> incomingLine;
    Handover handover = Handover::None;
    /// The latency reported once input 2 plays (its input latency and
    /// line delay, and the delay counted here).
    uint32_t incomingLatency = 0;
    /// A configuration ran since the last full update (rate, input latency
    /// or inputs changed).
    uint8_t reconfigured = 0;
    /// The line has played a block processed in real time since its last
    /// start (a reconfiguration then bridges on the dry signal).
    uint8_t played = 0;
};

class CModLatencyUniformer : public CAudioProcessTerminal<CModLatencyUniformerModule> {
public:
    /// The dry signal (input 1) and the incoming chain (input 2) keep their
    /// own latencies: the modules delay them.
    CModLatencyUniformer() { setUnalignedPorts((1u << 1) | (1u << 2)); }
    /// Whether every current module plays input 2's chain for good (none:
    /// false). Audio thread.
    bool handedOver() const;
    /// Whether some current module crossfades to input 2's chain or has
    /// handed over to it. Audio thread.
    bool crossfading() const;

    /// The octaves of the chain on input 0, set by an owner that switches
    /// oversampling by running two chains (see the file comment); −1: the
    /// parameters' octaves, with the dry passage. Written on the audio
    /// thread between steps, or while the instance does not process.
    int32_t chainOctaves = -1;
    /// The terminal preparation, with every current module's line reset
    /// (silent history, delay kept) before the crossfades end.
    void prepare() override;
    /// The worker's answers applied first (a changed latency announced
    /// with the ports), then the terminal's parameter step.
    void preparePorts() override;
};

class CModLatencyUniformerDef : public CAudioProcessDefBase, public CLatencyDef {
public:
    static constexpr const char* kTag = "audio:modLatencyUniformer";

    /// The definition's attributes, then "latencies".
    CError init() override;
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;
    static bool provideFactory();
};

} // namespace brm
