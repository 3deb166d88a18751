#pragma once
// Decimator ("audio:modDecimator"): the rate-halving stage of the
// down-sampler. It keeps the samples at even positions of each channel's
// stream (ZEPTA_decim2 when a step starts on an even position, ZEPTA_decim2s
// on an odd one) and carries the parity across steps (the phase), so steps
// of any length yield x0, x2, x4, ... It does not filter: the down-sampler
// puts a low-pass filter right in front of it.
//
// Latency: the output is announced at half the input rate with half the
// input latency rounded up; when the input latency is odd every channel is
// first delayed by one input sample through a delay line (512-frame chunks,
// a 0.015 s fade, the first sample held), so the rounded figure is the true
// delay. The lines exist only while the latency is odd; each configuration
// change makes them afresh.
//
// Threads: the audio thread that runs the graph. A steady step takes its
// buffers from the kernel context's free list and allocates nothing; delay
// lines are made (pooled memory) at configuration changes.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessDelayLine.h"
#include "Core/Base/CPtrArray.h"

#include <cstdint>

namespace brm {

class CModDecimator : public CAudioProcessBase {
public:
    static constexpr int32_t kMaxChannels = 32;
    /// Chunk length of the delay lines.
    static constexpr int32_t kLineChunkFrames = 512;
    /// Fade time of the delay lines, seconds.
    static constexpr double kLineCrossfadeSeconds = 0.015;

    /// One output channel of the decimator.
    struct ChannelRecord {
        int32_t channel;
        uint32_t group;
        /// The halved latency it announces.
        uint32_t latency;
        /// Output of the current step.
        CZEPTABufferRef buffer;
    };

    /// Deletes the delay lines, last first.
    ~CModDecimator() override;
    /// The base's release, then what the delay lines hold.
    void releaseKernelState() override;
    /// Sets phase 0; never fails.
    CError init() override;
    /// The base's prepare, phase 0, every delay line reset.
    void prepare() override;
    /// On a configuration change: the halved rate and latency, the
    /// channel records and the delay lines.
    void preparePorts() override;
    /// Runs every step the input allows.
    void processBlock() override;

    /// 0: the next input sample sits at an even stream position (kept);
    /// 1: at an odd one (dropped).
    int32_t phase = 0;
    ChannelRecord records[kMaxChannels] = {};
    /// Port 0's current nodes and their number (at most kMaxChannels).
    CAudioProcessNode* const* view = nullptr;
    int32_t viewCount = 0;
    /// One per channel while the input latency is odd; line i belongs to
    /// channel i.
    CPtrArray<CAudioProcessDelayLine> lines;
};

/// The definition ("audio:modDecimator"): the attributes of every
/// definition.
class CModDecimatorDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modDecimator";

    /// A new CModDecimator, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
