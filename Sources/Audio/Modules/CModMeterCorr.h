#pragma once
// Correlation meter ("audio:modMeterCorr"): the normalised cross-correlation
// of a first and a second input over an exponential average of "avgtime"
// seconds (allocation 0; 0.15 when the parameter holds no value or a value
// that is not a finite number above 0), posted a fixed number of times per
// second ("viz-fps") as a CAudioVizDataMeter whose two values both hold it:
// +1 for identical inputs, −1 for inverted ones, near 0 for unrelated ones
// and 0 for silence. The inputs are the module's first two (a whole-group
// module: the group's first two channels); with one input it is correlated
// with itself. A change of "avgtime" restarts the averages and the frame.
//
// Rest (see CModStatsModule): the correlation reads a mean product over the
// root of the mean squares' product plus 1e-30, so inputs above about 3e-8
// already read a correlation. Its inputs are silent below kQuietInput, which
// lets through the ±1e-11 the denormal guard leaves in a silent signal (a
// meter behind the guard would never rest otherwise, and ran its kernels in
// every block of silence). Means of products below kQuietInput² stay below
// it, and so the reading below kQuietInput² / √1e-30 = kRestReading, a
// correlation of 4e-7 that a meter of -1 … +1 shows as 0. The meter rests
// once the last posted value and the correlation are below kRestReading and
// the three means below kQuietInput² in magnitude: what the kernels would
// read while it rests and the value it holds both show as 0. The state is
// read when the meter comes to rest, not while it rests (its buffer would be
// a cache miss every block).
//
// Threads: the audio thread of the owning process. A steady step allocates
// nothing (see CModStatsModule).
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Modules/CModStatsModule.h"

namespace brm {

class CModMeterCorrModule : public CModStatsModule {
public:
    /// Averaging time used when none usable is given.
    static constexpr double kDefaultAverageTime = 0.15;
    /// Inputs below this (about -214 dB: twice the denormal guard's ±1e-11)
    /// keep a correlation at rest below kRestReading.
    static constexpr double kQuietInput = 2e-11;
    /// The largest reading of inputs below kQuietInput: kQuietInput² / √1e-30.
    static constexpr double kRestReading = 4e-7;

    ~CModMeterCorrModule() override;
    void registerParams() override;
    /// Releases the state.
    void releaseKernelState() override;
    void configure();
    void updateParams();
    void buildOps() { runStep(); }

    void resetState() override;
    void processChunk(bool publish) override;
    CAudioVizData* createVizData(const double* values) override;
    /// Rest, see the file comment.
    bool skipAtRest() override;

    CModuleParamSlot avgTime;
    CAudioProcessNode* const* firstInput = nullptr;
    CAudioProcessNode* const* secondInput = nullptr;
    CZEPTABufferHolder state;
    /// Whether the state was found at rest and no kernel has run since.
    bool resting = false;
};

class CModMeterCorr : public CModStatsProcess<CModMeterCorrModule> {};

/// The definition ("audio:modMeterCorr"): the attributes of every terminal
/// definition.
class CModMeterCorrDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modMeterCorr";

    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;
    static bool provideFactory();
};

} // namespace brm
