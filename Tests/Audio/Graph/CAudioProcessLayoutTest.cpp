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

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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

// A child that notes every hint and step the container gives it.
struct Call {
    char what; // 'L'ists, 'S'tep, 'T' late, 'R'un
    int32_t index;
};

class HintProbe : public CAudioProcessBase {
public:
    HintProbe(std::vector<Call>& log, int32_t index) : m_log(log), m_index(index) {}
    void prefetchLists() const override { m_log.push_back({'L', m_index}); }
    void prefetchStep() const override { m_log.push_back({'S', m_index}); }
    void prefetchLate() const override { m_log.push_back({'T', m_index}); }
    void processBlock() override { m_log.push_back({'R', m_index}); }

private:
    std::vector<Call>& m_log;
    int32_t m_index;
};

TEST(CAudioProcessLayout, RunInOrderGivesEveryChildItsHintsAheadOfItsStep) {
    // Counts around the pipeline's depth: shorter than every stage, as deep
    // as one, and longer than all.
    for (int32_t count : {0, 1, 2, 3, 4, 5, 6, 7, 11}) {
        SCOPED_TRACE(count);
        std::vector<Call> log;
        std::vector<std::unique_ptr<HintProbe>> owned;
        std::vector<CAudioProcessBase*> seq;
        for (int32_t i = 0; i < count; ++i) {
            owned.push_back(std::make_unique<HintProbe>(log, i));
            seq.push_back(owned.back().get());
        }
        CAudioProcessBase::runInOrder(seq.data(), count);

        // Each child runs once, in order, and gets each stage once, in stage
        // order, before it runs.
        std::vector<int32_t> runs;
        std::vector<std::string> stages(static_cast<size_t>(count));
        for (const Call& c : log) {
            if (c.what == 'R')
                runs.push_back(c.index);
            else
                ASSERT_TRUE(std::find(runs.begin(), runs.end(), c.index) == runs.end())
                    << c.what << " of child " << c.index << " after its step";
            stages[static_cast<size_t>(c.index)] += c.what;
        }
        std::vector<int32_t> order(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            order[static_cast<size_t>(i)] = i;
        EXPECT_EQ(runs, order);
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(stages[static_cast<size_t>(i)], "LSTR") << "child " << i;

        // When child i runs, each stage has reached its distance ahead.
        auto issued = [&](size_t upTo, char what, int32_t index) {
            for (size_t k = 0; k < upTo; ++k) {
                if (log[k].what == what && log[k].index == index)
                    return true;
            }
            return false;
        };
        for (size_t k = 0; k < log.size(); ++k) {
            if (log[k].what != 'R')
                continue;
            const int32_t i = log[k].index;
            for (auto [what, ahead] :
                 {std::pair{'L', CAudioProcessBase::kListsAhead}, std::pair{'S', CAudioProcessBase::kStepAhead},
                  std::pair{'T', CAudioProcessBase::kLateAhead}}) {
                const int32_t j = std::min(i + ahead, count - 1);
                EXPECT_TRUE(issued(k, what, j)) << what << " of child " << j << " before child " << i << " runs";
            }
        }
    }
}

} // namespace
} // namespace c_audio_process_layout_test
} // namespace brm
