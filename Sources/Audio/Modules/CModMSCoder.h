#pragma once
// Mid/side coder process ("audio:modMSCoder"): turns pairs of channels into
// mid and side (ZEPTA_msenc) or back (ZEPTA_msdec).
//
// Parameters: 0 "pairs" (element c: the pair number of the channel numbered
// c, 1 to 4; 0 or anything else leaves it unpaired), 1 "mode" (element 0:
// 0 encodes, any other value decodes), 2 "bypass" (0.5 or more: no pair).
// The first two channels in input order with the same pair number form the
// pair (the first carries mid, the second side); a third channel with that
// number, and a number used once, pass through by reference. The output
// carries exactly the input's channels, with the process's latency.
//
// Threads: the audio thread that runs the graph. A steady step allocates
// nothing.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

#include <cstdint>

namespace brm {

/// One mid/side pair.
struct CModMSPair {
    int32_t number;
    /// Positions in port 0; second −1 while the pair has one channel.
    int32_t first;
    int32_t second;
};

class CModMSCoder : public CAudioProcessBase {
public:
    static constexpr int32_t kMaxPairs = 4;

    /// The output layout on a configuration change; the pairing when
    /// "pairs" or "bypass" changed; the kernel when "mode" changed.
    void preparePorts() override;
    /// Pass-through channels by reference, one kernel per pair.
    void processBlock() override;
    /// Binds "pairs", "mode", "bypass" as indices 0, 1, 2.
    void bindParams() override;

    /// Rebuilds the pairs and the pass-through list.
    void rebuildPairs();
    /// Reads "mode" and picks the kernel.
    void readMode();

    CAudioProcessParamBinding* pairs = nullptr;
    uint32_t pairsMask = 0;
    CAudioProcessParamBinding* mode = nullptr;
    uint32_t modeMask = 0;
    CAudioProcessParamBinding* bypass = nullptr;
    uint32_t bypassMask = 0;
    /// ZEPTA_msenc or ZEPTA_msdec; null until "mode" was read.
    const CZEPTAKernelDescriptor* coder = nullptr;
    CModMSPair pairList[kMaxPairs] = {};
    int32_t pairCount = 0;
    /// Positions in port 0 of the channels that pass through.
    int32_t passThrough[CAudioProcessPort::kMaxChannels] = {};
    int32_t passCount = 0;
};

/// The definition ("audio:modMSCoder"): the attributes of every definition.
class CModMSCoderDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modMSCoder";

    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;
    static bool provideFactory();
};

} // namespace brm
