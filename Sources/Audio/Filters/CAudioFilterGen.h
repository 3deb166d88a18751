#pragma once
// Filter generators: objects of the shared document that compute the
// coefficients of filter sections from a consumer's parameter values and a
// sample rate.
//
// A consumer (the FIR and IIR filter modules, the editor's response curves)
// picks a generator, usually by index from a CAudioFilterGenArray, and calls
// generate with
//   - a CFilterGenResult it owns, to which the generator appends sections
//     (a cascade, applied in order) and adds the delay they introduce;
//   - its values and a CNamedIntMap from value names to positions: a value
//     named N is present when the map holds N with an index i, 0 <= i <
//     valueCount; the names read are "freq" (Hz), "gain" (linear), "bw"
//     (octaves, or Q), "length" and "power";
//   - the kernel context the sections will run in, or null (the editor).
// A generator that misses a value it needs, or whose settings give no usable
// design, appends nothing: the consumer then runs no filter for it.
//
// Sections (CFilterGenOutput): numerator and denominator lists (FIR: the taps
// and nothing; biquad: b0 b1 b2 and a1 a2 of
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), a0 divided out;
// half-band: the coefficients of the first and of the second all-pass
// branch), and for IIR sections made with a context the kernel set that runs
// them. Kernel sets live in the context's filter workspace (key 0xFFFF of its
// workspace map), one per key, filled by the first section that needs the
// key and shared by all later ones:
//   1..8   half-band with k coefficients per branch: flthbf(2k)i as init and
//          update, flthbf(2k) as process, 80·(k + 1) bytes of state;
//   11..15 biquads: fltbiqi, fltbiqu and the process kernel of the shape
//          (11 general, 12 low-pass, 13 high-pass, 14 band-pass, 15 notch),
//          200 bytes of state.
//
// Numbers in attribute lists ("a", "b", "adjust") are read by
// readFilterNumberList: pieces between commas, empty ones dropped, each an
// optional leading '-', digits, and optionally '.' and digits; anything else
// (and a run of more than 18 digits) gives the list's default value. The
// reading does not depend on the locale.
//
// Threads: generators are read-only after init and shared by every plug-in
// instance; generate may run on several threads at once. It changes only the
// result and the given context's filter workspace, which belongs to the
// audio instance calling it (one thread at a time, as the context itself).
// Generation runs when a filter is rebuilt, not per block: it allocates
// sections (pool) and, for the FIR design, its scratch memory.
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"

#include <cstddef>
#include <cstdint>

namespace brm {

class CErrorList;

// --- Value index -------------------------------------------------------------

/// A consumer's value index: value name to position in its value array.
class CNamedIntMap : public COrderedMap<CString, int32_t> {
public:
    /// The entry of an 8-bit key, inserted (index 0) when absent; the caller
    /// stores the index into a new entry.
    Node* get(const char* key) { return getOrAdd(CString(key)); }
    /// The index stored for a name, or false when the map has none.
    bool lookup(const char* name, int32_t& index) const;
};

// --- Kernel sets -------------------------------------------------------------

/// The kernels that run one kind of IIR section, and its state size.
struct CZEPTAFilterKernelSet {
    /// Builds a section's state from its coefficients (state, coefficients).
    const CZEPTAKernelDescriptor* init = nullptr;
    /// Gives an existing state new coefficients (state, coefficients).
    const CZEPTAKernelDescriptor* update = nullptr;
    /// Filters one block (output, state, input).
    const CZEPTAKernelDescriptor* process = nullptr;
    /// Bytes of one section's state buffer.
    uint32_t stateSize = 0;
};

/// The filter workspace of a context: kernel sets by key.
class CZEPTAFilterWorkspace : public CZEPTAContextWorkspace {
public:
    using KernelSetMap = COrderedMap<int32_t, CZEPTAFilterKernelSet>;

    explicit CZEPTAFilterWorkspace(CZEPTAContext* context) : m_context(context) {}
    ~CZEPTAFilterWorkspace() override = default;

    KernelSetMap& kernelSets() { return m_sets; }
    const KernelSetMap& kernelSets() const { return m_sets; }
    CZEPTAContext* context() const { return m_context; }

private:
    KernelSetMap m_sets;
    CZEPTAContext* m_context;
};

/// The kernel set of `key` in the context's filter workspace, creating the
/// workspace (under CZEPTAContext::kFilterWorkspaceKey) and the entry as
/// needed; `created` (may be null) tells whether the entry is new and empty,
/// to be filled by the caller. Null for a null context. The set lives as long
/// as the context.
CZEPTAFilterKernelSet* acquireFilterKernelSet(CZEPTAContext* context, int32_t key, bool* created);

/// Keys of the biquad kernel sets: 11 + the shape (0 general, 1 low-pass,
/// 2 high-pass, 3 band-pass, 4 notch).
inline constexpr int32_t kBiquadKernelKeyBase = 11;
/// The biquad kernel set of a shape (0..4), filled on creation; null for a
/// null context or a shape outside 0..4.
CZEPTAFilterKernelSet* acquireBiquadKernelSet(CZEPTAContext* context, int32_t shape);

// --- Sections and results ----------------------------------------------------

/// One filter section, owned by the consumer that received it.
class CFilterGenOutput {
public:
    CFilterGenOutput() = default;
    /// Drops the coefficient buffer, if any, through its context.
    virtual ~CFilterGenOutput() = default;
    CFilterGenOutput(const CFilterGenOutput&) = delete;
    CFilterGenOutput& operator=(const CFilterGenOutput&) = delete;

    /// Sections come from the pool.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Kernel set of an IIR section made with a context; null otherwise.
    CZEPTAFilterKernelSet* kernels = nullptr;
    /// FIR: the taps in time order. Biquad: b0, b1, b2 (over a0).
    /// Half-band: the first branch's coefficients.
    CArray<double, 4> numerator;
    /// FIR: empty. Biquad: a1, a2 (over a0). Half-band: the second branch's.
    CArray<double, 4> denominator;
    uint64_t reserved = 0;
    /// A context buffer with the coefficients; filled by consumers, never by
    /// generators.
    CZEPTABufferHandle buffer;
    /// Doubles in that buffer.
    uint32_t coefficientCount = 0;
};

/// What generate appends to: a cascade of sections and their delay.
///
/// A result that recycles (a consumer that designs again and again on the
/// audio thread keeps one) keeps the plain sections it clears, coefficient
/// arrays with their capacity, and hands them out again: once warm, a design
/// of no more taps than before takes nothing from the heap.
class CFilterGenResult {
public:
    CFilterGenResult() = default;
    explicit CFilterGenResult(bool recycling) : m_recycling(recycling) {}
    /// Deletes the sections still held and the kept ones.
    ~CFilterGenResult();
    CFilterGenResult(const CFilterGenResult&) = delete;
    CFilterGenResult& operator=(const CFilterGenResult&) = delete;

    /// Appends an empty section (a kept one when recycling) and returns it.
    CFilterGenOutput* addElement();
    /// Clears the sections from the last to the first; the count ends at 0
    /// (the latency is the caller's to reset). Deleted, or when recycling,
    /// sections without kernel set or coefficient buffer are emptied and
    /// kept.
    void clearSections();

    /// Delay in samples the sections add; 0 before the first generate.
    uint32_t latency = 0;
    /// The sections in the order they are applied; owned.
    CPtrArray<CFilterGenOutput> sections;

private:
    bool m_recycling = false;
    /// Emptied sections kept for addElement (recycling only); owned.
    CPtrArray<CFilterGenOutput> m_spare;
};

/// Appends one biquad section: b0, b1, b2 and a1, a2 divided by a0, with the
/// biquad kernel set of `shape` when there is a context. Appends nothing when
/// any quotient is not finite.
void appendBiquadSection(CFilterGenResult* result, CZEPTAContext* context, int32_t shape, double b0, double b1,
                         double b2, double a0, double a1, double a2);

// --- Generators --------------------------------------------------------------

class CAudioFilterGen : public CObject {
public:
    CAudioFilterGen() = default;
    ~CAudioFilterGen() override = default;

    /// Appends this generator's sections for the given values and sample
    /// rate (see the file comment). `points` is passed on by serial
    /// generators and read by none.
    virtual void generate(CFilterGenResult* result, double sampleRate, const double* values, int32_t valueCount,
                          const CNamedIntMap* valueIndex, CZEPTAContext* context, const double* points) const = 0;

    /// The delay of the pass band at 0 Hz, in samples of the design's rate,
    /// that a consumer counts as latency: the half-band generator's group
    /// delay; 0.0 for every other generator. A virtual call, so a consumer
    /// asks every design without looking at the generator's class.
    virtual double passBandDelay() const { return 0.0; }

    /// The value named `name`: present when the index maps it to a position
    /// in 0..valueCount−1 (and values is not null).
    static bool findValue(const double* values, int32_t valueCount, const CNamedIntMap* valueIndex, const char* name,
                          double& out);

    /// Installs the creators of every generator tag ("audio:fltgen-…");
    /// start-up calls it before the creator registry is built. False when the
    /// table refused one.
    static bool provideFactories();
};

/// "audio:fltgen-bypass": appends nothing, so the consumer runs no filter.
class CAudioFilterBypassGen : public CAudioFilterGen {
public:
    void generate(CFilterGenResult*, double, const double*, int32_t, const CNamedIntMap*, CZEPTAContext*,
                  const double*) const override {}
};

// --- Number lists ------------------------------------------------------------

/// Empties `out` and reads a comma-separated number list into it (see the
/// file comment); a piece that is not a number gives `fallback`.
void readFilterNumberList(const CString& text, double fallback, CArray<double, 4>& out);

/// One piece of a number list; false (out untouched) when it is not a
/// number: anything but an optional leading '-', digits and one '.' with
/// digits after it, or more than 18 digits before or after the point. "",
/// "-" and "." read as 0.
bool parseFilterNumber(const CString& piece, double& out);

} // namespace brm
