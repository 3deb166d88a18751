/*
 * Holds the kernel catalogue to a hand-written table and then exercises the look-ups, the
 * registration and the running of a kernel through a context. The table is walked by kernel code,
 * so a row's position is part of what is tested and a new kernel needs its row at the same place.
 * Two things are kept apart throughout: the descriptor, which is fixed data with an entry of its
 * own, and the function installed for a code, which can be replaced while the program runs. That
 * installed function outlives a single test, so a test that swaps it has to put the old one back.
 */
#include "Audio/CZEPTAKernelDescriptor.h"

#include "Audio/CZEPTAContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace brm {
namespace {

// One expected catalogue entry. The descriptor is held by address, so the test can tell the very
// object from an equal copy.
struct CatalogueRow {
    const CZEPTAKernelDescriptor* descriptor;
    const char* name;
    int32_t operandCount;
    // Bit i stands for operand i: 3 means operands 0 and 1 are written, and 7 adds operand 2.
    uint32_t writeMask;
};

// The kernel list as the design gives it: name, operand count, written
// operands, in catalogue order.
const CatalogueRow kRows[] = {
        {&ZEPTA_copy, "ZEPTA_copy", 2, 1u},
        {&ZEPTA_addcid, "ZEPTA_addcid", 2, 1u},
        {&ZEPTA_add2, "ZEPTA_add2", 3, 1u},
        {&ZEPTA_add2i, "ZEPTA_add2i", 2, 1u},
        {&ZEPTA_add3, "ZEPTA_add3", 4, 1u},
        {&ZEPTA_add4, "ZEPTA_add4", 5, 1u},
        {&ZEPTA_max2, "ZEPTA_max2", 3, 1u},
        {&ZEPTA_max3, "ZEPTA_max3", 4, 1u},
        {&ZEPTA_max4, "ZEPTA_max4", 5, 1u},
        {&ZEPTA_min2, "ZEPTA_min2", 3, 1u},
        {&ZEPTA_min3, "ZEPTA_min3", 4, 1u},
        {&ZEPTA_min4, "ZEPTA_min4", 5, 1u},
        {&ZEPTA_mix, "ZEPTA_mix", 3, 1u},
        {&ZEPTA_add2mul, "ZEPTA_add2mul", 3, 1u},
        {&ZEPTA_add3mul, "ZEPTA_add3mul", 4, 1u},
        {&ZEPTA_mulc, "ZEPTA_mulc", 2, 1u},
        {&ZEPTA_mulci, "ZEPTA_mulci", 1, 1u},
        {&ZEPTA_mul2, "ZEPTA_mul2", 3, 1u},
        {&ZEPTA_mul2addi, "ZEPTA_mul2addi", 3, 1u},
        {&ZEPTA_div2, "ZEPTA_div2", 3, 1u},
        {&ZEPTA_abs, "ZEPTA_abs", 2, 1u},
        {&ZEPTA_fill0, "ZEPTA_fill0", 1, 1u},
        {&ZEPTA_fillc, "ZEPTA_fillc", 1, 1u},
        {&ZEPTA_filld, "ZEPTA_filld", 2, 1u},
        {&ZEPTA_denorm, "ZEPTA_denorm", 3, 3u},
        {&ZEPTA_denormn, "ZEPTA_denormn", 2, 3u},
        {&ZEPTA_convacquire, "ZEPTA_convacquire", 3, 3u},
        {&ZEPTA_convmult, "ZEPTA_convmult", 3, 1u},
        {&ZEPTA_convmultadd, "ZEPTA_convmultadd", 3, 1u},
        {&ZEPTA_rdftf, "ZEPTA_rdftf", 3, 7u},
        {&ZEPTA_rdfti, "ZEPTA_rdfti", 3, 7u},
        {&ZEPTA_fltbiqi, "ZEPTA_fltbiqi", 2, 1u},
        {&ZEPTA_fltbiqu, "ZEPTA_fltbiqu", 2, 1u},
        {&ZEPTA_fltbiqcommon, "ZEPTA_fltbiqcommon", 3, 3u},
        {&ZEPTA_fltbiqlp, "ZEPTA_fltbiqlp", 3, 3u},
        {&ZEPTA_fltbiqhp, "ZEPTA_fltbiqhp", 3, 3u},
        {&ZEPTA_fltbiqbp, "ZEPTA_fltbiqbp", 3, 3u},
        {&ZEPTA_fltbiqnotch, "ZEPTA_fltbiqnotch", 3, 3u},
        {&ZEPTA_flthbf2i, "ZEPTA_flthbf2i", 2, 1u},
        {&ZEPTA_flthbf4i, "ZEPTA_flthbf4i", 2, 1u},
        {&ZEPTA_flthbf6i, "ZEPTA_flthbf6i", 2, 1u},
        {&ZEPTA_flthbf8i, "ZEPTA_flthbf8i", 2, 1u},
        {&ZEPTA_flthbf10i, "ZEPTA_flthbf10i", 2, 1u},
        {&ZEPTA_flthbf12i, "ZEPTA_flthbf12i", 2, 1u},
        {&ZEPTA_flthbf14i, "ZEPTA_flthbf14i", 2, 1u},
        {&ZEPTA_flthbf16i, "ZEPTA_flthbf16i", 2, 1u},
        {&ZEPTA_flthbf2, "ZEPTA_flthbf2", 3, 3u},
        {&ZEPTA_flthbf4, "ZEPTA_flthbf4", 3, 3u},
        {&ZEPTA_flthbf6, "ZEPTA_flthbf6", 3, 3u},
        {&ZEPTA_flthbf8, "ZEPTA_flthbf8", 3, 3u},
        {&ZEPTA_flthbf10, "ZEPTA_flthbf10", 3, 3u},
        {&ZEPTA_flthbf12, "ZEPTA_flthbf12", 3, 3u},
        {&ZEPTA_flthbf14, "ZEPTA_flthbf14", 3, 3u},
        {&ZEPTA_flthbf16, "ZEPTA_flthbf16", 3, 3u},
        {&ZEPTA_msenc, "ZEPTA_msenc", 4, 3u},
        {&ZEPTA_msdec, "ZEPTA_msdec", 4, 3u},
        {&ZEPTA_msmodenc, "ZEPTA_msmodenc", 5, 3u},
        {&ZEPTA_msmoddec, "ZEPTA_msmoddec", 5, 3u},
        {&ZEPTA_msmodinl, "ZEPTA_msmodinl", 5, 3u},
        {&ZEPTA_interp2, "ZEPTA_interp2", 2, 1u},
        {&ZEPTA_decim2, "ZEPTA_decim2", 2, 1u},
        {&ZEPTA_decim2s, "ZEPTA_decim2s", 2, 1u},
        {&ZEPTA_xfadei, "ZEPTA_xfadei", 1, 1u},
        {&ZEPTA_xfade, "ZEPTA_xfade", 4, 3u},
        {&ZEPTA_meter, "ZEPTA_meter", 3, 3u},
        {&ZEPTA_metersub, "ZEPTA_metersub", 4, 7u},
        {&ZEPTA_meterc, "ZEPTA_meterc", 3, 3u},
        {&ZEPTA_metersubc, "ZEPTA_metersubc", 4, 7u},
        {&ZEPTA_meterd, "ZEPTA_meterd", 4, 3u},
        {&ZEPTA_metersubd, "ZEPTA_metersubd", 5, 7u},
        {&ZEPTA_meteri, "ZEPTA_meteri", 2, 3u},
        {&ZEPTA_metercorr, "ZEPTA_metercorr", 3, 1u},
        {&ZEPTA_metercorrsub, "ZEPTA_metercorrsub", 4, 3u},
        {&ZEPTA_metercorri, "ZEPTA_metercorri", 1, 1u},
        {&ZEPTA_morvcomp, "ZEPTA_morvcomp", 3, 3u},
        {&ZEPTA_morvcomprms, "ZEPTA_morvcomprms", 3, 3u},
        {&ZEPTA_morvcompi, "ZEPTA_morvcompi", 1, 1u},
        {&ZEPTA_morvcompu, "ZEPTA_morvcompu", 2, 1u},
};

TEST(CZEPTAKernelDescriptor, EveryDescriptorMatchesTheCatalogue) {
    // Has to stop the test on a mismatch, because the loop below indexes kRows up to
    // kZEPTAKernelCount and would run past a shorter table.
    ASSERT_EQ(std::size(kRows), size_t(kZEPTAKernelCount));
    const CZEPTAKernelDescriptor* const* catalogue = zeptaKernelCatalogue();
    std::set<std::string> names;
    for (int32_t i = 0; i < kZEPTAKernelCount; ++i) {
        const CatalogueRow& row = kRows[i];
        SCOPED_TRACE(row.name);
        // Compares addresses: the catalogue, the look-up by code and the look-up by name must all
        // lead to the same object, and i must equal the kernel's code.
        EXPECT_EQ(catalogue[i], row.descriptor);
        EXPECT_EQ(zeptaKernelDescriptor(static_cast<CZEPTAKernelCode>(i)), row.descriptor);
        EXPECT_STREQ(row.descriptor->name, row.name);
        EXPECT_EQ(row.descriptor->operandCount, row.operandCount);
        EXPECT_EQ(row.descriptor->writeMask, row.writeMask);
        // This is the descriptor's own entry, which must exist for each kernel. The function
        // installed for the code is a different pointer and may be null.
        EXPECT_NE(row.descriptor->function, nullptr);
        EXPECT_EQ(findZEPTAKernel(row.name), row.descriptor);
        // Written operands come first: the mask is 1, 3 or 7 and never
        // names an operand the kernel does not have.
        EXPECT_TRUE(row.writeMask == 1u || row.writeMask == 3u || row.writeMask == 7u);
        // With n operands, 1 << n is the first mask that names an operand too many. A one-operand
        // kernel may only have mask 1 (below 2), while ZEPTA_rdftf with three operands may go up
        // to 7 (below 8).
        EXPECT_LT(row.writeMask, 1u << row.operandCount);
        // insert reports false for a name already in the set, so two rows with the same name fail
        // here.
        EXPECT_TRUE(names.insert(row.name).second);
    }
}

TEST(CZEPTAKernelDescriptor, LookUpsOutsideTheCatalogue) {
    EXPECT_EQ(findZEPTAKernel("ZEPTA_nosuch"), nullptr);
    // Names match only in full: ZEPTA_copy exists, but its name without the prefix finds nothing.
    EXPECT_EQ(findZEPTAKernel("copy"), nullptr);
    EXPECT_EQ(findZEPTAKernel(nullptr), nullptr);
    // Valid codes run from 0 to kZEPTAKernelCount - 1, so -1 and the count itself are the nearest
    // values outside on either side. Both must give null instead of reading beyond the table.
    EXPECT_EQ(zeptaKernelDescriptor(static_cast<CZEPTAKernelCode>(-1)), nullptr);
    EXPECT_EQ(zeptaKernelDescriptor(static_cast<CZEPTAKernelCode>(kZEPTAKernelCount)), nullptr);
    EXPECT_EQ(zeptaKernelFunction(static_cast<CZEPTAKernelCode>(kZEPTAKernelCount)), nullptr);
}

TEST(CZEPTAKernelDescriptor, ElementKernelsAreRegistered) {
    // Registration comes first, since the loop asks for installed functions and not for the
    // descriptors' entries.
    registerZEPTAKernels();
    // The bound is inclusive: denormn is row 25 of the table, so rows 0 to 25 are checked, 26
    // kernels in all.
    for (int32_t i = 0; i <= static_cast<int32_t>(CZEPTAKernelCode::denormn); ++i)
        EXPECT_NE(zeptaKernelFunction(static_cast<CZEPTAKernelCode>(i)), nullptr) << kRows[i].name;
}

// A kernel family installs its function by code; the descriptor's entry then
// reaches it, and without one the op runs its bookkeeping only.
int g_calls = 0;
// Leaves the op and its buffers alone, so the count is its only effect and any change in a
// reference count comes from the context.
void countingKernel(CZEPTAOp*) { ++g_calls; }

// Submits the same op twice, first with no function installed and then with the counting one, and
// expects the buffer's references to balance both times.
TEST(CZEPTAKernelDescriptor, EntryForwardsToTheInstalledFunction) {
    CZEPTAContext context;
    const CZEPTAKernelCode code = CZEPTAKernelCode::morvcompi;
    // Kept for the restore at the end; it may be null if nothing was registered before this test.
    const CZEPTAKernelFunction before = zeptaKernelFunction(code);
    // The test holds this one reference until its last line, which is why the count is expected to
    // be 1 after each submit.
    CZEPTABufferRef state = context.acquireBuffer(64);

    // With null installed the op must still be accepted and finish without a call.
    setZEPTAKernelFunction(code, nullptr);
    g_calls = 0;
    context.submitOp(ZEPTA_morvcompi, 1, 48000.0, {state});
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(context.descriptor(state).refCount, 1u);

    setZEPTAKernelFunction(code, &countingKernel);
    context.submitOp(ZEPTA_morvcompi, 1, 48000.0, {state});
    EXPECT_EQ(g_calls, 1);
    // The same count as without a function: whatever references the submit takes are given back
    // whether or not a kernel ran.
    EXPECT_EQ(context.descriptor(state).refCount, 1u);

    // The checks above are EXPECTs, which do not leave the test on failure, so this restore is
    // still reached and later tests find the function they expect.
    setZEPTAKernelFunction(code, before);
    context.releaseBuffer(state);
}

} // namespace
} // namespace brm
