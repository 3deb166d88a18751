#pragma once
// The plug-in side of the VST 2.4 interface: the effect record's entries
// decoded into virtual operations of AudioEffect / AudioEffectX, the host
// callback wrapped into typed calls, and the editor base AEffEditor.
//
// The dispatcher's rules (what every opcode does before a derived class sees
// it):
//  - effClose: close(), then closeOpenEdits() while the object is whole, then
//    the object is deleted through its virtual destructor; answers 1.
//  - effSetProgram passes only indices 0 … numPrograms − 1.
//  - effSetSampleRate / effSetBlockSize keep only finite, positive values.
//  - effMainsChanged: value 0 → suspend(), otherwise resume().
//  - Host texts are read with bounds (24 bytes for a program name, 64 for a
//    capability); a null text pointer answers 0 without a call.
//  - Text answers are written only into a non-null pointer.
//  - Editor opcodes answer 0 without an editor.
//  - getVstVersion answers 2400; every opcode not listed in EffectOpcode
//    answers 0.
//  - The host callback: audioMasterVersion answered 0 counts as version 1;
//    without a callback every call answers 0.
//
// Threads: the dispatcher runs on whatever thread the host calls it from;
// processing on the audio thread. This layer keeps no lock of its own.
#include "Platform/VST/VstRecords.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace brm::platform::vst {

class AudioEffect;

/// The editor of an effect: a window inside the host's window.
class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : m_effect(effect) {}
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    /// Stores the address of the editor's rectangle; false without one.
    virtual bool getRect(ERect** rect) {
        *rect = nullptr;
        return false;
    }
    /// Opens inside the host's window.
    virtual bool open(void* parentWindow) {
        m_systemWindow = parentWindow;
        return false;
    }
    virtual void close() { m_systemWindow = nullptr; }
    virtual void idle() {}
    /// One wheel step from the host.
    virtual bool onWheel(float distance) { return false; }

    bool isOpen() const { return m_systemWindow != nullptr; }
    AudioEffect* getEffect() const { return m_effect; }

protected:
    AudioEffect* m_effect;
    void* m_systemWindow = nullptr;
};

/// The base of an effect: owns the effect record the host holds.
class AudioEffect {
public:
    AudioEffect(HostCallback audioMaster, int32_t numPrograms, int32_t numParams);
    /// Deletes the editor.
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    /// The effect record handed to the host.
    AEffect* getAeffect() { return &m_effect; }

    /// Decodes one opcode (the rules above).
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // --- Operations a derived class overrides --------------------------------

    virtual void open() {}
    virtual void close() {}
    /// Run for effClose before the object is deleted: closes an open editor.
    virtual void closeOpenEdits();
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float sampleRate) { m_sampleRate = sampleRate; }
    virtual void setBlockSize(int32_t blockSize) { m_blockSize = blockSize; }

    virtual void setProgram(int32_t program) { m_curProgram = program; }
    virtual int32_t getProgram() { return m_curProgram; }
    virtual void setProgramName(const char* name) {}
    virtual void getProgramName(char* name) { name[0] = 0; }
    virtual void getParameterLabel(int32_t index, char* label) { label[0] = 0; }
    virtual void getParameterDisplay(int32_t index, char* text) { text[0] = 0; }
    virtual void getParameterName(int32_t index, char* text) { text[0] = 0; }
    virtual void setParameter(int32_t index, float value) {}
    virtual float getParameter(int32_t index) { return 0.0f; }

    /// The chunk for the host: its address in *data, its size as the answer.
    virtual int32_t getChunk(void** data, bool isPreset) { return 0; }
    virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset) { return 0; }

    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {}
    virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t sampleFrames) {}

    // --- Set-up -------------------------------------------------------------

    void setUniqueID(int32_t id) { m_effect.uniqueID = id; }
    void setNumInputs(int32_t count) { m_effect.numInputs = count; }
    void setNumOutputs(int32_t count) { m_effect.numOutputs = count; }
    void setInitialDelay(int32_t delay) { m_effect.initialDelay = delay; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    /// Takes over the editor (deleting one set before); sets or clears
    /// effFlagsHasEditor.
    void setEditor(std::unique_ptr<AEffEditor> editor);
    AEffEditor* getEditor() const { return m_editor.get(); }

    float getSampleRate() const { return m_sampleRate; }
    int32_t getBlockSize() const { return m_blockSize; }

    // --- Host calls ----------------------------------------------------------

    /// audioMasterVersion; an answer of 0 counts as 1 (also without a host).
    int32_t getMasterVersion();
    /// The host callback with this effect's record (0 without a callback).
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    HostCallback hostCallback() const { return m_audioMaster; }

protected:
    void setFlag(int32_t flag, bool state) {
        if (state)
            m_effect.flags |= flag;
        else
            m_effect.flags &= ~flag;
    }

    HostCallback m_audioMaster;
    std::unique_ptr<AEffEditor> m_editor;
    float m_sampleRate = 44100.0f;
    int32_t m_blockSize = 1024;
    /// Bounds effSetProgram.
    int32_t m_numPrograms;
    int32_t m_numParams;
    int32_t m_curProgram = 0;
    AEffect m_effect;
};

/// The 2.x extensions: events, names, capabilities, speaker arrangements,
/// precision, and the host calls that go with them.
class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(HostCallback audioMaster, int32_t numPrograms, int32_t numParams);
    ~AudioEffectX() override;

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    virtual int32_t processEvents(VstEvents* events) { return 0; }
    virtual bool canParameterBeAutomated(int32_t index) { return true; }
    virtual bool string2parameter(int32_t index, char* text) { return false; }
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text) { return false; }
    virtual int32_t getPlugCategory() { return 0; }
    /// Both records are the host's; either may be null.
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) { return false; }
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
        *input = nullptr;
        *output = nullptr;
        return false;
    }
    virtual bool setProcessPrecision(int32_t precision) { return false; }
    virtual bool setBypass(bool onOff) { return false; }
    virtual bool setPanLaw(int32_t type, float value) { return false; }
    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t arg1, intptr_t arg2, void* ptr, float opt) { return 0; }
    /// A capability text (bounded, zero-terminated): 1 yes, −1 no, 0 unknown;
    /// any other value is passed to the host as it is.
    virtual intptr_t canDo(const char* text) { return 0; }
    virtual int32_t getVstVersion() { return kVstVersion; }
    virtual int32_t getGetTailSize() { return 0; }

    // --- Host calls ----------------------------------------------------------

    /// audioMasterGetTime with the filter; the host's record or null.
    VstTimeInfo* getTimeInfo(int32_t filter);
    bool ioChanged();
    bool updateDisplay();
    bool sizeWindow(int32_t width, int32_t height);
    bool beginEdit(int32_t index);
    bool endEdit(int32_t index);
    /// audioMasterGetCurrentProcessLevel (kVstProcessLevelOffline: offline).
    intptr_t getCurrentProcessLevel();
    /// The host's vendor / product text into `text` (at least
    /// kHostTextBytes + 1 bytes, always zero-terminated); true when the host
    /// gave one.
    bool getHostVendorString(char* text);
    bool getHostProductString(char* text);

    // --- Speaker arrangements ------------------------------------------------

    /// Replaces *owned with a copy of `source`: false (nothing changed) for a
    /// null source or a channel count outside 0 … kMaxSpeakerChannels. The
    /// copy has room for at least the eight declared speakers; the host's
    /// bytes are read up to its real size only.
    static bool matchArrangement(VstSpeakerArrangement** owned, const VstSpeakerArrangement* source);
    /// Frees a copy made by matchArrangement and nulls the pointer.
    static void deallocateArrangement(VstSpeakerArrangement** owned);
    /// A speaker's name, up to its first zero byte within its 64 bytes.
    static std::string_view speakerName(const VstSpeakerProperties& speaker);

    static constexpr int32_t kMaxSpeakerChannels = 32;
};

/// Reads a host text of at most maxBytes bytes (up to its first zero) into
/// out (maxBytes + 1 bytes), zero-terminated; the length.
size_t readHostText(const char* text, char* out, size_t maxBytes);

/// Copies `text` into a host buffer as the interface's texts are handed
/// over: at most maxChars characters, the rest up to maxChars padded with
/// zeros, and byte maxChars set to zero.
void copyHostText(char* dest, std::string_view text, int32_t maxChars);

} // namespace brm::platform::vst
