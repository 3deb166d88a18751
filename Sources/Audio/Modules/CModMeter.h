#pragma once
// Level meter ("audio:modMeter"): measures what reaches it and posts, a fixed
// number of times per second, a CAudioVizDataMeter with two values to the
// visualisation collector under the process's name. It produces no audio.
//
// Forms, chosen by the definition: level (mean square with instant rise and
// timed release, and the maximum held over "peak-time"; values √level·gain
// and √held·gain·peakgain), minimum ("is-compression": the same with
// minima, for gains), ratio ("is-diff": the RMS of the first input over that
// of the second, port 1's matching channel or the module's second input, or
// the first input itself). "is-inverted" publishes the reciprocals.
//
// Parameters (allocation index): 0 "peak-time" (s, 1.0), 1 "rms-time"
// (0.15), 2 "gain" (1.0), 3 "bias-time" (1.0), 4 "use-bias" (from 0.5),
// 5 "release" (0.0), 6 "peakgain" (1.0), 7 "rms-time2" (0.15), 8 "release2"
// (0.0), 9 "use-time2" (from 0.5: slots 7 and 8 in place of 1 and 5). A
// change of "gain" or "peakgain" applies at the next record and keeps the
// hold; any other change restarts the measurement. Peak, integration and
// bias times that are not finite numbers above 0 read as their defaults.
//
// "fps" (definition): a decimal number with "." or "," as separator and an
// optional leading "-" replaces the environment's "viz-fps"; a text it
// cannot parse gives 30.0, and so does a rate that is not above 0.
//
// Kernel block length L = sample rate / frame rate (at least 1), history
// N = peak time · rate / L (1 … kMaxHistory blocks).
//
// Rest (see CModStatsModule): the level and minimum forms rest once the
// last posted values are below kRestLevel and the mean square, the release
// follower and the running extreme (the level form: also the hold), times
// gain², lie below kRestLevel²; their input is silent below kRestLevel /
// gain (kRestLevel for a gain up to 1). Mixing and extremes of powers below
// a bound stay below it, so a meter at rest only makes records below
// kRestLevel. Skipped chunks still advance the sub-block clock and close its
// sub-blocks (zepta::meterRestLevel, meterRestCompression). The ratio form
// rests once both mean squares lie below kRestLevel² and the last posted
// values are unity, which is what two silent sides read exactly; both
// inputs are silent below kRestLevel. The state is read when the meter comes
// to rest, not while it rests (its buffer would be a cache miss every
// block); the sub-block clock is advanced over the skipped samples before
// the next kernel runs (processChunk, a restart drops it) and every
// kRestClockSamples. The minimum form with the bias flag
// and the ratio form with it never rest: a ratio of two noises, or their
// bias follower, keeps moving in silence.
//
// Threads: the audio thread of the owning process. A steady step allocates
// nothing (see CModStatsModule).
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Audio/Modules/CModStatsModule.h"

namespace brm {

class CModMeterModule : public CModStatsModule {
public:
    static constexpr int32_t kSlotCount = 10;
    /// Most history blocks.
    static constexpr int32_t kMaxHistory = 65536;
    /// Samples skipped at rest after which the sub-block clock is advanced.
    static constexpr int32_t kRestClockSamples = 65536;

    enum Form : uint8_t { kLevel = 0, kMinimum = 1, kRatio = 2 };

    ~CModMeterModule() override;
    void registerParams() override;
    /// Releases the state and the history.
    void releaseKernelState() override;
    /// Slot, frame rate, "fps", form and kernels (see the file comment).
    void configure();
    /// Restarts on a full update or a change of any slot but 2 and 6; takes
    /// gain and peak gain when they changed.
    void updateParams();
    /// The step's chunks and records.
    void buildOps() { runStep(); }

    void resetState() override;
    void processChunk(bool publish) override;
    CAudioVizData* createVizData(const double* values) override;
    /// Rest of the forms, see the file comment.
    bool skipAtRest() override;
    /// Whether the state and the last posted values are at rest (reads the
    /// state).
    bool isStateAtRest() const;
    /// Advances the sub-block clock over the samples skipped at rest and
    /// ends the rest.
    void leaveRest();

    /// Runs this module's step and `next`'s together when both are level
    /// meters whose frames end together (see CModMeter): each chunk that
    /// both run is measured by one zepta::meterLevelPair call. False, with
    /// nothing done, when they cannot pair.
    bool runPairedStep(CModMeterModule& next);

    /// Parses an "fps" text; false when it is not a number of that form.
    static bool parseFps(const CString& text, double& value);

    CModuleParamSlot slots[kSlotCount];
    uint8_t inverted = 0;
    uint8_t form = kLevel;
    double gain = 0.0;
    double peakGain = 0.0;
    const CZEPTAKernelDescriptor* plainKernel = &ZEPTA_meter;
    const CZEPTAKernelDescriptor* publishKernel = &ZEPTA_metersub;
    double initialLevel = 0.0;
    /// Port 1's node of the first input's channel, or the second input.
    CAudioProcessNode* const* secondInput = nullptr;
    CZEPTABufferHolder state;
    CZEPTABufferHolder history;
    /// Blocks of the history, and samples per block, of the last reset.
    int32_t historyLength = 1;
    int32_t blockLength = 1;
    /// Whether the state was found at rest, at which gain, and the samples
    /// skipped since the sub-block clock was last advanced.
    bool resting = false;
    double restGain = 0.0;
    int32_t restSamples = 0;
    /// Set when the module before it in the step ran this one's step too.
    uint8_t stepDone = 0;

private:
    /// The kernel of the current chunk into the pending record `h` (null
    /// for a chunk that ends no frame), as an op.
    void submitChunk(CZEPTABufferHandle* h);
    /// The pending record of a frame end armed for the kernel's read-out;
    /// null when the context had no buffer.
    CZEPTABufferHandle* newReadOut() { return newPending(2 * static_cast<int32_t>(sizeof(double))); }
};

/// The level meter process. Its channels' modules run in pairs where they
/// can (the first and second, the third and fourth, ...): two level-form
/// modules whose frame clocks agree run their steps together, and each
/// chunk both measure goes through zepta::meterLevelPair in place of two
/// ops, which measures each bit for bit as its own kernel, in about half the
/// time (a level meter's per-sample chain is latency bound). Rest, records
/// and posting stay each module's own; the records go out in module order.
class CModMeter : public CModStatsProcess<CModMeterModule> {
protected:
    void buildModuleOps(CAudioModule* module) override;
};

/// The definition ("audio:modMeter"): the attributes of every terminal
/// definition plus "fps", "is-inverted", "is-diff" and "is-compression".
class CModMeterDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modMeter";

    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;
    static bool provideFactory();
};

} // namespace brm
