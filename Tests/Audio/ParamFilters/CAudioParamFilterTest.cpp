// The parameter filter base: counts checked by init, attachment and
// detachment, the calling protocol (no-op until every parameter holds
// values, destinations written in order and never recorded for undo) and
// the per-element apply with its replacing extension.
#include "Audio/ParamFilters/CAudioParamFilter.h"
#include "Audio/ParamFilters/CAudioParamFilterEnv.h"
#include "Audio/ParamFilters/CAudioParamFilterMB.h"
#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace brm::c_audio_param_filter_test {
namespace {

using test::floats;
using test::takeLines;
using Lines = std::vector<std::string>;

// Destination 0 = a + b, destination 1 = a × b, element by element; a third
// destination keeps its values.
class SumProductFilter : public CAudioParamFilter {
public:
    // Elements in the order they were computed, over all runs since the last clear(). It shows
    // both whether the filter ran and which range it covered.
    std::vector<int32_t> elements;
    int32_t getRequiredSrcCount() const override { return 2; }
    int32_t getRequiredDstCount() const override { return 1; }
    int32_t computeElement(const CAudioParamFilterSlot* sources, int32_t group, int32_t element, double* out) override {
        elements.push_back(element);
        // The pointer is null for an element beyond the end of a source's group, which happens
        // when the other source is longer. Such a missing operand counts as 0, so the sum passes
        // the other value through and the product is 0.
        const double* a = sources[0].storage->elementValues(group, element);
        const double* b = sources[1].storage->elementValues(group, element);
        const double x = a ? a[0] : 0.0;
        const double y = b ? b[0] : 0.0;
        out[0] = x + y;
        out[1] = x * y;
        // The number of results written to out. A destination at or beyond this index keeps its
        // values. Both results are written even when the filter has a single destination, so out
        // needs room for two.
        return 2;
    }
};

class CAudioParamFilterTest : public test::ParamFilterTree {
protected:
    // Names "n0" ... as a list.
    static void names(CStringPtrArray& out, int count, const char* prefix = "n") {
        out.deleteAll();
        for (int i = 0; i < count; ++i)
            out.add(CString((std::string(prefix) + std::to_string(i)).c_str()));
    }
};

TEST_F(CAudioParamFilterTest, InitChecksTheCountsAgainstTheMinimumsAndNine) {
    struct Case {
        int sources;
        int dests;
        Lines lines;
    };
    // Each failing case expects the message, then an entry for the base class, then one for the
    // derived filter that passed the error on. The number in the base entry differs with each
    // check, so it also tells which of the four checks fired.
    const std::string at = "Sources/Audio/CAudioParamFilter( ";
    const std::string env = "Sources/Audio/ParamFilters/CAudioParamFilterEnv( 38 )";
    const Case cases[] = {
        {1, 1, {"Not enough source parameters 1 defined in the param filter (required 2).", at + "92 )", env}},
        {9, 1, {}},
        {10, 1, {"Too many source parameters 10 defined in the param filter.", at + "96 )", env}},
        {2, 0, {"Not enough destination parameters 0 defined in the param filter (required 1).", at + "100 )", env}},
        {2, 9, {}},
        {2, 10, {"Too many destination parameters 10 defined in the param filter.", at + "104 )", env}},
    };
    for (const Case& c : cases) {
        CStringPtrArray src;
        CStringPtrArray dst;
        names(src, c.sources, "s");
        names(dst, c.dests, "d");
        CAudioParamFilterEnv filter;
        EXPECT_EQ(takeLines(filter.init(nullptr, collector, src, dst)), c.lines) << c.sources << " " << c.dests;
        // A failed init leaves no sources behind, whatever number was passed in, while the
        // collector is set in either case.
        EXPECT_EQ(filter.sourceCount(), c.lines.empty() ? c.sources : 0);
        EXPECT_EQ(filter.collector(), collector);
    }
    // The multiband filter works from one source.
    CStringPtrArray src;
    CStringPtrArray dst;
    names(src, 1);
    names(dst, 1, "d");
    CAudioParamFilterMB mb;
    EXPECT_EQ(takeLines(mb.init(nullptr, collector, src, dst)), Lines{});
}

TEST_F(CAudioParamFilterTest, NamesResolveThroughTheRemapsAndMakeEmptyParameters) {
    // The remap has to exist before init, which is where names are turned into parameters. Source
    // 0 is then the very parameter that "real" names.
    collector->addRemap("alias", "real");
    CStringPtrArray src;
    src.add("alias");
    src.add("other");
    CStringPtrArray dst;
    dst.add("out");
    SumProductFilter filter;
    ASSERT_EQ(takeLines(filter.init(nullptr, collector, src, dst)), Lines{});
    EXPECT_EQ(filter.source(0), collector->acquireParam("real"));
    EXPECT_EQ(filter.source(1), collector->acquireParam("other"));
    EXPECT_EQ(filter.dest(0), collector->acquireParam("out"));
    // "other" was never defined. It exists as an empty parameter, so a filter can be set up before
    // its sources are and start working once they get values.
    EXPECT_FALSE(filter.source(1)->info().isSet());
}

TEST_F(CAudioParamFilterTest, ComputesOnlyOnceEveryParameterHoldsValues) {
    CAudioParam* a = param("a", {"lin"}, "-100", "100", "1,2");
    CAudioParam* s = param("sum", {"lin"}, "-100", "100", "0");
    CAudioParam* p = param("prod", {"lin"}, "-100", "100", "0");
    CStringPtrArray src;
    src.add("a");
    src.add("b");
    CStringPtrArray dst;
    dst.add("sum");
    dst.add("prod");
    SumProductFilter filter;
    ASSERT_EQ(takeLines(filter.init(nullptr, collector, src, dst)), Lines{});
    // Attaching tries to compute at once, but "b" was only created by init and holds no values, so
    // computeElement() is not reached.
    filter.attach(0.0);
    EXPECT_TRUE(filter.isAttached());
    EXPECT_EQ(a->filterCount(), 1);
    EXPECT_TRUE(filter.elements.empty()); // "b" holds nothing yet
    change(a, floats(0, 0, {5}));
    EXPECT_TRUE(filter.elements.empty());
    EXPECT_EQ(values(s), std::vector<double>{0});

    // Defining "b" is a change of it: every element is computed.
    param("b", {"lin"}, "-100", "100", "3,4");
    // The change of "a" made while the filter was idle is not lost: 5 + 3 = 8 and 2 + 4 = 6.
    EXPECT_EQ(values(s), (std::vector<double>{8, 6}));
    change(a, floats(0, 0, {6}));
    EXPECT_EQ(values(s), (std::vector<double>{9, 6}));
    EXPECT_EQ(values(p), (std::vector<double>{18, 8}));
}

TEST_F(CAudioParamFilterTest, WritesEveryDestinationInOrderWithoutUndo) {
    CAudioParam* a = param("a", {"lin"}, "-100", "100", "1,2,3");
    param("b", {"lin"}, "-100", "100", "10,20,30");
    CAudioParam* s = param("sum", {"lin"}, "-100", "100", "0");
    CAudioParam* p = param("prod", {"lin"}, "-100", "100", "0");
    CAudioParam* keep = param("keep", {"lin"}, "-100", "100", "7,8,9");
    auto* filter = new SumProductFilter();
    CStringPtrArray src;
    src.add("a");
    src.add("b");
    CStringPtrArray dst;
    dst.add("sum");
    dst.add("prod");
    dst.add("keep");
    ASSERT_EQ(takeLines(filter->init(nullptr, collector, src, dst)), Lines{});
    filter->attach(0.0);
    // The filter goes into the fixture's list, so this test does not delete it itself.
    filters.emplace_back(filter);
    watch(s, "sum");
    watch(p, "prod");
    watch(keep, "keep");

    CAudioParamUndoData undo(CString("filter"));
    change(a, floats(0, 1, {5}), &undo);
    // One changed element leads to one write of that element per destination, in the order of the
    // list. "keep" is written too, with the value it already had, because computeElement()
    // delivers two results.
    EXPECT_EQ(log, (Lines{"sum 0:1+1", "prod 0:1+1", "keep 0:1+1"}));
    EXPECT_EQ(test::undoLines(undo), Lines{"a 0 3->3"}); // the source's own change only
    // Only the middle element moves: 5 + 20 = 25 here and 5 × 20 = 100 in the product.
    EXPECT_EQ(values(s), (std::vector<double>{11, 25, 33}));
    EXPECT_EQ(values(p), (std::vector<double>{10, 100, 90}));
    EXPECT_EQ(values(keep), (std::vector<double>{7, 8, 9}));
    // Each watcher must have heard exactly one change, and with a null originator.
    for (const auto& bridge : bridges)
        EXPECT_EQ(bridge->originators, std::vector<void*>{nullptr});
}

// What a host value applied on the audio thread tries before it starts: the
// source's lock and every lock the filter's scopes will enter, all or none.
// Held, each is held by the caller (another thread's try fails); one held
// elsewhere leaves nothing held.
TEST_F(CAudioParamFilterTest, TheLocksAnUpdateReachesAreTriedAllOrNone) {
    CAudioParam* a = param("a", {"lin"}, "-100", "100", "1");
    CAudioParam* b = param("b", {"lin"}, "-100", "100", "2");
    CAudioParam* s = param("sum", {"lin"}, "-100", "100", "0");
    CAudioParam* p = param("prod", {"lin"}, "-100", "100", "0");
    CAudioParam* other = param("other", {"lin"}, "-100", "100", "0");
    auto* filter = new SumProductFilter();
    CStringPtrArray src;
    src.add("a");
    src.add("b");
    CStringPtrArray dst;
    dst.add("sum");
    dst.add("prod");
    ASSERT_EQ(takeLines(filter->init(nullptr, collector, src, dst)), Lines{});
    filter->attach(0.0);
    filters.emplace_back(filter);
    // Which of the parameters' locks another thread can take now.
    auto freeElsewhere = [&] {
        std::vector<bool> out;
        // The probe needs a thread of its own, because the holder of a lock can enter it again and
        // would find every lock free. Joining before the return makes the results complete and
        // ensures the probe has left each lock it took. The results are in the order a, b, sum,
        // prod, other.
        std::thread([&] {
            for (CAudioParam* param : {a, b, s, p, other}) {
                const bool taken = param->lock().tryEnter();
                out.push_back(taken);
                if (taken)
                    param->lock().leave();
            }
        }).join();
        return out;
    };

    {
        // A caller holds the instance lock first, as the host adapter does.
        platform::CriticalSectionLock instance(collector->instanceLock());
        CAudioParamReachLocks reach;
        ASSERT_TRUE(reach.tryTake(*a));
        // Taking "a" also takes "b", which the filter reads, and both destinations, which it
        // writes. "other" is not connected to the filter and stays free.
        EXPECT_EQ(freeElsewhere(), (std::vector<bool>{false, false, false, false, true}));
        // The update's own scopes enter them again without waiting.
        change(a, floats(0, 0, {5}));
        EXPECT_EQ(values(s), std::vector<double>{7});
        reach.release();
        EXPECT_EQ(freeElsewhere(), (std::vector<bool>{true, true, true, true, true}));
        // Without filters only its own.
        ASSERT_TRUE(reach.tryTake(*other));
        EXPECT_EQ(freeElsewhere(), (std::vector<bool>{true, true, true, true, false}));
    }
    // The lock of "other" was not released by hand; leaving the block destroyed reach, and that
    // gave it back.
    EXPECT_EQ(freeElsewhere(), (std::vector<bool>{true, true, true, true, true}));

    std::mutex m;
    std::condition_variable cv;
    bool holding = false, release = false;
    std::thread holder([&] {
        platform::CriticalSectionLock hold(p->lock());
        std::unique_lock<std::mutex> lock(m);
        holding = true;
        cv.notify_all();
        // Waiting gives up the mutex m but not the lock of "prod", which stays held until the flag
        // is set. The predicates on both sides make the handshake work whichever thread gets there
        // first.
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return holding; });
    }
    CAudioParamReachLocks reach;
    EXPECT_FALSE(reach.tryTake(*a));
    // Only "prod" is busy, and that is the holder's doing. Whatever the failed attempt had already
    // taken must be free again.
    EXPECT_EQ(freeElsewhere(), (std::vector<bool>{true, true, true, false, true}));
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    // The holder uses the mutex, the condition variable and both flags of this scope, so it has to
    // end before they are destroyed.
    holder.join();
}

TEST_F(CAudioParamFilterTest, AReplacingChangeCoversTheLongestSourceGroup) {
    CAudioParam* a = param("a", {"lin"}, "-100", "100", "1,1,1,1");
    param("b", {"lin"}, "-100", "100", "1,2,3,4,5,6,7,8");
    CAudioParam* s = param("sum", {"lin"}, "-100", "100", "0");
    auto* filter = new SumProductFilter();
    CStringPtrArray src;
    src.add("a");
    src.add("b");
    CStringPtrArray dst;
    dst.add("sum");
    ASSERT_EQ(takeLines(filter->init(nullptr, collector, src, dst)), Lines{});
    filter->attach(0.0);
    filters.emplace_back(filter);
    // Attaching has already computed every element, so the record is emptied to show the next
    // change alone.
    filter->elements.clear();
    change(a, floats(0, 0, {2, 2, 2, 2}, true));
    // Four values are replaced, but the range follows the longer source "b" with its eight, so the
    // sum has eight elements as well.
    EXPECT_EQ(filter->elements, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Elements beyond a's four read nothing of a.
    EXPECT_EQ(values(s), (std::vector<double>{3, 4, 5, 6, 5, 6, 7, 8}));
}

TEST_F(CAudioParamFilterTest, DestroyingAFilterDetachesItFromEverySource) {
    CAudioParam* a = param("a", {"lin"}, "-100", "100", "1");
    CAudioParam* b = param("b", {"lin"}, "-100", "100", "2");
    CAudioParam* s = param("sum", {"lin"}, "-100", "100", "0");
    auto* filter = new SumProductFilter();
    CStringPtrArray src;
    src.add("a");
    src.add("b");
    CStringPtrArray dst;
    dst.add("sum");
    ASSERT_EQ(takeLines(filter->init(nullptr, collector, src, dst)), Lines{});
    filter->attach(0.0);
    EXPECT_EQ(values(s), (std::vector<double>{3}));
    EXPECT_EQ(a->filterCount(), 1);
    EXPECT_EQ(b->filterCount(), 1);
    // Deleted here and therefore not put into the fixture's list. The destructor has to take the
    // filter out of both sources, since they would otherwise go on calling it.
    delete filter;
    EXPECT_EQ(a->filterCount(), 0);
    EXPECT_EQ(b->filterCount(), 0);
    change(a, floats(0, 0, {10}));
    // The sum stays at 1 + 2 = 3; a filter still attached would have made it 12.
    EXPECT_EQ(values(s), (std::vector<double>{3}));

    // A filter whose init failed is never attached and detaches nothing.
    auto* failed = new CAudioParamFilterEnv();
    CStringPtrArray one;
    one.add("a");
    // The envelope filter requires two sources and gets one, so init fails. The later attach()
    // must then leave "a" without a filter, and the delete has nothing to undo.
    EXPECT_FALSE(takeLines(failed->init(nullptr, collector, one, dst)).empty());
    failed->attach(0.0);
    EXPECT_FALSE(failed->isAttached());
    EXPECT_EQ(a->filterCount(), 0);
    delete failed;
}

} // namespace
} // namespace brm::c_audio_param_filter_test
