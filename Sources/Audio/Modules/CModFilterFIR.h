#pragma once
// FIR filter module ("audio:modFilterFIR"): each channel convolved with the
// taps that filter generators design, through a partitioned FFT convolver of
// first partition P = 2^"latency" samples (a convolver holder per module).
//
// Parameters: allocations 0 "count" (how many filters, 0..128; 1 when the
// storage holds no value), 1 "index" (the generator of the "gen-array" array
// for each filter, read at element offset i for filter i), 2 "latency" (the
// order of P, 5..14; 7 without a value), 3 "fixsr" (from 0.5 the design
// uses 44100 Hz instead of the running rate). Every other allocation is a
// generator value handed to the generators under its own name; "points",
// "points2" and "points3" also hand over their elements as points, with the
// derived values "element-size", "element-count", "element-count2" and
// "element-count3".
//
// Every update builds the filter anew (the document crossfades the change by
// smooth update). The FIR sections of all filters are combined into one
// response by convolving their taps. A module with a filter adds the
// generators' reported latency plus P to its port; without one (no array,
// a generator value not set up, no generator, no FIR section, no taps) it
// passes its input buffer on by reference with no added latency.
//
// Threads: the audio thread of the owning process. A steady step allocates
// nothing beyond its output buffer from the context's free lists.
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"
#include "Core/Base/CArray.h"

#include <memory>

namespace brm {

class CAudioFilterGenArray;
class CZEPTAConvolverHolder;

class CModFilterFIRModule : public CAudioModule {
public:
    static constexpr bool kFirstPortOnly = true;
    /// Largest "count" used.
    static constexpr int32_t kMaxCount = 128;
    /// Range of the "latency" order (P = 32 … 16384).
    static constexpr int32_t kMinOrder = 5;
    static constexpr int32_t kMaxOrder = 14;

    /// Defined where the holder's type is complete, so that code which
    /// makes a module sees no inline member clean-up of the holder.
    CModFilterFIRModule();
    /// Deletes the holder.
    ~CModFilterFIRModule() override;
    /// Slots 0 "count", 1 "index", 2 "latency", 3 "fixsr".
    void registerParams() override;
    /// Deletes the convolver holder (pooled): its stages give their buffers
    /// and transform plans back to the context.
    void releaseKernelState() override;
    /// Preparation hook: on the first call binds the generator array, the
    /// generator values and the value index; later calls do nothing.
    void configure();
    /// Update hook: builds the filter anew from the current values.
    void updateParams();
    /// The convolver's output in a new buffer, or the input by reference.
    void buildOps();
    /// The running filter starts over, primed from the next input sample.
    void rearm();

    /// How far the design scratch the FIR modules of a kernel context share
    /// has grown: the combined taps and their product (capacities in
    /// doubles) and the sections a design returned.
    struct ScratchSize {
        int32_t taps = 0;
        int32_t product = 0;
        int32_t sections = 0;
    };
    static ScratchSize scratchSize(CZEPTAContext* context);
    /// Grows the context's scratch (made if missing) to `size`, each kept
    /// section's taps to size.taps, so that designs no larger than those
    /// that grew a scratch elsewhere take nothing from the heap. Not on the
    /// audio thread while it processes.
    static void reserveScratch(CZEPTAContext* context, const ScratchSize& size);

    /// Running state of points gathering over "points", "points2", "points3".
    struct PointsState {
        int32_t count = 0;
        /// Doubles gathered so far.
        int32_t doubles = 0;
        const double* data = nullptr;
    };
    /// Adds points parameter k (0 "points", 1 "points2", 2 "points3") to the
    /// value array and the point data.
    void gatherPoints(int32_t k, PointsState& state);
    /// Hands `taps` to a new convolver in pieces of context buffers (none
    /// when the context has too few) and reports its latency on channel 0,
    /// plus the generators' `designLatency`.
    void startConvolver(const CArray<double, 16>& taps, uint32_t designLatency);

    CModuleParamSlot countSlot;
    CModuleParamSlot indexSlot;
    CModuleParamSlot latencySlot;
    CModuleParamSlot fixsrSlot;
    uint8_t bindingPending = 1;
    CNamedIntMap valueIndex;
    CAudioFilterGenArray* genArray = nullptr;
    /// One per generator value allocation, in allocation-index order.
    CModuleParamSlot genSlots[kMaxSlots] = {};
    int32_t genSlotCount = 0;
    /// The changed flag shared by every generator value.
    uint8_t genValuesChanged = 0;
    std::unique_ptr<CZEPTAConvolverHolder> holder;
    /// Positions of "points", "points2", "points3" among genSlots; −1 when
    /// not allocated.
    int32_t pointsPositions[3] = {-1, -1, -1};
    int32_t derivedCount = 0;
    /// Positions in the value array of "element-size", "element-count",
    /// "element-count2", "element-count3"; −1 when not entered.
    int32_t derivedPositions[4] = {-1, -1, -1, -1};

    // Scratch of the update (kept for its capacity); the design result and
    // the combined taps are the kernel context's, shared by its FIR modules.
    CArray<double, 16> values;
    CArray<double, 16> pointBuffer;
};

class CModFilterFIR : public CAudioProcessTerminal<CModFilterFIRModule> {
public:
    /// The terminal preparation; before the crossfades end, the current
    /// module of every element re-arms its filter.
    void prepare() override;
};

/// The definition ("audio:modFilterFIR"): the attributes of every terminal
/// definition plus "gen-array".
class CModFilterFIRDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modFilterFIR";

    /// A new CModFilterFIR, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
