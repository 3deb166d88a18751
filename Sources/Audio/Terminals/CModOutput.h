#pragma once
// Output process ("audio:modOutput"): the end of the graph. The host adapter
// calls renderPiece for each piece of a host block, which runs its steps and
// copies the buffers that reach its port 0 into the host's arrays; its
// processBlock only reports the graph's latency: at every configuration
// change it stores its input latency in the environment
// (CAudioEnv::setLatency, atomic), which the adapter reads on another
// thread.
//
// Threads: the audio thread that runs the graph; the three host fields are
// written by the adapter before each block on that thread.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

#include <cstdint>

namespace brm {

class CModOutput : public CAudioProcessBase {
public:
    /// On a configuration change, hands the input latency to the
    /// environment.
    void preparePorts() override;
    /// Does nothing; renderPiece runs the steps.
    void processBlock() override;

    /// Runs the steps of one piece of `frames` host frames and hands out its
    /// samples at `offset` of the host's channel arrays. While a step is
    /// ready: the kernel runs what the graph queued, each channel of port 0
    /// below hostChannelCount (and kMaxOutputChannels) copies up to
    /// stepLength samples, converted to T, after those it already wrote in
    /// this piece, and the time advances; the loop ends when every input is
    /// drained or no step is ready. What no step reached of a served
    /// channel's piece is zeroed. Null `outputs` or channel arrays receive
    /// nothing. Audio thread: no allocation, lock or system call.
    template <class T>
    void renderPiece(T** outputs, int32_t frames, int32_t offset);

    /// The host arrays hold 64-bit samples (else 32-bit).
    uint8_t doublePrecision = 0;
    /// The host gives one interleaved array (else one per channel).
    uint8_t interleaved = 0;
    /// Channels at or above this number are not copied.
    uint32_t hostChannelCount = 0;
};

/// The definition ("audio:modOutput"); the attributes of every definition.
class CModOutputDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modOutput";

    /// A new CModOutput, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
