// Application-data item files (CApplicationData::load and save).
//
// Input: one byte choosing the item kind asked for (one of the four kinds),
// then the bytes of the item's file, written into a private user folder and
// loaded by a fresh store. Properties: the store returns exactly what a
// zlib-only reference decoder makes of the file for that kind, and nothing
// when the reference refuses it; a stream-string item reads as a string; an
// item loaded, saved under another name and loaded by another store comes
// back the same; a second load of the same item comes from the cache, and a
// load asking for another kind gives nothing.
#include "FuzzSupport.h"

#include "Core/Application/CApplicationData.h"
#include "Core/Streams/CBuffer.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace brm;
using namespace brm::fuzz;

namespace {

std::string g_root;
std::string g_itemPath;

void removeRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
}

// A private user and common folder for the whole run; the item's file
// lives in the global store's folder below it.
void setUp() {
    char folder[] = "/tmp/brm-fuzz-appdata-XXXXXX";
    if (!mkdtemp(folder))
        fail(__FILE__, __LINE__, "cannot make a temporary folder");
    g_root = folder;
    std::atexit(removeRoot);
    setenv("BRM_USER_DATA_DIR", folder, 1);
    setenv("BRM_COMMON_DATA_DIR", folder, 1);
    CGlobalData store;
    CBuffer nothing;
    FUZZ_CHECK(store.save(CString("made-at-start"), nothing, nullptr, CApplicationData::kKindData));
    const CString user = store.userFolder();
    for (int32_t i = 0; i < user.length(); ++i)
        g_itemPath += char(user.at(i));
    g_itemPath += "fuzz-item";
}

bool sameBytes(const CBuffer& a, const std::vector<uint8_t>& b) {
    return a.size() == b.size() && (b.empty() || std::memcmp(a.data(), b.data(), b.size()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_root.empty())
        setUp();
    static const uint32_t kKinds[] = {CApplicationData::kKindData, CApplicationData::kKindString,
                                      CApplicationData::kKindPreset, CApplicationData::kKindPresetList};
    Input input(data, size);
    const uint32_t kind = kKinds[input.byte() % 4];
    {
        std::ofstream file(g_itemPath, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(input.rest()), std::streamsize(input.restSize()));
        FUZZ_CHECK(file.good());
    }
    std::vector<uint8_t> expected;
    referenceCompressedBlock(input.rest(), input.restSize(), kind, expected);

    CGlobalData store;
    CBuffer loaded;
    store.load(CString("fuzz-item"), loaded, kind, false);
    FUZZ_CHECK(sameBytes(loaded, expected), "loaded %u bytes, the reference %zu", loaded.size(), expected.size());

    CBuffer cached;
    store.load(CString("fuzz-item"), cached, kind, false);
    FUZZ_CHECK(sameBytes(cached, expected));
    if (!expected.empty()) {
        store.load(CString("fuzz-item"), cached, kind ^ 0x01000000u, false);
        FUZZ_CHECK(cached.isEmpty());
    }

    if (kind == CApplicationData::kKindString && !expected.empty()) {
        CMemoryReader reader(loaded.data(), int32_t(loaded.size()));
        CString text;
        if (!failed(reader.readString(text))) {
            CMemoryWriteBuffer out;
            FUZZ_CHECK(!failed(out.writeString(text)));
        }
    }

    if (!expected.empty()) {
        FUZZ_CHECK(store.save(CString("fuzz-copy"), loaded, nullptr, kind));
        CGlobalData other;
        CBuffer back;
        other.load(CString("fuzz-copy"), back, kind, false);
        FUZZ_CHECK(sameBytes(back, expected));
    }
    return 0;
}
