// The generator contract (results, sections, value lookup, kernel sets per
// context, number lists, factory tags) and the ways of combining generators
// (arrays by index, serial chains with adjust factors).
#include "FilterGenTestSupport.h"

#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Kernels/ZEPTAHalfBandKernels.h"
#include "Core/Objects/CFactoryTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace brm::c_audio_filter_gen_test {
namespace {

using test::Attrs;
using test::fgb;
using test::Lines;
using test::takeLines;
using test::Values;

// A generator that appends one section holding the values it was given
// (numerator) and the points pointer's address bits (reserved), so that the
// chains' handling of values can be seen from outside.
class RecordingGen : public CAudioFilterGen {
public:
    // Sample rate, index and context are ignored, so a section appears whatever they hold. With a
    // count of 0 the values pointer is never read and the numerator stays empty.
    void generate(CFilterGenResult* result, double, const double* values, int32_t valueCount, const CNamedIntMap*,
                  CZEPTAContext*, const double* points) const override {
        CFilterGenOutput* s = result->addElement();
        for (int32_t i = 0; i < valueCount; ++i)
            s->numerator.add(values[i]);
        // The address is kept as a plain integer and never read through, so a test can check which
        // pointer arrived by comparing numbers.
        s->reserved = reinterpret_cast<uint64_t>(points);
        // Added to rather than assigned, so a chain that runs this generator four times raises the
        // latency by four and keeps what the caller had put there.
        result->latency += 1;
    }
};

// Copies into a std::vector so that gtest compares counts and elements in one step and prints both
// lists on a mismatch.
std::vector<double> listOf(const CArray<double, 4>& a) { return std::vector<double>(a.begin(), a.end()); }

// The fixture behind the result, lookup and kernel set tests, and the base of the array and serial
// fixtures. Its helpers put one generator under a name, which items can then refer to as
// "shared::audio.flt.<name>".
class FilterGenTest : public test::FilterTree {
protected:
    void SetUp() override {
        FilterTree::SetUp();
        // Ties the tag to RecordingGen's creator; a test that makes an object with
        // "test:fltgen-record" depends on this having run.
        registerTag("test:fltgen-record", &createObjectOf<RecordingGen>);
    }
    // With "is-q" false the design takes its width from the value named "bw", so the callers pass
    // frequency, gain and bandwidth through fgb and vary only the type.
    CAudioFilterRBJGen* rbj(const char* name, const char* type) {
        return make<CAudioFilterRBJGen>(name, "test:fltgen-rbj",
                                        {{"type", type}, {"is-q", "false"}, {"is-type2", "true"}});
    }
    CAudioFilterMagnusGen* magnus(const char* name, const char* type) {
        return make<CAudioFilterMagnusGen>(name, "test:fltgen-magnus", {{"type", type}});
    }
    // The two lists are passed as text and must have the same number of pieces, between one and
    // eight, or the generator's init reports an error.
    CAudioFilterHBFGen* hbf(const char* name, const char* a, const char* b) {
        return make<CAudioFilterHBFGen>(name, "test:fltgen-hbf", {{"a", a}, {"b", b}});
    }
};

// --- Results and sections ------------------------------------------------------

TEST_F(FilterGenTest, TwoCallsAppendInOrderAndTheFirstSectionsStayInFront) {
    // The same generator object runs three times in this test. The run into its own result gives
    // the reference section that the shared result is compared with.
    CAudioFilterRBJGen* gen = rbj("bp", "2");
    CFilterGenResult alone;
    fgb(1000.0, 1.0, 1.0).run(gen, alone, 44100.0);
    ASSERT_EQ(alone.sections.count(), 1);

    CFilterGenResult result;
    fgb(1000.0, 1.0, 1.0).run(gen, result, 44100.0);
    fgb(5000.0, 1.0, 1.0).run(gen, result, 44100.0);
    // The half-band generator needs no values, index, context or points, so nulls are enough to
    // make it append its section.
    hbf("h", "0.1,0.6", "0.3,0.9")->generate(&result, 44100.0, nullptr, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(result.sections.count(), 3);
    // Exact equality of doubles is meant: the same inputs through the same arithmetic must give
    // the same bits, and the later calls must not touch a section already appended.
    EXPECT_EQ(listOf(result.sections[0]->numerator), listOf(alone.sections[0]->numerator));
    // Guards against a generator that overwrites the front section or repeats it: the 5000 Hz
    // design has to differ from the 1000 Hz one.
    EXPECT_NE(listOf(result.sections[1]->numerator), listOf(alone.sections[0]->numerator));
    EXPECT_EQ(listOf(result.sections[2]->numerator), (std::vector<double>{0.1, 0.6}));
    EXPECT_EQ(result.latency, 0u);
}

TEST_F(FilterGenTest, WithoutAContextSectionsHaveCompleteCoefficientsAndNoKernels) {
    CFilterGenResult result;
    fgb(1000.0, 2.0, 1.0).run(rbj("r", "6"), result, 48000.0);
    fgb(1000.0, 2.0, 1.0).run(magnus("m", "0"), result, 48000.0);
    // The half-band generator is handed the same three values as the other two but does not use
    // them; its section depends on its lists alone.
    fgb(1000.0, 2.0, 1.0).run(hbf("h", "0.1,0.5,0.8", "0.2,0.6,0.9"), result, 48000.0);
    ASSERT_EQ(result.sections.count(), 3);
    // Pairs of numerator and denominator counts. The two biquads store three and two coefficients,
    // while the half-band section stores its "a" list as numerator and its "b" list as
    // denominator, three each here.
    const int32_t sizes[3][2] = {{3, 2}, {3, 2}, {3, 3}};
    for (int32_t i = 0; i < 3; ++i) {
        const CFilterGenOutput* s = result.sections[i];
        EXPECT_EQ(s->kernels, nullptr) << i;
        EXPECT_EQ(s->numerator.count(), sizes[i][0]) << i;
        EXPECT_EQ(s->denominator.count(), sizes[i][1]) << i;
        for (double c : listOf(s->numerator))
            EXPECT_TRUE(std::isfinite(c)) << i;
        // The generator leaves the buffer and its bookkeeping untouched. These are the values of a
        // section to which nothing has been uploaded yet.
        EXPECT_EQ(s->buffer.ref(), kZEPTANoBuffer);
        EXPECT_EQ(s->buffer.context(), nullptr);
        EXPECT_EQ(s->coefficientCount, 0u);
        EXPECT_EQ(s->reserved, 0u);
    }
}

TEST_F(FilterGenTest, ASectionReleasesItsBufferAndAResultDeletesItsSections) {
    // Declared before the result so that it is destroyed after it: a section's buffer gives its
    // memory back to this context when the section goes.
    test::ContextPtr context = test::makeContext();
    // The head of the free list serves as the witness for leaks. Acquiring a buffer moves it, and
    // releasing the only one held must bring it back to exactly this value.
    const uint32_t firstFree = context->freeHead();
    {
        CFilterGenResult result;
        CFilterGenOutput* s = result.addElement();
        ASSERT_TRUE(s->buffer.acquire(context.get(), 64));
        EXPECT_NE(context->freeHead(), firstFree);
        // A second section without a buffer, so that clearSections has to cope with both a held
        // and an empty buffer holder.
        result.addElement();
        result.clearSections();
        EXPECT_EQ(result.sections.count(), 0);
        EXPECT_EQ(context->freeHead(), firstFree);
        // Sections still held when the result goes are deleted with it.
        ASSERT_TRUE(result.addElement()->buffer.acquire(context.get(), 64));
    }
    // Reached after the inner scope has closed, so this checks the result's destructor, whereas
    // the check inside the scope covered clearSections.
    EXPECT_EQ(context->freeHead(), firstFree);
    EXPECT_EQ(context->errorFlags(), 0u);
}

// --- Value lookup --------------------------------------------------------------

TEST_F(FilterGenTest, AValueWhoseIndexIsOutOfRangeCountsAsMissing) {
    CAudioFilterRBJGen* gen = rbj("bp", "2");
    // Three entries are present in memory for every case; only the count passed to generate
    // changes, so a wrong range check shows up as an unexpected section and not as a stray read at
    // index 2.
    const double values[3] = {1000.0, 1.0, 1.0};
    struct Case {
        int32_t bwIndex;
        int32_t valueCount;
        bool designed;
    };
    // An index is usable from 0 to the count less one. Index 2 passes with three values but fails
    // with two, index 3 fails with three, and -1 fails although it is below the count.
    const Case cases[] = {{2, 3, true}, {-1, 3, false}, {3, 3, false}, {2, 2, false}, {7, 3, false}};
    for (const Case& c : cases) {
        // A fresh map per case, with "freq" and "gain" always valid, so "bw" alone decides whether
        // the design has what it needs.
        CNamedIntMap index;
        index.get("freq")->value = 0;
        index.get("gain")->value = 1;
        index.get("bw")->value = c.bwIndex;
        CFilterGenResult result;
        gen->generate(&result, 44100.0, values, c.valueCount, &index, nullptr, nullptr);
        // A missing value means no section at all, not a design with some default bandwidth.
        EXPECT_EQ(result.sections.count(), c.designed ? 1 : 0) << c.bwIndex << " of " << c.valueCount;
    }
    // No index, or no values at all.
    CFilterGenResult result;
    // The null index and the null values run into one result, so the single count of zero below
    // covers both calls. The second passes a count of 3 with null values: a positive count does
    // not excuse skipping the null check.
    gen->generate(&result, 44100.0, values, 3, nullptr, nullptr, nullptr);
    Values v = fgb(1000.0, 1.0, 1.0);
    gen->generate(&result, 44100.0, nullptr, 3, &v.index, nullptr, nullptr);
    EXPECT_EQ(result.sections.count(), 0);

    // Names compare as framework strings: a 16-bit key finds the same entry.
    CNamedIntMap index;
    index.get("freq")->value = 4;
    CString wide("freq");
    // Changes only the storage of the key; the entry was added through an 8-bit name, so finding
    // it needs a comparison by character and not by bytes.
    wide.makeWide();
    ASSERT_NE(index.find(wide), nullptr);
    EXPECT_EQ(index.find(wide)->value, 4);
    double out = 0.0;
    const double five[5] = {0, 0, 0, 0, 123.0};
    // The map gives the position and the array gives the value: "freq" maps to 4, and entry 4 of
    // the five is 123. The zeros in front would expose a lookup that used the wrong slot.
    EXPECT_TRUE(CAudioFilterGen::findValue(five, 5, &index, "freq", out));
    EXPECT_EQ(out, 123.0);
}

TEST_F(FilterGenTest, LookupFindsEveryNameAndOnlyThoseAmongPrefixesAndWideKeys) {
    // Keys that share prefixes, differ in the last unit, hold units above
    // 127 or are 16-bit, against a std::map of the same entries.
    const std::vector<std::string> names = {"freq",  "freq2", "fre",       "gain", "bw",      "b",
                                            "power", "z",     "\xe9t\xe9", "",     "points3", "points"};
    CNamedIntMap index;
    std::map<std::string, int32_t> reference;
    for (size_t i = 0; i < names.size(); ++i) {
        CString key(names[i].c_str());
        // Every third key from the second on is stored as 16-bit: "freq2", "bw", "z" and
        // "points3". Narrow and wide keys thus sit side by side, and the 8-bit queries below must
        // match both.
        if (i % 3 == 1)
            key.makeWide();
        // The stored numbers start at 10 ("freq" is 10, "points" is 21), so none can be confused
        // with a zeroed entry or with the -7 used below for a miss.
        index.getOrAdd(key)->value = int32_t(10 + i);
        reference[names[i]] = int32_t(10 + i);
    }
    // Stored names are mixed with near misses: shortened ones such as "fr" and "gai", lengthened
    // ones such as "gains" and "zz", and "points2", which differs from "points3" only in its last
    // character. The empty string is a stored key and must be found.
    const std::vector<std::string> asked = {
        "freq", "freq2", "fre",   "fr", "freq3", "gain",      "gai",   "gains",  "bw",      "b",       "bx",
        "a",    "",      "power", "z",  "zz",    "\xe9t\xe9", "\xe9t", "points", "points3", "points2", "~"};
    for (const std::string& name : asked) {
        // A marker no entry holds. A failed lookup must leave the output as it was, so -7 has to
        // survive a miss.
        int32_t at = -7;
        const auto found = reference.find(name);
        const bool present = found != reference.end();
        EXPECT_EQ(index.lookup(name.c_str(), at), present) << "'" << name << "'";
        EXPECT_EQ(at, present ? found->second : -7) << "'" << name << "'";
    }
}

// --- Kernel sets -----------------------------------------------------------------

TEST_F(FilterGenTest, KernelSetsAreSharedPerContextByKey) {
    // Must outlive the result below, whose sections keep pointers to kernel sets owned by this
    // context's workspace; the declaration order ensures it.
    test::ContextPtr context = test::makeContext();
    CFilterGenResult result;
    // One set of values serves all ten runs, since kernel choice depends on the kind of design or
    // on the list length and not on the values.
    Values v = fgb(1000.0, 2.0, 1.0);
    v.run(magnus("m", "3"), result, 44100.0, context.get());
    v.run(rbj("ap", "5"), result, 44100.0, context.get());
    v.run(rbj("peak", "6"), result, 44100.0, context.get());
    v.run(rbj("lp", "0"), result, 44100.0, context.get());
    v.run(rbj("hp", "1"), result, 44100.0, context.get());
    v.run(rbj("bp", "3"), result, 44100.0, context.get());
    v.run(rbj("notch", "4"), result, 44100.0, context.get());
    v.run(hbf("h3", "0.1,0.5,0.8", "0.2,0.6,0.9"), result, 44100.0, context.get());
    v.run(hbf("h4", "0.1,0.4,0.6,0.8", "0.2,0.5,0.7,0.9"), result, 44100.0, context.get());
    v.run(hbf("h3b", "0.11,0.51,0.81", "0.21,0.61,0.91"), result, 44100.0, context.get());
    ASSERT_EQ(result.sections.count(), 10);

    // The descriptors are compared by address, so a set has to point at the very kernel objects
    // named here.
    struct Expected {
        const CZEPTAKernelDescriptor* init;
        const CZEPTAKernelDescriptor* update;
        const CZEPTAKernelDescriptor* process;
        uint32_t stateSize;
    };
    // Rows follow the order of the runs above. The biquad sets share init and update and differ in
    // the process kernel alone. Half-band sizes follow 80·(k + 1): 320 bytes for three
    // coefficients per branch, 400 for four.
    const Expected expected[10] = {
        {&ZEPTA_fltbiqi, &ZEPTA_fltbiqu, &ZEPTA_fltbiqcommon, 200},
        {&ZEPTA_fltbiqi, &ZEPTA_fltbiqu, &ZEPTA_fltbiqcommon, 200},
        {&ZEPTA_fltbiqi, &ZEPTA_fltbiqu, &ZEPTA_fltbiqcommon, 200},
        {&ZEPTA_fltbiqi, &ZEPTA_fltbiqu, &ZEPTA_fltbiqlp, 200},
        {&ZEPTA_fltbiqi, &ZEPTA_fltbiqu, &ZEPTA_fltbiqhp, 200},
        {&ZEPTA_fltbiqi, &ZEPTA_fltbiqu, &ZEPTA_fltbiqbp, 200},
        {&ZEPTA_fltbiqi, &ZEPTA_fltbiqu, &ZEPTA_fltbiqnotch, 200},
        {&ZEPTA_flthbf6i, &ZEPTA_flthbf6i, &ZEPTA_flthbf6, 320},
        {&ZEPTA_flthbf8i, &ZEPTA_flthbf8i, &ZEPTA_flthbf8, 400},
        {&ZEPTA_flthbf6i, &ZEPTA_flthbf6i, &ZEPTA_flthbf6, 320},
    };
    for (int32_t i = 0; i < 10; ++i) {
        const CZEPTAFilterKernelSet* k = result.sections[i]->kernels;
        // Stops the test before a null set is dereferenced in the lines that follow.
        ASSERT_NE(k, nullptr) << i;
        EXPECT_EQ(k->init, expected[i].init) << i;
        EXPECT_EQ(k->update, expected[i].update) << i;
        EXPECT_EQ(k->process, expected[i].process) << i;
        EXPECT_EQ(k->stateSize, expected[i].stateSize) << i;
    }
    // Magnus and every RBJ design of kernel kind 0 share key 11; the
    // half-band sets of k = 3 and 4 differ; two of k = 3 share.
    EXPECT_EQ(result.sections[0]->kernels, result.sections[1]->kernels);
    EXPECT_EQ(result.sections[0]->kernels, result.sections[2]->kernels);
    EXPECT_NE(result.sections[7]->kernels, result.sections[8]->kernels);
    // The key is the coefficient count alone, so "h3" and "h3b" share a set although their lists
    // differ; a set must therefore never hold anything taken from one filter's coefficients.
    EXPECT_EQ(result.sections[7]->kernels, result.sections[9]->kernels);

    // The sets live in the context's filter workspace under 0xFFFF: keys 3,
    // 4 and 11 to 15.
    auto* workspace = dynamic_cast<CZEPTAFilterWorkspace*>(context->findWorkspace(CZEPTAContext::kFilterWorkspaceKey));
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->context(), context.get());
    std::vector<int32_t> keys;
    // The walk yields keys in ascending order, not in order of creation: 11 was acquired first, 3
    // and 4 only by the later half-band runs.
    for (auto it = workspace->kernelSets().begin(); !it.atEnd(); it.next())
        keys.push_back(it->key);
    EXPECT_EQ(keys, (std::vector<int32_t>{3, 4, 11, 12, 13, 14, 15}));
    // The section points straight at the value inside the map. That pointer was taken when 11 was
    // the only key and must still hold after six more were inserted, so the container may not move
    // its values.
    EXPECT_EQ(&workspace->kernelSets().find(11)->value, result.sections[0]->kernels);

    // Another context has sets of its own.
    test::ContextPtr other = test::makeContext();
    // Declared after its context, so here too the section goes before the workspace it points
    // into.
    CFilterGenResult second;
    v.run(magnus("m2", "3"), second, 44100.0, other.get());
    ASSERT_EQ(second.sections.count(), 1);
    // Same generator kind and key, different context: a set found through one context must not be
    // handed to another.
    EXPECT_NE(second.sections[0]->kernels, result.sections[0]->kernels);
}

TEST_F(FilterGenTest, KernelSetAcquisitionCreatesOnceAndNeedsAContext) {
    // Starts as true so that the check after the call proves the function writes false even when
    // it returns null for want of a context.
    bool created = true;
    EXPECT_EQ(acquireFilterKernelSet(nullptr, 11, &created), nullptr);
    EXPECT_FALSE(created);

    test::ContextPtr context = test::makeContext();
    // Key 42 lies outside the keys the generators use in these tests, so nothing has filled it and
    // the set must come back empty. The created flag tells the caller that filling it is now its
    // job.
    CZEPTAFilterKernelSet* first = acquireFilterKernelSet(context.get(), 42, &created);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(created);
    EXPECT_EQ(first->init, nullptr);
    EXPECT_EQ(first->stateSize, 0u);
    // A mark on the set. If a later call with the same key made a new set or cleared this one, the
    // 7 would be gone.
    first->stateSize = 7;
    EXPECT_EQ(acquireFilterKernelSet(context.get(), 42, &created), first);
    EXPECT_FALSE(created);
    // The flag pointer may be null for a caller that does not care whether the set is new.
    EXPECT_EQ(acquireFilterKernelSet(context.get(), 42, nullptr)->stateSize, 7u);

    // Every half-band width: flthbf(2k)i as init and update, flthbf(2k) as
    // process, 80·(k + 1) bytes; nothing beyond 8.
    const CZEPTAKernelDescriptor* inits[] = {&ZEPTA_flthbf2i,  &ZEPTA_flthbf4i,  &ZEPTA_flthbf6i,  &ZEPTA_flthbf8i,
                                             &ZEPTA_flthbf10i, &ZEPTA_flthbf12i, &ZEPTA_flthbf14i, &ZEPTA_flthbf16i};
    // Both tables are indexed by k - 1. The number in a kernel's name counts the coefficients of
    // both branches, so k = 3 pairs with flthbf6i and flthbf6.
    const CZEPTAKernelDescriptor* runs[] = {&ZEPTA_flthbf2,  &ZEPTA_flthbf4,  &ZEPTA_flthbf6,  &ZEPTA_flthbf8,
                                            &ZEPTA_flthbf10, &ZEPTA_flthbf12, &ZEPTA_flthbf14, &ZEPTA_flthbf16};
    for (int32_t k = 1; k <= 8; ++k) {
        const CZEPTAFilterKernelSet* set = CAudioFilterHBFGen::acquireKernelSet(context.get(), k);
        ASSERT_NE(set, nullptr) << k;
        EXPECT_EQ(set->init, inits[k - 1]) << k;
        EXPECT_EQ(set->update, inits[k - 1]) << k;
        EXPECT_EQ(set->process, runs[k - 1]) << k;
        // From 160 bytes at k = 1 to 720 at k = 8, in steps of 80.
        EXPECT_EQ(set->stateSize, uint32_t(80 * (k + 1))) << k;
        // The kernels' own state block fits.
        EXPECT_LE(CZEPTAHalfBandState::bytes(2 * k), int32_t(set->stateSize)) << k;
    }
    // Just past both ends of the accepted range 1 to 8; the caller gets null and must check for
    // it.
    EXPECT_EQ(CAudioFilterHBFGen::acquireKernelSet(context.get(), 9), nullptr);
    EXPECT_EQ(CAudioFilterHBFGen::acquireKernelSet(context.get(), 0), nullptr);
    // Kind 0 has key 11 and the biquad keys run to 15, which makes 4 the last kind and 5 the first
    // one refused.
    EXPECT_EQ(acquireBiquadKernelSet(context.get(), 5), nullptr);
}

// --- Number lists ----------------------------------------------------------------

TEST(FilterNumberList, ReadsPiecesAndGivesTheDefaultForWhatIsNoNumber) {
    struct Case {
        const char* text;
        double fallback;
        std::vector<double> values;
    };
    // Empty pieces vanish, while a non-empty piece that is no number becomes the fallback. So
    // ",1.5,,x," with fallback 1 gives {1.5, 1}: two values from five pieces. "-", "." and "-." do
    // count as numbers, with no digits, and give 0 and not the fallback of 7.
    const Case cases[] = {
        {",1.5,,x,", 1.0, {1.5, 1.0}},
        {"0.5,word", 0.0, {0.5, 0.0}},
        {"0.5,,0.25", 0.0, {0.5, 0.25}},
        {"", 1.0, {}},
        {",,,", 1.0, {}},
        {"-,.,-.", 7.0, {0.0, 0.0, 0.0}},
        {"-0.75,3.,.5,12", 7.0, {-0.75, 3.0, 0.5, 12.0}},
        // No blanks, signs other than a leading '-', exponents or a second
        // point; ',' separates pieces, it is never a decimal point.
        {" 1,1 ,+1,1e3,1.2.3,1-2,--1", 9.0, {9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0}},
        {"3,5", 0.0, {3.0, 5.0}},
        // At most 18 digits on either side of the point.
        {"123456789012345678,1234567890123456789", 2.0, {123456789012345678.0, 2.0}},
        {"0.123456789012345678,0.1234567890123456789", 2.0, {0.123456789012345678, 2.0}},
    };
    for (const Case& c : cases) {
        // The limit in the last rows counts digits and not size: the 19-digit integer would still
        // fit a signed 64-bit number, yet it gives the fallback of 2.
        CArray<double, 4> out;
        out.add(99.0); // emptied first
        readFilterNumberList(CString(c.text), c.fallback, out);
        EXPECT_EQ(listOf(out), c.values) << c.text;
    }
    // The value is the integer part plus the fraction over ten to the number
    // of its digits: a 17-digit fraction lands within an ulp of the decimal.
    double value = 0.0;
    ASSERT_TRUE(parseFilterNumber(CString("0.138024994073021350"), value));
    // Doubles near 0.138 are 2^-55 apart, about 2.8e-17, so 3e-17 admits a result one step off but
    // not two. The text has 18 digits after the point, the most that is accepted.
    EXPECT_NEAR(value, 0.13802499407302135, 3e-17);
    ASSERT_TRUE(parseFilterNumber(CString("-2.5"), value));
    // Exact, because 5/10 and 2 + 0.5 have no rounding in binary.
    EXPECT_EQ(value, -2.5);
    // 16-bit text reads the same.
    CString wide("0.25,x");
    wide.makeWide();
    CArray<double, 4> out;
    readFilterNumberList(wide, 1.0, out);
    EXPECT_EQ(listOf(out), (std::vector<double>{0.25, 1.0}));
}

// --- Factory tags ----------------------------------------------------------------

TEST(FilterGenFactory, ProvidesEveryGeneratorTag) {
    // Has to come before the table is searched: the entries looked up below are expected to be
    // there once this has succeeded.
    ASSERT_TRUE(CAudioFilterGen::provideFactories());
    struct Tag {
        const char* tag;
        // A plain function pointer is enough since the lambdas in the table capture nothing. Each
        // one tests the dynamic type of the object made, which a creator wired to the wrong class
        // would fail.
        bool (*isOfClass)(CObject*);
    };
    const Tag tags[] = {
        {"audio:fltgen-bypass", [](CObject* o) { return dynamic_cast<CAudioFilterBypassGen*>(o) != nullptr; }},
        {"audio:fltgen-firlp", [](CObject* o) { return dynamic_cast<CAudioFilterFIRLPGen*>(o) != nullptr; }},
        {"audio:fltgen-hbf", [](CObject* o) { return dynamic_cast<CAudioFilterHBFGen*>(o) != nullptr; }},
        {"audio:fltgen-rbj", [](CObject* o) { return dynamic_cast<CAudioFilterRBJGen*>(o) != nullptr; }},
        {"audio:fltgen-magnus", [](CObject* o) { return dynamic_cast<CAudioFilterMagnusGen*>(o) != nullptr; }},
        {"audio:fltgen-serial", [](CObject* o) { return dynamic_cast<CAudioFilterSerialGen*>(o) != nullptr; }},
        {"audio:fltgen-array", [](CObject* o) { return dynamic_cast<CAudioFilterGenArray*>(o) != nullptr; }},
        {"audio:fltgen-array-item", [](CObject* o) { return dynamic_cast<CAudioFilterGenArrayItem*>(o) != nullptr; }},
        {"audio:fltgen-serial-item", [](CObject* o) { return dynamic_cast<CAudioFilterSerialGenItem*>(o) != nullptr; }},
    };
    for (const Tag& t : tags) {
        const CFactoryEntry* entry = CFactoryTable::entries();
        // The table ends with an entry whose tag is empty, so the search stops there when a tag is
        // absent.
        while (entry->tag[0] && std::strcmp(entry->tag, t.tag) != 0)
            ++entry;
        // Must be fatal: going on with the end entry would call a creator that belongs to no tag.
        ASSERT_NE(entry->tag[0], 0) << t.tag;
        EXPECT_EQ(entry->registration, &CObject::registerEvents) << t.tag;
        // Nothing else takes the object here, so the test deletes it after the type check.
        CObject* made = entry->creator(nullptr);
        EXPECT_TRUE(t.isOfClass(made)) << t.tag;
        delete made;
    }
}

// --- Arrays ----------------------------------------------------------------------

class FilterGenArrayTest : public FilterGenTest {
protected:
    // An array under "audio.fltarray" with items (name, fltgen, index).
    CAudioFilterGenArray* array(const char* name, std::initializer_list<std::pair<const char*, const char*>> items,
                                const Lines& expected = {}) {
        // The parent node is made on the first call and reused, so several arrays in one test
        // become siblings. The pointer starts null for each test because gtest builds a new
        // fixture object every time.
        if (!arrays)
            arrays = add(shared->findChild("audio"), "fltarray", "test:flt-plain");
        CObject* a = add(arrays, name, "test:fltgen-array");
        int32_t n = 0;
        for (const auto& [gen, index] : items) {
            // Numbered names keep the items of one array distinct, even when two refer to the same
            // generator.
            const std::string itemName = "item" + std::to_string(n++);
            // A null index leaves the attribute out altogether, which is a different case from an
            // index that is present but unreadable.
            if (index)
                add(a, itemName.c_str(), "test:fltgen-array-item", {{"fltgen", gen}, {"index", index}});
            else
                add(a, itemName.c_str(), "test:fltgen-array-item", {{"fltgen", gen}});
        }
        // Building reports its messages as lines; the default of an empty list means that the
        // array and its items must come up without any.
        EXPECT_EQ(build(a), expected);
        return dynamic_cast<CAudioFilterGenArray*>(a);
    }
    CObject* arrays = nullptr;
};

TEST_F(FilterGenArrayTest, ItemsGoToTheirIndexesWithHolesAndTheLaterDuplicateWins) {
    CAudioFilterRBJGen* g0 = rbj("g0", "2");
    CAudioFilterRBJGen* g1 = rbj("g1", "3");
    CAudioFilterMagnusGen* g1b = magnus("g1b", "3");
    CAudioFilterMagnusGen* g4 = magnus("g4", "4");
    // The items are listed out of index order on purpose. Index 1 appears twice, first with g1 and
    // then with g1b, and -3 must be dropped without disturbing the g0 already stored at 0.
    CAudioFilterGenArray* a = array("a", {{"shared::audio.flt.g4", "4"},
                                          {"shared::audio.flt.g0", "0"},
                                          {"shared::audio.flt.g1", "1"},
                                          {"shared::audio.flt.g1b", "1"},
                                          {"shared::audio.flt.g0", "-3"}});
    ASSERT_NE(a, nullptr);
    // The count is the highest index plus one, 4 + 1, and includes the holes at 2 and 3; it is not
    // the number of generators, so a caller walking it must expect nulls.
    EXPECT_EQ(a->itemCount(), 5);
    EXPECT_EQ(a->getGen(0), g0);
    EXPECT_EQ(a->getGen(1), g1b);
    EXPECT_EQ(a->getGen(4), g4);
    // Covers the two holes, the first index past the end, a negative one and one far out. All give
    // null and none may read outside the storage.
    for (int32_t i : {2, 3, 5, -1, 1000})
        EXPECT_EQ(a->getGen(i), nullptr) << i;
    (void)g1;

    // "index" absent or not an integer is 0; other children are ignored; an
    // index above the limit is ignored like a negative one.
    CObject* bObject = add(flt, "b", "test:fltgen-array");
    // The unreadable index "x" turns into 0, so this item fills the first slot.
    add(bObject, "first", "test:fltgen-array-item", {{"fltgen", "shared::audio.flt.g1"}, {"index", "x"}});
    add(bObject, "note", "test:flt-plain", {{"index", "3"}});
    add(bObject, "far", "test:fltgen-array-item", {{"fltgen", "shared::audio.flt.g4"}, {"index", "70000"}});
    ASSERT_EQ(build(bObject), Lines{});
    auto* b = dynamic_cast<CAudioFilterGenArray*>(bObject);
    // Only "first" counts. Had the plain child's 3 or the 70000 been taken, the count would be 4
    // or 70001.
    EXPECT_EQ(b->itemCount(), 1);
    EXPECT_EQ(b->getGen(0), g1);
    CAudioFilterGenArray* c = array("c", {{"shared::audio.flt.g4", nullptr}});
    EXPECT_EQ(c->getGen(0), g4);
}

TEST_F(FilterGenArrayTest, TheBandFilterArrayGivesNothingBeyondItsTwoItems) {
    // The returned pointer is not needed: the array finds the generator by its name.
    make<CAudioFilterBypassGen>("bypass", "test:fltgen-bypass", {});
    magnus("bp2_magnusA", "3");
    CAudioFilterGenArray* bpfilter =
        array("bpfilter", {{"shared::audio.flt.bypass", "0"}, {"shared::audio.flt.bp2_magnusA", "1"}});
    // An index past the two items is a normal outcome that yields null, so a caller has to test
    // the pointer before it runs the generator.
    for (int32_t index = 2; index <= 5; ++index)
        EXPECT_EQ(bpfilter->getGen(index), nullptr) << index;
    // The bypass generator appends nothing; the Magnus design one section.
    CFilterGenResult result;
    fgb(1000.0, 1.0, 1.0).run(bpfilter->getGen(0), result, 44100.0);
    // Read before the second run, since both share one result; the count of 1 afterwards therefore
    // belongs to the Magnus design alone.
    EXPECT_EQ(result.sections.count(), 0);
    fgb(1000.0, 1.0, 1.0).run(bpfilter->getGen(1), result, 44100.0);
    EXPECT_EQ(result.sections.count(), 1);
}

TEST_F(FilterGenArrayTest, ItemErrorsNameTheAttributeAndKeepANullGenerator) {
    // Not used by the three bad cases; the stray item at the end refers to it.
    rbj("g", "2");
    add(flt, "plain", "test:flt-plain");
    struct Case {
        const char* fltgen;
        std::string message;
    };
    const Case cases[] = {
        {"", "Object name attribute 'fltgen' cannot be empty."},
        {"shared::audio.flt.none", "Name attribute 'fltgen' refers to a non-existent object"},
        {"shared::audio.flt.plain", "Name attribute 'fltgen' refers to object 'shared::audio.flt.plain'"},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        const std::string name = "bad" + std::to_string(n++);
        CObject* a = add(flt, name.c_str(), "test:fltgen-array");
        // Carries a valid index of 2, yet index() must stay 0 afterwards: the index is not taken
        // over once the generator name has failed.
        CObject* item = add(a, "item", "test:fltgen-array-item", {{"fltgen", c.fltgen}, {"index", "2"}});
        // Builds the item and not the array, so the lines are those of the failing item.
        Lines lines = build(item);
        ASSERT_GE(lines.size(), 3u) << c.fltgen;
        // A search backwards from position 0 can only match at the start, which makes this a
        // prefix test; the text after the prefix is left open.
        EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
        EXPECT_NE(lines.back().find("Sources/Audio/Filters/CAudioFilterGenArray"), std::string::npos) << lines.back();
        auto* typed = dynamic_cast<CAudioFilterGenArrayItem*>(item);
        EXPECT_EQ(typed->generator(), nullptr);
        EXPECT_EQ(typed->index(), 0);
    }
    // An item whose parent is no array.
    CObject* stray = add(flt, "stray", "test:fltgen-array-item", {{"fltgen", "shared::audio.flt.g"}});
    Lines lines = build(stray);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "CAudioFilterGenArray class parent expected.");
    EXPECT_EQ(dynamic_cast<CAudioFilterGenArrayItem*>(stray)->generator(), nullptr);
}

// --- Serial chains ---------------------------------------------------------------

class FilterSerialGenTest : public FilterGenTest {
protected:
    // A serial generator under "audio.flt" with items (fltgen, adjust or
    // null for none).
    CAudioFilterSerialGen* serial(const char* name, std::initializer_list<std::pair<const char*, const char*>> items) {
        CObject* s = add(flt, name, "test:fltgen-serial");
        int32_t n = 0;
        for (const auto& [gen, adjust] : items) {
            const std::string itemName = "item" + std::to_string(n++);
            // Leaving the attribute out gives an item without factors, which passes the values on
            // unchanged.
            if (adjust)
                add(s, itemName.c_str(), "test:fltgen-serial-item", {{"fltgen", gen}, {"adjust", adjust}});
            else
                add(s, itemName.c_str(), "test:fltgen-serial-item", {{"fltgen", gen}});
        }
        EXPECT_EQ(build(s), Lines{});
        return dynamic_cast<CAudioFilterSerialGen*>(s);
    }
};

TEST_F(FilterSerialGenTest, FactorsApplyByPositionAndItemsAppendInOrder) {
    make<RecordingGen>("rec", "test:fltgen-record", {});
    // Factors match values by position and a missing one counts as 1. "2" scales the frequency
    // alone. In ",0.5,,x," the empty pieces are dropped before positions are counted, leaving
    // {0.5, 1}: 0.5 falls on the frequency and not on the gain.
    CAudioFilterSerialGen* s = serial("s", {{"shared::audio.flt.rec", "2"},
                                            {"shared::audio.flt.rec", "1.0,1.0,0.924825"},
                                            {"shared::audio.flt.rec", nullptr},
                                            {"shared::audio.flt.rec", ",0.5,,x,"}});
    ASSERT_EQ(s->itemCount(), 4);
    const Values v{{"freq", 1000.0}, {"gain", 3.0}, {"bw", 2.0}};
    CFilterGenResult result;
    // A start value other than 0 tells adding from overwriting: four items on top of 10 give 14.
    result.latency = 10;
    result.addElement(); // a section already there stays in front
    const double points[2] = {1.0, 2.0};
    s->generate(&result, 44100.0, v.v.data(), 3, &v.index, nullptr, points);
    ASSERT_EQ(result.sections.count(), 5);
    EXPECT_TRUE(result.sections[0]->numerator.isEmpty());
    // 1000 · 2 = 2000. The next section shows 1000 again, so each item scales the caller's values
    // and not the output of the item before it.
    EXPECT_EQ(listOf(result.sections[1]->numerator), (std::vector<double>{2000.0, 3.0, 2.0}));
    // The expectation is written as a product so that it rounds just as the chain's own
    // multiplication does; a decimal literal might differ in the last bit.
    EXPECT_EQ(listOf(result.sections[2]->numerator), (std::vector<double>{1000.0, 3.0, 2.0 * 0.924825}));
    EXPECT_EQ(listOf(result.sections[3]->numerator), (std::vector<double>{1000.0, 3.0, 2.0}));
    EXPECT_EQ(listOf(result.sections[4]->numerator), (std::vector<double>{500.0, 3.0, 2.0}));
    for (int32_t i = 1; i < 5; ++i)
        EXPECT_EQ(result.sections[i]->reserved, reinterpret_cast<uint64_t>(points)) << i;
    // Each item's generator adds its own latency; the caller's values stay.
    EXPECT_EQ(result.latency, 14u);
    // The chain scales a copy; writing into the caller's array would leave 500 or 2000 here and
    // corrupt the next use.
    EXPECT_EQ(v.v, (std::vector<double>{1000.0, 3.0, 2.0}));
}

TEST_F(FilterSerialGenTest, TheFixedMagnusBandPassIsTheDesignWithANarrowerBand) {
    CAudioFilterMagnusGen* m = magnus("bp2_magnusB", "4");
    CAudioFilterSerialGen* s = serial("bp2_magnusB_fixed", {{"shared::audio.flt.bp2_magnusB", "1.0,1.0,0.924825"}});
    CFilterGenResult chained;
    fgb(1000.0, 1.0, 1.5).run(s, chained, 44100.0);
    CFilterGenResult direct;
    // The bandwidth becomes 1.3872375 on both paths, while frequency and gain are multiplied by 1
    // and stay the same. The direct run is thus the same design reached without the chain.
    fgb(1000.0, 1.0, 1.5 * 0.924825).run(m, direct, 44100.0);
    ASSERT_EQ(chained.sections.count(), 1);
    ASSERT_EQ(direct.sections.count(), 1);
    // Exact comparison works because 0.924825 is read as 924825 over a million, one rounding of
    // two exact integers, which is the same double as the literal in the direct run.
    EXPECT_EQ(listOf(chained.sections[0]->numerator), listOf(direct.sections[0]->numerator));
    EXPECT_EQ(listOf(chained.sections[0]->denominator), listOf(direct.sections[0]->denominator));
}

TEST_F(FilterSerialGenTest, EmptyChainsFailedItemsAndCyclesAppendNothing) {
    make<RecordingGen>("rec", "test:fltgen-record", {});
    const Values v = fgb(1000.0, 1.0, 1.0);

    CFilterGenResult result;
    v.run(serial("empty", {}), result, 44100.0);
    EXPECT_EQ(result.sections.count(), 0);

    // An item whose generator did not resolve is skipped; its "adjust" was
    // never read. Children that are no items are not collected.
    CObject* s = add(flt, "partly", "test:fltgen-serial");
    add(s, "ok", "test:fltgen-serial-item", {{"fltgen", "shared::audio.flt.rec"}});
    // Its "adjust" is a valid number, so an empty factor list afterwards can only mean that
    // reading stopped at the failed name.
    CObject* broken =
        add(s, "broken", "test:fltgen-serial-item", {{"fltgen", "shared::audio.flt.nothing"}, {"adjust", "5"}});
    add(s, "note", "test:flt-plain");
    Lines lines = build(s); // stops at the broken item
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Sources/Audio/Filters/CAudioFilterSerialGen"), std::string::npos);
    EXPECT_TRUE(dynamic_cast<CAudioFilterSerialGenItem*>(broken)->factors().isEmpty());
    // The failed build ended before the chain had gathered its items, so the chain's child step is
    // run again by itself. It must add no new messages.
    ASSERT_EQ(takeLines(s->initChilds()), Lines{});
    auto* partly = dynamic_cast<CAudioFilterSerialGen*>(s);
    // The broken item is collected and counted along with "ok"; only the plain child is left out.
    // Skipping the null generator is therefore the job of generate.
    EXPECT_EQ(partly->itemCount(), 2);
    v.run(partly, result, 44100.0);
    // The result has been empty until now, so this one section comes from "ok".
    EXPECT_EQ(result.sections.count(), 1);

    // A chain whose item leads back to the chain itself stops at the nesting
    // limit instead of recursing without end: only the recording items of
    // each level append.
    CObject* loop = add(flt, "loop", "test:fltgen-serial");
    // Placed before the self reference, so each level records its section first and then descends.
    add(loop, "rec", "test:fltgen-serial-item", {{"fltgen", "shared::audio.flt.rec"}});
    add(loop, "self", "test:fltgen-serial-item", {{"fltgen", "shared::audio.flt.loop"}});
    ASSERT_EQ(build(loop), Lines{});
    CFilterGenResult looped;
    v.run(dynamic_cast<CAudioFilterGen*>(loop), looped, 44100.0);
    // One recording per level makes the number of sections equal to the number of levels entered,
    // which pins down where the limit cuts in.
    EXPECT_EQ(looped.sections.count(), CAudioFilterSerialGen::kMaxNesting);
}

} // namespace
} // namespace brm::c_audio_filter_gen_test
