#pragma once
// The application object: one per process, from library start-up to unload.
// It carries no data of its own; what it manages is process-wide: the
// creator registry and class records, the resource registry, the shared
// object tree and the instance roots with their instance numbers.
//
// Threads: init and initSharedObject run on the loader thread before any
// instance exists; initRootObject may run on several host threads at once
// (the instance counter and map are changed under their lock, inside
// CNotifyServer).
#include "Core/Text/CString.h"
#include "Core/Text/CErrorList.h"

#include <cstddef>
#include <memory>

namespace brm {

class CObject;
struct CEmbeddedResource;

class CApplication {
public:
    CApplication() = default;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    /// The application object lives in the pool.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// The process's application object, or null.
    static CApplication* instance();
    static void setInstance(CApplication* application);

    /// Base class record, creators (the core's own and those the start-up
    /// services provide), creator registry, embedded resources, then the
    /// shared tree from "SharedData.xml" (a failure there is logged and
    /// start-up goes on).
    CError init(const CEmbeddedResource* resources);
    /// Builds the shared root from an embedded document (empty name: runs
    /// the bare root's life cycle). After an error the root stays set.
    CError initSharedObject(const CString& document);
    /// A new instance root with its own notify server and the next instance
    /// number, built from an embedded document (empty name: the bare root's
    /// life cycle). On an error the root is released and `root` untouched.
    CError initRootObject(CObject*& root, const CString& document);
    /// Logs and frees the application object (the shared tree stays).
    static void finalize(std::unique_ptr<CApplication> application);

    /// The document the shared tree is built from.
    static constexpr const char* kSharedDocument = "SharedData.xml";
};

} // namespace brm
