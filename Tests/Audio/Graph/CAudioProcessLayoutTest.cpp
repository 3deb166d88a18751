// Where the fields a steady step reads lie in a process record. A container
// fetches a child's record ahead of its step (CAudioProcessBase::
// prefetchRecord): the first kStepRecordBytes, and kOwnStepBytes past the
// base's fields, where each process type keeps its own step fields. A field
// the step reads that lies elsewhere costs a cache miss every block once a
// dozen instances share the cores, and nothing else shows it: these checks
// do.
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Modules/CModGain.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace brm {

// The private step fields, by address.
struct CAudioProcessLayoutTestAccess {
    static const void* roomBlockFrames(const CAudioProcessTerminalBase& t) { return &t.m_roomBlockFrames; }
    static const void* outputFade(const CAudioProcessTerminalBase& t) { return &t.m_outputFade; }
    static const void* outputFadeEnd(const CAudioProcessTerminalBase& t) { return &t.m_outputFade + 1; }
    static const void* outputScaled(const CAudioProcessTerminalBase& t) { return &t.m_outputScaled; }
    static const void* outputScaledEnd(const CAudioProcessTerminalBase& t) { return &t.m_outputScaled + 1; }
    static const void* besideCheck(const CAudioProcess& c) { return &c.m_besideToWire; }
    static const void* besideCheckEnd(const CAudioProcess& c) { return &c.m_besideToWire + 1; }
};

namespace c_audio_process_layout_test {
namespace {

using Access = CAudioProcessLayoutTestAccess;

struct FieldSpan {
    const char* what;
    const void* first;
    const void* end;
};

ptrdiff_t offsetIn(const CAudioProcessBase& p, const void* at) {
    return static_cast<const char*>(at) - reinterpret_cast<const char*>(&p);
}

// Every span lies in what prefetchRecord fetches of `p`.
void expectFetched(const CAudioProcessBase& p, std::initializer_list<FieldSpan> spans) {
    constexpr ptrdiff_t kBase = static_cast<ptrdiff_t>(sizeof(CAudioProcessBase));
    for (const FieldSpan& s : spans) {
        const ptrdiff_t from = offsetIn(p, s.first);
        const ptrdiff_t to = offsetIn(p, s.end);
        const bool inRecordStart = from >= 0 && to <= CAudioProcessBase::kStepRecordBytes;
        const bool inOwnSpan = from >= kBase && to <= kBase + CAudioProcessBase::kOwnStepBytes;
        EXPECT_TRUE(inRecordStart || inOwnSpan) << s.what << " lies at bytes " << from << " to " << to
                                                << "; fetched: 0 to " << CAudioProcessBase::kStepRecordBytes << " and "
                                                << kBase << " to " << kBase + CAudioProcessBase::kOwnStepBytes;
    }
}

TEST(CAudioProcessLayout, StepFieldsLieWhereTheParentFetchesThem) {
    // The base's: its lists, the last of its steady-step fields.
    auto gain = std::make_unique<CModGain>();
    expectFetched(*gain, {
                             {"flat sources", &gain->flatSources(), &gain->flatSources() + 1},
                             {"delay lines", &gain->delayLines(), &gain->delayLines() + 1},
                             {"links", &gain->links(), &gain->links() + 1},
                             {"forward list", &gain->forwardList(), &gain->forwardList() + 1},
                         });
    // A terminal's: the room check, the module, crossfade and output lists
    // and the output fade's mode and scale flag, which every step tests.
    expectFetched(*gain, {
                             {"terminal: room block frames", Access::roomBlockFrames(*gain), &gain->outputCount},
                             {"terminal: output count", &gain->outputCount, &gain->outputCount + 1},
                             {"terminal: module list", &gain->modules, &gain->modules + 1},
                             {"terminal: crossfade list", &gain->crossfades, &gain->crossfades + 1},
                             {"terminal: output list", &gain->outputs, &gain->outputs + 1},
                             {"terminal: output fade", Access::outputFade(*gain), Access::outputFadeEnd(*gain)},
                             {"terminal: output scaled", Access::outputScaled(*gain), Access::outputScaledEnd(*gain)},
                         });
    // A container's: the rebuild flag, the run order and the check for a
    // section to wire beside the children.
    auto container = std::make_unique<CAudioProcess>();
    expectFetched(*container, {
                                  {"container: rebuild flag", &container->seqDirty, &container->seqDirty + 1},
                                  {"container: run order", &container->processSeq, &container->processSeq + 1},
                                  {"container: section beside", Access::besideCheck(*container),
                                   Access::besideCheckEnd(*container)},
                              });
}

} // namespace
} // namespace c_audio_process_layout_test
} // namespace brm
