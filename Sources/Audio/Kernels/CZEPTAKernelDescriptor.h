#pragma once
// Kernel descriptors and the kernel catalogue.
//
// A kernel is one small numeric routine over blocks of 64-bit samples. Code
// names a kernel by its constant descriptor (ZEPTA_copy, ZEPTA_fltbiqu, ...):
// it writes the descriptor, a length word, a scalar and the operands' buffer
// references into an op record and submits it to the kernel context, which
// calls the kernel at once (CZEPTAContext.h).
//
// Conventions every kernel keeps:
//  - operands it writes (outputs, state records) come first, read-only ones
//    after them; the write mask is therefore 1, 3 or 7;
//  - no static state: whatever lives between calls is in a state operand;
//  - element-wise kernels give the result of a plain loop over increasing
//    index, also when the output is one of the inputs (in place).
//
// Each descriptor is a constant that points straight at its kernel function
// (declared in the kernel family's header, in namespace brm::zepta): there is
// no table to fill at start-up, and no kernel can be left without code.
//
// Threads: descriptors are constant; any thread may read them.
#include <cstdint>

namespace brm {

struct CZEPTAOp;

/// A kernel's entry: takes the op record, returns nothing.
using CZEPTAKernelFunction = void (*)(CZEPTAOp* op);

/// The constant description of one kernel.
struct CZEPTAKernelDescriptor {
    /// The kernel's entry, called with the op record.
    CZEPTAKernelFunction function;
    /// Number of buffer operands, 1 to 5; the context releases this many.
    int32_t operandCount;
    /// Bit i set when the kernel writes operand i (1, 3 or 7). The context
    /// does not consult it.
    uint32_t writeMask;
    /// "ZEPTA_" followed by the kernel's short name.
    const char* name;
};

/// The kernels in catalogue order; the value indexes zeptaKernelCatalogue().
enum class CZEPTAKernelCode : int32_t {
    // Arithmetic, mixing, fill and noise-offset kernels
    copy,
    addcid,
    add2,
    add2i,
    add3,
    add4,
    max2,
    max3,
    max4,
    min2,
    min3,
    min4,
    mix,
    add2mul,
    add3mul,
    mulc,
    mulci,
    mul2,
    mul2addi,
    div2,
    abs,
    fill0,
    fillc,
    filld,
    denorm,
    denormn,
    // Spectrum and real-FFT kernels
    convacquire,
    convmult,
    convmultadd,
    rdftf,
    rdfti,
    // Biquad and half-band filter kernels
    fltbiqi,
    fltbiqu,
    fltbiqcommon,
    fltbiqlp,
    fltbiqhp,
    fltbiqbp,
    fltbiqnotch,
    flthbf2i,
    flthbf4i,
    flthbf6i,
    flthbf8i,
    flthbf10i,
    flthbf12i,
    flthbf14i,
    flthbf16i,
    flthbf2,
    flthbf4,
    flthbf6,
    flthbf8,
    flthbf10,
    flthbf12,
    flthbf14,
    flthbf16,
    // Mid/side, rate-change and crossfade kernels
    msenc,
    msdec,
    msmodenc,
    msmoddec,
    msmodinl,
    interp2,
    decim2,
    decim2s,
    xfadei,
    xfade,
    // Meter kernels
    meter,
    metersub,
    meterc,
    metersubc,
    meterd,
    metersubd,
    meteri,
    metercorr,
    metercorrsub,
    metercorri,
    // Band compressor kernels
    morvcomp,
    morvcomprms,
    morvcompi,
    morvcompu,
};

/// Number of kernels in the catalogue.
inline constexpr int32_t kZEPTAKernelCount = 78;

// Arithmetic, mixing, fill and noise-offset kernels
extern const CZEPTAKernelDescriptor ZEPTA_copy;
extern const CZEPTAKernelDescriptor ZEPTA_addcid;
extern const CZEPTAKernelDescriptor ZEPTA_add2;
extern const CZEPTAKernelDescriptor ZEPTA_add2i;
extern const CZEPTAKernelDescriptor ZEPTA_add3;
extern const CZEPTAKernelDescriptor ZEPTA_add4;
extern const CZEPTAKernelDescriptor ZEPTA_max2;
extern const CZEPTAKernelDescriptor ZEPTA_max3;
extern const CZEPTAKernelDescriptor ZEPTA_max4;
extern const CZEPTAKernelDescriptor ZEPTA_min2;
extern const CZEPTAKernelDescriptor ZEPTA_min3;
extern const CZEPTAKernelDescriptor ZEPTA_min4;
extern const CZEPTAKernelDescriptor ZEPTA_mix;
extern const CZEPTAKernelDescriptor ZEPTA_add2mul;
extern const CZEPTAKernelDescriptor ZEPTA_add3mul;
extern const CZEPTAKernelDescriptor ZEPTA_mulc;
extern const CZEPTAKernelDescriptor ZEPTA_mulci;
extern const CZEPTAKernelDescriptor ZEPTA_mul2;
extern const CZEPTAKernelDescriptor ZEPTA_mul2addi;
extern const CZEPTAKernelDescriptor ZEPTA_div2;
extern const CZEPTAKernelDescriptor ZEPTA_abs;
extern const CZEPTAKernelDescriptor ZEPTA_fill0;
extern const CZEPTAKernelDescriptor ZEPTA_fillc;
extern const CZEPTAKernelDescriptor ZEPTA_filld;
extern const CZEPTAKernelDescriptor ZEPTA_denorm;
extern const CZEPTAKernelDescriptor ZEPTA_denormn;
// Spectrum and real-FFT kernels
extern const CZEPTAKernelDescriptor ZEPTA_convacquire;
extern const CZEPTAKernelDescriptor ZEPTA_convmult;
extern const CZEPTAKernelDescriptor ZEPTA_convmultadd;
extern const CZEPTAKernelDescriptor ZEPTA_rdftf;
extern const CZEPTAKernelDescriptor ZEPTA_rdfti;
// Biquad and half-band filter kernels
extern const CZEPTAKernelDescriptor ZEPTA_fltbiqi;
extern const CZEPTAKernelDescriptor ZEPTA_fltbiqu;
extern const CZEPTAKernelDescriptor ZEPTA_fltbiqcommon;
extern const CZEPTAKernelDescriptor ZEPTA_fltbiqlp;
extern const CZEPTAKernelDescriptor ZEPTA_fltbiqhp;
extern const CZEPTAKernelDescriptor ZEPTA_fltbiqbp;
extern const CZEPTAKernelDescriptor ZEPTA_fltbiqnotch;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf2i;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf4i;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf6i;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf8i;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf10i;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf12i;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf14i;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf16i;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf2;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf4;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf6;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf8;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf10;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf12;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf14;
extern const CZEPTAKernelDescriptor ZEPTA_flthbf16;
// Mid/side, rate-change and crossfade kernels
extern const CZEPTAKernelDescriptor ZEPTA_msenc;
extern const CZEPTAKernelDescriptor ZEPTA_msdec;
extern const CZEPTAKernelDescriptor ZEPTA_msmodenc;
extern const CZEPTAKernelDescriptor ZEPTA_msmoddec;
extern const CZEPTAKernelDescriptor ZEPTA_msmodinl;
extern const CZEPTAKernelDescriptor ZEPTA_interp2;
extern const CZEPTAKernelDescriptor ZEPTA_decim2;
extern const CZEPTAKernelDescriptor ZEPTA_decim2s;
extern const CZEPTAKernelDescriptor ZEPTA_xfadei;
extern const CZEPTAKernelDescriptor ZEPTA_xfade;
// Meter kernels
extern const CZEPTAKernelDescriptor ZEPTA_meter;
extern const CZEPTAKernelDescriptor ZEPTA_metersub;
extern const CZEPTAKernelDescriptor ZEPTA_meterc;
extern const CZEPTAKernelDescriptor ZEPTA_metersubc;
extern const CZEPTAKernelDescriptor ZEPTA_meterd;
extern const CZEPTAKernelDescriptor ZEPTA_metersubd;
extern const CZEPTAKernelDescriptor ZEPTA_meteri;
extern const CZEPTAKernelDescriptor ZEPTA_metercorr;
extern const CZEPTAKernelDescriptor ZEPTA_metercorrsub;
extern const CZEPTAKernelDescriptor ZEPTA_metercorri;
// Band compressor kernels
extern const CZEPTAKernelDescriptor ZEPTA_morvcomp;
extern const CZEPTAKernelDescriptor ZEPTA_morvcomprms;
extern const CZEPTAKernelDescriptor ZEPTA_morvcompi;
extern const CZEPTAKernelDescriptor ZEPTA_morvcompu;

/// The kZEPTAKernelCount descriptors in catalogue order (the order of
/// CZEPTAKernelCode).
const CZEPTAKernelDescriptor* const* zeptaKernelCatalogue();

/// The descriptor of a code, or null for a value outside the catalogue.
const CZEPTAKernelDescriptor* zeptaKernelDescriptor(CZEPTAKernelCode code);

/// The descriptor whose name is `name` ("ZEPTA_copy"), or null.
const CZEPTAKernelDescriptor* findZEPTAKernel(const char* name);

} // namespace brm
