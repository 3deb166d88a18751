#pragma once
// The input stream used wherever a file name is expected: a name that an
// embedded resource carries (exact, case-sensitive match) is read from the
// resource in place; any other absolute path is read from the file system.
//
// A relative name that no resource carries is never looked up in the host's
// current directory (which belongs to the host, not to us): it fails as a
// missing file would (error 2). Files the user picks come with absolute
// paths.
//
// The resource registry maps names to the bytes of embedded resources. It is
// filled once at load (registerResources, on the loader thread, before any
// reader is opened) and read without locks afterwards from any thread; the
// resources stay valid for the life of the program and are never copied.
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CPosInputStream.h"

#include <cstdint>
#include <memory>

namespace brm {

class CResourceReader : public CPosInputStream {
public:
    CResourceReader() = default;
    /// Deletes the inner stream (closing a file).
    ~CResourceReader() override;

    /// Opens `name`: a memory reader over the resource of exactly that name,
    /// else a file reader on that file. May be called again to reopen.
    CError openInputStream(const CString& name);

    /// Whether the inner stream reads an embedded resource.
    bool isResource() const { return m_isResource; }

    // Forwarded to the inner stream; before a successful open they fail.
    const uint8_t* getDataPtr() override;
    CError consume(int32_t count) override;
    CError read(void* buffer, int32_t count) override;
    CError readStreamed(void* buffer, int32_t& count) override;
    CError getPosition(int64_t& position) override;
    CError setPosition(int64_t position) override;
    CError getSize(int64_t& size) override;

    // --- The resource registry ---------------------------------------------

    /// Registers every entry of `directory` in order, up to the entry whose
    /// data pointer is null; a name already present takes the later entry.
    /// Loader thread only, before any reader is opened.
    static void registerResources(const CEmbeddedResource* directory);

    /// The bytes (after the u32 count) and byte count of the resource named
    /// exactly `name`; false when there is none. Any thread.
    static bool findResource(const CString& name, const uint8_t*& data, uint32_t& size);

    /// Number of registered resources.
    static int32_t resourceCount();

    /// Empties the registry (unload). Loader thread only, with no reader
    /// open.
    static void unregisterAll();

private:
    std::unique_ptr<CPosInputStream> m_inner;
    bool m_isResource = false;
};

} // namespace brm
