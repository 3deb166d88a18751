#pragma once
// Router process ("audio:modRouter"): the channel routing matrix.
//
// Input router ("is-output" false): element h of "routing" (binding index 0)
// sends the input channel numbered h to internal channel v − 1 (0 or less:
// left out); channels routed to the same target are averaged. Output router
// ("is-output" true): element e takes internal channel v − 1 as output
// channel e; one input may feed several outputs. "grouping" (index 1) gives
// each target channel its group. Values are rounded half away from zero.
//
// Port preparation rebuilds the entries and announces the targets (with the
// process's latency) at every call. A target with one source publishes the
// source's buffer by reference; several sources are averaged with
// ZEPTA_add4 over three pending references and a new one, then
// ZEPTA_mulc / ZEPTA_add2mul / ZEPTA_add3mul with 1 / sources. No entry at
// all publishes silence (ZEPTA_fill0) on channel 0.
//
// Bounds: at most 32 entries of 32 sources; targets at 32 and above, and
// values that are not finite, route nothing.
//
// Threads: the audio thread that runs the graph. A steady step allocates
// nothing (buffers and op records come from the kernel context).
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/CZEPTAReducer.h"

#include <cstdint>

namespace brm {

/// One target channel of the router and its sources.
struct CModRouterEntry {
    static constexpr int32_t kMaxSources = 32;

    int32_t target;
    int32_t group;
    int32_t sourceCount;
    double scale;
    /// The places of the sources' current nodes in port 0.
    CAudioProcessNode* const* sources[kMaxSources];
    CModRouterEntry* next;
};

class CModRouter : public CAudioProcessBase {
public:
    static constexpr int32_t kMaxEntries = 32;

    /// Reads "is-output"; never fails.
    CError init() override;
    /// The parameter hook: rebuilds the entries and the output layout (see above).
    void preparePorts() override;
    /// Publishes every entry of every step.
    void processBlock() override;
    /// Binds "routing" as index 0, "grouping" as index 1.
    void bindParams() override;

    /// The rounded routing value of element e; false when it is absent or
    /// not finite.
    bool routingValue(int32_t e, int32_t& value) const;
    /// The rounded group of target channel c (stored, else the default,
    /// else 0; 0 when not finite or negative).
    int32_t groupingValue(int32_t c) const;

    CAudioProcessParamBinding* routing = nullptr;
    uint32_t routingMask = 0;
    CAudioProcessParamBinding* grouping = nullptr;
    uint32_t groupingMask = 0;
    bool isOutput = false;
    CModRouterEntry entries[kMaxEntries];
    int32_t entryCount = 0;
    /// Entries with one source and with several, each against creation order.
    CModRouterEntry* singles = nullptr;
    CModRouterEntry* multiples = nullptr;
    CZEPTAReducer reducer;

private:
    CModRouterEntry* findEntry(int32_t target);
    void addSource(int32_t target, CAudioProcessNode* const* source);
};

/// The definition ("audio:modRouter"): the attributes of every definition
/// plus "is-output".
class CModRouterDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modRouter";

    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;
    static bool provideFactory();
};

} // namespace brm
