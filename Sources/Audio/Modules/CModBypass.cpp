/*
 * Chooses per channel between the processed signal, the dry one and faint noise. updateParams
 * makes the choice and leaves it in enabled, dry, silent and seed; buildOps then acts on these for
 * each step, so it depends on an update having run first. Signals are passed on without copying,
 * and only noise takes a new buffer.
 */
#include "Audio/Modules/CModBypass.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessSource.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Objects/CFactoryTable.h"
#include "Audio/Terminals/CAudioProcessTerminalBase.h"

#include <cstring>

namespace brm {

namespace {

// Whether group g of the solo storage is soloed (element 0 at 0.5 or more).
bool groupSoloed(const CAudioParamStorage& s, int32_t g) {
    // Groups or elements that do not exist count as not soloed, which also keeps the read below
    // within the storage.
    if (g < 0 || g >= s.groupCount() || s.elementCount(g) < 1 || s.elementSize() < 1)
        return false;
    return s.groupValues(g)[0] >= 0.5;
}

} // namespace

CModBypassModule::~CModBypassModule() = default;

void CModBypassModule::releaseKernelState() { seed.reset(); }

void CModBypassModule::registerParams() {
    registerSlot(0, enable);
    registerSlot(1, groupSolo);
}

void CModBypassModule::updateParams() {
    if (fullUpdate) {
        dry = nullptr;
        if (channelCount >= 1)
            process->findPortBuffers(&dry, channels.data(), 1, 1);
    }
    if (enable.changed)
        enabled = readParamAt(enable, 0, element, 0.0) >= 0.5 ? 1 : 0;
    // Bypass without a dry channel is silent whatever the solo state. In the other cases solo
    // still decides, even while the dry signal is passed.
    if (enabled && dry == nullptr) {
        silent = 1;
    } else {
        bool anySolo = false;
        bool ownSolo = false;
        const CAudioParamStorage* s =
            groupSolo.binding && groupSolo.binding->binding ? &groupSolo.binding->binding->storage : nullptr;
        if (s && s->formatValid()) {
            for (int32_t g = 0; g < s->groupCount(); ++g) {
                if (groupSoloed(*s, g)) {
                    anySolo = true;
                    if (g == group)
                        ownSolo = true;
                }
            }
        }
        // With group 2 soloed, a channel of group 1 goes silent and one of group 2 plays; with
        // nothing soloed both play.
        silent = (anySolo && !ownSolo) ? 1 : 0;
    }
    // Only a change of state touches the seed. Updates during a silent stretch keep the
    // generator's state, so the noise runs on instead of restarting.
    if (silent && seed.isNone()) {
        if (seed.acquire(kernel, 4)) {
            const uint32_t value = CAudioEnv::nextSeed();
            std::memcpy(seed.samples(), &value, sizeof value);
        }
    } else if (!silent && !seed.isNone()) {
        seed.reset();
    }
}

void CModBypassModule::buildOps() {
    if (channelCount < 1)
        return;
    if (silent) {
        const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
        channels[0].buffer = out;
        kernel->submitOp(ZEPTA_denormn, static_cast<uint32_t>(stepLength), 0.0, {out, seed.ref()});
        return;
    }
    const CAudioProcessNode* n = enabled ? (dry ? *dry : nullptr) : inputNode(0);
    const CZEPTABufferRef in = n ? n->buffer : kZEPTANoBuffer;
    // The same buffer now also serves as this module's output, so it needs a further reference.
    kernel->addRef(in);
    channels[0].buffer = in;
}

CAudioProcessBase* CModBypassDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModBypass;
}

bool CModBypassDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModBypassDef>, &CObject::registerEvents);
}

} // namespace brm
