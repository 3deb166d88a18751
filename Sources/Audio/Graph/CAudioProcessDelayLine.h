#pragma once
// A delay line over buffers of the kernel context.
//
// The line is a circle of chunks of chunkFrames frames each, allocated on
// first use and kept. submit writes its input at the write position and
// reads the output `delay` frames behind it, in pieces of at most 256 frames
// that never cross the end of a chunk at the write or a read position; the
// write of a piece is queued before its read, so a delay shorter than the
// piece reads the frames just written and input and output may be the same
// buffer. A chunk read before anything was written to it is filled with
// fillValue, or with the held sample when useHold is set (the first input
// sample after a reset, captured by the caller into holdBuffer).
//
// A change of delay on a line that has run fades from the old to the new
// read position over crossfadeFrames frames along a raised cosine
// (ZEPTA_xfadei / ZEPTA_xfade); a change asked for during a fade waits in
// pendingDelay and starts its own fade when the running one ends. On a fresh
// line (just reset) a change takes effect at once.
//
// The line always holds the delay plus one piece: its chunk count is
// max(minFrames, delay + 256) ÷ chunkFrames + 1.
//
// The process graph gives every input channel that arrives early a line of
// 1024-frame chunks with 512-frame fades that holds the first sample
// (CAudioProcessBase::alignInputLatencies); modules that delay their own
// signals choose their own lengths.
//
// Costs: submit queues two or three kernel operations per piece and takes a
// buffer only for a chunk it meets for the first time (and for a new fade's
// state); in steady state it allocates nothing. Threads: the thread that runs
// the graph (the host's audio thread).
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/CZEPTAPortBuffers.h"
#include "Core/Base/CArray.h"

#include <cstddef>
#include <cstdint>

namespace brm {

struct CAudioProcessNode;

class CAudioProcessDelayLine {
public:
    /// Longest piece one kernel operation handles.
    static constexpr int32_t kPieceFrames = 256;
    /// Lengths of the lines the process graph makes for its inputs.
    static constexpr int32_t kInputChunkFrames = 1024;
    static constexpr int32_t kInputCrossfadeFrames = 512;

    /// A fresh line with delay 0, no pending delay, no fade and no chunks
    /// (chunk count 0). With useHold set it takes a one-frame hold buffer
    /// from the context.
    CAudioProcessDelayLine(CZEPTAContext* context, int32_t chunkFrames, int32_t crossfadeFrames, double fillValue,
                           bool useHold, int32_t minFrames = 0);
    /// Releases the chunks (first to last), the fade state and the hold
    /// buffer: the order of the buffers record that holds them.
    ~CAudioProcessDelayLine() = default;
    CAudioProcessDelayLine(const CAudioProcessDelayLine&) = delete;
    CAudioProcessDelayLine& operator=(const CAudioProcessDelayLine&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Chunks needed for a delay: max(minFrames, delay + 256) ÷ chunkFrames + 1.
    int32_t requiredChunkCount(int32_t delay) const;
    int32_t chunkCount() const { return buffers.buffers().count(); }
    /// The chunk circle; kZEPTANoBuffer for a chunk not allocated yet.
    CArray<CZEPTABufferRef, 8>& chunks() { return buffers.buffers(); }
    const CArray<CZEPTABufferRef, 8>& chunks() const { return buffers.buffers(); }
    /// One frame: the sample new chunks repeat when useHold is set.
    CZEPTABufferRef holdBuffer() const { return buffers.first(); }
    /// The fade state (three doubles).
    CZEPTABufferRef stateBuffer() const { return buffers.second(); }

    /// Makes the line n chunks long. The chunks are taken in circular order
    /// from the head chunk; shrinking keeps the first n and releases the
    /// others. Growing keeps every frame already written at its distance
    /// behind the write position: the new chunks go in right after the head
    /// chunk, and the oldest frames of the head chunk (those ahead of the
    /// write position) move to the same place in the last new chunk. The
    /// head chunk becomes chunk 0; the write offset stays.
    void resize(int32_t n);
    /// Queues the operations that write `frames` frames of input into the
    /// line and the delayed frames into output (which may be the input).
    void submit(CZEPTABufferRef input, CZEPTABufferRef output, int32_t frames);
    /// Releases every chunk, moves the write position to the start and makes
    /// the line fresh; a running fade ends, its pending delay (if any) taken
    /// over as the delay, with the line resized for it.
    void reset();
    /// Gives every buffer back (chunks, hold, fade state) for a line that
    /// will not run again; its destructor then releases nothing.
    void releaseKernelState() { buffers.releaseAll(); }
    /// Asks for a delay: on a fresh line it takes effect at once (resized
    /// when the chunk count differs); otherwise a fade starts (the line
    /// grows when it has too few chunks), or, while one runs, the delay
    /// waits in pendingDelay (a request equal to the delay being faded in
    /// clears it).
    void setDelay(int32_t delay);
    /// Length of the next piece submit would make of `remaining` frames.
    int32_t nextPieceFrames(int32_t remaining) const;

    /// Set by the process for every line it still needs; the others go.
    bool inUse = false;
    /// The source head slot whose node this line delays (process lines).
    CAudioProcessNode** target = nullptr;
    CZEPTAContext* context;
    int32_t chunkFrames;
    int32_t crossfadeFrames;
    double fillValue;
    bool useHold;
    /// chunkCount × chunkFrames.
    int32_t capacityFrames = 0;
    int32_t minFrames;
    /// Current delay (during a fade the one faded in).
    int32_t delay = 0;
    /// During a fade, the delay faded out.
    int32_t previousDelay = 0;
    /// Delay to fade to when the running fade ends; −1 none.
    int32_t pendingDelay = -1;
    bool crossfading = false;
    int32_t crossfadeRemaining = 0;
    /// Reset and not run since.
    bool fresh = true;
    /// The line's buffers: the chunks in the array, the hold buffer as the
    /// first and the fade state as the second single reference.
    CZEPTAPortBuffers buffers;
    /// Chunk holding the write position, and the frame within it.
    int32_t headChunk = 0;
    int32_t writeOffset = 0;

private:
    // The chunk index and frame of the read position `d` frames behind the
    // write position.
    void readPosition(int32_t d, int32_t& chunk, int32_t& offset) const;
    // The buffer of chunk i, taken and filled (hold sample or fill value)
    // when it has none.
    CZEPTABufferRef filledChunk(int32_t i);
    // Fills `frames` frames from `at` with the hold sample or fill value.
    void fill(CZEPTABufferRef at, int32_t frames);
    // Starts a fade to `delay` from the current one.
    void startCrossfade(int32_t newDelay);
};

} // namespace brm
