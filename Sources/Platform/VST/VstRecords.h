#pragma once
// The records, constants and entry types of the VST 2.4 binary interface on
// Linux x86-64, written from the field offsets a host relies on. Only the
// fields the plug-in reads or writes carry names; the rest is reserved room
// that keeps every record at the size hosts allocate. The static_asserts
// below pin the layout.
#include <cstddef>
#include <cstdint>

namespace brm::platform::vst {

struct AEffect;

/// The host's callback (audioMaster) and the effect's dispatcher share one
/// shape: (effect, opcode, index, value, ptr, opt).
using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

/// The entry point's shape: VSTPluginMain(audioMaster) → effect record.
using PluginEntryProc = AEffect* (*)(HostCallback audioMaster);

/// 'VstP', the record's magic.
inline constexpr int32_t kEffectMagic = 0x56737450;

/// The effect record the host holds for one instance.
struct AEffect {
    int32_t magic;
    int32_t reservedPad0;
    DispatcherProc dispatcher;
    /// The deprecated accumulating entry.
    ProcessProc process;
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    int32_t reservedPad1;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t reservedQualities[2];
    float reservedIoRatio;
    /// The plug-in's own object behind the record.
    void* object;
    /// Free for the host.
    void* user;
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(sizeof(AEffect) == 192);

/// Flags of AEffect::flags.
inline constexpr int32_t effFlagsHasEditor = 1;
inline constexpr int32_t effFlagsCanReplacing = 16;
inline constexpr int32_t effFlagsProgramChunks = 32;
inline constexpr int32_t effFlagsCanDoubleReplacing = 0x1000;

/// The host's musical time.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

/// Flags of VstTimeInfo::flags (also the filter of audioMasterGetTime).
inline constexpr int32_t kVstTransportPlaying = 2;
inline constexpr int32_t kVstTransportCycleActive = 4;
inline constexpr int32_t kVstTransportRecording = 8;
inline constexpr int32_t kVstTempoValid = 0x400;

/// One event of a VstEvents list; its first bytes are common to every type.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

static_assert(sizeof(VstEvent) == 32);

/// VstEvent::type of a MIDI event.
inline constexpr int32_t kVstMidiType = 1;

struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(sizeof(VstMidiEvent) == 32);

/// A list of events: numEvents pointers follow the header (the host
/// allocates as many as it needs; two are declared).
struct VstEvents {
    int32_t numEvents;
    int32_t reservedPad;
    intptr_t reserved;
    VstEvent* events[2];
};

static_assert(offsetof(VstEvents, events) == 16);

/// Event pointer i of a list whose host allocated numEvents of them, beyond
/// the declared two (the caller keeps i below numEvents).
inline VstEvent* eventAt(const VstEvents* list, int32_t i) {
    const auto* first =
        reinterpret_cast<VstEvent* const*>(reinterpret_cast<const char*>(list) + offsetof(VstEvents, events));
    return first[i];
}

/// One speaker of an arrangement.
struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

static_assert(offsetof(VstSpeakerProperties, name) == 16);
static_assert(offsetof(VstSpeakerProperties, type) == 80);
static_assert(sizeof(VstSpeakerProperties) == 112);

/// A speaker arrangement: numChannels speakers follow the header; eight are
/// declared, a host may allocate more.
struct VstSpeakerArrangement {
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

static_assert(offsetof(VstSpeakerArrangement, numChannels) == 4);
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);
static_assert(sizeof(VstSpeakerArrangement) == 8 + 8 * 112);

/// Bytes of an arrangement with `channels` speakers as a host lays it out.
inline constexpr size_t speakerArrangementBytes(int32_t channels) {
    return offsetof(VstSpeakerArrangement, speakers) + size_t(channels) * sizeof(VstSpeakerProperties);
}

/// Speaker i of an arrangement that a host may have allocated beyond the
/// declared eight.
inline VstSpeakerProperties* speakerAt(VstSpeakerArrangement* arrangement, int32_t i) {
    return reinterpret_cast<VstSpeakerProperties*>(reinterpret_cast<char*>(arrangement) +
                                                   offsetof(VstSpeakerArrangement, speakers)) +
           i;
}
inline const VstSpeakerProperties* speakerAt(const VstSpeakerArrangement* arrangement, int32_t i) {
    return speakerAt(const_cast<VstSpeakerArrangement*>(arrangement), i);
}

/// A rectangle in window pixels (editor size).
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

static_assert(sizeof(ERect) == 8);

/// Opcodes of the effect's dispatcher that this plug-in answers.
enum EffectOpcode : int32_t {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effGetSpeakerArrangement = 69,
    effSetPanLaw = 74,
    effSetProcessPrecision = 77,
};

/// Opcodes of the host callback that this plug-in calls.
enum HostOpcode : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterGetTime = 7,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

/// audioMasterGetCurrentProcessLevel: the host renders offline.
inline constexpr intptr_t kVstProcessLevelOffline = 4;

/// effSetProcessPrecision values.
inline constexpr intptr_t kVstProcessPrecision32 = 0;
inline constexpr intptr_t kVstProcessPrecision64 = 1;

/// Text limits (characters, the terminating zero not counted).
inline constexpr int32_t kMaxParamStrLen = 7;
inline constexpr int32_t kMaxProgNameLen = 23;
inline constexpr int32_t kMaxEffectNameLen = 31;
inline constexpr int32_t kMaxVendorStrLen = 63;
inline constexpr int32_t kMaxProductStrLen = 63;
/// Bytes of the buffers hosts pass for texts: a program name's and the
/// longest capability or vendor text a host sends.
inline constexpr int32_t kProgramNameBytes = 24;
inline constexpr int32_t kHostTextBytes = 64;

/// The VST version this plug-in implements.
inline constexpr int32_t kVstVersion = 2400;

} // namespace brm::platform::vst
