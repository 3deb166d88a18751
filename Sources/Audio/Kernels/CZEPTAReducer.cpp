/*
 * Collects input references in pending and turns them into queued kernel ops. bind must come first
 * because it supplies the context and kernels; each fold is then begin, one add per input, and
 * finish. Both add and finish release pending[0] only after submitting the op that reads it, and
 * only when holdsTemporary marks it as the fold's own.
 */
#include "Audio/Kernels/CZEPTAReducer.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"

namespace brm {

void CZEPTAReducer::bind(CZEPTAContext* context, Kind k) {
    kernel = context;
    kind = k;
    switch (k) {
    case Kind::kMinimum:
        kernel4 = &ZEPTA_min4;
        kernel3 = &ZEPTA_min3;
        kernel2 = &ZEPTA_min2;
        break;
    case Kind::kMaximum:
        kernel4 = &ZEPTA_max4;
        kernel3 = &ZEPTA_max3;
        kernel2 = &ZEPTA_max2;
        break;
    case Kind::kMean:
        kernel4 = &ZEPTA_add4;
        kernel3 = &ZEPTA_add3mul;
        kernel2 = &ZEPTA_add2mul;
        break;
    }
}

void CZEPTAReducer::begin(uint32_t frames) {
    length = frames;
    pendingCount = 0;
    holdsTemporary = false;
}

void CZEPTAReducer::add(CZEPTABufferRef input) {
    if (pendingCount < 3) {
        pending[pendingCount++] = input;
        return;
    }
    const CZEPTABufferRef t =
        kernel->acquireBuffer(static_cast<int32_t>(length) * static_cast<int32_t>(sizeof(double)));
    kernel->submitOp(*kernel4, length, 0.0, {t, pending[0], pending[1], pending[2], input});
    if (holdsTemporary)
        kernel->releaseBuffer(pending[0]);
    holdsTemporary = true;
    pending[0] = t;
    // With 7 inputs, the first op reads inputs 1 to 4 and the second reads the temporary and
    // inputs 5 to 7, which again leaves one pending.
    pendingCount = 1;
}

CZEPTABufferRef CZEPTAReducer::finish(double scale) {
    if (pendingCount == 0)
        return kZEPTANoBuffer;
    const int32_t bytes = static_cast<int32_t>(length) * static_cast<int32_t>(sizeof(double));
    if (kind != Kind::kMean && pendingCount == 1) {
        // A temporary already carries the reference from acquireBuffer, which passes to the
        // caller; a plain input needs an extra one because its owner keeps the first.
        if (!holdsTemporary)
            kernel->addRef(pending[0]);
        holdsTemporary = false;
        pendingCount = 0;
        return pending[0];
    }
    const CZEPTABufferRef r = kernel->acquireBuffer(bytes);
    switch (pendingCount) {
    case 1:
        kernel->submitOp(ZEPTA_mulc, length, scale, {r, pending[0]});
        break;
    case 2:
        kernel->submitOp(*kernel2, length, scale, {r, pending[0], pending[1]});
        break;
    default:
        kernel->submitOp(*kernel3, length, scale, {r, pending[0], pending[1], pending[2]});
        break;
    }
    if (holdsTemporary)
        kernel->releaseBuffer(pending[0]);
    holdsTemporary = false;
    pendingCount = 0;
    return r;
}

} // namespace brm
