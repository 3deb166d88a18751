/*
 * Defines one constant descriptor per kernel and finds descriptors by code or by name. A
 * descriptor does not point at its kernel directly: it holds a fixed entry function that reads the
 * s_functions table on each call, so an implementation can be installed or replaced while the
 * descriptor stays constant. Both s_functions and s_catalogue are indexed by the numeric value of
 * CZEPTAKernelCode, which ties the catalogue order to the enum order. registerZEPTAKernels has to
 * run before kernels are used, because the entry of a code without a function returns without
 * touching its op.
 */
#include "Audio/CZEPTAKernelDescriptor.h"

#include "Audio/CZEPTAOp.h"
#include "Audio/ZEPTAArithmeticKernels.h"
#include "Audio/ZEPTARealDftKernels.h"
#include "Audio/ZEPTAMeterKernels.h"
#include "Audio/ZEPTAMidSideKernels.h"
#include "Audio/ZEPTACompressorKernels.h"
#include "Audio/ZEPTAFilterKernels.h"

#include <cstring>
#include <mutex>

namespace brm {

namespace {

using C = CZEPTAKernelCode;

// The kernel function of each code; null until its family registers it.
CZEPTAKernelFunction s_functions[kZEPTAKernelCount] = {};

// The fixed entry of one code: forwards to the installed function.
template <CZEPTAKernelCode code>
void entry(CZEPTAOp* op) {
    // The table is read at call time, not when the descriptor is built, so a pointer to a
    // descriptor taken before registration reaches the function installed later. With a null entry
    // the call does nothing: the op's outputs keep whatever they held and no error is reported.
    if (CZEPTAKernelFunction function = s_functions[static_cast<int32_t>(code)])
        function(op);
}

} // namespace

// Arithmetic, mixing, fill and noise-offset kernels (ZEPTAArithmeticKernels.cpp)
const CZEPTAKernelDescriptor ZEPTA_copy = {&entry<C::copy>, 2, 1, "ZEPTA_copy"};
// Each row repeats one kernel name three times: in the constant, in the entry code and in the
// string. The compiler does not compare them. A wrong code would run another kernel's function
// under this name, and a misspelt string would make findZEPTAKernel miss the kernel.
const CZEPTAKernelDescriptor ZEPTA_addcid = {&entry<C::addcid>, 2, 1, "ZEPTA_addcid"};
const CZEPTAKernelDescriptor ZEPTA_add2 = {&entry<C::add2>, 3, 1, "ZEPTA_add2"};
const CZEPTAKernelDescriptor ZEPTA_add2i = {&entry<C::add2i>, 2, 1, "ZEPTA_add2i"};
const CZEPTAKernelDescriptor ZEPTA_add3 = {&entry<C::add3>, 4, 1, "ZEPTA_add3"};
const CZEPTAKernelDescriptor ZEPTA_add4 = {&entry<C::add4>, 5, 1, "ZEPTA_add4"};
const CZEPTAKernelDescriptor ZEPTA_max2 = {&entry<C::max2>, 3, 1, "ZEPTA_max2"};
const CZEPTAKernelDescriptor ZEPTA_max3 = {&entry<C::max3>, 4, 1, "ZEPTA_max3"};
const CZEPTAKernelDescriptor ZEPTA_max4 = {&entry<C::max4>, 5, 1, "ZEPTA_max4"};
const CZEPTAKernelDescriptor ZEPTA_min2 = {&entry<C::min2>, 3, 1, "ZEPTA_min2"};
const CZEPTAKernelDescriptor ZEPTA_min3 = {&entry<C::min3>, 4, 1, "ZEPTA_min3"};
const CZEPTAKernelDescriptor ZEPTA_min4 = {&entry<C::min4>, 5, 1, "ZEPTA_min4"};
const CZEPTAKernelDescriptor ZEPTA_mix = {&entry<C::mix>, 3, 1, "ZEPTA_mix"};
const CZEPTAKernelDescriptor ZEPTA_add2mul = {&entry<C::add2mul>, 3, 1, "ZEPTA_add2mul"};
const CZEPTAKernelDescriptor ZEPTA_add3mul = {&entry<C::add3mul>, 4, 1, "ZEPTA_add3mul"};
const CZEPTAKernelDescriptor ZEPTA_mulc = {&entry<C::mulc>, 2, 1, "ZEPTA_mulc"};
const CZEPTAKernelDescriptor ZEPTA_mulci = {&entry<C::mulci>, 1, 1, "ZEPTA_mulci"};
const CZEPTAKernelDescriptor ZEPTA_mul2 = {&entry<C::mul2>, 3, 1, "ZEPTA_mul2"};
const CZEPTAKernelDescriptor ZEPTA_mul2addi = {&entry<C::mul2addi>, 3, 1, "ZEPTA_mul2addi"};
const CZEPTAKernelDescriptor ZEPTA_div2 = {&entry<C::div2>, 3, 1, "ZEPTA_div2"};
const CZEPTAKernelDescriptor ZEPTA_abs = {&entry<C::abs>, 2, 1, "ZEPTA_abs"};
const CZEPTAKernelDescriptor ZEPTA_fill0 = {&entry<C::fill0>, 1, 1, "ZEPTA_fill0"};
const CZEPTAKernelDescriptor ZEPTA_fillc = {&entry<C::fillc>, 1, 1, "ZEPTA_fillc"};
const CZEPTAKernelDescriptor ZEPTA_filld = {&entry<C::filld>, 2, 1, "ZEPTA_filld"};
const CZEPTAKernelDescriptor ZEPTA_denorm = {&entry<C::denorm>, 3, 3, "ZEPTA_denorm"};
const CZEPTAKernelDescriptor ZEPTA_denormn = {&entry<C::denormn>, 2, 3, "ZEPTA_denormn"};
// Spectrum and real-FFT kernels
const CZEPTAKernelDescriptor ZEPTA_convacquire = {&entry<C::convacquire>, 3, 3, "ZEPTA_convacquire"};
const CZEPTAKernelDescriptor ZEPTA_convmult = {&entry<C::convmult>, 3, 1, "ZEPTA_convmult"};
const CZEPTAKernelDescriptor ZEPTA_convmultadd = {&entry<C::convmultadd>, 3, 1, "ZEPTA_convmultadd"};
const CZEPTAKernelDescriptor ZEPTA_rdftf = {&entry<C::rdftf>, 3, 7, "ZEPTA_rdftf"};
const CZEPTAKernelDescriptor ZEPTA_rdfti = {&entry<C::rdfti>, 3, 7, "ZEPTA_rdfti"};
// Biquad and half-band filter kernels
const CZEPTAKernelDescriptor ZEPTA_fltbiqi = {&entry<C::fltbiqi>, 2, 1, "ZEPTA_fltbiqi"};
const CZEPTAKernelDescriptor ZEPTA_fltbiqu = {&entry<C::fltbiqu>, 2, 1, "ZEPTA_fltbiqu"};
const CZEPTAKernelDescriptor ZEPTA_fltbiqcommon = {&entry<C::fltbiqcommon>, 3, 3, "ZEPTA_fltbiqcommon"};
const CZEPTAKernelDescriptor ZEPTA_fltbiqlp = {&entry<C::fltbiqlp>, 3, 3, "ZEPTA_fltbiqlp"};
const CZEPTAKernelDescriptor ZEPTA_fltbiqhp = {&entry<C::fltbiqhp>, 3, 3, "ZEPTA_fltbiqhp"};
const CZEPTAKernelDescriptor ZEPTA_fltbiqbp = {&entry<C::fltbiqbp>, 3, 3, "ZEPTA_fltbiqbp"};
const CZEPTAKernelDescriptor ZEPTA_fltbiqnotch = {&entry<C::fltbiqnotch>, 3, 3, "ZEPTA_fltbiqnotch"};
// The half-band rows come in two runs, first the names ending in i from 2 to 16, then the same
// sizes without it. The catalogue keeps that order: ZEPTA_flthbf2i stands at index 38 and
// ZEPTA_flthbf2 at index 46, eight places later.
const CZEPTAKernelDescriptor ZEPTA_flthbf2i = {&entry<C::flthbf2i>, 2, 1, "ZEPTA_flthbf2i"};
const CZEPTAKernelDescriptor ZEPTA_flthbf4i = {&entry<C::flthbf4i>, 2, 1, "ZEPTA_flthbf4i"};
const CZEPTAKernelDescriptor ZEPTA_flthbf6i = {&entry<C::flthbf6i>, 2, 1, "ZEPTA_flthbf6i"};
const CZEPTAKernelDescriptor ZEPTA_flthbf8i = {&entry<C::flthbf8i>, 2, 1, "ZEPTA_flthbf8i"};
const CZEPTAKernelDescriptor ZEPTA_flthbf10i = {&entry<C::flthbf10i>, 2, 1, "ZEPTA_flthbf10i"};
const CZEPTAKernelDescriptor ZEPTA_flthbf12i = {&entry<C::flthbf12i>, 2, 1, "ZEPTA_flthbf12i"};
const CZEPTAKernelDescriptor ZEPTA_flthbf14i = {&entry<C::flthbf14i>, 2, 1, "ZEPTA_flthbf14i"};
const CZEPTAKernelDescriptor ZEPTA_flthbf16i = {&entry<C::flthbf16i>, 2, 1, "ZEPTA_flthbf16i"};
const CZEPTAKernelDescriptor ZEPTA_flthbf2 = {&entry<C::flthbf2>, 3, 3, "ZEPTA_flthbf2"};
const CZEPTAKernelDescriptor ZEPTA_flthbf4 = {&entry<C::flthbf4>, 3, 3, "ZEPTA_flthbf4"};
const CZEPTAKernelDescriptor ZEPTA_flthbf6 = {&entry<C::flthbf6>, 3, 3, "ZEPTA_flthbf6"};
const CZEPTAKernelDescriptor ZEPTA_flthbf8 = {&entry<C::flthbf8>, 3, 3, "ZEPTA_flthbf8"};
const CZEPTAKernelDescriptor ZEPTA_flthbf10 = {&entry<C::flthbf10>, 3, 3, "ZEPTA_flthbf10"};
const CZEPTAKernelDescriptor ZEPTA_flthbf12 = {&entry<C::flthbf12>, 3, 3, "ZEPTA_flthbf12"};
const CZEPTAKernelDescriptor ZEPTA_flthbf14 = {&entry<C::flthbf14>, 3, 3, "ZEPTA_flthbf14"};
const CZEPTAKernelDescriptor ZEPTA_flthbf16 = {&entry<C::flthbf16>, 3, 3, "ZEPTA_flthbf16"};
// Mid/side, rate-change and crossfade kernels
const CZEPTAKernelDescriptor ZEPTA_msenc = {&entry<C::msenc>, 4, 3, "ZEPTA_msenc"};
const CZEPTAKernelDescriptor ZEPTA_msdec = {&entry<C::msdec>, 4, 3, "ZEPTA_msdec"};
const CZEPTAKernelDescriptor ZEPTA_msmodenc = {&entry<C::msmodenc>, 5, 3, "ZEPTA_msmodenc"};
const CZEPTAKernelDescriptor ZEPTA_msmoddec = {&entry<C::msmoddec>, 5, 3, "ZEPTA_msmoddec"};
const CZEPTAKernelDescriptor ZEPTA_msmodinl = {&entry<C::msmodinl>, 5, 3, "ZEPTA_msmodinl"};
const CZEPTAKernelDescriptor ZEPTA_interp2 = {&entry<C::interp2>, 2, 1, "ZEPTA_interp2"};
const CZEPTAKernelDescriptor ZEPTA_decim2 = {&entry<C::decim2>, 2, 1, "ZEPTA_decim2"};
const CZEPTAKernelDescriptor ZEPTA_decim2s = {&entry<C::decim2s>, 2, 1, "ZEPTA_decim2s"};
const CZEPTAKernelDescriptor ZEPTA_xfadei = {&entry<C::xfadei>, 1, 1, "ZEPTA_xfadei"};
const CZEPTAKernelDescriptor ZEPTA_xfade = {&entry<C::xfade>, 4, 3, "ZEPTA_xfade"};
// Meter kernels
const CZEPTAKernelDescriptor ZEPTA_meter = {&entry<C::meter>, 3, 3, "ZEPTA_meter"};
const CZEPTAKernelDescriptor ZEPTA_metersub = {&entry<C::metersub>, 4, 7, "ZEPTA_metersub"};
const CZEPTAKernelDescriptor ZEPTA_meterc = {&entry<C::meterc>, 3, 3, "ZEPTA_meterc"};
const CZEPTAKernelDescriptor ZEPTA_metersubc = {&entry<C::metersubc>, 4, 7, "ZEPTA_metersubc"};
const CZEPTAKernelDescriptor ZEPTA_meterd = {&entry<C::meterd>, 4, 3, "ZEPTA_meterd"};
const CZEPTAKernelDescriptor ZEPTA_metersubd = {&entry<C::metersubd>, 5, 7, "ZEPTA_metersubd"};
const CZEPTAKernelDescriptor ZEPTA_meteri = {&entry<C::meteri>, 2, 3, "ZEPTA_meteri"};
const CZEPTAKernelDescriptor ZEPTA_metercorr = {&entry<C::metercorr>, 3, 1, "ZEPTA_metercorr"};
const CZEPTAKernelDescriptor ZEPTA_metercorrsub = {&entry<C::metercorrsub>, 4, 3, "ZEPTA_metercorrsub"};
const CZEPTAKernelDescriptor ZEPTA_metercorri = {&entry<C::metercorri>, 1, 1, "ZEPTA_metercorri"};
// Band compressor kernels
const CZEPTAKernelDescriptor ZEPTA_morvcomp = {&entry<C::morvcomp>, 3, 3, "ZEPTA_morvcomp"};
const CZEPTAKernelDescriptor ZEPTA_morvcomprms = {&entry<C::morvcomprms>, 3, 3, "ZEPTA_morvcomprms"};
const CZEPTAKernelDescriptor ZEPTA_morvcompi = {&entry<C::morvcompi>, 1, 1, "ZEPTA_morvcompi"};
const CZEPTAKernelDescriptor ZEPTA_morvcompu = {&entry<C::morvcompu>, 2, 1, "ZEPTA_morvcompu"};

namespace {

// Position is meaning here: the entry at index n must be the descriptor of the code whose value is
// n, since zeptaKernelDescriptor indexes the array without comparing anything. A new kernel
// therefore needs its enum value, its descriptor and its place in this list at matching positions.
// Pointers are stored, so a lookup returns the same object as naming the constant directly.
const CZEPTAKernelDescriptor* const s_catalogue[] = {
    &ZEPTA_copy, &ZEPTA_addcid, &ZEPTA_add2, &ZEPTA_add2i, &ZEPTA_add3, &ZEPTA_add4, &ZEPTA_max2,
    &ZEPTA_max3, &ZEPTA_max4, &ZEPTA_min2, &ZEPTA_min3, &ZEPTA_min4, &ZEPTA_mix, &ZEPTA_add2mul,
    &ZEPTA_add3mul, &ZEPTA_mulc, &ZEPTA_mulci, &ZEPTA_mul2, &ZEPTA_mul2addi, &ZEPTA_div2,
    &ZEPTA_abs, &ZEPTA_fill0, &ZEPTA_fillc, &ZEPTA_filld, &ZEPTA_denorm, &ZEPTA_denormn,
    &ZEPTA_convacquire, &ZEPTA_convmult, &ZEPTA_convmultadd, &ZEPTA_rdftf, &ZEPTA_rdfti,
    &ZEPTA_fltbiqi, &ZEPTA_fltbiqu, &ZEPTA_fltbiqcommon, &ZEPTA_fltbiqlp, &ZEPTA_fltbiqhp,
    &ZEPTA_fltbiqbp, &ZEPTA_fltbiqnotch, &ZEPTA_flthbf2i, &ZEPTA_flthbf4i, &ZEPTA_flthbf6i,
    &ZEPTA_flthbf8i, &ZEPTA_flthbf10i, &ZEPTA_flthbf12i, &ZEPTA_flthbf14i, &ZEPTA_flthbf16i,
    &ZEPTA_flthbf2, &ZEPTA_flthbf4, &ZEPTA_flthbf6, &ZEPTA_flthbf8, &ZEPTA_flthbf10,
    &ZEPTA_flthbf12, &ZEPTA_flthbf14, &ZEPTA_flthbf16, &ZEPTA_msenc, &ZEPTA_msdec, &ZEPTA_msmodenc,
    &ZEPTA_msmoddec, &ZEPTA_msmodinl, &ZEPTA_interp2, &ZEPTA_decim2, &ZEPTA_decim2s, &ZEPTA_xfadei,
    &ZEPTA_xfade, &ZEPTA_meter, &ZEPTA_metersub, &ZEPTA_meterc, &ZEPTA_metersubc, &ZEPTA_meterd,
    &ZEPTA_metersubd, &ZEPTA_meteri, &ZEPTA_metercorr, &ZEPTA_metercorrsub, &ZEPTA_metercorri,
    &ZEPTA_morvcomp, &ZEPTA_morvcomprms, &ZEPTA_morvcompi, &ZEPTA_morvcompu,
};
// Catches an entry forgotten or added on one side only. The list holds 78 pointers, so
// kZEPTAKernelCount must be 78; the same constant sizes s_functions.
static_assert(sizeof(s_catalogue) / sizeof(s_catalogue[0]) == kZEPTAKernelCount);
// Ties the end of the enum to the end of the list: with 78 entries morvcompu must have the value
// 77. Neither assertion notices two entries swapped in the middle, so that order has to be kept by
// hand.
static_assert(static_cast<int32_t>(CZEPTAKernelCode::morvcompu) == kZEPTAKernelCount - 1);

// Guards both tables, as a code cast from an arbitrary integer may lie outside the enum's named
// values.
bool inCatalogue(CZEPTAKernelCode code) {
    const int32_t index = static_cast<int32_t>(code);
    // The lower bound matters because the index is signed: a code of -1 would pass the upper test
    // alone and read before the array.
    return index >= 0 && index < kZEPTAKernelCount;
}

} // namespace

// Gives the first element only. The array has no null terminator, so a caller walking it must stop
// after kZEPTAKernelCount entries.
const CZEPTAKernelDescriptor* const* zeptaKernelCatalogue() { return s_catalogue; }

const CZEPTAKernelDescriptor* zeptaKernelDescriptor(CZEPTAKernelCode code) {
    // An out-of-range code gives null, which the caller has to check before using the result.
    return inCatalogue(code) ? s_catalogue[static_cast<int32_t>(code)] : nullptr;
}

// Scans the catalogue from the start and compares whole strings with case, so the "ZEPTA_" prefix
// is part of the name: "ZEPTA_mix" is found, "mix" is not. The result points to a constant with
// static lifetime and must not be freed.
const CZEPTAKernelDescriptor* findZEPTAKernel(const char* name) {
    // strcmp must not be given a null pointer, so a null name is answered like an unknown one.
    if (!name)
        return nullptr;
    for (const CZEPTAKernelDescriptor* descriptor : s_catalogue) {
        if (std::strcmp(descriptor->name, name) == 0)
            return descriptor;
    }
    return nullptr;
}

// The only writer of s_functions, which is local to this file, so kernel families have to install
// through it. An out-of-range code is ignored silently, and a null function turns the kernel's
// entry back into a no-op. The store takes no lock, so it must be complete before another thread
// runs or queries that kernel.
void setZEPTAKernelFunction(CZEPTAKernelCode code, CZEPTAKernelFunction function) {
    if (inCatalogue(code))
        s_functions[static_cast<int32_t>(code)] = function;
}

// Null has two meanings here: the code is out of range, or nothing has been installed for it yet.
CZEPTAKernelFunction zeptaKernelFunction(CZEPTAKernelCode code) {
    return inCatalogue(code) ? s_functions[static_cast<int32_t>(code)] : nullptr;
}

// May be called repeatedly and from several threads: call_once runs the body once, and callers
// arriving meanwhile wait until it has finished, so on return the families' registration calls are
// complete. Later calls do not run them again, so a function replaced afterwards through
// setZEPTAKernelFunction stays in place.
void registerZEPTAKernels() {
    static std::once_flag once;
    std::call_once(once, [] {
        // One call per kernel family.
        registerZEPTAArithmeticKernels();
        registerZEPTARealDftKernels();
        registerZEPTAMidSideKernels();
        registerZEPTAMeterKernels();
        registerZEPTAFilterKernels();
        registerZEPTACompressorKernels();
    });
}

} // namespace brm
