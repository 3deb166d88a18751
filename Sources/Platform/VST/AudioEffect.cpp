/*
 * Connects a VST 2 host, which knows a plug-in as a plain AEffect record of function pointers, to
 * a C++ object. The AudioEffect constructor fills the record, and the static entry functions find
 * the object again through its object field and forward the call. For an AudioEffectX, opcodes
 * reach its own dispatcher first, which hands those it does not list to AudioEffect::dispatcher.
 * Calls in the other direction go through callHost. The object's life ends with effClose, and the
 * record, being a member of the object, ends with it.
 */
#include "Platform/VST/AudioEffect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace brm::platform::vst {

namespace {

// Null for a missing record or one whose object field ~AudioEffect has cleared; the entry
// functions that ask here then do nothing or return zero.
AudioEffect* effectOf(AEffect* effect) { return effect ? static_cast<AudioEffect*>(effect->object) : nullptr; }

intptr_t dispatchEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    AudioEffect* object = effectOf(effect);
    if (!object)
        return 0;
    // The order matters: the dispatcher runs on a working object, an editor left open is closed
    // next, and destruction comes last. Afterwards effect points to freed memory, so nothing here
    // may touch it. The host gets 1 whatever the dispatcher returned.
    if (opcode == effClose) {
        // The host lets go of its record: the object goes with this call.
        std::unique_ptr<AudioEffect> closing(object);
        closing->dispatcher(opcode, index, value, ptr, opt);
        // Done before destruction because by the time ~AudioEffect runs, the derived class's parts
        // are already gone, and closing an editor may still need them.
        closing->closeOpenEdits();
        closing.reset();
        return 1;
    }
    return object->dispatcher(opcode, index, value, ptr, opt);
}

// The deprecated accumulating entry: never used by 2.4 hosts.
void processEntry(AEffect*, float**, float**, int32_t) {}

void processReplacingEntry(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames) {
    if (AudioEffect* object = effectOf(effect))
        object->processReplacing(inputs, outputs, sampleFrames);
}

void processDoubleReplacingEntry(AEffect* effect, double** inputs, double** outputs, int32_t sampleFrames) {
    if (AudioEffect* object = effectOf(effect))
        object->processDoubleReplacing(inputs, outputs, sampleFrames);
}

void setParameterEntry(AEffect* effect, int32_t index, float value) {
    if (AudioEffect* object = effectOf(effect))
        object->setParameter(index, value);
}

float getParameterEntry(AEffect* effect, int32_t index) {
    AudioEffect* object = effectOf(effect);
    return object ? object->getParameter(index) : 0.0f;
}

} // namespace

// out needs room for maxBytes + 1 bytes. At most maxBytes bytes of text are looked at, so it may
// lack a terminator; null gives an empty string. With maxBytes 4, "abcdef" becomes "abcd" and 4 is
// returned.
size_t readHostText(const char* text, char* out, size_t maxBytes) {
    const size_t length = text ? strnlen(text, maxBytes) : 0;
    if (length)
        std::memcpy(out, text, length);
    out[length] = 0;
    return length;
}

// dest needs room for maxChars + 1 bytes, since the whole of it is written. With maxChars 8 and
// "Gain", n is 4 and the memset clears bytes 4 to 8, the terminator included.
void copyHostText(char* dest, std::string_view text, int32_t maxChars) {
    if (!dest || maxChars < 0)
        return;
    const size_t limit = size_t(maxChars);
    const size_t n = text.size() < limit ? text.size() : limit;
    // An empty view may hold a null data pointer, which memcpy does not allow even for zero bytes.
    if (n)
        std::memcpy(dest, text.data(), n);
    std::memset(dest + n, 0, limit - n + 1);
}

// --- AudioEffect ------------------------------------------------------------

AudioEffect::AudioEffect(HostCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : m_audioMaster(audioMaster), m_numPrograms(numPrograms), m_numParams(numParams) {
    // Fields not set below, in the record or its reserved space, start as zero.
    std::memset(&m_effect, 0, sizeof m_effect);
    m_effect.magic = kEffectMagic;
    m_effect.dispatcher = &dispatchEntry;
    m_effect.process = &processEntry;
    m_effect.setParameter = &setParameterEntry;
    m_effect.getParameter = &getParameterEntry;
    m_effect.numPrograms = numPrograms;
    m_effect.numParams = numParams;
    m_effect.numInputs = 1;
    m_effect.numOutputs = 2;
    // The way back from the record to the object. It holds this address, so the object must stay
    // where it was built.
    m_effect.object = this;
    m_effect.version = 1;
    m_effect.processReplacing = &processReplacingEntry;
    m_effect.processDoubleReplacing = &processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect() {
    // The editor is destroyed while the record still leads to this object and the other members
    // still exist.
    m_editor.reset();
    m_effect.object = nullptr;
}

void AudioEffect::closeOpenEdits() {
    // The isOpen check spares an editor the host has already closed a second close.
    if (m_editor && m_editor->isOpen())
        m_editor->close();
}

// Takes ownership; an editor set earlier is destroyed by the assignment. Passing null also takes
// back the has-editor flag.
void AudioEffect::setEditor(std::unique_ptr<AEffEditor> editor) {
    m_editor = std::move(editor);
    setFlag(effFlagsHasEditor, m_editor != nullptr);
}

// Without a host callback the answer is 0, which the wrappers turn into false, a null time info or
// version 1.
intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return m_audioMaster ? m_audioMaster(&m_effect, opcode, index, value, ptr, opt) : 0;
}

int32_t AudioEffect::getMasterVersion() {
    const intptr_t version = callHost(audioMasterVersion);
    if (version == 0)
        return 1;
    // Clamped before narrowing, so a huge answer cannot wrap to a small or negative version.
    return version > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(version);
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 1;
    case effSetProgram:
        // Compared at full width before the cast: on a 64-bit system 0x100000001 would otherwise
        // narrow to program 1. With 8 programs, 0 to 7 pass and others are ignored.
        if (value >= 0 && value < m_numPrograms)
            setProgram(int32_t(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName: {
        if (!text)
            return 0;
        char name[kProgramNameBytes + 1];
        readHostText(text, name, kProgramNameBytes);
        setProgramName(name);
        return 0;
    }
    case effGetProgramName:
        // The getter writes straight into the host's buffer and is given no size, so an override
        // must keep to the length the host expects.
        if (text)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text)
            getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        // The comparison alone rejects NaN, zero and negative rates; isfinite is needed for
        // infinity. A rejected rate leaves the old one in force.
        if (std::isfinite(opt) && opt > 0.0f)
            setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        if (value > 0 && value <= std::numeric_limits<int32_t>::max())
            setBlockSize(int32_t(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        if (m_editor && ptr)
            return m_editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen:
        return m_editor && m_editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (m_editor)
            m_editor->close();
        return 0;
    case effEditIdle:
        if (m_editor)
            m_editor->idle();
        return 0;
    case effGetChunk:
        if (!ptr)
            return 0;
        *static_cast<void**>(ptr) = nullptr;
        // The host's pointer was cleared above, so a getChunk that sets nothing leaves null there
        // and not a stale address.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        // A size of 0 passes, so setChunk must cope with an empty chunk.
        if (!ptr || value < 0 || value > std::numeric_limits<int32_t>::max())
            return 0;
        return setChunk(ptr, int32_t(value), index != 0);
    default:
        return 0;
    }
}

// --- AudioEffectX -----------------------------------------------------------

AudioEffectX::AudioEffectX(HostCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

AudioEffectX::~AudioEffectX() = default;

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        return text && string2parameter(index, text) ? 1 : 0;
    case effGetProgramNameIndexed:
        // The two numbers change places: value is passed first and index second.
        return text && getProgramNameIndexed(int32_t(value), index, text) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetSpeakerArrangement:
        // The host sends the input arrangement's address in value and the output's in ptr.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effGetSpeakerArrangement: {
        // Here both arguments are addresses of pointers for getSpeakerArrangement to fill, so both
        // must be present.
        auto** input = reinterpret_cast<VstSpeakerArrangement**>(value);
        auto** output = static_cast<VstSpeakerArrangement**>(ptr);
        if (!input || !output)
            return 0;
        return getSpeakerArrangement(input, output) ? 1 : 0;
    }
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo: {
        if (!text)
            return 0;
        char capability[kHostTextBytes + 1];
        readHostText(text, capability, kHostTextBytes);
        // Passed on as it is, not reduced to 0 or 1, so a negative answer also reaches the host.
        return canDo(capability);
    }
    case effGetTailSize:
        return getGetTailSize();
    case effGetParameterProperties:
        return 0;
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp:
    case effSetEditKnobMode:
    case effGetMidiProgramName:
    case effGetCurrentMidiProgram:
    case effGetMidiProgramCategory:
    case effHasMidiProgramsChanged:
    case effGetMidiKeyName:
        return 0;
    case effSetPanLaw:
        return setPanLaw(int32_t(value), opt) ? 1 : 0;
    case effSetProcessPrecision:
        // A value outside 32 bits is refused, as the cast could turn it into a different, valid
        // precision.
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            return 0;
        return setProcessPrecision(int32_t(value)) ? 1 : 0;
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// The filter travels in the value argument, and the host's integer answer is read back as a
// pointer. Callers must expect null.
VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) {
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::ioChanged() { return callHost(audioMasterIOChanged) != 0; }

bool AudioEffectX::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) {
    // Width travels as index and height as value.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::beginEdit(int32_t index) { return callHost(audioMasterBeginEdit, index) != 0; }

bool AudioEffectX::endEdit(int32_t index) { return callHost(audioMasterEndEdit, index) != 0; }

intptr_t AudioEffectX::getCurrentProcessLevel() { return callHost(audioMasterGetCurrentProcessLevel); }

namespace {

// text needs kHostTextBytes + 1 bytes. Clearing it first leaves an empty string when the host
// writes nothing; zeroing the last byte afterwards ends a text that fills the buffer.
bool hostText(AudioEffectX& effect, int32_t opcode, char* text) {
    std::memset(text, 0, kHostTextBytes + 1);
    const bool given = effect.callHost(opcode, 0, 0, text) != 0;
    text[kHostTextBytes] = 0;
    return given;
}

} // namespace

bool AudioEffectX::getHostVendorString(char* text) { return hostText(*this, audioMasterGetVendorString, text); }

bool AudioEffectX::getHostProductString(char* text) { return hostText(*this, audioMasterGetProductString, text); }

// Replaces *owned with a heap copy of source. *owned must be null or come from an earlier call,
// because the old block is freed. On false it is left untouched.
bool AudioEffectX::matchArrangement(VstSpeakerArrangement** owned, const VstSpeakerArrangement* source) {
    if (!owned || !source || source->numChannels < 0 || source->numChannels > kMaxSpeakerChannels)
        return false;
    const size_t bytes = speakerArrangementBytes(source->numChannels);
    // A small channel count can need less than the declared struct; the block is still made that
    // large, so the whole type can be accessed. Only bytes are copied, as source may be no longer
    // than that, and calloc leaves the rest zero.
    const size_t room = bytes < sizeof(VstSpeakerArrangement) ? sizeof(VstSpeakerArrangement) : bytes;
    auto* copy = static_cast<VstSpeakerArrangement*>(std::calloc(1, room));
    if (!copy)
        return false;
    std::memcpy(copy, source, bytes);
    // Freed only after the copy is made, so source may be *owned itself.
    deallocateArrangement(owned);
    *owned = copy;
    return true;
}

void AudioEffectX::deallocateArrangement(VstSpeakerArrangement** owned) {
    if (!owned)
        return;
    // free accepts null, and the pointer is then cleared, so a repeated call does no harm.
    std::free(*owned);
    *owned = nullptr;
}

// The view points into speaker and lasts no longer than it does. The length is bounded by the
// array, so a name that fills it without a terminator is read correctly.
std::string_view AudioEffectX::speakerName(const VstSpeakerProperties& speaker) {
    return std::string_view(speaker.name, strnlen(speaker.name, sizeof speaker.name));
}

} // namespace brm::platform::vst
