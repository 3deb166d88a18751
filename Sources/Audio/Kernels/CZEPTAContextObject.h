#pragma once
// The object ("audio:zepta-context") that holds an instance's kernel
// context in its object tree; processes, modules, filter generators and the
// plug-in wrapper find it by path and use its context.
//
// The context is made by init and destroyed by detach (or by the destructor
// when the object goes without being detached). No attributes or events of
// its own: its class registration is CObject::registerEvents.
//
// Threads: init and detach run on the thread that builds and releases the
// tree; the context is then used by one thread at a time (the audio thread).
#include "Audio/Kernels/CZEPTAContext.h"
#include "Core/Objects/CObject.h"

#include <memory>

namespace brm {

class CZEPTAContextObject : public CObject {
public:
    CZEPTAContextObject() = default;
    ~CZEPTAContextObject() override;

    /// CObject::init, then a new context (none when the base fails; its
    /// error comes back with this class's position added).
    CError init() override;
    /// CObject::detach, then the context is destroyed.
    void detach() override;

    /// The context; null before init and after detach.
    CZEPTAContext* context() const { return m_context.get(); }

    /// Installs this class's creator for its factory tag; start-up calls it
    /// before the creator registry is built. False when the table refused.
    static bool provideFactory();

    /// The factory tag.
    static constexpr const char* kTag = "audio:zepta-context";

private:
    void destroyContext();

    std::unique_ptr<CZEPTAContext> m_context;
};

} // namespace brm
