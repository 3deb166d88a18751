#pragma once
// The terminal process over one module type M (see CAudioModule.h for what M
// supplies). The template only constructs M and calls its hooks on the
// concrete type; the element, crossfade, preparation and step machinery is
// CAudioProcessTerminalBase's, shared by every module type.
//
// Threads: as CAudioProcessTerminalBase.
#include "Audio/Terminals/CAudioProcessTerminalBase.h"

namespace brm {

template <class M>
class CAudioProcessTerminal : public CAudioProcessTerminalBase {
public:
    using Module = M;

    CAudioProcessTerminal() = default;
    ~CAudioProcessTerminal() override = default;

protected:
    CAudioModule* constructModule() override { return new M(); }
    void configureModule(CAudioModule* module) override { static_cast<M*>(module)->configure(); }
    void updateModule(CAudioModule* module) override { static_cast<M*>(module)->updateParams(); }
    void buildModuleOps(CAudioModule* module) override { static_cast<M*>(module)->buildOps(); }
    bool firstPortOnly() const override { return M::kFirstPortOnly; }
};

} // namespace brm
