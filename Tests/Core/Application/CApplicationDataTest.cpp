// Application-data stores in temporary folders (BRM_USER_DATA_DIR and
// BRM_COMMON_DATA_DIR point into a fresh folder per test; every test builds
// its own stores). Item files are made and checked with zlib's own
// compress/uncompress and adler32, never with the stores' code.
#include "Core/Application/CApplicationData.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace c_application_data_test {
using namespace brm;

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the local and global item stores against real files in a temporary folder tree. Helpers
// build and take apart item blocks with zlib alone, so an error shared by a store's writer and
// reader would still show. The fixture points the stores' folders into that tree through
// environment variables and the module folder, and Holder stands for a plug-in instance that is
// told of saves. The tests go through the cache, the order of sources, damaged or refused items,
// failed writes, notifications, threads and load batches.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The size is narrowed to 32 bits, which is enough for the small blocks used here.
CBuffer bufferOf(const Bytes& b) {
    CBuffer buffer;
    buffer.assign(b.data(), uint32_t(b.size()));
    return buffer;
}

Bytes contents(const CBuffer& b) { return Bytes(b.data(), b.data() + b.size()); }

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Writes the low byte first on any host: 7 becomes 07 00 00 00.
void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The caller must make sure that four bytes exist from this offset on; parseBlock does so with its
// check for 12 bytes.
uint32_t get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// One compressed block made with zlib alone: kind, raw length, Adler-32 of
// the four length bytes, zlib stream.
Bytes makeBlock(const char* kind, const Bytes& raw) {
    Bytes out(kind, kind + 4);
    put32(out, uint32_t(raw.size()));
    // The check covers only the four length bytes at offset 4, not the kind and not the payload;
    // damage in the payload is left for zlib to find.
    put32(out, uint32_t(adler32(1, out.data() + 4, 4)));
    // This is the worst-case size; compress then sets packedSize to the bytes really used, and
    // only those are appended below.
    uLongf packedSize = compressBound(uLong(raw.size()));
    Bytes packed(packedSize);
    EXPECT_EQ(compress(packed.data(), &packedSize, raw.data(), uLong(raw.size())), Z_OK);
    out.insert(out.end(), packed.begin(), packed.begin() + long(packedSize));
    return out;
}

// The raw bytes of a block file, checked field by field with zlib.
struct ParsedBlock {
    std::string kind;
    Bytes raw;
};

// Gives nothing if the head is incomplete, the length fails its check, or the zlib stream does not
// unpack to exactly the stated length. The kind is handed back unchecked, for the caller to
// compare.
std::optional<ParsedBlock> parseBlock(const Bytes& file) {
    if (file.size() < 12)
        return std::nullopt;
    ParsedBlock parsed;
    parsed.kind.assign(file.begin(), file.begin() + 4);
    const uint32_t length = get32(file, 4);
    if (get32(file, 8) != uint32_t(adler32(1, file.data() + 4, 4)))
        return std::nullopt;
    // The length has passed its check by now, so a damaged one does not decide how much memory is
    // taken.
    parsed.raw.resize(length);
    uLongf rawSize = length;
    // uncompress also succeeds when the data is shorter than the buffer, so the unpacked size has
    // to be compared as well.
    if (uncompress(parsed.raw.data(), &rawSize, file.data() + 12, uLong(file.size() - 12)) != Z_OK || rawSize != length)
        return std::nullopt;
    return parsed;
}

// A file that cannot be opened reads as no bytes, which parseBlock then turns down as too short.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes missing parent folders first, since an ofstream does not, and replaces an existing file as
// a whole.
void writeFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Embedded resources registered at run time; they stay for the process.
void registerEmbedded(const std::string& name, const Bytes& block) {
    // A deque does not move its elements when it grows at the end, so the name pointers registered
    // earlier stay valid; a vector could move short strings along with their characters.
    static std::deque<std::string> names;
    static std::deque<std::unique_ptr<unsigned char[]>> storage;
    names.push_back(name);
    // 16 spare bytes to place the resource on a 16-byte boundary.
    storage.push_back(std::make_unique<unsigned char[]>(block.size() + 4 + 16));
    unsigned char* base = storage.back().get();
    // Steps up to the next multiple of 16: a base 8 bytes past a boundary moves by 8, and one
    // already on a boundary by (16 - 0) % 16 = 0.
    unsigned char* data = base + ((16 - reinterpret_cast<uintptr_t>(base) % 16) % 16);
    const uint32_t size = uint32_t(block.size());
    // The resource starts with its size in the host's byte order, followed at offset 4 by the
    // block itself.
    std::memcpy(data, &size, 4);
    std::memcpy(data + 4, block.data(), block.size());
    // The pair of nulls ends the directory. The array itself lives only for this call, while the
    // data and the name it points to stay.
    const CEmbeddedResource directory[] = {{data, names.back().c_str()}, {nullptr, nullptr}};
    CResourceReader::registerResources(directory);
}

// A bridge standing for one plug-in instance's holder of an item.
struct Holder;
struct HolderBridge : CApplicationDataBridge<Holder> {
    using CApplicationDataBridge<Holder>::CApplicationDataBridge;
    // Defined after Holder, because its body needs the members of the complete type.
    void notify(CBridgeRecord* record) override;
};

// Keeps a copy of each notification and can run a test's own reaction to it.
struct Holder {
    HolderBridge bridge{this};
    std::vector<CBridgeRecord> seen;
    std::function<void(CBridgeRecord*)> onNotify;
    // Detaches from the store, so that a later save does not reach a holder that is gone.
    ~Holder() { bridge.attach(nullptr, nullptr); }
};

void HolderBridge::notify(CBridgeRecord* record) {
    holder()->seen.push_back(*record);
    // The record is stored before the reaction runs, so a save made from inside the reaction adds
    // its own record after this one.
    if (holder()->onNotify)
        holder()->onNotify(record);
}

constexpr uint32_t kDstr = CApplicationData::kKindString;
constexpr uint32_t kAdat = CApplicationData::kKindData;

// Gives each test its own folder tree and puts the process-wide settings it changed back
// afterwards. The stores are left to the tests, as they must be built after SetUp has redirected
// the folders.
class CApplicationDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR"}) {
            const char* value = std::getenv(v);
            // An unset variable is kept apart from an empty one, so that TearDown can unset it
            // again.
            m_savedEnv.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        m_savedModule = CApplicationData::moduleFolder();
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/brm-appdata-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // These folders are only named here, not made; a store's first save or writeFile makes
        // what a test needs.
        user = root / "user";
        common = root / "common";
        module = root / "module";
        setenv("BRM_USER_DATA_DIR", user.c_str(), 1);
        setenv("BRM_COMMON_DATA_DIR", common.c_str(), 1);
        CApplicationData::setModuleFolder((module.string() + "/").c_str());
    }

    void TearDown() override {
        const char* vars[] = {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR"};
        // The variables stand in the same order as in SetUp, which pairs each one with its saved
        // value by index.
        for (size_t i = 0; i < 2; ++i) {
            if (m_savedEnv[i])
                setenv(vars[i], m_savedEnv[i]->c_str(), 1);
            else
                unsetenv(vars[i]);
        }
        CApplicationData::setModuleFolder(m_savedModule);
        // With an error code remove_all does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The item folders below a root.
    static fs::path globalFolder(const fs::path& base) { return base / "Brumtal" / "Audio Plug-Ins"; }
    // The local folder lies inside the global one, so a listing of the global folder can show it
    // beside the global items.
    static fs::path localFolder(const fs::path& base) { return globalFolder(base) / "Morvelance"; }

    // Returns the loaded bytes as text. An item that was not found and an item stored empty both
    // come back as "".
    static std::string load(CApplicationData& store, const char* name, uint32_t kind, bool reread = false) {
        CBuffer out;
        out.assign("stale", 5); // every load replaces the caller's contents
        store.load(name, out, kind, reread);
        return text(contents(out));
    }

    // Without a sender the save is announced with a null one; tests that look at the sender pass
    // their own.
    static bool save(CApplicationData& store, const char* name, const std::string& value, uint32_t kind = kDstr,
                     void* sender = nullptr) {
        return store.save(name, bufferOf(bytesOf(value)), sender, kind);
    }

    fs::path root, user, common, module;

private:
    std::vector<std::optional<std::string>> m_savedEnv;
    CString m_savedModule;
};

} // namespace

// Reads the saved files back without any store, so it pins the format on disk and not merely that
// a store understands itself.
TEST_F(CApplicationDataTest, SavedItemIsOneCompressedBlockInTheStoreFolder) {
    CLocalData local;
    CGlobalData global;
    // The 'dstr' item holding the text 1.0.
    const Bytes uiScale = {0x03, 0x00, 0x00, 0x00, 0x31, 0x2E, 0x30};
    // The seven bytes are a length of 3, low byte first, and the characters 31 2E 30; the store
    // must keep them as they are, without adding a text format of its own.
    ASSERT_TRUE(local.save("ui-scale", bufferOf(uiScale), nullptr, kDstr));
    ASSERT_TRUE(global.save("vst-func-sync", bufferOf(bytesOf("sync")), nullptr, kAdat));

    const CString folder = local.userFolder();
    EXPECT_EQ(std::string(folder.chars(), size_t(folder.length())), localFolder(user).string() + "/");
    const Bytes file = readFile(localFolder(user) / "ui-scale");
    ASSERT_GE(file.size(), 12u);
    // Adler-32 starts at a = 1, b = 0. The byte 7 makes a = 8 and b = 8, and the three zeros add 8
    // to b each time, up to 32. That is 0x00200008, or 08 00 20 00 with the low byte first.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 12),
              (Bytes{'d', 's', 't', 'r', 7, 0, 0, 0, 0x08, 0x00, 0x20, 0x00})); // Adler-32 of 07 00 00 00
    auto parsed = parseBlock(file);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->raw, uiScale);

    auto other = parseBlock(readFile(globalFolder(user) / "vst-func-sync"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->kind, "adat");
    EXPECT_EQ(text(other->raw), "sync");

    // Nothing but the item files is left in the folders.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(globalFolder(user)))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order.
    std::sort(names.begin(), names.end());
    // "Morvelance" is the folder that the local save made, not an item.
    EXPECT_EQ(names, (std::vector<std::string>{"Morvelance", "vst-func-sync"}));
}

TEST_F(CApplicationDataTest, CacheServesLoadsAndRereadGoesBackToTheFiles) {
    CLocalData store;
    // Larger than the inline bytes, to cover pool-held item data.
    const std::string first(100, 'a');
    // The save fills both the file and the cache, which lets the steps below change one of them
    // and see which answers.
    ASSERT_TRUE(save(store, "item", first));
    const fs::path file = localFolder(user) / "item";

    fs::remove(file);
    EXPECT_EQ(load(store, "item", kDstr), first) << "a cached item needs no file";
    EXPECT_EQ(load(store, "item", kDstr, true), first) << "reread with no source keeps the cached copy";

    // Written behind the store's back: the cached text and the file now differ, so the answer
    // shows where it came from.
    writeFile(file, makeBlock("dstr", bytesOf("from disk")));
    EXPECT_EQ(load(store, "item", kDstr), first) << "the cache is authoritative";
    EXPECT_EQ(load(store, "item", kDstr, true), "from disk");
    fs::remove(file);
    EXPECT_EQ(load(store, "item", kDstr), "from disk") << "a reread replaces the cached item";

    // A second store (a new process) sees what was saved.
    ASSERT_TRUE(save(store, "item", "saved again"));
    // A new store starts with nothing cached, so its answer must come from the file.
    CLocalData next;
    EXPECT_EQ(load(next, "item", kDstr), "saved again");
}

TEST_F(CApplicationDataTest, MissingItemIsEmptyAndStaysOutOfTheCache) {
    CLocalData store;
    // Both "not found" and an empty item read as "", so the next step is what shows that nothing
    // was cached.
    EXPECT_EQ(load(store, "nowhere", kDstr), "");
    // Not cached: a file that appears later is found by a plain load.
    writeFile(localFolder(common) / "nowhere", makeBlock("dstr", bytesOf("late")));
    EXPECT_EQ(load(store, "nowhere", kDstr), "late");

    // A load that found nothing must not stand in the way of a later save under the same name.
    EXPECT_EQ(load(store, "fresh", kDstr), "");
    ASSERT_TRUE(save(store, "fresh", "now"));
    EXPECT_EQ(load(store, "fresh", kDstr), "now");
}

TEST_F(CApplicationDataTest, KindMismatchGivesAnEmptyBlock) {
    CLocalData store;
    ASSERT_TRUE(save(store, "typed", "text", kDstr));
    EXPECT_EQ(load(store, "typed", kAdat), "") << "cached item of another kind";
    // Although the reread finds nothing of the wanted kind, it must not drop the cached text,
    // which the next load still gets.
    EXPECT_EQ(load(store, "typed", kAdat, true), "") << "reread: the file and the cache hold another kind";
    EXPECT_EQ(load(store, "typed", kDstr), "text");

    // A file of another kind cannot serve the request: it is skipped like a
    // damaged one and the next source answers.
    writeFile(localFolder(user) / "raw", makeBlock("adat", bytesOf("bytes")));
    writeFile(localFolder(common) / "raw", makeBlock("dstr", bytesOf("common")));
    // The user file comes first in the order but holds 'adat', so the common file with the wanted
    // kind answers.
    EXPECT_EQ(load(store, "raw", kDstr), "common");
    writeFile(localFolder(user) / "raw2", makeBlock("adat", bytesOf("bytes")));
    EXPECT_EQ(load(store, "raw2", kDstr), "") << "no other source: not cached";
    // The file was whole all along; only the kind asked for decides whether it can serve.
    EXPECT_EQ(load(store, "raw2", kAdat), "bytes");

    // A damaged file (bad head check) reads as missing too.
    Bytes damaged = makeBlock("dstr", bytesOf("damaged"));
    // Byte 8 is the first byte of the stored check, after four bytes of kind and four of length.
    // The payload stays intact, so only the head check can turn this file down.
    damaged[8] ^= 1;
    writeFile(localFolder(user) / "damaged", damaged);
    EXPECT_EQ(load(store, "damaged", kDstr), "");
}

// Sets up chosen combinations of the four sources, each source holding its own label, so that the
// loaded text names the one that won.
TEST_F(CApplicationDataTest, SourcesAreTriedUserCommonModuleEmbedded) {
    // One bit for each source, so that a case can join them: C | E means a common file and an
    // embedded default.
    enum { U = 1, C = 2, M = 4, E = 8 };
    struct Case {
        int present;
        const char* expected;
    };
    // The first four cases take away the leading source one at a time, which walks through the
    // whole order; the others leave gaps, and the last has no source at all.
    const Case cases[] = {
        {U | C | M | E, "user"}, {C | M | E, "common"}, {M | E, "module"}, {E, "embedded"},
        {C | E, "common"},       {U | M, "user"},       {M, "module"},     {0, ""},
    };
    static int serial = 0;
    for (bool isGlobal : {false, true}) {
        for (const Case& c : cases) {
            // A new name per case: the resource registry keeps what it got.
            const std::string name = "order-" + std::to_string(++serial);
            SCOPED_TRACE(name + (isGlobal ? " global" : " local"));
            auto folder = [&](const fs::path& base) { return isGlobal ? globalFolder(base) : localFolder(base); };
            if (c.present & U)
                writeFile(folder(user) / name, makeBlock("alst", bytesOf("user")));
            if (c.present & C)
                writeFile(folder(common) / name, makeBlock("alst", bytesOf("common")));
            // The module folder is used without the "Brumtal/Audio Plug-Ins" levels that the user
            // and common roots have.
            if (c.present & M)
                writeFile((isGlobal ? module : module / "Morvelance") / name, makeBlock("alst", bytesOf("module")));
            // The prefix keeps local and global defaults of the same item name apart in the one
            // registry.
            if (c.present & E)
                registerEmbedded((isGlobal ? "AppDataGlobal_" : "AppDataLocal_") + name,
                                 makeBlock("alst", bytesOf("embedded")));
            std::unique_ptr<CApplicationData> store;
            if (isGlobal)
                store = std::make_unique<CGlobalData>();
            else
                store = std::make_unique<CLocalData>();
            // The store is new for each case, so no cached item can answer in place of the
            // sources.
            EXPECT_EQ(load(*store, name.c_str(), CApplicationData::kKindPresetList), c.expected);
        }
    }
}

TEST_F(CApplicationDataTest, DamagedSourcesAreLoggedAndSkipped) {
    // One damaged file must not hide the sources behind it: the user file,
    // then the common file, then the embedded default.
    Bytes badCheck = makeBlock("alst", bytesOf("x"));
    // A changed check byte fails on the head, before anything is unpacked.
    badCheck[8] ^= 1;
    Bytes truncated = makeBlock("alst", bytesOf("a longer list of presets"));
    // Cutting the last six bytes leaves the head intact, so this damage shows only when the stream
    // is unpacked.
    truncated.resize(truncated.size() - 6);
    const Bytes good = makeBlock("alst", bytesOf("good"));
    struct Case {
        const Bytes* userFile;
        const Bytes* commonFile;
        const char* expected;
        int damaged;
    };
    // The last number counts only damaged files that were reached: with a good user file the bad
    // common file is not tried, so it is 0.
    const Case cases[] = {
        {&badCheck, &good, "common", 1}, {&truncated, &good, "common", 1},     {&badCheck, &truncated, "embedded", 2},
        {&good, &badCheck, "user", 0},   {nullptr, &truncated, "embedded", 1},
    };
    static int serial = 0;
    for (const Case& c : cases) {
        const std::string name = "presets-" + std::to_string(++serial);
        SCOPED_TRACE(name);
        auto fill = [&](const fs::path& base, const Bytes* file, const char* label) {
            if (!file)
                return;
            // A good file gets its place's label as content, so that the result tells which of the
            // files answered.
            Bytes bytes = *file == good ? makeBlock("alst", bytesOf(label)) : *file;
            writeFile(globalFolder(base) / name, bytes);
        };
        fill(user, c.userFile, "user");
        fill(common, c.commonFile, "common");
        registerEmbedded("AppDataGlobal_" + name, makeBlock("alst", bytesOf("embedded")));
        CDebugLogCollector log;
        CDebugLogSink* previous = debugLogSink();
        setDebugLogSink(&log);
        CGlobalData store;
        const std::string got = load(store, name.c_str(), CApplicationData::kKindPresetList);
        // The collector is local to this round, so the former sink must be back before the round
        // ends.
        setDebugLogSink(previous);
        EXPECT_EQ(got, c.expected);
        int skipped = 0;
        for (int32_t i = 0; i < log.count(); ++i) {
            const CString line = log.line(i);
            const std::string t(line.chars(), size_t(line.length()));
            // Counts the lines that start with this item's name and end in the skip message; other
            // log lines do not matter here.
            skipped += t.find("The item " + name + " in ") == 0 &&
                       t.find("could not be read and is skipped.") != std::string::npos;
        }
        EXPECT_EQ(skipped, c.damaged);
    }
}

TEST_F(CApplicationDataTest, SettingTextsAreReadWholeDamagedOrNotAtAll) {
    // A setting is one stream string. A stored empty text is a text, not
    // the default; a text cut short is logged under the setting reader's
    // trail and what was read is used.
    auto streamString = [](const char* text) {
        // Builds the stored form with the stream writer itself, because a setting is read back as
        // a stream string and not as bare characters.
        CMemoryWriteBuffer out;
        EXPECT_EQ(out.writeString(CString(text)), nullptr);
        CBuffer bytes;
        out.getData(bytes, false);
        const auto* first = static_cast<const uint8_t*>(bytes.data());
        return Bytes(first, first + bytes.size());
    };
    Bytes cut = streamString("0.75 and more");
    // The text now ends four bytes before the length written in front of it says.
    cut.resize(cut.size() - 4);
    struct Case {
        const char* name;
        std::optional<Bytes> stored;
        bool found;
        const char* text;
        bool logged;
    };
    // A null text means that the exact result is left open: for the cut text only "found" and the
    // log trail are checked.
    const Case cases[] = {
        {"plain", streamString("0.50"), true, "0.50", false},
        {"empty", streamString(""), true, "", false},
        {"missing", std::nullopt, false, "fallback", false},
        {"cut-short", cut, true, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("setting-") + c.name;
        CGlobalData store;
        // The missing case saves nothing, so that the reader meets a name without any source.
        if (c.stored) {
            ASSERT_TRUE(store.save(CString(name.c_str()), bufferOf(*c.stored), nullptr, kDstr));
        }
        CDebugLogCollector log;
        CDebugLogSink* previous = debugLogSink();
        setDebugLogSink(&log);
        // A mark to show that the reader leaves the caller's text alone when nothing is stored.
        CString out("untouched");
        const bool found = store.readStoredText(CString(name.c_str()), out);
        CString withDefault;
        // Unlike readStoredText this gives the default for a missing setting, but not for a stored
        // empty one.
        store.readText(CString(name.c_str()), withDefault, CString("fallback"));
        setDebugLogSink(previous);
        EXPECT_EQ(found, c.found);
        if (c.text) {
            EXPECT_EQ(withDefault.toUtf8(), c.text);
            EXPECT_EQ(out.toUtf8(), c.found ? c.text : "untouched");
        }
        bool trail = false;
        for (int32_t i = 0; i < log.count(); ++i)
            trail = trail || log.line(i).toUtf8().find("Sources/Audio/CAudioWrapper( 40 )") != std::string::npos;
        EXPECT_EQ(trail, c.logged) << "the damaged text's trail";
    }
}

TEST_F(CApplicationDataTest, NamesThatWouldLeaveTheFolderAreRefused) {
    CString withZero("ab");
    // Read as a C string this name would end after "ab", so the check has to go by the length and
    // not stop at the zero.
    withZero.setLength(3, true); // "ab" and a zero unit before the terminator
    const CString names[] = {"", ".", "..", "../escape", "a/b", "a\\b", ".hidden", "/abs", withZero};
    CLocalData store;
    // This save also makes the folder, which the listing at the end needs.
    ASSERT_TRUE(save(store, "fine.name", "ok")) << "dots inside a name are fine";
    for (const CString& name : names) {
        SCOPED_TRACE(std::string(name.chars(), size_t(name.length())));
        CDebugLogCollector log;
        CDebugLogSink* previous = debugLogSink();
        setDebugLogSink(&log);
        const bool saved = store.save(name, bufferOf(bytesOf("value")), nullptr, kDstr);
        CBuffer out;
        out.assign("stale", 5);
        store.load(name, out, kDstr, false);
        setDebugLogSink(previous);
        EXPECT_FALSE(saved);
        EXPECT_EQ(out.size(), 0u);
        // One line at least for the refused save and one for the refused load.
        ASSERT_GE(log.count(), 2);
        const CString first = log.line(0);
        EXPECT_EQ(std::string(first.chars(), size_t(first.length())).find("The item name '"), 0u);
    }
    // From the local folder "../escape" would land in the global folder, which is why the file is
    // looked for there.
    EXPECT_FALSE(fs::exists(globalFolder(user) / "escape"));
    EXPECT_FALSE(fs::exists(fs::path("/abs")));
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(localFolder(user)))
        entries.push_back(entry.path().filename().string());
    // The refused names must leave nothing behind, not even a temporary file.
    EXPECT_EQ(entries, std::vector<std::string>{"fine.name"});
}

TEST_F(CApplicationDataTest, TemporaryFilesOfEndedSavesGoWhenTheFolderIsFirstUsed) {
    // 4194305 is above the largest process id the system can give.
    const std::string own = std::to_string(::getpid());
    // The names have the form .item.pid.tmp. An item name may hold dots itself, as in a.b, so the
    // process id is what follows the last dot before .tmp.
    const std::vector<std::string> stale = {".item.4194305.tmp", ".a.b.4194305.tmp"};
    // Each name misses a condition for removal: some belong to processes that are running (this
    // one, and process 1), the others have no usable item name, no plain number as the id, or
    // another ending.
    const std::vector<std::string> kept = {
        "item",           ".item." + own + ".tmp", ".item.1.tmp",   "..4194305.tmp",
        "...4194305.tmp", ".item.4194305.tmp.bak", ".item.12a.tmp", ".item..tmp",
        ".4194305.tmp",
    };
    for (bool firstIsSave : {false, true}) {
        SCOPED_TRACE(firstIsSave ? "first use: save" : "first use: load");
        const fs::path folder = localFolder(user);
        // Starts the second round without what the first one left.
        fs::remove_all(folder);
        for (const auto& name : stale)
            writeFile(folder / name, bytesOf("left over"));
        for (const auto& name : kept)
            writeFile(folder / name, makeBlock("dstr", bytesOf("kept")));
        // A new store for each round, since the look for old files happens only at a store's first
        // use.
        CLocalData store;
        // Either kind of first use has to clean up, even if the item it asks for does not exist.
        if (firstIsSave)
            EXPECT_TRUE(save(store, "other", "x"));
        else
            load(store, "other", kDstr);
        for (const auto& name : stale)
            EXPECT_FALSE(fs::exists(folder / name)) << name;
        for (const auto& name : kept)
            EXPECT_TRUE(fs::exists(folder / name)) << name;
        // Only the first use looks: a stale file appearing later stays.
        writeFile(folder / stale[0], bytesOf("left over"));
        load(store, "another", kDstr);
        EXPECT_TRUE(save(store, "another", "y"));
        EXPECT_TRUE(fs::exists(folder / stale[0]));
    }
}

TEST_F(CApplicationDataTest, EmbeddedDefaultsComeFromTheRegistryOnly) {
    // A file named like the resource, in the current directory, is no source.
    const fs::path saved = fs::current_path();
    // The working directory belongs to the whole process, so the old one is kept and put back
    // before the fixture deletes this folder.
    fs::create_directories(root / "cwd");
    fs::current_path(root / "cwd");
    // A valid block of the right kind: if the resource lookup fell back to files, the load would
    // return "cwd".
    writeFile(root / "cwd" / "AppDataLocal_cwd-item", makeBlock("dstr", bytesOf("cwd")));
    CLocalData store;
    EXPECT_EQ(load(store, "cwd-item", kDstr), "");
    fs::current_path(saved);
}

TEST_F(CApplicationDataTest, ItemIdsCountFromOneAndServeAsBridgeKeys) {
    CLocalData store;
    EXPECT_EQ(store.itemId("a"), 1);
    EXPECT_EQ(store.itemId("b"), 2);
    // Asking again for a known name gives its first id and uses up no new one.
    EXPECT_EQ(store.itemId("a"), 1);
    load(store, "c", kDstr); // any first use assigns an id
    ASSERT_TRUE(save(store, "d", "x"));
    EXPECT_EQ(store.itemId("c"), 3);
    EXPECT_EQ(store.itemId("d"), 4);

    Holder h;
    const CString name("e");
    // Attaching is a first use as well, so "e" gets the fifth id, and the bridge is filed under
    // it.
    h.bridge.attach(&store, &name);
    EXPECT_EQ(h.bridge.key(), 5);
    EXPECT_EQ(store.bridgeCount(5), 1);

    CGlobalData other; // ids are per store
    EXPECT_EQ(other.itemId("e"), 1);
}

TEST_F(CApplicationDataTest, HolderOutlivingItsStoreIsCutLoose) {
    // Declared outside the block, so that the store is destroyed first.
    Holder h;
    {
        CLocalData store;
        const CString name("item");
        h.bridge.attach(&store, &name);
        EXPECT_EQ(h.bridge.owner(), &store);
    }
    // The store clears the owner as it goes; the holder's later detaching, here and in its
    // destructor, relies on that.
    EXPECT_EQ(h.bridge.owner(), nullptr);
    h.bridge.attach(nullptr, nullptr); // touches no store
}

TEST_F(CApplicationDataTest, FolderThatCannotBeMadeMakesTheStoreUnusable) {
    // The user root lies below a plain file.
    writeFile(root / "blocker", bytesOf("not a folder"));
    // Set before the stores are built; no folder can be made below a plain file, so the first save
    // must fail. TearDown restores the variable.
    setenv("BRM_USER_DATA_DIR", (root / "blocker" / "user").c_str(), 1);
    writeFile(localFolder(common) / "item", makeBlock("dstr", bytesOf("common")));

    {
        // Loads work until the first save tries to make the folder.
        CLocalData store;
        Holder h;
        const CString name("item");
        h.bridge.attach(&store, &name);
        // The common file is readable and gets cached, which makes the empty answer after the
        // failed save meaningful.
        EXPECT_EQ(load(store, "item", kDstr), "common");
        EXPECT_FALSE(save(store, "item", "new"));
        EXPECT_TRUE(store.isUnusable());
        // The failed save must not be announced, although a holder is attached to this very item.
        EXPECT_TRUE(h.seen.empty());
        EXPECT_EQ(load(store, "item", kDstr), "") << "cached items are gone with the store";
        EXPECT_EQ(load(store, "item", kDstr, true), "");
        // The store stays unusable; a later save does not try its luck again.
        EXPECT_FALSE(save(store, "item", "again"));
    }
    {
        // A save first: nothing cached, nothing written.
        CLocalData store;
        EXPECT_FALSE(save(store, "item", "new"));
        // The common file could still answer, but the failed save has already closed the store to
        // loads too.
        EXPECT_EQ(load(store, "item", kDstr), "");
    }
    // The blocking file was not replaced by a folder.
    EXPECT_FALSE(fs::exists(root / "blocker" / "user"));
}

TEST_F(CApplicationDataTest, CreateDirectoryPathMakesEveryComponent) {
    // An empty path names no folder, so it counts as a failure.
    EXPECT_FALSE(createDirectoryPath(CString()));

    const fs::path base = root / "made";
    // Neither "made" nor the folders below it exist yet, so every level has to be made; the slash
    // at the end adds no empty component.
    EXPECT_TRUE(createDirectoryPath((base.string() + "/a/b/").c_str()));
    EXPECT_TRUE(fs::is_directory(base / "a" / "b"));
    // Backslashes separate too, the last component is a folder, and an
    // existing path is fine.
    EXPECT_TRUE(createDirectoryPath((base.string() + "\\c\\d").c_str()));
    EXPECT_TRUE(fs::is_directory(base / "c" / "d"));
    EXPECT_TRUE(createDirectoryPath((base.string() + "/a/b").c_str()));

    // A component that is a file: false, and what was made so far stays.
    writeFile(base / "e" / "file", bytesOf("x"));
    // "file" is a plain file, so "g" cannot be made below it.
    EXPECT_FALSE(createDirectoryPath((base.string() + "/e/file/g/").c_str()));
    EXPECT_TRUE(fs::is_directory(base / "e"));
    EXPECT_FALSE(fs::exists(base / "e" / "file" / "g"));
}

TEST_F(CApplicationDataTest, SaveIsAnnouncedToEveryInstancesBridgeOfTheItem) {
    CLocalData store;
    Holder first, second, elsewhere, detached;
    const CString shared("shared"), other("other");
    first.bridge.attach(&store, &shared);
    second.bridge.attach(&store, &shared);
    elsewhere.bridge.attach(&store, &other);
    detached.bridge.attach(&store, &shared);
    // Attached and then detached, so it must hear nothing, even though its item is the one being
    // saved.
    detached.bridge.attach(nullptr, nullptr);

    // The second instance reloads from the store in its notification, as a
    // shared attribute does.
    std::string reloaded;
    // Loading inside the notification must already give the new value, so the cache is updated
    // before the announcement.
    second.onNotify = [&](CBridgeRecord*) { reloaded = load(store, "shared", kDstr); };

    // The sender is told as well. Its pointer travels in the record, by which a holder can know
    // its own save.
    ASSERT_TRUE(save(store, "shared", "value", kDstr, &first));
    const int64_t id = store.itemId("shared");
    for (Holder* h : {&first, &second}) {
        ASSERT_EQ(h->seen.size(), 1u);
        EXPECT_EQ(h->seen[0].sender, &first);
        EXPECT_EQ(h->seen[0].key, id);
    }
    EXPECT_EQ(reloaded, "value");
    EXPECT_TRUE(elsewhere.seen.empty());
    EXPECT_TRUE(detached.seen.empty());

    // A save that cannot be written announces nothing: the item's file is
    // now a folder, which no rename can replace.
    fs::remove(localFolder(user) / "shared");
    // The folder inside makes it non-empty, so it cannot be taken out of the way as an empty one
    // could.
    fs::create_directories(localFolder(user) / "shared" / "inside");
    EXPECT_FALSE(save(store, "shared", "lost", kDstr, &first));
    // The counts are still those of the first save.
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_EQ(second.seen.size(), 1u);
}

TEST_F(CApplicationDataTest, StoreLockIsFreeWhileBridgesAreNotified) {
    CGlobalData store;
    Holder h;
    const CString name("watched");
    h.bridge.attach(&store, &name);

    // Another thread must get through the store while the notification runs;
    // a save on the notifying thread announces again (re-entrant).
    bool otherThreadGotThrough = false;
    // Kept outside the reaction, because the destructor of a future from std::async waits for its
    // thread. If the store held its lock here, a local future would hang the test instead of
    // letting the wait below time out.
    std::future<std::string> pending;
    int depth = 0;
    h.onNotify = [&](CBridgeRecord*) {
        // The save further down announces again on this thread; without this return the reaction
        // would call itself without end.
        if (++depth > 1)
            return;
        // The launch policy forces a real thread. A deferred call would run on this thread and
        // prove nothing about the lock.
        pending = std::async(std::launch::async, [&] { return load(store, "watched", kDstr); });
        otherThreadGotThrough = pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // Made after the wait, so a load that got through in time has read "first", as checked
        // below.
        EXPECT_TRUE(save(store, "watched", "second"));
    };
    ASSERT_TRUE(save(store, "watched", "first"));
    EXPECT_TRUE(otherThreadGotThrough);
    EXPECT_EQ(pending.get(), "first");
    // One record for the outer save and one for the save made inside its notification.
    EXPECT_EQ(h.seen.size(), 2u);
    EXPECT_EQ(load(store, "watched", kDstr), "second");
}

namespace {

// A store whose save stops after the temporary file is written and flushed,
// before it replaces the item's file: what a crash at that moment leaves.
class InterruptedStore : public CLocalData {
public:
    std::vector<std::string> tempFiles;
    std::optional<ParsedBlock> tempBlock;

protected:
    // Takes the place of the final step and returns a non-zero error number, which the save must
    // treat as a failure.
    int replaceFile(const std::string& tempPath, const std::string& finalPath) override {
        tempFiles.push_back(tempPath);
        // Both paths must share a folder: a rename cannot cross from one file system to another.
        EXPECT_EQ(fs::path(tempPath).parent_path(), fs::path(finalPath).parent_path());
        tempBlock = parseBlock(readFile(tempPath)); // complete on disk already
        return EIO;
    }
};

} // namespace

TEST_F(CApplicationDataTest, SaveInterruptedBeforeRenameLeavesThePreviousFile) {
    {
        // A store of its own writes the old value and is gone before the interrupted one starts,
        // so that one has nothing cached.
        CLocalData store;
        ASSERT_TRUE(save(store, "kept", "previous"));
    }
    const fs::path file = localFolder(user) / "kept";
    const Bytes before = readFile(file);

    InterruptedStore store;
    Holder h;
    const CString name("kept");
    h.bridge.attach(&store, &name);
    EXPECT_FALSE(save(store, "kept", "next"));
    ASSERT_EQ(store.tempFiles.size(), 1u);
    ASSERT_TRUE(store.tempBlock);
    // The new value was already whole in the temporary file, so only the missing replacement kept
    // it from the item's file.
    EXPECT_EQ(text(store.tempBlock->raw), "next");
    EXPECT_TRUE(h.seen.empty());
    EXPECT_EQ(readFile(file), before);
    EXPECT_FALSE(fs::exists(store.tempFiles[0])) << "the failed save cleans up after itself";
    // This process keeps the new value in its cache; the file has the old one.
    EXPECT_EQ(load(store, "kept", kDstr), "next");
    // Stands for the next process, which knows only what is in the file.
    CLocalData restarted;
    EXPECT_EQ(load(restarted, "kept", kDstr), "previous");
}

TEST_F(CApplicationDataTest, FullDiskLeavesThePreviousFile) {
    CLocalData store;
    ASSERT_TRUE(save(store, "big", "small old value"));
    const fs::path file = localFolder(user) / "big";
    const Bytes before = readFile(file);

    // Incompressible data far beyond a 4 KiB file-size limit: the write of
    // the temporary file fails part-way (EFBIG), as on a full disk.
    std::mt19937 rng(7);
    // Random bytes hardly shrink, so about 64 KiB have to be written against a limit of 4 KiB. The
    // fixed seed makes each run the same.
    Bytes big(64 * 1024);
    for (auto& b : big)
        b = uint8_t(rng());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered, as the process may raise that again up to the hard one.
    limited.rlim_cur = 4096;
    CDebugLogCollector log;
    CDebugLogSink* previousSink = debugLogSink();
    setDebugLogSink(&log);
    // By default this signal ends the process when a write passes the limit; ignored, the write
    // fails with EFBIG, which the store can report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved_ok = store.save("big", bufferOf(big), nullptr, kAdat);
    // The limit holds for the whole process, so it is lifted before any check can write output of
    // its own.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    setDebugLogSink(previousSink);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(readFile(file), before);
    // The failure is in the debug log, with the item's file and the error.
    ASSERT_GE(log.count(), 2);
    const CString line = log.line(0);
    // The first line must name the item, the final file rather than the temporary one, and the
    // system's error number.
    EXPECT_EQ(std::string(line.chars(), size_t(line.length())), "The item big could not be saved to the file " +
                                                                    file.string() + " (error " + std::to_string(EFBIG) +
                                                                    ").");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(localFolder(user)))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"big"}) << "no temporary file is left";
}

TEST_F(CApplicationDataTest, ConcurrentSavesAndLoadsStayConsistent) {
    // All threads share this one store, so its cache, files and bridges are used at the same time.
    CLocalData store;
    constexpr int kThreads = 4, kRounds = 12;
    // Only thread t saves item t, so the records in h[t] come from that thread's saves alone.
    Holder h[kThreads];
    CString names[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        names[t] = ("t" + std::to_string(t)).c_str();
        h[t].bridge.attach(&store, &names[t]);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const std::string value = std::to_string(t) + ":" + std::to_string(r);
                if (!store.save(names[t], bufferOf(bytesOf(value)), &h[t], kDstr))
                    ++failures;
                CBuffer out;
                // Reads the neighbour's item while it may be being saved; thread 3 reads item 0.
                // Odd rounds reread from the files, even ones may use the cache.
                store.load(names[(t + 1) % kThreads], out, kDstr, r % 2 == 1);
            }
        });
    for (auto& th : threads)
        th.join();
    // Counted in an atomic on the threads and checked here, after they have all been joined.
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        // Each of the 12 saves must be announced exactly once.
        EXPECT_EQ(h[t].seen.size(), size_t(kRounds));
        const std::string last = std::to_string(t) + ":" + std::to_string(kRounds - 1);
        auto parsed = parseBlock(readFile(localFolder(user) / ("t" + std::to_string(t))));
        ASSERT_TRUE(parsed);
        // The last round is 11, so the file of thread 0 must hold "0:11": saves of one item reach
        // the disk in order.
        EXPECT_EQ(text(parsed->raw), last);
    }
}

TEST_F(CApplicationDataTest, LoadBatchesGiveThePlainLoadsAnswersAndSeeChangesBetweenThem) {
    // A batch stands for one instance's set-up: the stores are process-wide,
    // so the same pair serves every batch; a fresh pair stands for a new
    // process.
    auto put = [](const fs::path& file, const char* value) { writeFile(file, makeBlock("dstr", bytesOf(value))); };
    // Spreads the settings over the user, common and module folders of both stores; "force-2ch"
    // and "default-preset" get no source at first.
    put(globalFolder(user) / "vst-func-sync", "user-sync");
    put(globalFolder(common) / "oversampling-level", "common-level");
    put(module / "denorm-enable", "module-denorm");
    put(localFolder(common) / "release-time", "common-release");
    put(module / "Morvelance" / "integration-time", "module-integration");
    // Unreadable user copies (a folder, a link to nothing): the next source
    // answers.
    fs::create_directories(localFolder(user) / "peak-level-hold-time");
    put(localFolder(common) / "peak-level-hold-time", "common-peak");
    fs::create_symlink(root / "nowhere", localFolder(user) / "lp-oversampling-enable");
    put(module / "Morvelance" / "lp-oversampling-enable", "module-lp");

    using Values = std::vector<std::pair<std::string, std::string>>;
    // Loads the global names and then the local ones in a fixed order, which the lists below
    // follow entry by entry.
    auto loadAll = [](CApplicationData& global, CApplicationData& local) {
        Values got;
        for (const char* name : {"vst-func-sync", "oversampling-level", "force-2ch", "denorm-enable"})
            got.emplace_back(name, load(global, name, kDstr));
        for (const char* name :
             {"release-time", "integration-time", "peak-level-hold-time", "lp-oversampling-enable", "default-preset"})
            got.emplace_back(name, load(local, name, kDstr));
        return got;
    };
    const Values first = {
        {"vst-func-sync", "user-sync"},
        {"oversampling-level", "common-level"},
        {"force-2ch", ""},
        {"denorm-enable", "module-denorm"},
        {"release-time", "common-release"},
        {"integration-time", "module-integration"},
        {"peak-level-hold-time", "common-peak"},
        {"lp-oversampling-enable", "module-lp"},
        {"default-preset", ""},
    };

    CGlobalData global;
    CLocalData local;
    {
        // The batch works by its lifetime: the loads until the end of this block belong to it,
        // without it being passed to them.
        CApplicationData::LoadBatch batch;
        EXPECT_EQ(loadAll(global, local), first);
        // A save through another store object of the folder, in the batch:
        // the next load of an item not cached finds its file.
        CLocalData other;
        ASSERT_TRUE(save(other, "default-preset", "saved"));
        // This store had already missed the item in the same batch, so the batch must not hold on
        // to that miss or to an old view of the folder.
        EXPECT_EQ(load(local, "default-preset", kDstr), "saved");
    }

    // Between two batches one setting appears and one goes.
    put(globalFolder(user) / "force-2ch", "user-force");
    fs::remove(module / "Morvelance" / "integration-time");
    Values second = first;
    // Index 2 is "force-2ch", whose new file is found because the miss was not cached; index 8 is
    // "default-preset", saved during the first batch.
    second[2].second = "user-force";
    second[8].second = "saved";
    {
        CApplicationData::LoadBatch batch;
        EXPECT_EQ(loadAll(global, local), second) << "the cached integration time stays";
    }
    // Index 5 is "integration-time". Its file is gone and the fresh stores have no cached copy, so
    // it now reads as missing.
    second[5].second = "";
    {
        CApplicationData::LoadBatch batch;
        CGlobalData freshGlobal;
        CLocalData freshLocal;
        EXPECT_EQ(loadAll(freshGlobal, freshLocal), second);
    }
    CGlobalData plainGlobal;
    CLocalData plainLocal;
    // The same answers as from the fresh stores in the batch: a batch may change how sources are
    // looked up but not what a load returns.
    EXPECT_EQ(loadAll(plainGlobal, plainLocal), second) << "without a batch";
}
} // namespace c_application_data_test
