#pragma once
// The terminal process over one module type M (see CAudioModule.h for what M
// supplies). The template only constructs M and calls its hooks on the
// concrete type; the element, crossfade, preparation and step machinery is
// CAudioProcessTerminalBase's, shared by every module type.
//
// Threads: as CAudioProcessTerminalBase.
#include "Audio/Terminals/CAudioProcessTerminalBase.h"
#include "Core/Base/CMemoryPool.h"

#include <new>

namespace brm {

template <class M>
class CAudioProcessTerminal : public CAudioProcessTerminalBase {
public:
    using Module = M;

    CAudioProcessTerminal() = default;
    ~CAudioProcessTerminal() override = default;

protected:
    CAudioModule* constructModule(bool fromReserve) override {
        // A module is one size-class block, so the pool's reserve can serve it.
        static_assert(sizeof(M) <= CMemoryPool::kLargestClassBlock, "a module fits a pool size class");
        if (!fromReserve)
            return new M();
        // The block CAudioModule's operator delete gives back to the pool.
        void* block = CMemoryPool::allocReserved(sizeof(M));
        return block ? ::new (block) M() : nullptr;
    }
    void configureModule(CAudioModule* module) override { static_cast<M*>(module)->configure(); }
    void updateModule(CAudioModule* module) override { static_cast<M*>(module)->updateParams(); }
    void buildModuleOps(CAudioModule* module) override { static_cast<M*>(module)->buildOps(); }
    bool firstPortOnly() const override { return M::kFirstPortOnly; }

public:
    void prefetchStep() const override {
        constexpr size_t kStepBytes = sizeof(CAudioModule) + static_cast<size_t>(M::kStepFieldBytes);
        prefetchTerminalStep(static_cast<int32_t>(sizeof(M) < kStepBytes ? sizeof(M) : kStepBytes));
    }
    void prefetchLate() const override {
        prefetchRings();
        if (modules.isEmpty())
            return;
        for (CAudioModule* const* m = modules.data(); *m; ++m)
            static_cast<const M*>(*m)->prefetchKernelState();
    }
};

} // namespace brm
