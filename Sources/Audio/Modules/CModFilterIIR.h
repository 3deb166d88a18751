#pragma once
// FilterIIR module ("audio:modFilterIIR"): each channel through a chain of
// recursive filter stages (biquads, two-branch all-pass half-bands) whose
// coefficients come from the generator that allocation 0 ("index") picks in
// the array named by "gen-array". Every other allocation (except "count" and
// "points") is a generator value, handed over under its own name ("freq",
// "gain", "bw").
//
// Changes: an index change renews the module and is crossfaded by the
// terminal framework (the document names "index" in "smooth-update-params");
// a change of another value, when a value really differs, gives the running
// stages new coefficients through their kernel set's update kernel (a biquad
// fades to them itself). A preparation (rate, latency or port change) drops
// the stages and builds them again from cleared memory; the process's
// prepare and a configuration change that keeps the preparation clear the
// stages' memory and keep their coefficients. Without stages (no array, no
// generator at the index, no section, a section without kernel set) the
// input buffer passes on by reference. A half-band design adds its group
// delay at 0 Hz, rounded to whole samples, to the latency of the module's
// output (stageDelay); band filters add none.
//
// Threads: the audio thread of the owning process. A steady step allocates
// nothing beyond one output buffer per stage from the context's free lists.
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"
#include "Core/Base/CArray.h"

#include <atomic>

namespace brm {

class CAudioFilterGenArray;

/// One stage of the chain: its state buffer in the module's context and the
/// kernel set of the section that made it.
struct CFilterIIRStage {
    CZEPTAContext* context;
    CZEPTABufferRef state;
    CZEPTAFilterKernelSet kernels;
};

class CModFilterIIRModule : public CAudioModule {
public:
    static constexpr bool kFirstPortOnly = true;

    /// Deletes the sections and releases the stages' state buffers.
    ~CModFilterIIRModule() override;
    /// Registers parameter slot 0, "index".
    void registerParams() override;
    /// Releases the sections' coefficient buffers and the stages' states, as the destructor does.
    void releaseKernelState() override;
    /// Preparation hook: binds the generator array and values once, then
    /// drops every stage and section and asks for a full refresh.
    void configure();
    /// Update hook: resetStages after a configuration change; updateFilter
    /// when the index or a generator value changed.
    void updateParams();
    /// The stage chain into new buffers, or the input by reference.
    void buildOps();

    /// Reads the index and the values and rebuilds when any really changed.
    void updateFilter();
    /// Runs the generator and brings the stages in line with its sections.
    void rebuildStages();
    /// Every stage starts again from cleared memory with its coefficients.
    void resetStages();
    /// Releases every stage's state, the last first.
    void dropStages();
    /// Whole samples the generator's design delays its pass band: the
    /// half-band filter's group delay at 0 Hz, rounded; 0 for any other.
    uint32_t stageDelay() const;

    /// The value index handed to the generators: the definition's shared
    /// one, or the module's own when the definition has none.
    const CNamedIntMap* generatorValueIndex() const { return sharedValueIndex ? sharedValueIndex : &valueIndex; }

    // The step reads only the stage chain of the module's own fields, so it
    // comes first, with the hints of the state it reads, in the lines the
    // process fetches ahead of the step; what the updates read follows.
    CArray<CFilterIIRStage, 1> stages;
    /// The step fields' extent: the stage chain and the hints.
    static constexpr int32_t kStepFieldBytes = 136;
    /// Stages whose state prefetchKernelState fetches.
    static constexpr int32_t kStateHints = 4;
    /// The state blocks and their descriptors as the last step read them,
    /// for the first kStateHints stages (null: none); hints only.
    const void* stateHints[kStateHints] = {};
    const void* descriptorHints[kStateHints] = {};
    /// Bytes of the largest of those state blocks (at most 256).
    int32_t stateHintBytes = 0;
    /// Fetches what stateHints and descriptorHints name.
    void prefetchKernelState() const {
        for (int32_t i = 0; i < kStateHints && stateHints[i] != nullptr; ++i) {
            CAudioProcessBase::prefetchLine(reinterpret_cast<uintptr_t>(descriptorHints[i]));
            CAudioProcessBase::prefetchLines(stateHints[i], stateHintBytes);
        }
    }
    CModuleParamSlot indexSlot;
    uint8_t bindingPending = 1;
    /// Filled only for a definition without a shared index (see
    /// CModFilterIIRDef::valueIndex).
    CNamedIntMap valueIndex;
    /// The definition's index (immutable, shared by every module made from
    /// it), or null.
    const CNamedIntMap* sharedValueIndex = nullptr;
    CAudioFilterGenArray* genArray = nullptr;
    /// One per generator value allocation, in allocation-index order.
    CModuleParamSlot genSlots[kMaxSlots] = {};
    int32_t genSlotCount = 0;
    uint8_t genValuesChanged = 0;
    uint8_t fullRefresh = 0;
    int32_t genIndex = -1;
    CAudioFilterGen* generator = nullptr;
    /// Last value read of each generator value.
    double values[kMaxSlots] = {};
    /// The generator's sections; section i made stage i.
    CFilterGenResult result;

private:
    // The section's coefficients (numerator, then denominator) in a new
    // buffer; kZEPTANoBuffer when the context has none.
    CZEPTABufferRef coefficients(const CFilterGenOutput& section, uint32_t& count);
    // A new stage state for the section, initialised; false when no buffer.
    bool initStage(CFilterIIRStage& stage, const CFilterGenOutput& section);
    // Drops the sections and the stages: the input passes through.
    void clearFilter();
};

class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule> {
public:
    /// The terminal preparation; before the crossfades end, the current
    /// module of every element clears its stages' memory.
    void prepare() override;
};

/// The definition ("audio:modFilterIIR"): the attributes of every terminal
/// definition plus "gen-array".
///
/// Every module made from one definition binds the same generator values
/// and the same array, so the definition keeps both for them: the value
/// index, built once in initChilds (the thread that builds the tree) and
/// read-only afterwards, and the array, resolved by the first module that
/// asks and published through an atomic pointer. A module prepared on the
/// audio thread only reads them, or resolves the array itself (a path walk
/// that neither allocates nor locks) and stores the pointer.
class CModFilterIIRDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modFilterIIR";

    /// CAudioProcessDefBase::initChilds, then the value index.
    CError initChilds() override;

    /// The generator values' index of every module of this definition, or
    /// null before initChilds has built it. Any thread.
    const CNamedIntMap* valueIndex() const {
        return m_valueIndexReady.load(std::memory_order_acquire) ? &m_valueIndex : nullptr;
    }
    /// The array "gen-array" names (modfilter::findGenArray for `module`
    /// when no module has found it yet; a miss is not kept, so every module
    /// that misses logs it). Any thread.
    CAudioFilterGenArray* genArray(const CAudioModule& module);

    /// A new CModFilterIIR, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();

private:
    CNamedIntMap m_valueIndex;
    std::atomic<bool> m_valueIndexReady{false};
    std::atomic<CAudioFilterGenArray*> m_genArray{nullptr};
};

} // namespace brm
