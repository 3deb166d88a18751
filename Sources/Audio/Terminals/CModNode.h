#pragma once
// Node process ("audio:modNode"): a junction that forwards every channel of
// its port 0, unchanged and by reference, to every outgoing link. At a
// configuration change it announces each input channel (number, group) with
// the process's input latency on every link; each step publishes the input
// buffers with one reference per link. It queues no kernel operation.
//
// Threads: the audio thread that runs the graph.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

#include <cstdint>

namespace brm {

class CModNode : public CAudioProcessBase {
public:
    /// On a configuration change, announces the input channels.
    void preparePorts() override;
    /// Publishes the inputs of every step on every link.
    void processBlock() override;

    /// Port 0's current nodes and their number, taken at the last
    /// configuration change.
    CAudioProcessNode* const* view = nullptr;
    int32_t viewCount = 0;
};

/// The definition ("audio:modNode"); the attributes of every definition.
class CModNodeDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modNode";

    /// A new CModNode, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
