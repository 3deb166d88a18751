// Presets and banks: records as golden bytes written from the format, item
// order and repeated items, wide names, the bank's growth and reuse of its
// presets, preset and bank files checked with zlib, forged counts and
// lengths, and a seeded mutation loop over both readers.
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"

#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "../ParamTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <unistd.h>

namespace brm::c_audio_preset_test {
namespace {

using test::Bytes;
using test::text;
using Lines = std::vector<std::string>;

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The length is passed on its own, so an empty value is stored as a real item and a value may hold
// zero bytes.
void setItem(CAudioPreset& p, const char* name, const std::string& value) {
    p.setItem(CString(name), value.data(), uint32_t(value.size()));
}

// Items as "name=value" lines, in map order.
Lines itemsOf(const CAudioPreset& p) {
    Lines out;
    for (auto it = p.items().begin(); !it.atEnd(); it.next())
        out.push_back(text(it->key) + "=" +
                      std::string(reinterpret_cast<const char*>(it->value.data()), it->value.size()));
    return out;
}

template <class T>
Lines readLines(T& object, const std::vector<uint8_t>& b) {
    // The preset's record reader is readData and the bank's is load, so the branch is picked at
    // compile time. The result is the error's lines; an empty list means the read succeeded.
    CMemoryReader reader(b.data(), int32_t(b.size()));
    if constexpr (std::is_same_v<T, CAudioPreset>)
        return test::takeLines(object.readData(reader));
    else
        return test::takeLines(object.load(reader));
}

TEST(CAudioPreset, RecordsAreTheFormatByteForByte) {
    CAudioPreset empty;
    // With no name and no items the record is still eight bytes: a name length of 0 and an item
    // count of 0.
    EXPECT_EQ(test::savedBytes(empty), Bytes().u32(0).u32(0).b);
    empty.setName(CString("R:Empty"));
    EXPECT_EQ(test::savedBytes(empty), Bytes().str("R:Empty").u32(0).b);

    // Any insertion order is written in ascending ordinal order ('B' < 'a');
    // an empty value is its name and the length 0; a value above 32 bytes
    // lives in a pool block.
    CAudioPreset p;
    p.setName(CString("R:P"));
    setItem(p, "b", "2");
    setItem(p, "a", std::string(40, 'x'));
    setItem(p, "B", "");
    const Bytes expected = Bytes()
                               .str("R:P")
                               .u32(3)
                               .str("B")
                               .u32(0)
                               .str("a")
                               .u32(40)
                               .raw(bytes(std::string(40, 'x')))
                               .str("b")
                               .u32(1)
                               .raw(bytes("2"));
    EXPECT_EQ(test::savedBytes(p), expected.b);

    CAudioPreset back;
    // The stale item proves that a read replaces the items. If it merged them, "stale=1" would
    // show up in the comparison with p.
    setItem(back, "stale", "1");
    EXPECT_EQ(readLines(back, expected.b), Lines{});
    EXPECT_EQ(text(back.name()), "R:P");
    EXPECT_EQ(itemsOf(back), itemsOf(p));
    EXPECT_EQ(test::savedBytes(back), expected.b);

    // An item read twice keeps the value read last.
    const Bytes twice = Bytes().str("").u32(2).str("k").u32(1).raw(bytes("1")).str("k").u32(1).raw(bytes("2"));
    // back still holds the three items of the previous read here, so the single line expected
    // below also shows that they were cleared.
    EXPECT_EQ(readLines(back, twice.b), Lines{});
    EXPECT_EQ(itemsOf(back), Lines{"k=2"});
}

TEST(CAudioPreset, WideNamesRoundTripAsUtf8) {
    CAudioPreset p;
    p.setName(test::wideString({u'R', u':', 0x0100, 0x4E2D}));
    p.setItem(test::wideString({0x00E9, 0x0101}), "v", 1);
    const std::vector<uint8_t> b = test::savedBytes(p);
    // Name lengths count UTF-8 bytes, not characters. The preset's name is 2 bytes for "R:", 2 for
    // U+0100 and 3 for U+4E2D, which makes 7; the item's name is two characters of 2 bytes each,
    // which makes 4.
    EXPECT_EQ(b, Bytes()
                     .raw({7, 0, 0, 0, 'R', ':', 0xC4, 0x80, 0xE4, 0xB8, 0xAD})
                     .u32(1)
                     .raw({4, 0, 0, 0, 0xC3, 0xA9, 0xC4, 0x81})
                     .u32(1)
                     .raw(bytes("v"))
                     .b);
    CAudioPreset back;
    EXPECT_EQ(readLines(back, b), Lines{});
    EXPECT_TRUE(back.name() == p.name());
    EXPECT_TRUE(back.name().isWide());
    ASSERT_EQ(back.items().count(), 1);
    EXPECT_TRUE(back.items().begin()->key == test::wideString({0x00E9, 0x0101}));
}

TEST(CAudioPreset, SplitNameAtTheFirstColon) {
    struct Case {
        const char* full;
        const char* prefix;
        const char* display;
    };
    // Only the first colon splits, so "a:b:c" gives "a" and "b:c". Without a colon the whole text
    // is the display name and the prefix is empty.
    for (const Case& c : {Case{":x", "", "x"}, Case{"a:", "a", ""}, Case{"a:b:c", "a", "b:c"}, Case{"abc", "", "abc"},
                          Case{"", "", ""}}) {
        // Both outputs start with text so that a result which should be empty has to be written,
        // not just left alone.
        CString prefix("stale");
        CString display("stale");
        CAudioPreset::splitName(CString(c.full), prefix, display);
        EXPECT_EQ(text(prefix), c.prefix) << c.full;
        EXPECT_EQ(text(display), c.display) << c.full;
    }
}

// Builds the expected bytes of a bank named "Bank". Preset i is called "R:i" and has one item
// whose value is the last digit of i, so preset 12 holds the byte '2'. Loading these bytes and
// saving again must give them back unchanged.
Bytes bankRecord(int presets) {
    Bytes b;
    b.str("Bank").u32(uint32_t(presets));
    for (int i = 0; i < presets; ++i)
        b.str("R:" + std::to_string(i)).u32(1).str("item").u32(1).raw({uint8_t('0' + i % 10)});
    return b;
}

TEST(CAudioPresetBank, GrowsByTwicePlusOneAndReusesThePresetsThatStay) {
    CAudioPresetBank bank;
    EXPECT_EQ(bank.capacity(), 0);
    const Bytes thirteen = bankRecord(13);
    EXPECT_EQ(readLines(bank, thirteen.b), Lines{});
    EXPECT_EQ(bank.count(), 13);
    EXPECT_EQ(bank.capacity(), 15); // 0, 1, 3, 7, 15
    EXPECT_EQ(text(bank.name()), "Bank");
    EXPECT_EQ(text(bank.preset(12)->name()), "R:12");
    EXPECT_EQ(test::savedBytes(bank), thirteen.b);

    // These pointers are compared after the next load: a bank refills the presets it already has,
    // so preset pointers at indexes that stay in use remain valid.
    CAudioPreset* first = bank.preset(0);
    CAudioPreset* second = bank.preset(1);
    const Bytes two = Bytes().str("Two").u32(2).str("R:a").u32(0).str("R:b").u32(0);
    EXPECT_EQ(readLines(bank, two.b), Lines{});
    EXPECT_EQ(bank.count(), 2);
    // The count drops from 13 to 2, but the capacity does not shrink with it.
    EXPECT_EQ(bank.capacity(), 15);
    EXPECT_EQ(bank.preset(0), first);
    EXPECT_EQ(bank.preset(1), second);
    EXPECT_EQ(text(second->name()), "R:b");
    // Preset 1 had an item from the first load. The new record lists none, so reuse of the object
    // must not carry the old one over.
    EXPECT_EQ(itemsOf(*second), Lines{});

    // Index 2 was "R:2" in the first load. The preset handed out for it now must have no name left
    // from then.
    CAudioPreset* added = bank.addNewPreset();
    EXPECT_EQ(bank.count(), 3);
    EXPECT_EQ(bank.preset(2), added);
    EXPECT_TRUE(added->name().isEmpty());
}

TEST(CAudioPresetBank, ForgedCountsAndLengthsAreReadErrorsThatChangeNothing) {
    // Each record breaks one rule. In the second, 16 bytes follow the count, and a preset takes at
    // least 8, so at most 2 could fit where 3 are claimed. In the last, the first preset is
    // complete and the second stops after its name, so the failure comes when part of the bank has
    // already been read.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } bankCases[] = {
        {"count with the top bit", Bytes().str("x").u32(0x80000000u).b},
        {"count above bytes left / 8", Bytes().str("x").u32(3).u32(0).u32(0).u32(0).u32(0).b},
        {"huge count", Bytes().str("x").u32(0x7FFFFFFFu).b},
        {"value length beyond the bytes", Bytes().str("x").u32(1).str("p").u32(1).str("i").u32(1000).u32(0).b},
        {"value length with the top bit", Bytes().str("x").u32(1).str("p").u32(1).str("i").u32(0xFFFFFFF0u).b},
        {"item count with the top bit", Bytes().str("x").u32(1).str("p").u32(0x80000000u).b},
        {"name too long", Bytes().u32(61441).b},
        {"truncated second preset", Bytes().str("x").u32(2).str("p").u32(0).str("q").b},
    };
    for (const auto& c : bankCases) {
        CAudioPresetBank bank;
        // Every case starts from a bank with three presets. Its saved bytes are the state that a
        // failed read must leave as it was.
        ASSERT_EQ(readLines(bank, bankRecord(3).b), Lines{});
        const std::vector<uint8_t> before = test::savedBytes(bank);
        EXPECT_FALSE(readLines(bank, c.bytes).empty()) << c.what;
        EXPECT_EQ(test::savedBytes(bank), before) << c.what;
        // The same bytes go through a second kind of input, so the rejection may not depend on
        // what CMemoryReader offers.
        test::UnsizedInput unsized(c.bytes);
        EXPECT_FALSE(test::takeLines(bank.load(unsized)).empty()) << c.what;
        EXPECT_EQ(test::savedBytes(bank), before) << c.what;
    }
    // A preset keeps its name and items when its record fails.
    CAudioPreset p;
    p.setName(CString("R:keep"));
    setItem(p, "a", "1");
    // The new name and item b read well, and only item c fails: it claims 9 bytes and none follow.
    // What was read up to there must not reach the preset.
    EXPECT_FALSE(readLines(p, Bytes().str("new").u32(2).str("b").u32(1).raw(bytes("2")).str("c").u32(9).b).empty());
    EXPECT_EQ(text(p.name()), "R:keep");
    EXPECT_EQ(itemsOf(p), Lines{"a=1"});
}

// What zlib's uncompress makes of a block's stream.
std::vector<uint8_t> inflateBlock(const std::vector<uint8_t>& file, uLongf rawLength) {
    std::vector<uint8_t> out(rawLength);
    uLongf size = rawLength;
    // The stream starts after a 12-byte head of id, raw length and check. uncompress takes the
    // buffer's size in size and puts the produced length there, so the resize below makes a short
    // result show up as a mismatch.
    EXPECT_EQ(uncompress(out.data(), &size, file.data() + 12, uLong(file.size() - 12)), Z_OK);
    out.resize(size);
    return out;
}

// Gives each test its own temporary directory. A test that writes a file under a new name must add
// that name to the list in TearDown, because rmdir removes only an empty directory.
class PresetFiles : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/brm-presets-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        for (const char* name : {"/p.cpf", "/b.cbf", "/broken.cpf", "/record.cpf", "/record.cbf"})
            std::remove((dir + name).c_str());
        rmdir(dir.c_str());
    }
    // The name is appended directly to the directory, so it must begin with a slash. The full path
    // is returned for the load calls.
    std::string write(const char* name, const std::vector<uint8_t>& b) {
        const std::string path = dir + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        return path;
    }
    template <class T>
    static std::vector<uint8_t> block(const T& object) {
        // Collects in memory what saveBlock writes, for a preset or a bank, so a test can inspect
        // or change the bytes before they go to disk.
        test::CollectingOutput out;
        EXPECT_EQ(test::takeLines(object.saveBlock(out)), Lines{});
        return out.bytes;
    }
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
    // sign of an int. The caller must make sure that four bytes exist at the offset.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST_F(PresetFiles, FilesAreOneCompressedBlockThatZlibReads) {
    CAudioPreset p;
    p.setName(CString("R:File"));
    setItem(p, "gain", std::string(100, 'g'));
    const std::vector<uint8_t> record = test::savedBytes(p);
    const std::vector<uint8_t> file = block(p);
    // The checks below index into the head and inflate what follows it, so a shorter block has to
    // end the test here.
    ASSERT_GT(file.size(), 12u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "aprs");
    EXPECT_EQ(le32(file, 4), record.size());
    // The check word covers only the four bytes of the raw length at offset 4, not the id or the
    // stream. The inner adler32 call supplies the starting value.
    EXPECT_EQ(le32(file, 8), uint32_t(adler32(adler32(0, Z_NULL, 0), file.data() + 4, 4)));
    EXPECT_EQ(inflateBlock(file, uLongf(record.size())), record);

    CAudioPreset back;
    EXPECT_EQ(test::takeLines(back.load(CString(write("/p.cpf", file).c_str()))), Lines{});
    EXPECT_EQ(test::savedBytes(back), record);

    CAudioPresetBank bank;
    ASSERT_EQ(readLines(bank, bankRecord(13).b), Lines{});
    const std::vector<uint8_t> bankFile = block(bank);
    EXPECT_EQ(std::string(bankFile.begin(), bankFile.begin() + 4), "abnk");
    EXPECT_EQ(inflateBlock(bankFile, uLongf(bankRecord(13).b.size())), bankRecord(13).b);
    const std::string bankPath = write("/b.cbf", bankFile);
    CAudioPresetBank bankBack;
    EXPECT_EQ(test::takeLines(bankBack.loadFile(CString(bankPath.c_str()))), Lines{});
    EXPECT_EQ(test::savedBytes(bankBack), bankRecord(13).b);

    // A bank file read as a preset names both ids; nothing changes.
    const Lines wrong = test::takeLines(back.load(CString(bankPath.c_str())));
    // The message prints the ids as decimal little-endian words: "aprs" is 0x73727061, which is
    // 1936879713, and "abnk" is 0x6B6E6261, which is 1802396257.
    ASSERT_FALSE(wrong.empty());
    EXPECT_EQ(wrong.front(),
              "Invalid ID encountered when reading compressed data (expected 1936879713, read 1802396257).");
    EXPECT_EQ(test::savedBytes(back), record);

    // One changed length byte fails the head check before any inflation.
    std::vector<uint8_t> broken = file;
    // The record has 126 bytes: 10 for the name, 4 for the count, 8 for "gain", 4 for the value's
    // length and 100 for the value. Flipping the lowest bit of the second length byte turns 126
    // into 382, while the stored check still belongs to 126.
    broken[5] ^= 0x01;
    const Lines check = test::takeLines(back.load(CString(write("/broken.cpf", broken).c_str())));
    ASSERT_FALSE(check.empty());
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning of the message and leaves its tail open.
    EXPECT_EQ(check.front().rfind("Invalid CRC encountered when reading compressed data", 0), 0u) << check.front();
    EXPECT_EQ(test::savedBytes(back), record);

    // A missing file fails with the reader's open error.
    EXPECT_FALSE(test::takeLines(back.load(CString((dir + "/missing.cpf").c_str()))).empty());
}

// A failing file load or block save ends its trail at the class and step
// that failed: opening the file, reading the block, reading the record,
// writing the block.
TEST_F(PresetFiles, FailuresNameTheStepOfTheirClass) {
    // A block of each kind whose record is cut short.
    const auto truncatedBlock = [](uint32_t id) {
        CBuffer record;
        // Two bytes cannot hold the four-byte length of a name. The block around them is well
        // formed, so loading gets past the head and the inflation and fails in the record itself.
        record.assign("\x05\x00", 2);
        test::CollectingOutput out;
        EXPECT_EQ(test::takeLines(out.writeCompressedData(record, id)), Lines{});
        return out.bytes;
    };
    // Each file serves twice: its own class gets as far as the record and fails there, while the
    // other class stops earlier at the id.
    const std::string presetRecord = write("/record.cpf", truncatedBlock(CAudioPreset::kBlockId));
    const std::string bankRecord = write("/record.cbf", truncatedBlock(CAudioPresetBank::kBlockId));
    const std::string missing = dir + "/missing.cpf";
    CAudioPreset preset;
    CAudioPresetBank bank;
    struct Case {
        Lines lines;
        const char* lastLine;
    };
    // For each class the order is a missing file, a block with the other class's id, and a cut
    // record. The last line is compared whole, with the number in brackets, so a change to that
    // text in either class must be repeated here.
    const Case cases[] = {
        {test::takeLines(preset.load(CString(missing.c_str()))), "Sources/Audio/CAudioPreset( 124 )"},
        {test::takeLines(preset.load(CString(bankRecord.c_str()))), "Sources/Audio/CAudioPreset( 128 )"},
        {test::takeLines(preset.load(CString(presetRecord.c_str()))), "Sources/Audio/CAudioPreset( 132 )"},
        {test::takeLines(bank.loadFile(CString(missing.c_str()))), "Sources/Audio/CAudioPresetBank( 107 )"},
        {test::takeLines(bank.loadFile(CString(presetRecord.c_str()))), "Sources/Audio/CAudioPresetBank( 111 )"},
        {test::takeLines(bank.loadFile(CString(bankRecord.c_str()))), "Sources/Audio/CAudioPresetBank( 115 )"},
    };
    for (const Case& c : cases) {
        // A trail needs at least two lines, the cause in front and the class's own step at the
        // back.
        ASSERT_GE(c.lines.size(), 2u) << c.lastLine;
        EXPECT_EQ(c.lines.back(), c.lastLine);
    }
    // This output refuses the write, and the refusal must come first in the trail, with the step
    // of the class that was saving at its end.
    test::CollectingOutput refusing(0);
    const Lines presetSave = test::takeLines(preset.saveBlock(refusing));
    ASSERT_FALSE(presetSave.empty());
    EXPECT_EQ(presetSave.front(), "write refused");
    EXPECT_EQ(presetSave.back(), "Sources/Audio/CAudioPreset( 146 )");
    const Lines bankSave = test::takeLines(bank.saveBlock(refusing));
    ASSERT_FALSE(bankSave.empty());
    EXPECT_EQ(bankSave.back(), "Sources/Audio/CAudioPresetBank( 127 )");
}

TEST_F(PresetFiles, AResourceNameIsReadFromTheEmbeddedBlock) {
    CAudioPresetBank bank;
    ASSERT_EQ(readLines(bank, bankRecord(13).b), Lines{});
    const std::vector<uint8_t> file = block(bank);
    alignas(16) static unsigned char resource[8192];
    // The resource is the block with a four-byte size in front of it, so both must fit in the
    // array.
    ASSERT_LE(file.size() + 4, sizeof resource);
    const uint32_t size = uint32_t(file.size());
    std::memcpy(resource, &size, 4);
    std::memcpy(resource + 4, file.data(), file.size());
    // The directory ends with a pair of null pointers. The name in it has no path, and the loads
    // below find the block by that name alone.
    const CEmbeddedResource directory[] = {{resource, "TestBank.cbf"}, {nullptr, nullptr}};
    CResourceReader::registerResources(directory);

    CAudioPresetBank back;
    EXPECT_EQ(test::takeLines(back.loadFile(CString("TestBank.cbf"))), Lines{});
    EXPECT_EQ(text(back.name()), "Bank");
    EXPECT_EQ(back.count(), 13);
    EXPECT_EQ(test::savedBytes(back), bankRecord(13).b);
    CAudioPreset preset;
    // An embedded block goes through the same id check as a file, with the same message.
    const Lines wrong = test::takeLines(preset.load(CString("TestBank.cbf")));
    ASSERT_FALSE(wrong.empty());
    EXPECT_EQ(wrong.front(),
              "Invalid ID encountered when reading compressed data (expected 1936879713, read 1802396257).");
    // The directory is a local array, so its registration ends before the array goes out of scope.
    CResourceReader::unregisterAll();
}

TEST(CAudioPresetMutation, MutatedRecordsReadOrFailWithoutHarm) {
    CAudioPresetBank source;
    ASSERT_EQ(readLines(source, bankRecord(5).b), Lines{});
    // A value of 50 bytes is above the 32-byte limit for inline storage, so the mutated records
    // also exercise values kept in a pool block.
    source.preset(2)->setItem(CString("wide"), std::string(50, 'w').data(), 50);
    const std::vector<uint8_t> good = test::savedBytes(source);
    // The fixed seed gives the same sequence on every run, so the round number in a failure is
    // enough to reproduce it.
    std::mt19937 rng(20261213);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> b = good;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % b.size();
            switch (rng() % 4) {
            case 0:
                b[at] = uint8_t(rng());
                break;
            case 1:
                b[at] ^= uint8_t(1u << (rng() % 8));
                break;
            case 2:
                // The cut may fall at 0 and leave nothing.
                b.resize(at);
                break;
            default: // a count or length word set to a large value
                // The word is written only where four bytes remain. Its bytes are F0 FF FF FF,
                // which reads as 0xFFFFFFF0 in little-endian order. The position is random, so it
                // may also straddle two fields.
                if (at + 4 <= b.size())
                    for (int k = 0; k < 4; ++k)
                        b[at + size_t(k)] = uint8_t(0xFFFFFFF0u >> (8 * k));
                break;
            }
            // An empty record ends the edits, because the next one would take a remainder by a
            // size of 0.
            if (b.empty())
                break;
        }
        CAudioPresetBank bank;
        ASSERT_EQ(readLines(bank, good), Lines{});
        // A mutated record may still be valid, for example when only a value byte changed, so
        // success is accepted. Only a failure has to leave the bank's bytes as they were.
        if (!readLines(bank, b).empty()) {
            ASSERT_EQ(test::savedBytes(bank), good) << "round " << round;
        }
        test::UnsizedInput unsized(b);
        CAudioPreset preset;
        // Here a bank's bytes are read as a preset, so its preset count is taken for an item
        // count. Either outcome is accepted; the point is that the reader gets through such input.
        preset.readData(unsized).drop();
        CMemoryReader reader(b.data(), int32_t(b.size()));
        bank.load(reader).drop();
    }
}

} // namespace
} // namespace brm::c_audio_preset_test
