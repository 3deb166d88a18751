#pragma once
// Resampler ("audio:modResampler"): a process sequence that keeps, for the
// wanted number of octaves of oversampling, one stage per octave, each a 2x
// rate changer and a low-pass filter. Parameters: allocation 0 "mode"
// ("oversampling": 0 Auto, 1 1x, 2 2x, 3 4x, 4 8x; 1 when unbound) and 1
// "host-mode" (the octaves that Auto means; 0 when unbound), both rounded
// half away from zero; octaves = mode − 1, or host-mode for Auto, kept to
// 0 … 3 (values that are not finite: 1x).
//
// The up-sampler ("is-upsampler" true) reads interpolator, filter,
// interpolator, filter, ... from input to output, the steep filter in the
// first stage; the down-sampler reads filter, decimator, ..., the steep
// filter in the last stage. Stages are added or removed (the one added last
// goes first) at every port preparation whose count differs, so the list
// always equals a fresh build of the current count (names apart). The
// prototypes are "shared::audio.modUpsamplerInterpolator" or
// "shared::audio.modDownsamplerDecimator", "shared::audio.modResamplerFilterSteep"
// and "shared::audio.modResamplerFilterSoft".
//
// With "switch-delay" (seconds, 0 when absent; at most 1) above zero, a
// change of the count after the first preparation waits that long rounded up
// to whole steps of the longest step seen (in seconds), plus one such step (a timed
// flag, so the step is cut there and an up-sampler and a down-sampler that
// see the same change switch at the same time) and is then applied; a
// change taken back before then cancels it, one that moves to another count
// is applied with it: the
// latency uniformer behind them fades the old chain's output out meanwhile
// (CModLatencyUniformer). A preparation (prepare) applies the next count at
// once.
//
// Threads: init where the process is built; everything else on the audio
// thread, and forceOctaves on the host adapter's thread while processing is
// switched on, before the audio thread runs, on the audio thread between
// steps, or on the thread that makes a copy of the resampler before it
// builds ahead (the oversampling switch pins the live chain's resamplers at
// their count and a new chain's at the new one). Stage changes allocate
// (pooled); a steady step does not, nor a change once the host adapter's
// warm-up has run every count.
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Terminals/CModProcessSeq.h"

#include <cstdint>

namespace brm {

class CModResampler : public CModProcessSeq {
public:
    static constexpr int32_t kMaxOctaves = 3;

    /// Reads "is-upsampler" and the three prototypes; a missing one, or
    /// one that is not a process definition, fails.
    CError init() override;
    /// The sequence's prepare; the next count applies at once.
    void prepare() override;
    /// Re-plans the stages when their count differs from the target
    /// (after "switch-delay" once the stages have run); the sequence's
    /// parameter hook runs it under the build locks.
    void prepareChildren() override;
    /// Binds "mode" and "host-mode".
    void bindParams() override;

    /// The octaves the bound parameters ask for (0 … 3).
    int32_t targetOctaves() const;
    /// The octaves the bound parameters ask for once every event pending
    /// on the process (held ones included) has applied: what
    /// targetOctaves gives after the next dispatch, known before it runs.
    /// `from` receives the earliest time of a pending "mode" or "host-mode"
    /// event (infinity: none pends).
    int32_t pendingTargetOctaves(double& from) const;
    /// The octaves of a "mode" and "host-mode" value: mode − 1, host-mode for
    /// mode 0 (Auto), kept to 0 … 3; a mode that is not finite: 0 octaves.
    static int32_t octavesFor(double mode, double hostMode);
    /// Drops a waiting change and its timed flag.
    void cancelSwitch();
    /// Adds or removes stages until there are `octaves`.
    void plan(int32_t octaves);
    /// The next steps run `octaves` (0 … 3) stages whatever the parameters
    /// ask, applied at once; −1 gives the parameters back, their count
    /// applied at once at the next step. The warm-up forces each count in
    /// turn; the oversampling switch pins the chains it runs.
    void forceOctaves(int32_t octaves);

    CAudioProcessParamBinding* modeBinding = nullptr;
    uint32_t modeMask = 0;
    CAudioProcessParamBinding* hostModeBinding = nullptr;
    uint32_t hostModeMask = 0;
    bool isUpsampler = false;
    /// "switch-delay" in seconds; 0: a change applies at once.
    double switchDelay = 0.0;
    /// The stages have been planned since the last preparation.
    bool planned = false;
    /// The longest step seen since the last preparation, in seconds (the
    /// same for both resamplers whatever rate their input runs at).
    double longestStep = 0.0;
    /// A change waits for its timed flag.
    bool switchWaiting = false;
    /// Set by the timed flag "switch-delay" after the change.
    bool switchDue = false;
    /// The count forceOctaves set; −1: the parameters decide.
    int32_t forcedOctaves = -1;
    CAudioProcessDefBase* rateChangerDef = nullptr;
    CAudioProcessDefBase* steepFilterDef = nullptr;
    CAudioProcessDefBase* softFilterDef = nullptr;
};

/// The definition ("audio:modResampler"): the attributes of every definition
/// plus "is-upsampler" and "switch-delay".
class CModResamplerDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modResampler";

    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;
    static bool provideFactory();
};

} // namespace brm
