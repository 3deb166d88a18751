// The half-band generator: the eleven coefficient sets of the document
// against H(z) = ½·[A(z²) + z^-1·B(z²)] evaluated in long double (unity at
// 0 Hz, 1/√2 at fs/4, the attenuation their names promise over their stop
// bands), the kernel sets, the list reading and the init errors.
#include "FilterGenTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace brm::c_audio_filter_hbf_gen_test {
namespace {

using test::Lines;

// One row of the reference table. The coefficients stay as text because they go to the generator
// as attributes, and the same text is read a second time by decimals to check what the generator
// made of it.
struct HalfBand {
    const char* name;
    int32_t k;
    double attenuationDb; // from the name
    double t;             // the reciprocal of the transition width
    const char* a;
    const char* b;
};

// In each row a and b have k pieces, lie between 0 and 1 and interleave in rising order, starting
// with a: 0.138 then 0.585 in the shortest. A swapped pair of lists or a lost piece breaks that
// pattern.
const HalfBand kHalfBands[] = {
    {"hbf212t20", 8, 212, 20,
     "0.009671236272564429,0.082947356972484801,0.210366155920985650,0.364041004654972740,0.519643573857522910,"
     "0.663202022419399520,0.791622976783688200,0.910330668655478850",
     "0.037984028660154184,0.141586217109648530,0.285641118181376830,0.442747446534294100,0.593353291960788230,"
     "0.729134762155008610,0.851584164747336450,0.969559720402660590"},
    {"hbf186t20", 7, 186, 20,
     "0.012500522167405909,0.105747433722917600,0.261796878516555860,0.440053513749852690,0.610578536468152080,"
     "0.761838034206636870,0.898198515064526860",
     "0.048836243587834394,0.178515367048370090,0.350431758889910900,0.527433427130388320,0.688657059416373780,"
     "0.831119517689171810,0.965418189413303370"},
    {"hbf159t20", 6, 159, 20,
     "0.016774666777235565,0.139021488197177990,0.332501111739473050,0.537661053144879890,0.721418402421580060,"
     "0.882185840207816210",
     "0.065013192744459603,0.230941299908409170,0.436494234842035420,0.632960955139934890,0.803780867911122350,"
     "0.959968740480067970"},
    {"hbf133t20", 5, 133, 20,
     "0.023668314198834743,0.189894762271801710,0.431573180621185550,0.663202022419399520,0.860015542499582230",
     "0.090565559049933811,0.307857572374903960,0.551678240250793480,0.765214686377980620,0.952472837866753300"},
    {"hbf106t20", 4, 106, 20, "0.035832788431062100,0.272040143396457710,0.572057197235700250,0.827124761997323770",
     "0.134090141943066930,0.424324871271868350,0.706292142138639220,0.941503094173755220"},
    {"hbf80t20", 3, 80, 20, "0.060297390957124358,0.412590720361056260,0.772715653742923840",
     "0.215971444560929480,0.604358626465836160,0.923886138653290720"},
    {"hbf53t20", 2, 53, 20, "0.120732117516754470,0.663202022419399520", "0.390362187234500670,0.890786832653498230"},
    {"hbf225t4", 4, 225, 4, "0.011895121747543543,0.107298815124090190,0.302691477841015800,0.624310405189227980",
     "0.047600688803108131,0.191701916664550910,0.444308384398486580,0.856804935666758530"},
    {"hbf171t4", 3, 171, 4, "0.020342469726993929,0.184299628014595620,0.535754127708285230",
     "0.081470965110413199,0.332445500134007090,0.816782360082087490"},
    {"hbf116t4", 2, 116, 4, "0.042454709865267684,0.393319893190328010", "0.170739850497499070,0.745713588720222980"},
    {"hbf62t4", 1, 62, 4, "0.138024994073021350", "0.584683257487323190"},
};

// The decimal pieces of a list as the C library reads them (the document's
// texts carry no locale-dependent characters).
std::vector<double> decimals(const char* list) {
    std::vector<double> out;
    const char* p = list;
    while (*p) {
        char* end = nullptr;
        // strtod stops at the comma and reports the place through end, so no splitting is needed
        // beforehand.
        out.push_back(std::strtod(p, &end));
        // Steps over the comma, but stays on the terminator so that the loop ends; stepping on
        // without the test would read past the string.
        p = *end ? end + 1 : end;
    }
    return out;
}

class HBFGenTest : public test::FilterTree {};

TEST_F(HBFGenTest, TheDocumentFiltersMeetTheirNamedAttenuation) {
    // One context serves all rows. Rows with the same k, such as hbf80t20 and hbf171t4 with three,
    // therefore run from one shared kernel set, which would expose any coefficient left over in
    // it.
    test::ContextPtr context = test::makeContext();
    for (const HalfBand& h : kHalfBands) {
        // Adds the filter's name to each failure in this pass of the loop; the checks themselves
        // print only an index or a number.
        SCOPED_TRACE(h.name);
        auto* gen = make<CAudioFilterHBFGen>(h.name, "test:fltgen-hbf", {{"a", h.a}, {"b", h.b}});
        ASSERT_NE(gen, nullptr);
        CFilterGenResult result;
        // No values needed, and the sample rate does not matter.
        gen->generate(&result, 0.0, nullptr, 0, nullptr, context.get(), nullptr);
        ASSERT_EQ(result.sections.count(), 1);
        const CFilterGenOutput& s = *result.sections[0];
        // The generator does not report its own delay here. A caller that needs it asks
        // lowFrequencyDelay, which a later test covers.
        EXPECT_EQ(result.latency, 0u);

        // The lists are handed over as read, each value within an ulp of
        // the decimal text.
        const std::vector<double> a = decimals(h.a);
        const std::vector<double> b = decimals(h.b);
        // Fatal, since the loop below indexes both lists up to k.
        ASSERT_EQ(s.numerator.count(), h.k);
        ASSERT_EQ(s.denominator.count(), h.k);
        for (int32_t i = 0; i < h.k; ++i) {
            // Doubles from 0.5 up to 1 are 1.1e-16 apart, so 1.2e-16 allows the parser one step of
            // error there and no more.
            EXPECT_NEAR(s.numerator[i], a[size_t(i)], 1.2e-16) << i;
            EXPECT_NEAR(s.denominator[i], b[size_t(i)], 1.2e-16) << i;
        }

        // Unity at 0 Hz, half power at fs/4.
        EXPECT_NEAR(double(std::abs(test::halfBandResponse(s.numerator, s.denominator, 0.0L))), 1.0, 1e-15);
        // At a quarter of the sample rate z^-1 is -j, so the two halves stand at right angles and
        // add as √(¼ + ¼) = 1/√2. The angle is in radians per sample, which makes fs/4 equal to
        // π/2.
        EXPECT_NEAR(double(std::abs(test::halfBandResponse(s.numerator, s.denominator, test::kPiL / 2))),
                    std::sqrt(0.5), 1e-14);

        // The stop band [0.25 + w/2, 0.5]·fs, w = 1/t.
        const long double start = 0.25L + 0.5L / h.t;
        // Collects the largest magnitude found in the stop band; the weakest point of the band
        // decides whether the name's figure holds.
        long double worst = 0.0L;
        constexpr int32_t kSteps = 2000;
        for (int32_t i = 0; i <= kSteps; ++i) {
            // Walks from the band edge to fs/2 with both ends included. For t = 20 the edge is
            // 0.25 + 0.025 = 0.275 of the sample rate, for t = 4 it is 0.375. The product is
            // formed in long double before the division, so i / kSteps is never an integer
            // division.
            const long double f = start + (0.5L - start) * i / kSteps;
            worst = std::max(worst, std::abs(test::halfBandResponse(s.numerator, s.denominator, 2 * test::kPiL * f)));
        }
        // 212 dB means a magnitude near 2.5e-11, what is left when two branches of about ½ cancel.
        // Evaluating in long double keeps the rounding error far below that remainder.
        EXPECT_GE(-20.0 * std::log10(double(worst)), h.attenuationDb);

        // The kernel set of key k runs the section as H(z) says.
        ASSERT_NE(s.kernels, nullptr);
        // Acquiring again with the same k must return the pointer the section already holds, not
        // an equal copy.
        EXPECT_EQ(s.kernels, CAudioFilterHBFGen::acquireKernelSet(context.get(), h.k));
        // Seeded anew for each filter, so a failure can be repeated with the same noise whichever
        // row it comes from.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        std::vector<double> input(300);
        for (double& x : input)
            x = value(rng);
        // The kernels run on the context here, and the same section is then computed directly from
        // its coefficients. Agreement links the response checked above to what the kernels really
        // do.
        const std::vector<double> run = test::runSection(context.get(), s, input, 44100.0);
        const std::vector<long double> direct = test::directHalfBand(s, input);
        // Equal lengths have to be certain before the loop indexes both outputs with one counter.
        ASSERT_EQ(run.size(), direct.size());
        for (size_t n = 0; n < run.size(); ++n)
            ASSERT_NEAR(run[n], double(direct[n]), 1e-12) << n;
    }
    // Checked once after all rows, so an error flag raised by any kernel run shows up here.
    EXPECT_EQ(context->errorFlags(), 0u);
}

// The delay a module counts for a half-band stage: the group delay at 0 Hz,
// against the phase slope of H evaluated in long double just above 0 Hz
// (the delay varies with the square of the frequency there).
TEST_F(HBFGenTest, TheLowFrequencyDelayIsThePhaseSlopeAtZeroHertz) {
    for (const HalfBand& h : kHalfBands) {
        SCOPED_TRACE(h.name);
        // No section is generated: a(), b() and the delay come from the lists read at init.
        auto* gen = make<CAudioFilterHBFGen>(h.name, "test:fltgen-hbf", {{"a", h.a}, {"b", h.b}});
        ASSERT_NE(gen, nullptr);
        // Small enough that the phase cannot wrap, as a delay of 5 samples is only 5e-5 radians,
        // and that the quadratic change of the delay stays far below the tolerance of 1e-6.
        constexpr long double kW = 1e-5L;
        // H is 1 at 0 Hz, so its phase there is 0 and a single point gives the slope: minus the
        // phase over the frequency, in samples.
        const long double slope = -std::arg(test::halfBandResponse(gen->a(), gen->b(), kW)) / kW;
        EXPECT_NEAR(gen->lowFrequencyDelay(), double(slope), 1e-6);
        // A few samples: more sections, more delay.
        EXPECT_GT(gen->lowFrequencyDelay(), 1.0);
        // The bound grows with the coefficient count: below 3 samples for k = 1 and below 17 for k
        // = 8.
        EXPECT_LT(gen->lowFrequencyDelay(), double(2 * h.k + 1));
    }
}

TEST_F(HBFGenTest, OneCoefficientPerBranchUsesTheTwoCoefficientKernels) {
    test::ContextPtr context = test::makeContext();
    auto* gen = make<CAudioFilterHBFGen>("hbf62t4", "test:fltgen-hbf",
                                         {{"a", "0.138024994073021350"}, {"b", "0.584683257487323190"}});
    CFilterGenResult result;
    gen->generate(&result, 44100.0, nullptr, 0, nullptr, context.get(), nullptr);
    ASSERT_EQ(result.sections.count(), 1);
    const CZEPTAFilterKernelSet* k = result.sections[0]->kernels;
    ASSERT_NE(k, nullptr);
    // The 2 in the kernel's name is the total over both branches, one from "a" and one from "b".
    // The same init kernel serves as update.
    EXPECT_EQ(k->init, &ZEPTA_flthbf2i);
    EXPECT_EQ(k->update, &ZEPTA_flthbf2i);
    EXPECT_EQ(k->process, &ZEPTA_flthbf2);
    // 80·(k + 1) with k = 1.
    EXPECT_EQ(k->stateSize, 160u);
    bool created = true;
    // The key is the count per branch, 1, and not the 2 of the kernel names. The flag staying
    // false shows that generate had already made the set.
    EXPECT_EQ(acquireFilterKernelSet(context.get(), 1, &created), k);
    EXPECT_FALSE(created);
}

TEST_F(HBFGenTest, ListsDropEmptyPiecesAndReadWordsAsZero) {
    // The gap closes up, so 0.25 becomes the second coefficient and the count of two matches "b";
    // counting the empty piece would make the lists unequal and fail init.
    auto* gaps = make<CAudioFilterHBFGen>("gaps", "test:fltgen-hbf", {{"a", "0.5,,0.25"}, {"b", "0.1,0.2"}});
    EXPECT_EQ(std::vector<double>(gaps->a().begin(), gaps->a().end()), (std::vector<double>{0.5, 0.25}));
    // The word keeps its place as 0, so the counts still match. The fallback for these lists is 0,
    // where the factors of a serial chain fall back to 1.
    auto* word = make<CAudioFilterHBFGen>("word", "test:fltgen-hbf", {{"a", "0.5,word"}, {"b", "0.1,0.2"}});
    EXPECT_EQ(std::vector<double>(word->a().begin(), word->a().end()), (std::vector<double>{0.5, 0.0}));
    CFilterGenResult result;
    word->generate(&result, 44100.0, nullptr, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(result.sections.count(), 1);
    EXPECT_EQ(result.sections[0]->kernels, nullptr);
    // A coefficient of 0 is passed on like any other and does not stop the section from being
    // appended.
    EXPECT_EQ(result.sections[0]->numerator[1], 0.0);
}

TEST_F(HBFGenTest, InitRefusesMissingOrUnequalListsAndSuchAGeneratorAppendsNothing) {
    const std::string nine = "0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9";
    struct Case {
        const char* name;
        const char* a; // null: absent
        const char* b;
        std::string message;
        int32_t aCount;
        int32_t bCount;
    };
    // The last two columns show how far reading got. Without "a" the "b" list is never read, hence
    // 0 and 0 although "b" holds a number. When the counts are unequal or too large, both lists
    // stay as read, as with 3 and 2 or 9 and 9.
    const Case cases[] = {
        {"noA", nullptr, "0.1", "Not enough 'a' coefficients defined.", 0, 0},
        {"commasA", ",,", "0.1", "Not enough 'a' coefficients defined.", 0, 0},
        {"noB", "0.1,0.2", nullptr, "Not enough 'b' coefficients defined.", 2, 0},
        {"unequal", "0.1,0.2,0.3", "0.1,0.2", "Coefficient count should match in 'a' and 'b' coefficient lists.", 3, 2},
        // The kernels hold at most 8 coefficients per branch.
        {"nine", nine.c_str(), nine.c_str(), "Coefficient count should match in 'a' and 'b' coefficient lists.", 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An absent attribute must be left out and not passed as empty text, so the three shapes
        // are built separately: both lists, "a" alone, or "b" alone.
        CObject* o = c.a && c.b ? add(flt, c.name, "test:fltgen-hbf", {{"a", c.a}, {"b", c.b}})
                     : c.a      ? add(flt, c.name, "test:fltgen-hbf", {{"a", c.a}})
                                : add(flt, c.name, "test:fltgen-hbf", {{"b", c.b}});
        Lines lines = build(o);
        // One line for the message and one for the source position; a second complaint about the
        // same object would make it more.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_EQ(lines[1].rfind("Sources/Audio/Filters/CAudioFilterHBFGen", 0), 0u) << lines[1];
        auto* gen = dynamic_cast<CAudioFilterHBFGen*>(o);
        EXPECT_EQ(gen->a().count(), c.aCount);
        EXPECT_EQ(gen->b().count(), c.bCount);
        CFilterGenResult result;
        test::ContextPtr context = test::makeContext();
        // The lists may still hold values after a failed init, so generate has to refuse by itself
        // and cannot go by the lists being empty.
        gen->generate(&result, 44100.0, nullptr, 0, nullptr, context.get(), nullptr);
        EXPECT_EQ(result.sections.count(), 0);
        // The refusal comes before any kernel set is asked for: not even the workspace that would
        // hold the sets has been created in this new context.
        EXPECT_EQ(context->findWorkspace(CZEPTAContext::kFilterWorkspaceKey), nullptr);
    }
}

} // namespace
} // namespace brm::c_audio_filter_hbf_gen_test
