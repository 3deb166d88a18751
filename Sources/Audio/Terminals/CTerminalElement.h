#pragma once
// One served element of a terminal process (a channel, or the whole process):
// its current module and, during a smooth-update crossfade, the module being
// faded out, with the crossfade's counters and its oscillator buffers (one of
// three doubles per channel).
//
// Threads: the audio thread of the owning process.
#include "Audio/Kernels/CZEPTAContext.h"
#include "Core/Base/CArray.h"
#include "Core/Objects/CCheckedObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brm {

class CAudioModule;

/// A fade-state buffer: {context, reference}; released by its element.
struct CTerminalFadeState {
    CZEPTAContext* kernel;
    CZEPTABufferRef buffer;
};

class CTerminalElement : public CCheckedObject {
public:
    /// No modules, flags clear, counters 0, no fade state.
    CTerminalElement() = default;
    /// Releases the fade states (last first), then deletes the previous
    /// module and then the current one.
    ~CTerminalElement();
    CTerminalElement(const CTerminalElement&) = delete;
    CTerminalElement& operator=(const CTerminalElement&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Releases every fade state (last first) and empties the list.
    void releaseFadeStates();

    std::unique_ptr<CAudioModule> module;
    std::unique_ptr<CAudioModule> previous;
    uint8_t crossfading = 0;
    /// Set by the process's timed flag once the crossfade's time has passed.
    bool crossfadeDone = false;
    uint8_t restartPending = 0;
    /// Frames still taken from the previous module unchanged.
    int32_t delay = 0;
    /// Frames of crossfade still to run.
    int32_t fadeLeft = 0;
    CArray<CTerminalFadeState, 2> fadeStates;
};

} // namespace brm
