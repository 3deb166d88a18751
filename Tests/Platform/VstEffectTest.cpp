// The VST 2.4 effect base: the dispatcher's rules as a host sees them through
// the effect record, the host-call wrappers and the speaker arrangement
// copies. A small fake effect records which virtual operations ran.
#include "Platform/VST/AudioEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace brm::platform::vst {
namespace vst_effect_test {
namespace {

// The answers fakeHost gives. Tests change them midway to see how the same effect reacts.
struct HostLog {
    intptr_t version = 2400;
    std::vector<int32_t> opcodes;
    const char* vendorAnswer = nullptr; // written without a terminating zero when 64 long
};

// The host callback is a plain function and gets no pointer to the fixture, so it finds its log
// here. The fixture sets this for the length of each test, and an effect may call its host only
// within that time.
HostLog* g_host = nullptr;

intptr_t fakeHost(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    g_host->opcodes.push_back(opcode);
    switch (opcode) {
    case audioMasterVersion:
        return g_host->version;
    case audioMasterGetVendorString:
        if (!g_host->vendorAnswer)
            return 0;
        // Copies the text without its terminating zero, so the zero the tests look for must come
        // from the wrapper that made the call.
        std::memcpy(ptr, g_host->vendorAnswer, std::strlen(g_host->vendorAnswer));
        return 1;
    default:
        return 0;
    }
}

// Writes to the same list as the effect that owns it, which makes the order between editor and
// effect calls visible.
class FakeEditor : public AEffEditor {
public:
    FakeEditor(AudioEffect* effect, std::vector<std::string>* log) : AEffEditor(effect), m_log(log) {}
    bool open(void* parent) override {
        m_systemWindow = parent;
        m_log->push_back("editor-open");
        return true;
    }
    void close() override {
        m_systemWindow = nullptr;
        m_log->push_back("editor-close");
    }

private:
    std::vector<std::string>* m_log;
};

// Each override logs before it does anything else, so calls it triggers appear after it. Those
// that pass on to AudioEffectX keep the base's state working, such as the stored sample rate; the
// others replace the base's behaviour.
class FakeEffect : public AudioEffectX {
public:
    // The deleted flag lives in the caller, because the effect no longer exists when a test asks
    // whether it was destroyed.
    FakeEffect(HostCallback host, int32_t programs, std::vector<std::string>* log, bool* deleted = nullptr)
        : AudioEffectX(host, programs, 4), m_log(log), m_deleted(deleted) {}
    ~FakeEffect() override {
        if (m_deleted)
            *m_deleted = true;
    }

    void closeOpenEdits() override {
        m_log->push_back("closeOpenEdits");
        AudioEffectX::closeOpenEdits();
    }
    void close() override { m_log->push_back("close"); }
    void suspend() override { m_log->push_back("suspend"); }
    void resume() override { m_log->push_back("resume"); }
    void setSampleRate(float rate) override {
        m_log->push_back("rate");
        AudioEffectX::setSampleRate(rate);
    }
    void setBlockSize(int32_t size) override {
        m_log->push_back("block");
        AudioEffectX::setBlockSize(size);
    }
    void setProgram(int32_t program) override {
        m_log->push_back("program " + std::to_string(program));
        AudioEffectX::setProgram(program);
    }
    void setProgramName(const char* name) override { m_log->push_back(std::string("name ") + name); }
    void getProgramName(char* name) override {
        m_log->push_back("getProgramName");
        copyHostText(name, "Init", kMaxProgNameLen);
    }
    intptr_t canDo(const char* text) override {
        m_log->push_back(std::string("canDo ") + text);
        // A fixed 1, so a test can tell that the dispatcher reached this method and passed its
        // answer on.
        return 1;
    }
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override {
        m_log->push_back("setSpeakerArrangement");
        // Succeeds only when both records arrive, so the answer shows whether the dispatcher
        // passed the two pointers through.
        return input && output;
    }
    bool getEffectName(char* name) override {
        m_log->push_back("getEffectName");
        copyHostText(name, "Fake", kMaxEffectNameLen);
        return true;
    }

    std::vector<std::string>* m_log;
    bool* m_deleted;
};

class VstEffectTest : public ::testing::Test {
protected:
    void SetUp() override { g_host = &host; }
    void TearDown() override { g_host = nullptr; }

    intptr_t dispatch(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        // Goes through the function pointer in the record, the way a host does, and not through a
        // C++ method.
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }

    // The framework builds a new fixture for every test, so changed answers and log entries do not
    // carry over.
    HostLog host;
    std::vector<std::string> log;
};

TEST_F(VstEffectTest, RecordStartsWithMagicDefaultsAndEntries) {
    FakeEffect effect(&fakeHost, 3, &log);
    AEffect* e = effect.getAeffect();
    EXPECT_EQ(e->magic, 0x56737450); // 'VstP'
    EXPECT_EQ(std::memcmp(&e->magic, "PtsV", 4), 0) << "little-endian bytes of 'VstP'";
    EXPECT_EQ(e->object, &effect);
    EXPECT_EQ(e->numPrograms, 3);
    EXPECT_EQ(e->numParams, 4);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->flags, 0);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->processDoubleReplacing, nullptr);

    effect.canProcessReplacing();
    effect.canDoubleReplacing();
    effect.programsAreChunks();
    // The flags started at 0, so this is the sum of the bits set by the three calls above: 0x1000,
    // 0x20 and 0x10.
    EXPECT_EQ(e->flags, 0x1030);
    // The effect takes ownership of the editor. Setting one adds bit 0x1, and setting null takes
    // away that bit alone.
    effect.setEditor(std::make_unique<FakeEditor>(&effect, &log));
    EXPECT_EQ(e->flags, 0x1031);
    effect.setEditor(nullptr);
    EXPECT_EQ(e->flags, 0x1030);
    effect.setInitialDelay(128);
    EXPECT_EQ(e->initialDelay, 128);
}

TEST_F(VstEffectTest, VstVersionAndUnlistedOpcodesAnswerWithoutCalls) {
    FakeEffect effect(&fakeHost, 1, &log);
    AEffect* e = effect.getAeffect();
    EXPECT_EQ(dispatch(e, effGetVstVersion), 2400);
    EXPECT_EQ(dispatch(e, effCanBeAutomated, 2), 1);
    EXPECT_EQ(dispatch(e, effGetTailSize), 0);
    char text[80] = "x";
    // Index, value, pointer and float are all non-zero, so an answer of 0 cannot be put down to a
    // missing argument. The empty log and the untouched text then show that nothing ran.
    for (int32_t opcode :
         {9,  16, 17, 18, 20, 21, 22, 28, 30, 31, 32, 33, 34, 36, 37, 38, 39, 40, 41, 43, 46, 53,   54,
          55, 57, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 70, 71, 72, 73, 75, 76, 78, 79, 80, 1000, -1}) {
        EXPECT_EQ(dispatch(e, opcode, 1, 1, text, 1.0f), 0) << opcode;
    }
    EXPECT_TRUE(log.empty());
    EXPECT_STREQ(text, "x");
    // Editor opcodes without an editor.
    ERect* rect = reinterpret_cast<ERect*>(1);
    EXPECT_EQ(dispatch(e, effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(dispatch(e, effEditOpen, 0, 0, text), 0);
    EXPECT_EQ(dispatch(e, effEditClose), 0);
    EXPECT_EQ(dispatch(e, effEditIdle), 0);
}

TEST_F(VstEffectTest, HostVersionZeroCountsAsOne) {
    FakeEffect effect(&fakeHost, 1, &log);
    host.version = 0;
    EXPECT_EQ(effect.getMasterVersion(), 1);
    // The new answer shows through the same effect, so the version is asked of the host again and
    // not kept from the first call.
    host.version = 2400;
    EXPECT_EQ(effect.getMasterVersion(), 2400);
    // Without a callback the wrappers answer on their own: version 1, no time info and false.
    FakeEffect orphan(nullptr, 1, &log);
    EXPECT_EQ(orphan.getMasterVersion(), 1);
    EXPECT_EQ(orphan.getTimeInfo(kVstTempoValid), nullptr);
    EXPECT_FALSE(orphan.ioChanged());
}

TEST_F(VstEffectTest, ProgramIndexOutsideTheCountIsIgnored) {
    FakeEffect effect(&fakeHost, 3, &log);
    AEffect* e = effect.getAeffect();
    // With 3 programs the valid indexes are 0 to 2. The minimum and 1 << 40 both become 0 when cut
    // to 32 bits, so the check has to come before the narrowing or they would select program 0.
    for (intptr_t index :
         {intptr_t(-1), intptr_t(3), intptr_t(4), std::numeric_limits<intptr_t>::min(), intptr_t(1) << 40})
        dispatch(e, effSetProgram, 0, index);
    EXPECT_TRUE(log.empty());
    dispatch(e, effSetProgram, 0, 2);
    dispatch(e, effSetProgram, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"program 2", "program 0"}));
    EXPECT_EQ(dispatch(e, effGetProgram), 0);

    // With no programs even index 0 is out of range. The log is shared with the first effect,
    // hence the clear.
    FakeEffect none(&fakeHost, 0, &log);
    log.clear();
    dispatch(none.getAeffect(), effSetProgram, 0, 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(VstEffectTest, MainsChangedSuspendsAndResumes) {
    FakeEffect effect(&fakeHost, 1, &log);
    AEffect* e = effect.getAeffect();
    dispatch(e, effMainsChanged, 0, 1);
    dispatch(e, effMainsChanged, 0, 0);
    // Any value other than 0 means on.
    dispatch(e, effMainsChanged, 0, 7);
    EXPECT_EQ(log, (std::vector<std::string>{"resume", "suspend", "resume"}));
}

TEST_F(VstEffectTest, RatesAndBlockSizesMustBeFiniteAndPositive) {
    FakeEffect effect(&fakeHost, 1, &log);
    AEffect* e = effect.getAeffect();
    // NaN compares false with everything, so a test for rate <= 0 alone would let it through.
    for (float rate : {0.0f, -44100.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
        dispatch(e, effSetSampleRate, 0, 0, nullptr, rate);
    for (intptr_t size : {intptr_t(0), intptr_t(-64), intptr_t(1) << 33})
        dispatch(e, effSetBlockSize, 0, size);
    EXPECT_TRUE(log.empty());
    // The refused values never reached the setters, so the defaults still stand.
    EXPECT_EQ(effect.getSampleRate(), 44100.0f);
    EXPECT_EQ(effect.getBlockSize(), 1024);
    dispatch(e, effSetSampleRate, 0, 0, nullptr, 96000.0f);
    // An odd size is accepted as well: the size need not be a power of two.
    dispatch(e, effSetBlockSize, 0, 63);
    EXPECT_EQ(effect.getSampleRate(), 96000.0f);
    EXPECT_EQ(effect.getBlockSize(), 63);
}

TEST_F(VstEffectTest, HostTextsAreReadWithBounds) {
    FakeEffect effect(&fakeHost, 1, &log);
    AEffect* e = effect.getAeffect();
    // Exactly as long as the bound, with no terminating zero: ASan catches
    // a read past the buffer.
    std::unique_ptr<char[]> name(new char[kProgramNameBytes]);
    std::memset(name.get(), 'n', kProgramNameBytes);
    dispatch(e, effSetProgramName, 0, 0, name.get());
    std::unique_ptr<char[]> capability(new char[kHostTextBytes]);
    std::memset(capability.get(), 'c', kHostTextBytes);
    EXPECT_EQ(dispatch(e, effCanDo, 0, 0, capability.get()), 1);
    ASSERT_EQ(log.size(), 2u);
    // FakeEffect reads its argument up to a zero byte. Getting exactly the full length means that
    // it was handed a terminated copy and not the host's buffer.
    EXPECT_EQ(log[0], "name " + std::string(kProgramNameBytes, 'n'));
    EXPECT_EQ(log[1], "canDo " + std::string(kHostTextBytes, 'c'));

    // Null texts answer 0 without a call.
    log.clear();
    // The value 4 is a valid size for effSetChunk, so that opcode is refused for its null pointer
    // and not for its size.
    for (int32_t opcode : {effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay, effGetParamName,
                           effCanDo, effGetEffectName, effGetVendorString, effGetProductString, effString2Parameter,
                           effGetProgramNameIndexed, effGetChunk, effSetChunk})
        EXPECT_EQ(dispatch(e, opcode, 0, 4, nullptr), 0) << opcode;
    EXPECT_TRUE(log.empty());

    char answer[40];
    std::memset(answer, 'x', sizeof answer);
    EXPECT_EQ(dispatch(e, effGetEffectName, 0, 0, answer), 1);
    EXPECT_STREQ(answer, "Fake");
    // The buffer was filled with 'x', so a zero this far behind "Fake" shows that the rest of the
    // field was padded.
    EXPECT_EQ(answer[31], 0);
}

TEST_F(VstEffectTest, CopyHostTextCutsAndPads) {
    struct Case {
        const char* text;
        int32_t limit;
        const char* expected;
    };
    // The limit counts characters without the zero, so limit 7 fills 8 bytes. "Threshold" is cut
    // to "Thresho" plus a zero; "Gain" gets zeros in bytes 4 to 7, and byte 8 keeps its 'x'.
    for (const Case& c :
         {Case{"Threshold", 7, "Thresho"}, Case{"Gain", 7, "Gain"}, Case{"", 7, ""}, Case{"ExactlyS", 8, "ExactlyS"}}) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        copyHostText(buffer, c.text, c.limit);
        EXPECT_STREQ(buffer, c.expected);
        for (int32_t i = int32_t(std::strlen(c.expected)); i <= c.limit; ++i)
            EXPECT_EQ(buffer[i], 0) << c.text << " byte " << i;
        EXPECT_EQ(buffer[c.limit + 1], 'x') << "nothing written past the limit's zero";
    }
}

TEST_F(VstEffectTest, HostStringsAreAlwaysTerminated) {
    FakeEffect effect(&fakeHost, 1, &log);
    const std::string full(kHostTextBytes, 'v');
    host.vendorAnswer = full.c_str();
    // One byte more than the host may fill, for the zero that the wrapper adds.
    char text[kHostTextBytes + 1];
    EXPECT_TRUE(effect.getHostVendorString(text));
    EXPECT_EQ(std::string(text), full);
    host.vendorAnswer = nullptr;
    EXPECT_FALSE(effect.getHostVendorString(text));
    // The 64 letters of the previous answer are gone: a refused request leaves an empty string,
    // not old text.
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(effect.getHostProductString(text));
}

TEST_F(VstEffectTest, CloseRunsCloseOpenEditsThenDeletes) {
    bool deleted = false;
    // Allocated with new because effClose deletes the effect; a local object or a smart pointer
    // would destroy it a second time. The record e goes with it and must not be used after that
    // dispatch.
    auto* effect = new FakeEffect(&fakeHost, 1, &log, &deleted);
    effect->setEditor(std::make_unique<FakeEditor>(effect, &log));
    AEffect* e = effect->getAeffect();
    char parent = 0;
    EXPECT_EQ(dispatch(e, effEditOpen, 0, 0, &parent), 1);
    EXPECT_EQ(dispatch(e, effClose), 1);
    EXPECT_TRUE(deleted);
    // The override's "closeOpenEdits" entry shows that the call came while the object was still
    // whole: from a base class destructor, a virtual call would no longer reach FakeEffect.
    EXPECT_EQ(log, (std::vector<std::string>{"editor-open", "close", "closeOpenEdits", "editor-close"}));
}

TEST_F(VstEffectTest, SpeakerArrangementOpcodesPassHostRecords) {
    FakeEffect effect(&fakeHost, 1, &log);
    AEffect* e = effect.getAeffect();
    VstSpeakerArrangement in{}, out{};
    // The input record travels as an integer in value and the output record in ptr.
    EXPECT_EQ(dispatch(e, effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
    EXPECT_EQ(dispatch(e, effSetSpeakerArrangement, 0, 0, &out), 0);
    // Both start out non-null, so the nulls found afterwards must have been written by the call.
    // This opcode takes the addresses of the pointers, not of the records.
    VstSpeakerArrangement* a = &in;
    VstSpeakerArrangement* b = &out;
    EXPECT_EQ(dispatch(e, effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&a), &b), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(dispatch(e, effGetSpeakerArrangement, 0, 0, &b), 0) << "a null out-pointer";
}

TEST_F(VstEffectTest, MatchArrangementRefusesBadCountsAndCopiesTheRealSize) {
    VstSpeakerArrangement* owned = nullptr;
    EXPECT_FALSE(AudioEffectX::matchArrangement(&owned, nullptr));
    // Counts from 0 to 32 lie between the refused ones. The maximum would also overflow a 32-bit
    // size computation if it were used before being checked.
    for (int32_t count : {-1, 33, std::numeric_limits<int32_t>::max()}) {
        VstSpeakerArrangement bad{};
        bad.numChannels = count;
        EXPECT_FALSE(AudioEffectX::matchArrangement(&owned, &bad)) << count;
    }
    // A refused record leaves the destination as it was, with nothing allocated.
    EXPECT_EQ(owned, nullptr);

    // A host record sized for its two speakers only: reading the declared
    // eight would run past it (ASan).
    const size_t bytes = speakerArrangementBytes(2);
    std::unique_ptr<unsigned char[]> raw(new unsigned char[bytes]);
    std::memset(raw.get(), 0, bytes);
    auto* host2 = reinterpret_cast<VstSpeakerArrangement*>(raw.get());
    const int32_t two = 2;
    std::memcpy(raw.get() + offsetof(VstSpeakerArrangement, numChannels), &two, sizeof two);
    std::strcpy(speakerAt(host2, 0)->name, "L");
    // All 64 bytes are letters, so speakerName has to stop at the field's size and not run on in
    // search of a zero.
    std::memset(speakerAt(host2, 1)->name, 'R', sizeof(VstSpeakerProperties::name)); // no zero byte
    // With owned still null this allocates the copy. It belongs to the caller until
    // deallocateArrangement frees it.
    ASSERT_TRUE(AudioEffectX::matchArrangement(&owned, host2));
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->numChannels, 2);
    EXPECT_EQ(AudioEffectX::speakerName(owned->speakers[0]), "L");
    EXPECT_EQ(AudioEffectX::speakerName(owned->speakers[1]), std::string(64, 'R'));
    EXPECT_EQ(AudioEffectX::speakerName(owned->speakers[7]), "") << "room for eight, zero-filled";

    // 32 speakers: the largest count accepted; the copy replaces the old one.
    const size_t bytes32 = speakerArrangementBytes(32);
    std::unique_ptr<unsigned char[]> raw32(new unsigned char[bytes32]);
    std::memset(raw32.get(), 0, bytes32);
    auto* host32 = reinterpret_cast<VstSpeakerArrangement*>(raw32.get());
    host32->numChannels = 32;
    // Index 31 lies beyond the declared array of eight, so the record is reached through speakerAt
    // and not through speakers[31].
    std::strcpy(speakerAt(host32, 31)->name, "Last");
    // owned still holds the two-speaker copy, which has no room for 32, so it cannot simply be
    // overwritten in place.
    ASSERT_TRUE(AudioEffectX::matchArrangement(&owned, host32));
    EXPECT_EQ(AudioEffectX::speakerName(*speakerAt(owned, 31)), "Last");
    // Takes the address of the pointer so that it can null it, which keeps the caller from using
    // freed memory.
    AudioEffectX::deallocateArrangement(&owned);
    EXPECT_EQ(owned, nullptr);
}

TEST_F(VstEffectTest, ChunkOpcodesCheckPointerAndSize) {
    // Adds chunk methods to the fake so that the log shows the size and kind the dispatcher passed
    // on.
    struct ChunkEffect : FakeEffect {
        using FakeEffect::FakeEffect;
        int32_t setChunk(void* data, int32_t size, bool isPreset) override {
            m_log->push_back("set " + std::to_string(size) + (isPreset ? " preset" : " bank"));
            return 1;
        }
        int32_t getChunk(void** data, bool isPreset) override {
            *data = m_bytes;
            // Different sizes for preset and bank, so the returned number shows which kind was
            // asked for.
            return isPreset ? 3 : 5;
        }
        char m_bytes[8] = {};
    };
    ChunkEffect effect(&fakeHost, 1, &log);
    AEffect* e = effect.getAeffect();
    char bytes[4] = {};
    EXPECT_EQ(dispatch(e, effSetChunk, 1, -1, bytes), 0);
    // Cut to 32 bits this size would be 0 and reach setChunk as "set 0". The log below holds no
    // such entry, so the full value is checked.
    EXPECT_EQ(dispatch(e, effSetChunk, 1, intptr_t(1) << 32, bytes), 0);
    // Index 1 selects the preset and index 0 the bank; value is the number of bytes.
    EXPECT_EQ(dispatch(e, effSetChunk, 1, 4, bytes), 1);
    EXPECT_EQ(dispatch(e, effSetChunk, 0, 4, bytes), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"set 4 preset", "set 4 bank"}));
    void* data = nullptr;
    EXPECT_EQ(dispatch(e, effGetChunk, 1, 0, &data), 3);
    // The host gets the effect's own buffer and not a copy, so the pointer is good only as long as
    // the effect keeps that memory.
    EXPECT_EQ(data, effect.m_bytes);
    EXPECT_EQ(dispatch(e, effGetChunk, 0, 0, &data), 5);
}

} // namespace
} // namespace vst_effect_test
} // namespace brm::platform::vst
