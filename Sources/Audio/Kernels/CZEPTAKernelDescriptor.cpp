/*
 * Defines the constant record of each kernel and gathers the records into one table, which can be
 * reached by code or by name. A caller either names a record directly, indexes the table through a
 * range-checked code, or searches it by the record's name string. The table holds pointers to the
 * same global objects, so all three routes end at the same address and records can be compared by
 * pointer. Table position, enumerator value and the count constant have to agree, and part of that
 * is checked at compile time.
 */
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"

#include "Audio/Kernels/CZEPTAOp.h"
#include "Audio/Kernels/ZEPTAArithmeticKernels.h"
#include "Audio/Kernels/ZEPTABiquadKernels.h"
#include "Audio/Kernels/ZEPTACompressorKernels.h"
#include "Audio/Kernels/ZEPTACrossfadeKernels.h"
#include "Audio/Kernels/ZEPTAHalfBandKernels.h"
#include "Audio/Kernels/ZEPTAMeterKernels.h"
#include "Audio/Kernels/ZEPTAMidSideKernels.h"
#include "Audio/Kernels/ZEPTARateChangeKernels.h"
#include "Audio/Kernels/ZEPTARealDftKernels.h"

#include <cstring>

namespace brm {

// Arithmetic, mixing, fill and noise-offset kernels (ZEPTAArithmeticKernels.cpp)
constinit const CZEPTAKernelDescriptor ZEPTA_copy = {&zepta::copy, 2, 1, "ZEPTA_copy"};
// The initialisers are positional: function, operand count, write mask, name. Here two operands
// with mask 1 mean that operand 0 is written and operand 1 is read. The extern declarations in the
// header give these namespace-scope constants external linkage, which const alone would not.
// constinit makes the build fail if a record ever needed run-time initialisation, so start-up code
// in other source files can use the records whatever the initialisation order.
constinit const CZEPTAKernelDescriptor ZEPTA_addcid = {&zepta::addcid, 2, 1, "ZEPTA_addcid"};
constinit const CZEPTAKernelDescriptor ZEPTA_add2 = {&zepta::add2, 3, 1, "ZEPTA_add2"};
// A trailing i in a name does not settle the operand shape, so read the numbers: add2i takes two
// operands where add2 takes three, mulci and xfadei take one, and meteri takes two and writes
// both.
constinit const CZEPTAKernelDescriptor ZEPTA_add2i = {&zepta::add2i, 2, 1, "ZEPTA_add2i"};
constinit const CZEPTAKernelDescriptor ZEPTA_add3 = {&zepta::add3, 4, 1, "ZEPTA_add3"};
// Five operands is the upper limit the descriptor allows: with mask 1 this is one written operand
// followed by four that are read.
constinit const CZEPTAKernelDescriptor ZEPTA_add4 = {&zepta::add4, 5, 1, "ZEPTA_add4"};
constinit const CZEPTAKernelDescriptor ZEPTA_max2 = {&zepta::max2, 3, 1, "ZEPTA_max2"};
constinit const CZEPTAKernelDescriptor ZEPTA_max3 = {&zepta::max3, 4, 1, "ZEPTA_max3"};
constinit const CZEPTAKernelDescriptor ZEPTA_max4 = {&zepta::max4, 5, 1, "ZEPTA_max4"};
constinit const CZEPTAKernelDescriptor ZEPTA_min2 = {&zepta::min2, 3, 1, "ZEPTA_min2"};
constinit const CZEPTAKernelDescriptor ZEPTA_min3 = {&zepta::min3, 4, 1, "ZEPTA_min3"};
constinit const CZEPTAKernelDescriptor ZEPTA_min4 = {&zepta::min4, 5, 1, "ZEPTA_min4"};
constinit const CZEPTAKernelDescriptor ZEPTA_mix = {&zepta::mix, 3, 1, "ZEPTA_mix"};
constinit const CZEPTAKernelDescriptor ZEPTA_add2mul = {&zepta::add2mul, 3, 1, "ZEPTA_add2mul"};
constinit const CZEPTAKernelDescriptor ZEPTA_add3mul = {&zepta::add3mul, 4, 1, "ZEPTA_add3mul"};
constinit const CZEPTAKernelDescriptor ZEPTA_mulc = {&zepta::mulc, 2, 1, "ZEPTA_mulc"};
constinit const CZEPTAKernelDescriptor ZEPTA_mulci = {&zepta::mulci, 1, 1, "ZEPTA_mulci"};
constinit const CZEPTAKernelDescriptor ZEPTA_mul2 = {&zepta::mul2, 3, 1, "ZEPTA_mul2"};
constinit const CZEPTAKernelDescriptor ZEPTA_mul2addi = {&zepta::mul2addi, 3, 1, "ZEPTA_mul2addi"};
constinit const CZEPTAKernelDescriptor ZEPTA_div2 = {&zepta::div2, 3, 1, "ZEPTA_div2"};
constinit const CZEPTAKernelDescriptor ZEPTA_abs = {&zepta::abs, 2, 1, "ZEPTA_abs"};
constinit const CZEPTAKernelDescriptor ZEPTA_fill0 = {&zepta::fill0, 1, 1, "ZEPTA_fill0"};
constinit const CZEPTAKernelDescriptor ZEPTA_fillc = {&zepta::fillc, 1, 1, "ZEPTA_fillc"};
constinit const CZEPTAKernelDescriptor ZEPTA_filld = {&zepta::filld, 2, 1, "ZEPTA_filld"};
// Mask 3 is binary 11: operands 0 and 1 are written, and operand 2 is read-only.
constinit const CZEPTAKernelDescriptor ZEPTA_denorm = {&zepta::denorm, 3, 3, "ZEPTA_denorm"};
// Both operands are written here, so this kernel has no read-only buffer operand.
constinit const CZEPTAKernelDescriptor ZEPTA_denormn = {&zepta::denormn, 2, 3, "ZEPTA_denormn"};
// Spectrum and real-FFT kernels (ZEPTARealDftKernels.cpp)
constinit const CZEPTAKernelDescriptor ZEPTA_convacquire = {&zepta::convacquire, 3, 3, "ZEPTA_convacquire"};
constinit const CZEPTAKernelDescriptor ZEPTA_convmult = {&zepta::convmult, 3, 1, "ZEPTA_convmult"};
constinit const CZEPTAKernelDescriptor ZEPTA_convmultadd = {&zepta::convmultadd, 3, 1, "ZEPTA_convmultadd"};
// Mask 7 with three operands marks every one as written, so no buffer passed here can be counted
// on to keep its contents.
constinit const CZEPTAKernelDescriptor ZEPTA_rdftf = {&zepta::rdftf, 3, 7, "ZEPTA_rdftf"};
constinit const CZEPTAKernelDescriptor ZEPTA_rdfti = {&zepta::rdfti, 3, 7, "ZEPTA_rdfti"};
// Biquad and half-band filter kernels (ZEPTABiquadKernels.cpp, ZEPTAHalfBandKernels.cpp)
constinit const CZEPTAKernelDescriptor ZEPTA_fltbiqi = {&zepta::fltbiqi, 2, 1, "ZEPTA_fltbiqi"};
constinit const CZEPTAKernelDescriptor ZEPTA_fltbiqu = {&zepta::fltbiqu, 2, 1, "ZEPTA_fltbiqu"};
constinit const CZEPTAKernelDescriptor ZEPTA_fltbiqcommon = {&zepta::fltbiqcommon, 3, 3, "ZEPTA_fltbiqcommon"};
constinit const CZEPTAKernelDescriptor ZEPTA_fltbiqlp = {&zepta::fltbiqlp, 3, 3, "ZEPTA_fltbiqlp"};
constinit const CZEPTAKernelDescriptor ZEPTA_fltbiqhp = {&zepta::fltbiqhp, 3, 3, "ZEPTA_fltbiqhp"};
constinit const CZEPTAKernelDescriptor ZEPTA_fltbiqbp = {&zepta::fltbiqbp, 3, 3, "ZEPTA_fltbiqbp"};
constinit const CZEPTAKernelDescriptor ZEPTA_fltbiqnotch = {&zepta::fltbiqnotch, 3, 3, "ZEPTA_fltbiqnotch"};
// The i variants of this family take two operands and write the first, while the variants without
// i take three and write the first two. The two groups therefore need differently filled op
// records, although their names differ by one letter.
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf2i = {&zepta::flthbf2i, 2, 1, "ZEPTA_flthbf2i"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf4i = {&zepta::flthbf4i, 2, 1, "ZEPTA_flthbf4i"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf6i = {&zepta::flthbf6i, 2, 1, "ZEPTA_flthbf6i"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf8i = {&zepta::flthbf8i, 2, 1, "ZEPTA_flthbf8i"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf10i = {&zepta::flthbf10i, 2, 1, "ZEPTA_flthbf10i"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf12i = {&zepta::flthbf12i, 2, 1, "ZEPTA_flthbf12i"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf14i = {&zepta::flthbf14i, 2, 1, "ZEPTA_flthbf14i"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf16i = {&zepta::flthbf16i, 2, 1, "ZEPTA_flthbf16i"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf2 = {&zepta::flthbf2, 3, 3, "ZEPTA_flthbf2"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf4 = {&zepta::flthbf4, 3, 3, "ZEPTA_flthbf4"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf6 = {&zepta::flthbf6, 3, 3, "ZEPTA_flthbf6"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf8 = {&zepta::flthbf8, 3, 3, "ZEPTA_flthbf8"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf10 = {&zepta::flthbf10, 3, 3, "ZEPTA_flthbf10"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf12 = {&zepta::flthbf12, 3, 3, "ZEPTA_flthbf12"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf14 = {&zepta::flthbf14, 3, 3, "ZEPTA_flthbf14"};
constinit const CZEPTAKernelDescriptor ZEPTA_flthbf16 = {&zepta::flthbf16, 3, 3, "ZEPTA_flthbf16"};
// Mid/side, rate-change and crossfade kernels (ZEPTAMidSideKernels.cpp, ZEPTARateChangeKernels.cpp,
// ZEPTACrossfadeKernels.cpp)
constinit const CZEPTAKernelDescriptor ZEPTA_msenc = {&zepta::msenc, 4, 3, "ZEPTA_msenc"};
constinit const CZEPTAKernelDescriptor ZEPTA_msdec = {&zepta::msdec, 4, 3, "ZEPTA_msdec"};
constinit const CZEPTAKernelDescriptor ZEPTA_msmodenc = {&zepta::msmodenc, 5, 3, "ZEPTA_msmodenc"};
constinit const CZEPTAKernelDescriptor ZEPTA_msmoddec = {&zepta::msmoddec, 5, 3, "ZEPTA_msmoddec"};
constinit const CZEPTAKernelDescriptor ZEPTA_msmodinl = {&zepta::msmodinl, 5, 3, "ZEPTA_msmodinl"};
constinit const CZEPTAKernelDescriptor ZEPTA_interp2 = {&zepta::interp2, 2, 1, "ZEPTA_interp2"};
constinit const CZEPTAKernelDescriptor ZEPTA_decim2 = {&zepta::decim2, 2, 1, "ZEPTA_decim2"};
constinit const CZEPTAKernelDescriptor ZEPTA_decim2s = {&zepta::decim2s, 2, 1, "ZEPTA_decim2s"};
constinit const CZEPTAKernelDescriptor ZEPTA_xfadei = {&zepta::xfadei, 1, 1, "ZEPTA_xfadei"};
constinit const CZEPTAKernelDescriptor ZEPTA_xfade = {&zepta::xfade, 4, 3, "ZEPTA_xfade"};
// Meter kernels (ZEPTAMeterKernels.cpp)
constinit const CZEPTAKernelDescriptor ZEPTA_meter = {&zepta::meter, 3, 3, "ZEPTA_meter"};
constinit const CZEPTAKernelDescriptor ZEPTA_metersub = {&zepta::metersub, 4, 7, "ZEPTA_metersub"};
constinit const CZEPTAKernelDescriptor ZEPTA_meterc = {&zepta::meterc, 3, 3, "ZEPTA_meterc"};
constinit const CZEPTAKernelDescriptor ZEPTA_metersubc = {&zepta::metersubc, 4, 7, "ZEPTA_metersubc"};
constinit const CZEPTAKernelDescriptor ZEPTA_meterd = {&zepta::meterd, 4, 3, "ZEPTA_meterd"};
// The largest shape in the catalogue: mask 7 covers operands 0 to 2, which leaves operands 3 and 4
// read-only.
constinit const CZEPTAKernelDescriptor ZEPTA_metersubd = {&zepta::metersubd, 5, 7, "ZEPTA_metersubd"};
constinit const CZEPTAKernelDescriptor ZEPTA_meteri = {&zepta::meteri, 2, 3, "ZEPTA_meteri"};
constinit const CZEPTAKernelDescriptor ZEPTA_metercorr = {&zepta::metercorr, 3, 1, "ZEPTA_metercorr"};
constinit const CZEPTAKernelDescriptor ZEPTA_metercorrsub = {&zepta::metercorrsub, 4, 3, "ZEPTA_metercorrsub"};
constinit const CZEPTAKernelDescriptor ZEPTA_metercorri = {&zepta::metercorri, 1, 1, "ZEPTA_metercorri"};
// Band compressor kernels (ZEPTACompressorKernels.cpp)
constinit const CZEPTAKernelDescriptor ZEPTA_morvcomp = {&zepta::morvcomp, 3, 3, "ZEPTA_morvcomp"};
constinit const CZEPTAKernelDescriptor ZEPTA_morvcomprms = {&zepta::morvcomprms, 3, 3, "ZEPTA_morvcomprms"};
constinit const CZEPTAKernelDescriptor ZEPTA_morvcompi = {&zepta::morvcompi, 1, 1, "ZEPTA_morvcompi"};
constinit const CZEPTAKernelDescriptor ZEPTA_morvcompu = {&zepta::morvcompu, 2, 1, "ZEPTA_morvcompu"};

namespace {

// The position of an entry is its code, so the order must follow CZEPTAKernelCode exactly: add2
// has value 2 and stands third. A new kernel needs its enumerator and its entry at the same
// position, along with its declaration, its definition and a higher kZEPTAKernelCount.
const CZEPTAKernelDescriptor* const s_catalogue[] = {
    &ZEPTA_copy,        &ZEPTA_addcid,      &ZEPTA_add2,         &ZEPTA_add2i,        &ZEPTA_add3,
    &ZEPTA_add4,        &ZEPTA_max2,        &ZEPTA_max3,         &ZEPTA_max4,         &ZEPTA_min2,
    &ZEPTA_min3,        &ZEPTA_min4,        &ZEPTA_mix,          &ZEPTA_add2mul,      &ZEPTA_add3mul,
    &ZEPTA_mulc,        &ZEPTA_mulci,       &ZEPTA_mul2,         &ZEPTA_mul2addi,     &ZEPTA_div2,
    &ZEPTA_abs,         &ZEPTA_fill0,       &ZEPTA_fillc,        &ZEPTA_filld,        &ZEPTA_denorm,
    &ZEPTA_denormn,     &ZEPTA_convacquire, &ZEPTA_convmult,     &ZEPTA_convmultadd,  &ZEPTA_rdftf,
    &ZEPTA_rdfti,       &ZEPTA_fltbiqi,     &ZEPTA_fltbiqu,      &ZEPTA_fltbiqcommon, &ZEPTA_fltbiqlp,
    &ZEPTA_fltbiqhp,    &ZEPTA_fltbiqbp,    &ZEPTA_fltbiqnotch,  &ZEPTA_flthbf2i,     &ZEPTA_flthbf4i,
    &ZEPTA_flthbf6i,    &ZEPTA_flthbf8i,    &ZEPTA_flthbf10i,    &ZEPTA_flthbf12i,    &ZEPTA_flthbf14i,
    &ZEPTA_flthbf16i,   &ZEPTA_flthbf2,     &ZEPTA_flthbf4,      &ZEPTA_flthbf6,      &ZEPTA_flthbf8,
    &ZEPTA_flthbf10,    &ZEPTA_flthbf12,    &ZEPTA_flthbf14,     &ZEPTA_flthbf16,     &ZEPTA_msenc,
    &ZEPTA_msdec,       &ZEPTA_msmodenc,    &ZEPTA_msmoddec,     &ZEPTA_msmodinl,     &ZEPTA_interp2,
    &ZEPTA_decim2,      &ZEPTA_decim2s,     &ZEPTA_xfadei,       &ZEPTA_xfade,        &ZEPTA_meter,
    &ZEPTA_metersub,    &ZEPTA_meterc,      &ZEPTA_metersubc,    &ZEPTA_meterd,       &ZEPTA_metersubd,
    &ZEPTA_meteri,      &ZEPTA_metercorr,   &ZEPTA_metercorrsub, &ZEPTA_metercorri,   &ZEPTA_morvcomp,
    &ZEPTA_morvcomprms, &ZEPTA_morvcompi,   &ZEPTA_morvcompu,
};
// The array has no written bound, so its size follows from the entries listed; adding or dropping
// one without changing the constant stops the build.
static_assert(sizeof(s_catalogue) / sizeof(s_catalogue[0]) == kZEPTAKernelCount);
// Ties the enumeration to the same count: the last enumerator must be 77 for 78 kernels. Both
// checks concern length, not order, so two swapped entries would still compile and a code would
// then yield the other kernel's record.
static_assert(static_cast<int32_t>(CZEPTAKernelCode::morvcompu) == kZEPTAKernelCount - 1);

// The enumeration has a fixed int32_t underlying type, so a cast can produce any 32-bit value,
// negative ones included. Both ends are therefore tested: -1 and 78 are refused, 0 and 77 are
// accepted.
bool inCatalogue(CZEPTAKernelCode code) {
    const int32_t index = static_cast<int32_t>(code);
    return index >= 0 && index < kZEPTAKernelCount;
}

} // namespace

// The array carries no terminator and its length is not returned, so callers must bound their loop
// with kZEPTAKernelCount. The storage is static and is not to be freed.
const CZEPTAKernelDescriptor* const* zeptaKernelCatalogue() { return s_catalogue; }

// The range test runs before the table is indexed, so an out-of-range code gives null without
// reading past the array.
const CZEPTAKernelDescriptor* zeptaKernelDescriptor(CZEPTAKernelCode code) {
    return inCatalogue(code) ? s_catalogue[static_cast<int32_t>(code)] : nullptr;
}

// Scans the table from the front and compares whole strings, with up to 78 comparisons for a name
// that is absent. The match is case-sensitive and includes the prefix: "ZEPTA_copy" is found,
// "copy" is not.
const CZEPTAKernelDescriptor* findZEPTAKernel(const char* name) {
    // strcmp must not be given a null pointer, so a null name is answered here as not found.
    if (!name)
        return nullptr;
    for (const CZEPTAKernelDescriptor* descriptor : s_catalogue) {
        // Every entry's name is a string literal, so the table side of the comparison needs no
        // null test.
        if (std::strcmp(descriptor->name, name) == 0)
            return descriptor;
    }
    // An empty or unknown name ends here; callers have to test for null before using the result.
    return nullptr;
}

} // namespace brm
