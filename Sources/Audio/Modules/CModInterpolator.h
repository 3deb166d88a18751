#pragma once
// Interpolator ("audio:modInterpolator"): the rate-doubling stage of the
// up-sampler. Every input sample x becomes the two output samples 2x, 0
// (ZEPTA_interp2); the output is announced at twice the input rate with twice
// the input latency (the same delay counts twice as many samples). It does
// not filter: the up-sampler puts a low-pass filter right behind it.
//
// Channel records: one per input channel, at most kMaxChannels (channels
// beyond the table are neither announced nor run).
//
// Threads: the audio thread that runs the graph. A step takes one output
// buffer per channel from the kernel context's free list and queues one
// kernel operation per channel; it allocates nothing else.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

#include <cstdint>

namespace brm {

class CModInterpolator : public CAudioProcessBase {
public:
    static constexpr int32_t kMaxChannels = 32;

    /// One output channel of the interpolator.
    struct ChannelRecord {
        int32_t channel;
        uint32_t group;
        /// The doubled latency it announces.
        uint32_t latency;
        /// Output of the current step.
        CZEPTABufferRef buffer;
    };

    /// On a configuration change: the doubled rate and latency and
    /// the channel records.
    void preparePorts() override;
    /// Runs every step the input allows, zero-stuffed with gain 2.
    void processBlock() override;

    ChannelRecord records[kMaxChannels] = {};
    /// Port 0's current nodes and their number (at most kMaxChannels).
    CAudioProcessNode* const* view = nullptr;
    int32_t viewCount = 0;
};

/// The definition ("audio:modInterpolator"): the attributes of every
/// definition.
class CModInterpolatorDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modInterpolator";

    /// A new CModInterpolator, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
