/*
 * Designs a FIR response from generator parameters and runs the signal through a convolver.
 * configure binds the parameters and fixes where each value sits; updateParams collects the point
 * lists, lets the chosen generators add sections to a shared result, and folds these into one set
 * of taps for startConvolver. buildOps then uses the holder, whose presence is the only switch
 * between filtering and passing the input on. An update that stops early therefore leaves a
 * working module without a filter.
 */
#include "Audio/Modules/CModFilterFIR.h"

#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Modules/CModFilterShared.h"
#include "Audio/Modules/CZEPTAConvolverHolder.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

#include <algorithm>
#include <cstring>

namespace brm {

namespace {

// These names have fixed slots in registerParams; the predicate lets bindGenValues tell them from
// the generator values.
bool isFixedName(const CString& name) {
    return equalsAscii(name, "count") || equalsAscii(name, "index") || equalsAscii(name, "latency") ||
           equalsAscii(name, "fixsr");
}

const char* const kPointsNames[3] = {"points", "points2", "points3"};
// The order matters: gatherPoints writes entries 0 and 1 for "points", and entry k + 1 for the
// later lists.
const char* const kDerivedNames[4] = {"element-size", "element-count", "element-count2", "element-count3"};

// The most pieces one response is cut into (65535 samples each).
constexpr int32_t kMaxPieces = 256;

// What every FIR module of one kernel context designs into: the generators'
// result (recycling its sections) and the combined taps. One audio thread
// serves the context and an update runs to its end, so the modules share it;
// shared, it stays warm when modules come and go (the stages of an
// oversampling change), and a design of no more taps than one before takes
// nothing from the heap.
struct FirScratch : CZEPTAContextWorkspace {
    CFilterGenResult result{true};
    CArray<double, 16> taps;
    CArray<double, 16> product;
};

FirScratch* firScratch(CZEPTAContext* context) {
    if (context == nullptr)
        return nullptr;
    if (auto* known = static_cast<FirScratch*>(context->findWorkspace(CZEPTAContext::kFirScratchWorkspaceKey)))
        return known;
    auto* fresh = new FirScratch;
    // Stored under the key, so that the next module of this context finds this workspace instead
    // of making another.
    context->setWorkspace(CZEPTAContext::kFirScratchWorkspaceKey, fresh);
    return fresh;
}

// Combines the FIR sections of `result` (no kernel set, no denominator)
// into one response in `taps` by convolving their taps (`product` is the
// work array). Returns how many sections there were.
int32_t combineFirSections(CFilterGenResult& result, CArray<double, 16>& taps, CArray<double, 16>& product) {
    // Counts the matching sections, including those without taps, so the caller has to check the
    // tap count as well.
    int32_t selected = 0;
    for (CFilterGenOutput* s : result.sections) {
        if (s->kernels != nullptr || s->denominator.count() != 0)
            continue;
        if (selected++ == 0) {
            taps.setCount(s->numerator.count());
            if (taps.count() > 0)
                std::memcpy(taps.data(), s->numerator.data(), sizeof(double) * static_cast<size_t>(taps.count()));
            continue;
        }
        const int32_t a = taps.count();
        const int32_t b = s->numerator.count();
        // A section without taps empties the whole response, and it stays empty, because each
        // later section then meets a == 0.
        if (a == 0 || b == 0) {
            taps.setCount(0);
            continue;
        }
        // Full convolution length: {1, 2} with {3, 4} gives the three taps {3, 10, 8}. The sums go
        // to a separate array because taps is still being read.
        product.setCount(a + b - 1);
        for (int32_t n = 0; n < product.count(); ++n)
            product[n] = 0.0;
        for (int32_t i = 0; i < a; ++i) {
            const double x = taps[i];
            for (int32_t j = 0; j < b; ++j)
                product[i + j] += x * s->numerator[j];
        }
        taps.setCount(product.count());
        std::memcpy(taps.data(), product.data(), sizeof(double) * static_cast<size_t>(product.count()));
    }
    return selected;
}

} // namespace

CModFilterFIRModule::CModFilterFIRModule() = default;

CModFilterFIRModule::~CModFilterFIRModule() { holder.reset(); }

// Only looks the workspace up and does not create one; without it the sizes keep their initial
// values.
CModFilterFIRModule::ScratchSize CModFilterFIRModule::scratchSize(CZEPTAContext* context) {
    ScratchSize size;
    if (context == nullptr)
        return size;
    if (auto* scratch = static_cast<FirScratch*>(context->findWorkspace(CZEPTAContext::kFirScratchWorkspaceKey))) {
        size.taps = scratch->taps.capacity();
        size.product = scratch->product.capacity();
        size.sections = scratch->result.sections.count();
    }
    return size;
}

void CModFilterFIRModule::reserveScratch(CZEPTAContext* context, const ScratchSize& size) {
    FirScratch* scratch = firScratch(context);
    if (scratch == nullptr)
        return;
    scratch->taps.reserve(size.taps);
    scratch->product.reserve(size.product);
    // A section's taps never outnumber the combined ones.
    CFilterGenResult& result = scratch->result;
    // The sections are added, given room and cleared again: the result recycles them, so later
    // designs find the reserved memory.
    result.clearSections();
    for (int32_t i = 0; i < size.sections; ++i)
        result.addElement()->numerator.reserve(size.taps);
    result.clearSections();
}

void CModFilterFIRModule::releaseKernelState() { holder.reset(); }

void CModFilterFIRModule::registerParams() {
    registerSlot(0, countSlot);
    registerSlot(1, indexSlot);
    registerSlot(2, latencySlot);
    registerSlot(3, fixsrSlot);
}

void CModFilterFIRModule::configure() {
    // Binding by name happens only when it is pending; otherwise the positions found earlier stay
    // valid.
    if (!bindingPending)
        return;
    bindingPending = 0;
    genArray = modfilter::findGenArray(*this);
    modfilter::bindGenValues(*this, &isFixedName, &valueIndex, genSlots, genSlotCount, genValuesChanged);
    // The points values among them (the last of a name when a name repeats).
    for (int32_t k = 0; k < 3; ++k) {
        int32_t position = -1;
        pointsPositions[k] = valueIndex.lookup(kPointsNames[k], position) ? position : -1;
    }
    derivedCount = 0;
    for (int32_t& p : derivedPositions)
        p = -1;
    // Without "points" no derived values are entered, even if "points2" or "points3" is bound.
    if (pointsPositions[0] < 0)
        return;
    for (int32_t d = 0; d < 4; ++d) {
        // Entry 2 counts the elements of "points2" and entry 3 those of "points3", so each needs
        // its own list.
        if ((d == 2 && pointsPositions[1] < 0) || (d == 3 && pointsPositions[2] < 0))
            continue;
        int32_t existing = 0;
        // A bound parameter of the same name wins: the derived position stays -1 and gatherPoints
        // then writes nothing for it.
        if (valueIndex.lookup(kDerivedNames[d], existing))
            continue;
        // Derived values follow the parameter values. With 6 generator slots and only "points"
        // bound, "element-size" lands at 6 and "element-count" at 7.
        derivedPositions[d] = genSlotCount + derivedCount;
        valueIndex.get(kDerivedNames[d])->value = derivedPositions[d];
        ++derivedCount;
    }
}

void CModFilterFIRModule::gatherPoints(int32_t k, PointsState& state) {
    const int32_t p = pointsPositions[k];
    if (p < 0)
        return;
    const CModuleParamSlot& slot = genSlots[p];
    int32_t es = 0;
    int32_t n = 0;
    const double* data = nullptr;
    if (modfilter::isSetUp(slot)) {
        const CAudioProcessParamBinding* b = slot.binding->binding;
        const CAudioParamStorage& s = b->storage;
        // A whole-group binding keeps its values in group 0, whatever group this module has.
        const int32_t g = b->wholeGroup ? 0 : group;
        es = s.elementSize();
        if (g >= 0 && g < s.groupCount()) {
            n = std::max(s.elementCount(g), 0);
            data = s.groupValues(g);
        }
        if (data == nullptr)
            n = 0;
    }
    // The derived entries go where this parameter's own names were entered.
    auto setDerived = [&](int32_t d, double v) {
        if (derivedPositions[d] >= 0 && derivedPositions[d] < values.count())
            values[derivedPositions[d]] = v;
    };
    if (k == 0) {
        setDerived(0, es);
        setDerived(1, n);
    } else {
        setDerived(k + 1, n);
    }
    const int32_t add = n * es;
    // The first list is used in place, straight from the parameter storage. Copying starts only
    // when a second list has to follow it without a gap.
    if (state.count == 0) {
        state.data = add > 0 ? data : nullptr;
    } else {
        // Gathered so far, then this parameter's elements, in one buffer.
        if (state.count == 1) {
            pointBuffer.setCount(state.doubles);
            if (state.doubles > 0)
                std::memcpy(pointBuffer.data(), state.data, sizeof(double) * static_cast<size_t>(state.doubles));
        }
        pointBuffer.setCount(state.doubles + add);
        if (add > 0)
            std::memcpy(pointBuffer.data() + state.doubles, data, sizeof(double) * static_cast<size_t>(add));
        // Taken anew after each growth, since setCount may move the buffer. Lists of 8 and 6
        // doubles end as one run of 14.
        state.data = state.doubles + add > 0 ? pointBuffer.data() : nullptr;
    }
    ++state.count;
    state.doubles += add;
}

void CModFilterFIRModule::updateParams() {
    // The old convolver goes first and the latency falls back to the plain input latency, so each
    // early return below leaves a consistent pass-through.
    holder.reset();
    if (channelCount > 0)
        channels[0].latency = latency;
    if (genArray == nullptr)
        return;
    for (int32_t j = 0; j < genSlotCount; ++j) {
        // One parameter that is not set up is enough to leave the filter out.
        if (!modfilter::isSetUp(genSlots[j]))
            return;
    }
    values.setCount(genSlotCount + derivedCount);
    // Zeroed before gatherPoints, which writes the derived entries. The loop over the generators
    // later rewrites only the first genSlotCount values, so the derived ones last for all of them.
    for (int32_t j = 0; j < values.count(); ++j)
        values[j] = 0.0;
    PointsState points;
    for (int32_t k = 0; k < 3; ++k)
        gatherPoints(k, points);

    FirScratch* scratch = firScratch(kernel);
    if (scratch == nullptr)
        return;
    CFilterGenResult& result = scratch->result;
    // The workspace may still hold another module's design, so sections, latency and taps are
    // cleared before use.
    result.clearSections();
    result.latency = 0;
    CArray<double, 16>& taps = scratch->taps;
    CArray<double, 16>& product = scratch->product;
    taps.setCount(0);
    const int32_t count = std::clamp(modfilter::roundToInt(readParam(countSlot, 1.0)), 0, kMaxCount);
    for (int32_t i = 0; i < count; ++i) {
        // Without an index parameter every round uses generator 0; with one, round i reads element
        // + i.
        const double indexValue =
            modfilter::isSetUp(indexSlot) ? readParamAt(indexSlot, group, element + i, -1.0) : 0.0;
        CAudioFilterGen* gen = genArray->getGen(modfilter::roundToInt(indexValue));
        if (gen == nullptr)
            continue;
        for (int32_t j = 0; j < genSlotCount; ++j)
            values[j] = readParamAt(genSlots[j], group, element + i, 0.0);
        // With "fixsr" at 0.5 or more the design is made for 44100 Hz, whatever rate the signal
        // runs at.
        const double rate = readParamAt(fixsrSlot, group, element + i, 0.0) >= 0.5 ? 44100.0 : sampleRate;
        // Each generator adds to the same result, so the sections of all rounds end up in one
        // response.
        gen->generate(&result, rate, values.data(), values.count(), &valueIndex, kernel, points.data);
    }

    // The FIR sections (no kernel set, no denominator), combined into one
    // response by convolving their taps.
    const int32_t selected = combineFirSections(result, taps, product);
    if (selected == 0 || taps.count() == 0 || channelCount < 1)
        return;
    startConvolver(taps, result.latency);
}

void CModFilterFIRModule::startConvolver(const CArray<double, 16>& taps, uint32_t designLatency) {
    // The parameter is a power of two: the default 7 gives blocks of 128 samples. Clamping keeps
    // the shift within the supported orders.
    const int32_t order = std::clamp(modfilter::roundToInt(readParam(latencySlot, 7.0)), kMinOrder, kMaxOrder);
    const int32_t blockLength = 1 << order;

    // The taps in pieces of context buffers, released once the convolver has
    // taken their spectra.
    CZEPTASampleChainPiece pieces[kMaxPieces];
    CZEPTASampleChain chain;
    int32_t pieceCount = 0;
    bool complete = true;
    // 70000 taps make two pieces, of 65535 and 4465 samples.
    for (int32_t pos = 0; pos < taps.count() && complete; pos += CZEPTAConvolver::kMaxChainPiece) {
        const int32_t n = std::min(taps.count() - pos, CZEPTAConvolver::kMaxChainPiece);
        const CZEPTABufferRef ref =
            pieceCount < kMaxPieces ? kernel->acquireBuffer(n * static_cast<int32_t>(sizeof(double))) : kZEPTANoBuffer;
        // Too many pieces or a failed buffer gives up the whole convolver, as a cut-off response
        // would be a different filter.
        if (ref == kZEPTANoBuffer) {
            complete = false;
            break;
        }
        std::memcpy(kernel->samples(ref), taps.data() + pos, sizeof(double) * static_cast<size_t>(n));
        // Pieces and their links live on this stack frame, so the chain can be used only until
        // this method returns.
        pieces[pieceCount] = {kernel, ref, n, nullptr};
        if (pieceCount > 0)
            pieces[pieceCount - 1].next = &pieces[pieceCount];
        ++pieceCount;
        chain.total += static_cast<uint32_t>(n);
    }
    chain.head = pieceCount > 0 ? &pieces[0] : nullptr;
    if (complete) {
        holder = std::make_unique<CZEPTAConvolverHolder>(kernel, blockLength);
        if (CError error = holder->post(chain)) {
            // The error is discarded and the holder dropped, which turns the module into a
            // pass-through with its plain latency.
            CErrorPtr(std::move(error)).reset();
            holder.reset();
        } else {
            // Announced only once the convolver stands. With order 7 and a design latency of 100,
            // the channel is 228 samples later than the input.
            channels[0].latency = latency + designLatency + static_cast<uint32_t>(blockLength);
        }
    }
    // Reached on success and failure alike, so the pieces acquired before a break are released
    // too.
    for (int32_t i = 0; i < pieceCount; ++i)
        kernel->releaseBuffer(pieces[i].ref);
}

void CModFilterFIRModule::buildOps() {
    if (channelCount < 1)
        return;
    const CZEPTABufferRef in = inputBuffer(0);
    if (holder == nullptr) {
        // The input buffer doubles as the output here and so takes one more reference.
        kernel->addRef(in);
        channels[0].buffer = in;
        return;
    }
    const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    channels[0].buffer = out;
    holder->process(in, out, stepLength);
}

void CModFilterFIRModule::rearm() {
    if (holder)
        holder->rearm();
}

void CModFilterFIR::prepare() {
    // The module list runs the current modules; the previous ones of
    // crossfades go back to the pool when the base ends the crossfades.
    for (CTerminalElement* e : elements) {
        // The cast relies on the elements of this terminal holding FIR modules only. Rearming
        // keeps the designed filter, and a module without a convolver ignores it.
        if (e->module)
            static_cast<CModFilterFIRModule*>(e->module.get())->rearm();
    }
    CAudioProcessTerminalBase::prepare();
}

CAudioProcessBase* CModFilterFIRDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModFilterFIR;
}

bool CModFilterFIRDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModFilterFIRDef>, &CObject::registerEvents);
}

} // namespace brm
