/*
 * Checks the kernel descriptors against a hand-written table that states, for each kernel, its
 * function, name, operand count and written operands. One test walks the table by index and
 * compares each row with the catalogue array, the lookup by code and the lookup by name, which
 * must all lead to the same descriptor object. Position carries meaning: row i, catalogue entry i
 * and kernel code i have to be the same kernel, so a kernel added or moved in one place has to be
 * added or moved in the others. The second test covers lookups that must find nothing.
 */
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"

#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/ZEPTAArithmeticKernels.h"
#include "Audio/Kernels/ZEPTABiquadKernels.h"
#include "Audio/Kernels/ZEPTACompressorKernels.h"
#include "Audio/Kernels/ZEPTACrossfadeKernels.h"
#include "Audio/Kernels/ZEPTAHalfBandKernels.h"
#include "Audio/Kernels/ZEPTAMeterKernels.h"
#include "Audio/Kernels/ZEPTAMidSideKernels.h"
#include "Audio/Kernels/ZEPTARateChangeKernels.h"
#include "Audio/Kernels/ZEPTARealDftKernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace brm::czepta_kernel_descriptor_test {
namespace {

// The expected values for one kernel, written out by hand and not read from the descriptor, so
// that a slip in a descriptor shows as a difference.
struct CatalogueRow {
    const CZEPTAKernelDescriptor* descriptor;
    // Held next to the descriptor so that a descriptor wired to a neighbouring kernel, such as
    // add3 in place of add2, is noticed.
    CZEPTAKernelFunction kernel;
    const char* name;
    int32_t operandCount;
    // Bit i is set when the kernel writes operand i. For ZEPTA_metersub the mask 7 with four
    // operands means that operands 0, 1 and 2 are written and operand 3 is only read.
    uint32_t writeMask;
};

// The kernel list as the design gives it: the kernel function, name, operand
// count, written operands, in catalogue order.
const CatalogueRow kRows[] = {
    {&ZEPTA_copy, &zepta::copy, "ZEPTA_copy", 2, 1u},
    {&ZEPTA_addcid, &zepta::addcid, "ZEPTA_addcid", 2, 1u},
    {&ZEPTA_add2, &zepta::add2, "ZEPTA_add2", 3, 1u},
    {&ZEPTA_add2i, &zepta::add2i, "ZEPTA_add2i", 2, 1u},
    {&ZEPTA_add3, &zepta::add3, "ZEPTA_add3", 4, 1u},
    {&ZEPTA_add4, &zepta::add4, "ZEPTA_add4", 5, 1u},
    {&ZEPTA_max2, &zepta::max2, "ZEPTA_max2", 3, 1u},
    {&ZEPTA_max3, &zepta::max3, "ZEPTA_max3", 4, 1u},
    {&ZEPTA_max4, &zepta::max4, "ZEPTA_max4", 5, 1u},
    {&ZEPTA_min2, &zepta::min2, "ZEPTA_min2", 3, 1u},
    {&ZEPTA_min3, &zepta::min3, "ZEPTA_min3", 4, 1u},
    {&ZEPTA_min4, &zepta::min4, "ZEPTA_min4", 5, 1u},
    {&ZEPTA_mix, &zepta::mix, "ZEPTA_mix", 3, 1u},
    {&ZEPTA_add2mul, &zepta::add2mul, "ZEPTA_add2mul", 3, 1u},
    {&ZEPTA_add3mul, &zepta::add3mul, "ZEPTA_add3mul", 4, 1u},
    {&ZEPTA_mulc, &zepta::mulc, "ZEPTA_mulc", 2, 1u},
    {&ZEPTA_mulci, &zepta::mulci, "ZEPTA_mulci", 1, 1u},
    {&ZEPTA_mul2, &zepta::mul2, "ZEPTA_mul2", 3, 1u},
    {&ZEPTA_mul2addi, &zepta::mul2addi, "ZEPTA_mul2addi", 3, 1u},
    {&ZEPTA_div2, &zepta::div2, "ZEPTA_div2", 3, 1u},
    {&ZEPTA_abs, &zepta::abs, "ZEPTA_abs", 2, 1u},
    {&ZEPTA_fill0, &zepta::fill0, "ZEPTA_fill0", 1, 1u},
    {&ZEPTA_fillc, &zepta::fillc, "ZEPTA_fillc", 1, 1u},
    {&ZEPTA_filld, &zepta::filld, "ZEPTA_filld", 2, 1u},
    {&ZEPTA_denorm, &zepta::denorm, "ZEPTA_denorm", 3, 3u},
    {&ZEPTA_denormn, &zepta::denormn, "ZEPTA_denormn", 2, 3u},
    {&ZEPTA_convacquire, &zepta::convacquire, "ZEPTA_convacquire", 3, 3u},
    {&ZEPTA_convmult, &zepta::convmult, "ZEPTA_convmult", 3, 1u},
    {&ZEPTA_convmultadd, &zepta::convmultadd, "ZEPTA_convmultadd", 3, 1u},
    {&ZEPTA_rdftf, &zepta::rdftf, "ZEPTA_rdftf", 3, 7u},
    {&ZEPTA_rdfti, &zepta::rdfti, "ZEPTA_rdfti", 3, 7u},
    {&ZEPTA_fltbiqi, &zepta::fltbiqi, "ZEPTA_fltbiqi", 2, 1u},
    {&ZEPTA_fltbiqu, &zepta::fltbiqu, "ZEPTA_fltbiqu", 2, 1u},
    {&ZEPTA_fltbiqcommon, &zepta::fltbiqcommon, "ZEPTA_fltbiqcommon", 3, 3u},
    {&ZEPTA_fltbiqlp, &zepta::fltbiqlp, "ZEPTA_fltbiqlp", 3, 3u},
    {&ZEPTA_fltbiqhp, &zepta::fltbiqhp, "ZEPTA_fltbiqhp", 3, 3u},
    {&ZEPTA_fltbiqbp, &zepta::fltbiqbp, "ZEPTA_fltbiqbp", 3, 3u},
    {&ZEPTA_fltbiqnotch, &zepta::fltbiqnotch, "ZEPTA_fltbiqnotch", 3, 3u},
    {&ZEPTA_flthbf2i, &zepta::flthbf2i, "ZEPTA_flthbf2i", 2, 1u},
    {&ZEPTA_flthbf4i, &zepta::flthbf4i, "ZEPTA_flthbf4i", 2, 1u},
    {&ZEPTA_flthbf6i, &zepta::flthbf6i, "ZEPTA_flthbf6i", 2, 1u},
    {&ZEPTA_flthbf8i, &zepta::flthbf8i, "ZEPTA_flthbf8i", 2, 1u},
    {&ZEPTA_flthbf10i, &zepta::flthbf10i, "ZEPTA_flthbf10i", 2, 1u},
    {&ZEPTA_flthbf12i, &zepta::flthbf12i, "ZEPTA_flthbf12i", 2, 1u},
    {&ZEPTA_flthbf14i, &zepta::flthbf14i, "ZEPTA_flthbf14i", 2, 1u},
    {&ZEPTA_flthbf16i, &zepta::flthbf16i, "ZEPTA_flthbf16i", 2, 1u},
    {&ZEPTA_flthbf2, &zepta::flthbf2, "ZEPTA_flthbf2", 3, 3u},
    {&ZEPTA_flthbf4, &zepta::flthbf4, "ZEPTA_flthbf4", 3, 3u},
    {&ZEPTA_flthbf6, &zepta::flthbf6, "ZEPTA_flthbf6", 3, 3u},
    {&ZEPTA_flthbf8, &zepta::flthbf8, "ZEPTA_flthbf8", 3, 3u},
    {&ZEPTA_flthbf10, &zepta::flthbf10, "ZEPTA_flthbf10", 3, 3u},
    {&ZEPTA_flthbf12, &zepta::flthbf12, "ZEPTA_flthbf12", 3, 3u},
    {&ZEPTA_flthbf14, &zepta::flthbf14, "ZEPTA_flthbf14", 3, 3u},
    {&ZEPTA_flthbf16, &zepta::flthbf16, "ZEPTA_flthbf16", 3, 3u},
    {&ZEPTA_msenc, &zepta::msenc, "ZEPTA_msenc", 4, 3u},
    {&ZEPTA_msdec, &zepta::msdec, "ZEPTA_msdec", 4, 3u},
    {&ZEPTA_msmodenc, &zepta::msmodenc, "ZEPTA_msmodenc", 5, 3u},
    {&ZEPTA_msmoddec, &zepta::msmoddec, "ZEPTA_msmoddec", 5, 3u},
    {&ZEPTA_msmodinl, &zepta::msmodinl, "ZEPTA_msmodinl", 5, 3u},
    {&ZEPTA_interp2, &zepta::interp2, "ZEPTA_interp2", 2, 1u},
    {&ZEPTA_decim2, &zepta::decim2, "ZEPTA_decim2", 2, 1u},
    {&ZEPTA_decim2s, &zepta::decim2s, "ZEPTA_decim2s", 2, 1u},
    {&ZEPTA_xfadei, &zepta::xfadei, "ZEPTA_xfadei", 1, 1u},
    {&ZEPTA_xfade, &zepta::xfade, "ZEPTA_xfade", 4, 3u},
    {&ZEPTA_meter, &zepta::meter, "ZEPTA_meter", 3, 3u},
    {&ZEPTA_metersub, &zepta::metersub, "ZEPTA_metersub", 4, 7u},
    {&ZEPTA_meterc, &zepta::meterc, "ZEPTA_meterc", 3, 3u},
    {&ZEPTA_metersubc, &zepta::metersubc, "ZEPTA_metersubc", 4, 7u},
    {&ZEPTA_meterd, &zepta::meterd, "ZEPTA_meterd", 4, 3u},
    {&ZEPTA_metersubd, &zepta::metersubd, "ZEPTA_metersubd", 5, 7u},
    {&ZEPTA_meteri, &zepta::meteri, "ZEPTA_meteri", 2, 3u},
    {&ZEPTA_metercorr, &zepta::metercorr, "ZEPTA_metercorr", 3, 1u},
    {&ZEPTA_metercorrsub, &zepta::metercorrsub, "ZEPTA_metercorrsub", 4, 3u},
    {&ZEPTA_metercorri, &zepta::metercorri, "ZEPTA_metercorri", 1, 1u},
    {&ZEPTA_morvcomp, &zepta::morvcomp, "ZEPTA_morvcomp", 3, 3u},
    {&ZEPTA_morvcomprms, &zepta::morvcomprms, "ZEPTA_morvcomprms", 3, 3u},
    {&ZEPTA_morvcompi, &zepta::morvcompi, "ZEPTA_morvcompi", 1, 1u},
    {&ZEPTA_morvcompu, &zepta::morvcompu, "ZEPTA_morvcompu", 2, 1u},
};

TEST(CZEPTAKernelDescriptor, EveryDescriptorMatchesTheCatalogue) {
    // This has to stop the test on failure: the loop below runs to kZEPTAKernelCount and would
    // read past the end of a shorter table.
    ASSERT_EQ(std::size(kRows), size_t(kZEPTAKernelCount));
    const CZEPTAKernelDescriptor* const* catalogue = zeptaKernelCatalogue();
    // Collects the names seen so far, to find one that is used twice.
    std::set<std::string> names;
    for (int32_t i = 0; i < kZEPTAKernelCount; ++i) {
        const CatalogueRow& row = kRows[i];
        // Puts the kernel name into each failure message, since the index alone would say little.
        SCOPED_TRACE(row.name);
        // Compares addresses, so a second descriptor with equal contents would not pass.
        EXPECT_EQ(catalogue[i], row.descriptor);
        // The loop index is turned straight into a code, which holds only while the codes run from
        // 0 without gaps in table order.
        EXPECT_EQ(zeptaKernelDescriptor(static_cast<CZEPTAKernelCode>(i)), row.descriptor);
        // Compares the characters, as the two literals need not share an address.
        EXPECT_STREQ(row.descriptor->name, row.name);
        EXPECT_EQ(row.descriptor->operandCount, row.operandCount);
        EXPECT_EQ(row.descriptor->writeMask, row.writeMask);
        // The descriptor calls its own kernel, directly.
        EXPECT_EQ(row.descriptor->function, row.kernel);
        // Closes the circle: the name in the table must lead back to the descriptor that carries
        // it.
        EXPECT_EQ(findZEPTAKernel(row.name), row.descriptor);
        // Written operands come first: the mask is 1, 3 or 7 and never
        // names an operand the kernel does not have.
        EXPECT_TRUE(row.writeMask == 1u || row.writeMask == 3u || row.writeMask == 7u);
        // A kernel with n operands may use only the bits below 1 << n. With one operand the limit
        // is 2, so mask 1 passes and 3 fails; ZEPTA_rdftf writes all three of its operands and
        // passes with 7 < 8.
        EXPECT_LT(row.writeMask, 1u << row.operandCount);
        // insert() reports false for a name already in the set. A duplicate would make the lookup
        // by name ambiguous.
        EXPECT_TRUE(names.insert(row.name).second);
    }
}

// Failed lookups return null and do not stop the program, so callers can test the result.
TEST(CZEPTAKernelDescriptor, LookUpsOutsideTheCatalogue) {
    EXPECT_EQ(findZEPTAKernel("ZEPTA_nosuch"), nullptr);
    // The full name is needed: the part after the prefix does not match ZEPTA_copy.
    EXPECT_EQ(findZEPTAKernel("copy"), nullptr);
    // A null name is accepted as input and finds nothing.
    EXPECT_EQ(findZEPTAKernel(nullptr), nullptr);
    // The codes just outside each end of the valid range, -1 and the kernel count itself, check
    // both bounds of the lookup.
    EXPECT_EQ(zeptaKernelDescriptor(static_cast<CZEPTAKernelCode>(-1)), nullptr);
    EXPECT_EQ(zeptaKernelDescriptor(static_cast<CZEPTAKernelCode>(kZEPTAKernelCount)), nullptr);
}

} // namespace
} // namespace brm::czepta_kernel_descriptor_test
