/*
 * Folds the input channels into one linked signal from their element-wise extreme and mean, then
 * blends each input towards it. A parameter update turns mix and linking into flags and factors
 * and lays out the output channel records; each step then only fills in the records' buffers. The
 * flags let a step queue just the kernel operations that affect the result. A buffer a step
 * acquires is either left in a channel record or released before the step ends.
 */
#include "Audio/Modules/CModLeveler.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Audio/Terminals/CAudioProcessTerminalBase.h"
#include "Core/Objects/CFactoryTable.h"

#include <cmath>

namespace brm {

void CModLevelerModule::registerParams() {
    registerSlot(0, mode);
    registerSlot(1, mix);
    registerSlot(2, linking);
}

void CModLevelerModule::configure() {
    minimum.bind(kernel, CZEPTAReducer::Kind::kMinimum);
    maximum.bind(kernel, CZEPTAReducer::Kind::kMaximum);
    sum.bind(kernel, CZEPTAReducer::Kind::kMean);
}

void CModLevelerModule::updateParams() {
    // A full update rebuilds the channel records whatever linking is.
    int32_t outputs = fullUpdate ? -1 : channelCount;
    if (mode.changed || fullUpdate)
        minimumMode = std::round(readParam(mode, 0.0)) != 0.0 ? 1 : 0;
    if (mix.changed || fullUpdate) {
        mixValue = readParam(mix, 0.0);
        mixNot0 = std::fabs(mixValue) > kEpsilon ? 1 : 0;
        mixNot1 = std::fabs(mixValue - 1.0) > kEpsilon ? 1 : 0;
    }
    if (linking.changed || fullUpdate) {
        const double l = readParam(linking, 0.0);
        linkComplement = 1.0 - l;
        linkingNot0 = std::fabs(linkComplement - 1.0) > kEpsilon ? 1 : 0;
        linkingNot1 = std::fabs(linkComplement) > kEpsilon ? 1 : 0;
        // Linking 0.25 sets both flags, so each input keeps its own output; linking 1 clears
        // linkingNot1 and one output remains. Going from 0.25 to 0.5 leaves the count alone, so
        // the records stay and no port change is raised.
        const int32_t wanted = (linkingNot0 && !linkingNot1) ? 1 : inputCount;
        if (wanted != outputs) {
            const CAudioProcessPort* port = process->mainInput();
            for (int32_t i = 0; i < wanted && port; ++i) {
                // inputs[i] points into the port's buffers array, so the difference is that
                // input's position in the port.
                const CAudioProcessChannel& c = port->channels[inputs[i] - port->buffers];
                channels[i] = {static_cast<int32_t>(c.channel), c.group, latency, kZEPTANoBuffer};
            }
            channelCount = port ? wanted : 0;
            process->portsChanged = 1;
        }
    }
    inverseCount = inputCount > 0 ? 1.0 / inputCount : 0.0;
}

void CModLevelerModule::buildOps() {
    const int32_t n = inputCount;
    if (n < 1 || channelCount < 1)
        return;
    const uint32_t frames = static_cast<uint32_t>(stepLength);
    const int32_t bytes = stepLength * static_cast<int32_t>(sizeof(double));
    if (!linkingNot0) {
        for (int32_t i = 0; i < channelCount && i < n; ++i) {
            const CZEPTABufferRef x = inputBuffer(i);
            // The record shares the input's buffer instead of copying it, so it needs a reference
            // of its own.
            kernel->addRef(x);
            channels[i].buffer = x;
        }
        return;
    }
    CZEPTABufferRef extreme = kZEPTANoBuffer;
    // At mix 1 the extreme would carry no weight; mixNot0 is set then, so linked comes from the
    // mean.
    if (mixNot1) {
        CZEPTAReducer& r = minimumMode ? minimum : maximum;
        r.begin(frames);
        for (int32_t i = 0; i < n; ++i)
            r.add(inputBuffer(i));
        extreme = r.finish();
    }
    CZEPTABufferRef linked = extreme;
    if (mixNot0) {
        sum.begin(frames);
        for (int32_t i = 0; i < n; ++i)
            sum.add(inputBuffer(i));
        const CZEPTABufferRef mean = sum.finish(inverseCount);
        if (mixNot1) {
            linked = kernel->acquireBuffer(bytes);
            // The factor weights the first source: mean 0.5, extreme 0.9 and mix 0.25 give 0.9 +
            // (0.5 − 0.9) · 0.25 = 0.8.
            kernel->submitOp(ZEPTA_mix, frames, mixValue, {linked, mean, extreme});
            kernel->releaseBuffer(extreme);
            kernel->releaseBuffer(mean);
        } else {
            linked = mean;
        }
    }
    if (!linkingNot1) {
        // The record takes over the reference to linked, hence no release on this path.
        channels[0].buffer = linked;
        return;
    }
    for (int32_t i = 0; i < channelCount && i < n; ++i) {
        const CZEPTABufferRef out = kernel->acquireBuffer(bytes);
        kernel->submitOp(ZEPTA_mix, frames, linkComplement, {out, inputBuffer(i), linked});
        channels[i].buffer = out;
    }
    kernel->releaseBuffer(linked);
}

CAudioProcessBase* CModLevelerDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModLeveler;
}

bool CModLevelerDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModLevelerDef>, &CObject::registerEvents);
}

} // namespace brm
