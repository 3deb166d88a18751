// Sequences of host calls on one instance of the whole product (a new one for
// every input, as a host makes it and keeps it for a session): parameter
// values and texts, program names, capabilities, speaker arrangements, event
// lists, time info, precision, activation and processing.
//
// Input: a list of calls, each an operation byte and its arguments (missing
// bytes read as zeros). Every text the host hands over lies in a buffer of
// exactly its size (ASan sees a read past it); every text answer goes into a
// buffer of the size hosts give, followed by canary bytes.
// Properties: no answer writes past its buffer and each ends with a zero
// inside it; a parameter's value reads back finite within 0 ... 1; a text
// that a parameter takes converts to a number within 0 ... 1; every output
// sample of every processed block is finite and within kOutputBound (the
// input carries NaN, infinities and huge finite samples now and then, which
// enter as silence); event lists of any count are read within it; the name
// of a program the plug-in does not have is refused (answer 0).
#include "ProductInstance.h"

#include <cstring>
#include <limits>

using namespace brm;
using namespace brm::fuzz;
using namespace brm::fuzz::product;

namespace {

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kCanaryBytes = 16;
// The largest output sample magnitude a block may hold: the input headroom
// (+60 dBFS; a sample beyond it enters as silence) raised by more than all
// the gain the host's parameters reach together (input and output slopes
// of ±48 dB each, the compressors' upward range, the output gain), +240
// dBFS in all. A sample beyond the headroom that got in went far past it
// (1e30 in, 1e28 out a block later).
constexpr double kOutputBound = 1.0e12;

/// A buffer of `size` bytes for an answer, canaries after it.
struct AnswerBuffer {
    std::vector<char> bytes;
    size_t size;
    explicit AnswerBuffer(size_t n, const std::vector<uint8_t>& initial = {}) : bytes(n + kCanaryBytes), size(n) {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i < n ? (i < initial.size() ? initial[i] : 0x55) : kCanary);
    }
    char* data() { return bytes.data(); }
    void check(const char* what, bool needsZero = true) const {
        for (size_t i = size; i < bytes.size(); ++i)
            FUZZ_CHECK(uint8_t(bytes[i]) == kCanary, "%s: byte %zu past its %zu-byte buffer written", what, i, size);
        if (needsZero)
            FUZZ_CHECK(std::memchr(bytes.data(), 0, size) != nullptr, "%s: no terminating zero", what);
    }
};

float floatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double doubleOf(Input& in) {
    uint64_t bits = uint64_t(in.u32()) | uint64_t(in.u32()) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// An index: mostly near the parameters and programs, sometimes any.
int32_t indexOf(Input& in) {
    const uint8_t b = in.byte();
    if (b < 0xF0)
        return int32_t(b % 40) - 2;
    return int32_t(in.u32());
}

// A host's text of at most `max` bytes (zero-terminated) in a buffer of
// exactly its size.
std::vector<char> hostTextOf(Input& in, size_t max) {
    const size_t n = in.byte() % (max + 1);
    std::vector<uint8_t> bytes = in.take(n);
    std::vector<char> text(bytes.begin(), bytes.end());
    text.push_back(0);
    return text;
}

struct State {
    bool doublePrecision = false;
    int32_t blockSize = kMaxBlock;
    vst::VstTimeInfo time{};
};

void checkNumberText(const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    FUZZ_CHECK(end != text && *end == 0, "converted text \"%s\" is no number", text);
    FUZZ_CHECK(v >= 0.0 && v <= 1.0, "converted text \"%s\" outside 0 ... 1", text);
}

void textAnswers(Instance& p, Input& in) {
    const int32_t index = indexOf(in);
    switch (in.byte() % 7) {
    case 0: {
        AnswerBuffer b(size_t(vst::kMaxProgNameLen) + 1);
        p.dispatch(vst::effGetProgramName, 0, 0, b.data());
        b.check("effGetProgramName");
        break;
    }
    case 1: {
        AnswerBuffer b(size_t(vst::kMaxProgNameLen) + 1);
        const intptr_t answer = p.dispatch(vst::effGetProgramNameIndexed, index, intptr_t(int32_t(in.u32())), b.data());
        b.check("effGetProgramNameIndexed");
        if (index < 0 || index >= p.effect->numPrograms)
            FUZZ_CHECK(answer == 0, "effGetProgramNameIndexed %d answers %ld", index, long(answer));
        break;
    }
    case 2:
    case 3:
    case 4: {
        static const int32_t kOpcodes[] = {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay};
        AnswerBuffer b(size_t(vst::kMaxParamStrLen) + 1);
        p.dispatch(kOpcodes[in.byte() % 3], index, 0, b.data());
        b.check("parameter text");
        break;
    }
    case 5: {
        AnswerBuffer b(size_t(vst::kMaxEffectNameLen) + 1);
        p.dispatch(vst::effGetEffectName, 0, 0, b.data());
        b.check("effGetEffectName");
        break;
    }
    default: {
        AnswerBuffer b(size_t(vst::kMaxVendorStrLen) + 1);
        p.dispatch(in.byte() & 1 ? vst::effGetVendorString : vst::effGetProductString, 0, 0, b.data());
        b.check("vendor or product");
        break;
    }
    }
}

void speakerArrangements(Instance& p, Input& in) {
    std::vector<uint8_t> layouts[2];
    for (auto& bytes : layouts) {
        const int32_t channels = int32_t(in.byte() % 10);
        bytes.assign(vst::speakerArrangementBytes(channels), 0);
        std::vector<uint8_t> fill = in.take(in.byte());
        for (size_t i = 0; i < fill.size() && i < bytes.size(); ++i)
            bytes[i] = fill[i];
        std::memcpy(bytes.data() + offsetof(vst::VstSpeakerArrangement, numChannels), &channels, sizeof channels);
    }
    p.dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(layouts[0].data()), layouts[1].data());
    vst::VstSpeakerArrangement* input = nullptr;
    vst::VstSpeakerArrangement* output = nullptr;
    if (p.dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output)) {
        FUZZ_CHECK(input && output, "answered arrangements are null");
        FUZZ_CHECK(input->numChannels >= 0 && input->numChannels <= p.effect->numInputs);
        FUZZ_CHECK(output->numChannels >= 0 && output->numChannels <= p.effect->numOutputs);
    }
}

void events(Instance& p, Input& in) {
    const uint8_t b = in.byte();
    const int32_t count = b >= 0xF8 ? -int32_t(b - 0xF7) : int32_t(b % 24);
    const size_t slots = size_t(count > 0 ? count : 0);
    std::vector<vst::VstMidiEvent> midi(slots);
    // Exactly the header and `count` pointers.
    std::vector<uint8_t> list(offsetof(vst::VstEvents, events) + slots * sizeof(vst::VstEvent*));
    std::memcpy(list.data(), &count, sizeof count);
    for (size_t i = 0; i < slots; ++i) {
        vst::VstMidiEvent& e = midi[i];
        const uint8_t kind = in.byte();
        e.type = kind & 1 ? vst::kVstMidiType : int32_t(kind);
        e.byteSize = sizeof e;
        e.deltaFrames = kind & 2 ? int32_t(in.u32()) : int32_t(in.byte());
        for (char& m : e.midiData)
            m = char(in.byte());
        vst::VstEvent* pointer = kind & 0x80 ? nullptr : reinterpret_cast<vst::VstEvent*>(&e);
        std::memcpy(list.data() + offsetof(vst::VstEvents, events) + i * sizeof pointer, &pointer, sizeof pointer);
    }
    p.dispatch(vst::effProcessEvents, 0, 0, list.data());
}

void timeInfo(State& s, Input& in) {
    if (in.byte() & 1) {
        g_time = nullptr;
        return;
    }
    s.time = vst::VstTimeInfo{};
    s.time.tempo = doubleOf(in);
    s.time.flags = int32_t(in.u32());
    s.time.sampleRate = 48000.0;
    g_time = &s.time;
}

void process(Instance& p, State& s, Input& in) {
    const int32_t frames = int32_t(in.byte()) % (s.blockSize + 1);
    const uint8_t kind = in.byte();
    static const double kBad[] = {0.0,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  1.0e30,
                                  -1.0e300};
    const double bad = kBad[kind % 6];
    const double peak = p.process(frames, s.doublePrecision, bad, kind % 6 == 0 ? -1 : int32_t(in.byte()));
    FUZZ_CHECK(peak <= kOutputBound, "output peak %g beyond %g", peak, kOutputBound);
}

void activation(Instance& p, State& s, Input& in) {
    static const float kRates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 192000.0f, 8000.0f};
    p.dispatch(vst::effMainsChanged, 0, 0);
    const uint8_t b = in.byte();
    if (b & 1)
        p.dispatch(vst::effSetSampleRate, 0, 0, nullptr, kRates[(b >> 1) % 6]);
    if (b & 0x10) {
        s.blockSize = 1 + in.byte() % kMaxBlock;
        p.dispatch(vst::effSetBlockSize, 0, s.blockSize);
    }
    if (!(b & 0x80))
        p.dispatch(vst::effMainsChanged, 0, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new instance for every input, so that an input that fails fails
    // again on its own.
    g_time = nullptr;
    State s; // outlives the instance: the time info it answers lies here
    Instance p;
    Input in(data, size);
    // At most 64 calls an input, so one input stays quick.
    for (int call = 0; call < 64 && in.restSize() > 0; ++call) {
        switch (in.byte() % 16) {
        case 0: {
            const int32_t index = indexOf(in);
            p.effect->setParameter(p.effect, index, floatOf(in.u32()));
            break;
        }
        case 1: {
            const int32_t index = int32_t(in.byte() % 40);
            const float v = p.effect->getParameter(p.effect, index);
            if (index < p.effect->numParams)
                FUZZ_CHECK(v >= 0.0f && v <= 1.0f, "parameter %d reads %g", index, double(v));
            break;
        }
        case 2: {
            // The interface's own text entry: the host's text, read only.
            std::vector<char> text = hostTextOf(in, 80);
            p.dispatch(vst::effString2Parameter, indexOf(in), 0, text.data());
            break;
        }
        case 3: {
            // The vendor-specific text entry: the text comes in the host's
            // 64-byte buffer (plus its zero) and the value goes back there.
            const int32_t index = indexOf(in);
            std::vector<uint8_t> typed = in.take(in.byte() % 65);
            typed.push_back(0);
            AnswerBuffer b(size_t(vst::kHostTextBytes) + 1, typed);
            if (p.dispatch(vst::effVendorSpecific, vst::effString2Parameter, index, b.data()) != 0 && index >= 0 &&
                index < p.effect->numParams)
                checkNumberText(b.data());
            b.check("vendor-specific text entry", false);
            break;
        }
        case 4: {
            AnswerBuffer b(size_t(vst::kMaxParamStrLen) + 1);
            const int32_t index = indexOf(in);
            p.dispatch(vst::effVendorSpecific, vst::effGetParamDisplay, index, b.data(), floatOf(in.u32()));
            b.check("vendor-specific display");
            break;
        }
        case 5:
            textAnswers(p, in);
            break;
        case 6: {
            // A program name in the host's 24 bytes, not always ended.
            std::vector<uint8_t> bytes = in.take(vst::kProgramNameBytes);
            bytes.resize(vst::kProgramNameBytes, 0);
            p.dispatch(vst::effSetProgramName, 0, 0, bytes.data());
            break;
        }
        case 7:
            p.dispatch(vst::effSetProgram, 0, indexOf(in));
            break;
        case 8: {
            std::vector<char> text = hostTextOf(in, 80);
            p.dispatch(vst::effCanDo, 0, 0, text.data());
            break;
        }
        case 9:
            speakerArrangements(p, in);
            break;
        case 10:
            events(p, in);
            break;
        case 11:
            timeInfo(s, in);
            break;
        case 12:
        case 13:
            process(p, s, in);
            break;
        case 14: {
            const uint8_t b = in.byte();
            if (p.dispatch(vst::effSetProcessPrecision, 0, b % 3) != 0)
                s.doublePrecision = b % 3 == 1;
            break;
        }
        default:
            activation(p, s, in);
            break;
        }
    }
    p.dispatch(vst::effClose);
    p.effect = nullptr;
    g_time = nullptr;
    return 0;
}
