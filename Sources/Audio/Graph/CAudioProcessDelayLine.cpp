/*
 * Delays a signal by queuing copy, fill and fade operations on a kernel context, with the samples
 * kept in a circle of chunks. submit is the running path: it asks nextPieceFrames for a length,
 * finds the read places with readPosition, queues the write and then the read, and moves the write
 * position on. setDelay, reset and the end of a fade change the delay and resize the circle when
 * needed. They share headChunk, writeOffset and capacityFrames, which must always describe the
 * same layout, because readPosition computes from all three.
 */
#include "Audio/Graph/CAudioProcessDelayLine.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Base/CMemoryPool.h"

#include <algorithm>

namespace brm {

namespace {

constexpr int32_t kStateBytes = 3 * static_cast<int32_t>(sizeof(double));

} // namespace

void* CAudioProcessDelayLine::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CAudioProcessDelayLine::operator delete(void* block) noexcept { CMemoryPool::free(block); }

// A chunk length of zero or less becomes 1, because the chunk length is used as a divisor.
CAudioProcessDelayLine::CAudioProcessDelayLine(CZEPTAContext* context_, int32_t chunkFrames_, int32_t crossfadeFrames_,
                                               double fillValue_, bool useHold_, int32_t minFrames_)
    : context(context_), chunkFrames(chunkFrames_ > 0 ? chunkFrames_ : 1), crossfadeFrames(crossfadeFrames_),
      fillValue(fillValue_), useHold(useHold_), minFrames(minFrames_), buffers(context_) {
    if (useHold)
        buffers.setFirst(context, context->acquireBuffer(static_cast<int32_t>(sizeof(double))));
}

// The added chunk keeps the capacity strictly above delay + 256, so writing a piece cannot overrun
// frames still to be read. With 1024-frame chunks and minFrames 0, delay 0 needs 1 chunk, while
// delay 768 gives 1024 / 1024 + 1 = 2.
int32_t CAudioProcessDelayLine::requiredChunkCount(int32_t d) const {
    return std::max(minFrames, d + kPieceFrames) / chunkFrames + 1;
}

void CAudioProcessDelayLine::resize(int32_t n) {
    if (n < 1)
        n = 1;
    const int32_t old = chunks().count();
    if (n == old)
        return;
    // The chunks in circular order from the head chunk.
    CArray<CZEPTABufferRef, 8> rotated;
    // Copied out first because the chunk array is emptied and rebuilt below.
    rotated.reserve(old);
    for (int32_t i = 0; i < old; ++i)
        rotated.add(chunks()[(headChunk + i) % old]);
    chunks().setCount(0);
    if (n < old) {
        // Keeps the head chunk and the oldest frames; only done on lines
        // whose content no longer matters (right after a reset).
        for (int32_t i = 0; i < n; ++i)
            chunks().add(rotated[i]);
        for (int32_t i = n; i < old; ++i)
            context->releaseBuffer(rotated[i]);
    } else {
        // New chunks go in right behind the head chunk, so every frame
        // behind the write position keeps its distance from it. The head
        // chunk's frames ahead of the write position are the oldest ones:
        // they move to the same frames of the last new chunk.
        const int32_t added = n - old;
        if (old > 0)
            chunks().add(rotated[0]);
        // New chunks start without a buffer; one is taken when the chunk is first read or written.
        // Growing A (head), B from 2 to 4 chunks gives A, new, new, B.
        for (int32_t i = 0; i < added; ++i)
            chunks().add(kZEPTANoBuffer);
        for (int32_t i = 1; i < old; ++i)
            chunks().add(rotated[i]);
        // A fresh line or a head chunk without a buffer has no old frames to move.
        if (old > 0 && rotated[0] != kZEPTANoBuffer && !fresh) {
            const CZEPTABufferRef last = context->acquireBuffer(chunkFrames * static_cast<int32_t>(sizeof(double)));
            if (last != kZEPTANoBuffer) {
                // The whole chunk is filled first because the copy covers only its end: with a
                // write offset of 300 in 1024 frames it moves 724 frames and leaves the first 300
                // as filling.
                fill(last, chunkFrames);
                context->submitOp(ZEPTA_copy, static_cast<uint32_t>(chunkFrames - writeOffset), 0.0,
                                  {zeptaAdvance(last, writeOffset), zeptaAdvance(rotated[0], writeOffset)});
                chunks()[added] = last;
            }
        }
    }
    // The rotation put the head chunk first, so its index and the capacity must change together
    // with the array.
    capacityFrames = n * chunkFrames;
    headChunk = 0;
}

// Needs at least one chunk, since the capacity is the divisor. With two 1024-frame chunks, head
// chunk 0, write offset 100 and delay 300, the position is -200, wraps to 1848 and gives chunk 1,
// frame 824.
void CAudioProcessDelayLine::readPosition(int32_t d, int32_t& chunk, int32_t& offset) const {
    const int64_t capacity = capacityFrames;
    int64_t pos = (static_cast<int64_t>(headChunk) * chunkFrames + writeOffset - d) % capacity;
    // The remainder of a negative number is negative in C++ but smaller in size than the capacity,
    // so adding it once is enough.
    if (pos < 0)
        pos += capacity;
    chunk = static_cast<int32_t>(pos / chunkFrames);
    offset = static_cast<int32_t>(pos % chunkFrames);
}

void CAudioProcessDelayLine::fill(CZEPTABufferRef at, int32_t frames) {
    // Falls back to the constant fill value when the hold buffer could not be taken.
    if (useHold && holdBuffer() != kZEPTANoBuffer)
        context->submitOp(ZEPTA_filld, static_cast<uint32_t>(frames), 0.0, {at, holdBuffer()});
    else
        context->submitOp(ZEPTA_fillc, static_cast<uint32_t>(frames), fillValue, {at});
}

CZEPTABufferRef CAudioProcessDelayLine::filledChunk(int32_t i) {
    // The fill happens only when the buffer is taken; if none was available, the next call tries
    // again.
    if (chunks()[i] == kZEPTANoBuffer) {
        chunks()[i] = context->acquireBuffer(chunkFrames * static_cast<int32_t>(sizeof(double)));
        if (chunks()[i] != kZEPTANoBuffer)
            fill(chunks()[i], chunkFrames);
    }
    return chunks()[i];
}

int32_t CAudioProcessDelayLine::nextPieceFrames(int32_t remaining) const {
    if (chunks().count() == 0 || remaining <= 0)
        return remaining > 0 ? std::min(remaining, kPieceFrames) : 0;
    // Each limit is at least 1 while frames remain, so the loop in submit always advances. At
    // write offset 1000 in a 1024-frame chunk, a request for 512 frames is cut to 24.
    int32_t piece = std::min({remaining, kPieceFrames, chunkFrames - writeOffset});
    int32_t chunk = 0;
    int32_t offset = 0;
    readPosition(delay, chunk, offset);
    piece = std::min(piece, chunkFrames - offset);
    if (crossfading) {
        readPosition(previousDelay, chunk, offset);
        // Also stops at the end of the fade, so a single piece never mixes faded and unfaded
        // frames.
        piece = std::min({piece, chunkFrames - offset, crossfadeRemaining});
    }
    return piece;
}

void CAudioProcessDelayLine::submit(CZEPTABufferRef input, CZEPTABufferRef output, int32_t frames) {
    if (chunks().count() == 0)
        resize(requiredChunkCount(delay));
    int32_t done = 0;
    while (frames - done > 0) {
        const int32_t piece = nextPieceFrames(frames - done);
        int32_t chunk = 0;
        int32_t offset = 0;
        readPosition(delay, chunk, offset);
        // Cleared only once a piece is really processed; a call with zero frames leaves the line
        // fresh.
        fresh = false;
        const CZEPTABufferRef a = zeptaAdvance(filledChunk(chunk), offset);
        CZEPTABufferRef b = kZEPTANoBuffer;
        if (crossfading) {
            readPosition(previousDelay, chunk, offset);
            b = zeptaAdvance(filledChunk(chunk), offset);
        }
        // Must come after the reads: if one falls in the head chunk, filledChunk has already taken
        // and filled it. Taken here first, the chunk would look allocated and its filling would be
        // skipped.
        if (chunks()[headChunk] == kZEPTANoBuffer)
            chunks()[headChunk] = context->acquireBuffer(chunkFrames * static_cast<int32_t>(sizeof(double)));
        const uint32_t length = static_cast<uint32_t>(piece);
        context->submitOp(ZEPTA_copy, length, 0.0,
                          {zeptaAdvance(chunks()[headChunk], writeOffset), zeptaAdvance(input, done)});
        bool fadeEnded = false;
        if (!crossfading) {
            context->submitOp(ZEPTA_copy, length, 0.0, {zeptaAdvance(output, done), a});
        } else {
            context->submitOp(ZEPTA_xfade, length, 0.0, {zeptaAdvance(output, done), stateBuffer(), a, b});
            crossfadeRemaining -= piece;
            fadeEnded = crossfadeRemaining <= 0;
        }
        writeOffset += piece;
        // Pieces never cross the chunk end, so the offset lands exactly on it and restarts at 0 in
        // the next chunk.
        if (writeOffset >= chunkFrames) {
            writeOffset = 0;
            headChunk = headChunk + 1 < chunks().count() ? headChunk + 1 : 0;
        }
        // The next fade starts once the write position has moved past this
        // piece, so a resize sees the frames just written as the newest.
        if (fadeEnded) {
            crossfading = false;
            if (pendingDelay != -1) {
                // Cleared before the new fade starts, so the same request is not run again when
                // that fade ends.
                const int32_t next = pendingDelay;
                pendingDelay = -1;
                startCrossfade(next);
            }
        }
        done += piece;
    }
}

void CAudioProcessDelayLine::startCrossfade(int32_t newDelay) {
    // Only grows: the line has run, and shrinking would drop frames. It comes before the fade is
    // set up, and the old delay stays valid because resize keeps distances behind the write
    // position.
    if (requiredChunkCount(newDelay) > chunks().count())
        resize(requiredChunkCount(newDelay));
    // The previous fade's state is kept after its end and given back here, before a new one is
    // taken.
    buffers.resetSecond();
    buffers.setSecond(context, crossfadeFrames > 0 ? context->acquireBuffer(kStateBytes) : kZEPTANoBuffer);
    if (stateBuffer() == kZEPTANoBuffer) {
        // No fade possible (no length, or no buffer for its state): the new
        // delay takes effect at once.
        delay = newDelay;
        crossfading = false;
        return;
    }
    previousDelay = delay;
    delay = newDelay;
    crossfading = true;
    crossfadeRemaining = crossfadeFrames;
    // Queued once, ahead of the fade's first piece, to set up the state those pieces share.
    context->submitOp(ZEPTA_xfadei, static_cast<uint32_t>(crossfadeFrames), 0.0, {stateBuffer()});
}

void CAudioProcessDelayLine::setDelay(int32_t d) {
    if (d < 0)
        d = 0;
    if (crossfading) {
        // The last request wins. While fading from 100 to 400, a request for 700 waits, 900 then
        // replaces it, and 400 clears it.
        pendingDelay = d == delay ? -1 : d;
        return;
    }
    if (d == delay)
        return;
    if (fresh) {
        delay = d;
        // A fresh line has no content to keep, so here it may shrink as well as grow.
        if (requiredChunkCount(d) != chunks().count())
            resize(requiredChunkCount(d));
        return;
    }
    pendingDelay = -1;
    startCrossfade(d);
}

void CAudioProcessDelayLine::reset() {
    // The buffers go but the number of chunks stays, so the next submit takes them again on first
    // use. The hold buffer is not touched.
    for (int32_t i = 0; i < chunks().count(); ++i) {
        context->releaseBuffer(chunks()[i]);
        chunks()[i] = kZEPTANoBuffer;
    }
    headChunk = 0;
    writeOffset = 0;
    // Set before the resize below, which skips moving old frames on a fresh line.
    fresh = true;
    if (crossfading) {
        // A pending delay exists only during a fade, so it is looked at only here. Without one,
        // the delay being faded in simply stays.
        if (pendingDelay != -1) {
            delay = pendingDelay;
            pendingDelay = -1;
            if (requiredChunkCount(delay) != chunks().count())
                resize(requiredChunkCount(delay));
        }
        crossfading = false;
        buffers.resetSecond();
    }
}

} // namespace brm
