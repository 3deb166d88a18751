// Biquad kernels: state initialisation, coefficient update and the five run
// forms with their raised-cosine coefficient fade (ZEPTABiquadKernels.h).
#include "Audio/Kernels/ZEPTABiquadKernels.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace brm {

namespace {

using S = CZEPTABiquadState;

constexpr double kPi = std::numbers::pi;

// Some state words hold integers instead of a double, so they are copied bytewise; byteOffset
// selects the half of the 8-byte word.
int32_t loadI32(const double* word, int32_t byteOffset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(word) + byteOffset, sizeof v);
    return v;
}

void storeI32(double* word, int32_t byteOffset, int32_t v) {
    std::memcpy(reinterpret_cast<unsigned char*>(word) + byteOffset, &v, sizeof v);
}

uint8_t loadFlag(const double* state) {
    uint8_t v;
    std::memcpy(&v, &state[S::kFlags], 1);
    return v;
}

// Writes a single byte, because the fade length shares this word at byte offset 4 and must
// survive.
void storeFlag(double* state, uint8_t v) { std::memcpy(&state[S::kFlags], &v, 1); }

int32_t fadeLength(const double* state) { return loadI32(&state[S::kFlags], 4); }

// A coefficient set as the kernels hold it: feedback words negated.
struct Set {
    double b0, b1, b2, na1, na2;
};

Set loadSet(const double* w) { return {w[0], w[1], w[2], w[3], w[4]}; }

void storeSet(double* w, const Set& s) {
    w[0] = s.b0;
    w[1] = s.b1;
    w[2] = s.b2;
    w[3] = s.na1;
    w[4] = s.na2;
}

// The record b0 b1 b2 a1 a2 as a set.
void storeRecord(double* w, const double* record) {
    w[0] = record[0];
    w[1] = record[1];
    w[2] = record[2];
    // The feedback terms change sign here so that step can add them. loadSet and storeSet move
    // words that are already negated and must not negate them again.
    w[3] = -record[3];
    w[4] = -record[4];
}

// The fade oscillator: c[n] = 0.5·cos(nπ/L) from c[0] = 0.5.
struct Fade {
    double c, previous, multiplier;
    int32_t count;

    // length must be at least 1. previous is the value one step before the start, c[-1] =
    // 0.5·cos(-π/L), which the recurrence needs. For L = 4, c starts at 0.5, previous at about
    // 0.354 and multiplier at about 1.414.
    void start(int32_t length) {
        const double step = kPi / length;
        c = 0.5 * std::sin(kPi / 2);
        previous = 0.5 * std::sin(kPi / 2 - step);
        multiplier = 2.0 * std::cos(step);
        count = length;
    }

    void advance() {
        // Uses cos((n+1)θ) = 2·cos(θ)·cos(nθ) - cos((n-1)θ), so no cosine is computed per sample.
        // For L = 4, c runs 0.5, 0.354, 0, -0.354.
        const double next = multiplier * c - previous;
        previous = c;
        c = next;
        --count;
    }
};

enum class Form { common, lowPass, highPass, bandPass, notch };

// One direct-form-II step of a form.
template <Form F>
inline double step(const Set& s, double x, double& m1, double& m2) {
    // w is the new memory value, and m1 and m2 are the previous two. The fixed forms build their
    // numerator from b0 in the ratios 1, 2, 1 for low-pass, 1, -2, 1 for high-pass and 1, 0, -1
    // for band-pass; notch also reads b1 and uses b0 in place of b2. They ignore the other
    // numerator words, so the coefficients must fit the form.
    const double w = s.na1 * m1 + s.na2 * m2 + x;
    double y;
    if constexpr (F == Form::common)
        y = s.b0 * w + s.b1 * m1 + s.b2 * m2;
    else if constexpr (F == Form::lowPass)
        y = s.b0 * (w + m1 + m1 + m2);
    else if constexpr (F == Form::highPass)
        y = s.b0 * (w - m1 - m1 + m2);
    else if constexpr (F == Form::bandPass)
        y = s.b0 * (w - m2);
    else
        y = s.b1 * m1 + s.b0 * (w + m2);
    m2 = m1;
    m1 = w;
    return y;
}

// The set on the fading main memory; a fixed form interpolates only the
// words its numerator reads.
template <Form F>
inline Set interpolate(const Set& target, const Set& active, double wTarget, double wActive) {
    // Words a form does not interpolate stay 0, which is harmless because step of the same form
    // never reads them.
    Set m{0.0, 0.0, 0.0, 0.0, 0.0};
    m.b0 = target.b0 * wTarget + active.b0 * wActive;
    if constexpr (F == Form::common || F == Form::notch)
        m.b1 = target.b1 * wTarget + active.b1 * wActive;
    if constexpr (F == Form::common)
        m.b2 = target.b2 * wTarget + active.b2 * wActive;
    m.na1 = target.na1 * wTarget + active.na1 * wActive;
    m.na2 = target.na2 * wTarget + active.na2 * wActive;
    return m;
}

template <Form F>
void runBiquad(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    double* out = op->samples(0);
    double* state = op->samples(1);
    const double* in = op->samples(2);

    Set active = loadSet(&state[S::kActive]);
    double m1 = state[S::kMemory];
    double m2 = state[S::kMemory + 1];
    int32_t i = 0;

    Fade fade;
    fade.count = loadI32(&state[S::kCount], 0);
    // A count of 0 means no fade is running; the target set and old memory are then left unread.
    if (fade.count > 0) {
        Set target = loadSet(&state[S::kTarget]);
        double o1 = state[S::kOldMemory];
        double o2 = state[S::kOldMemory + 1];
        fade.c = state[S::kFade];
        fade.previous = state[S::kFadePrevious];
        fade.multiplier = state[S::kFadeMultiplier];
        while (fade.count > 0 && i < n) {
            const double x = in[i];
            // The weights always add up to 1 apart from rounding. With L = 4 the target's weight
            // runs 0, 0.146, 0.5, 0.854, so the first sample of a fade is still entirely the
            // active set's output.
            const double wTarget = 0.5 - fade.c;
            const double wActive = 0.5 + fade.c;
            // Two filters run on the same input during a fade: the unchanged active set on the old
            // memory, and the interpolated set on the main memory. Their outputs are then
            // crossfaded with the same weights.
            const double yOld = step<F>(active, x, o1, o2);
            const double yNew = step<F>(interpolate<F>(target, active, wTarget, wActive), x, m1, m2);
            out[i] = yNew * wTarget + yOld * wActive;
            fade.advance();
            ++i;
            // The main memory carries straight on when the target becomes active. If a pending set
            // restarts the count, the loop continues in this block: with 3 samples left of a fade
            // and n = 10, the last 7 samples belong to the next fade, provided it is that long.
            if (fade.count == 0) {
                active = target;
                storeSet(&state[S::kActive], active);
                if (loadFlag(state) != 0) {
                    // The pending set fades in at once, from the memory as it is now.
                    target = loadSet(&state[S::kPending]);
                    storeSet(&state[S::kTarget], target);
                    fade.start(fadeLength(state));
                    o1 = m1;
                    o2 = m2;
                    storeFlag(state, 0);
                }
            }
        }
        // Saved so that a fade longer than this block resumes at the same point in the next op.
        state[S::kOldMemory] = o1;
        state[S::kOldMemory + 1] = o2;
        state[S::kFade] = fade.c;
        state[S::kFadePrevious] = fade.previous;
        state[S::kFadeMultiplier] = fade.multiplier;
        storeI32(&state[S::kCount], 0, fade.count);
    }

    // Handles the samples after a fade, or the whole block when none was running, with the active
    // set alone.
    for (; i < n; ++i)
        out[i] = step<F>(active, in[i], m1, m2);
    state[S::kMemory] = m1;
    state[S::kMemory + 1] = m2;
}

} // namespace

int32_t zeptaBiquadFadeLength(double sampleRate) {
    // Below 20 Hz the rounded length would be 0 and the fade's π/L infinite.
    const double length = std::round(S::kFadeSeconds * sampleRate);
    // Written as a negated comparison so that a NaN length also yields 1.
    if (!(length >= 1.0))
        return 1;
    // Converting a double beyond the int32_t range would be undefined, so large lengths are capped
    // first.
    if (length >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(length);
}

namespace zepta {

// The first set becomes active without a fade, and scalar is the sample rate. The target and
// pending words need no initial value, since a zero count and a cleared flag keep them from being
// read.
void fltbiqi(CZEPTAOp* op) {
    double* state = op->samples(0);
    storeRecord(&state[S::kActive], op->samples(1));
    state[S::kMemory] = 0.0;
    state[S::kMemory + 1] = 0.0;
    storeI32(&state[S::kFlags], 4, zeptaBiquadFadeLength(op->scalar));
    storeI32(&state[S::kCount], 0, 0);
    storeFlag(state, 0);
}

void fltbiqu(CZEPTAOp* op) {
    double* state = op->samples(0);
    const double* record = op->samples(1);
    // A running fade is not disturbed: the new record waits as the pending set, and a later update
    // replaces it, so only the latest one is faded in.
    if (loadI32(&state[S::kCount], 0) != 0) {
        storeRecord(&state[S::kPending], record);
        storeFlag(state, 1);
        return;
    }
    Fade fade;
    fade.start(fadeLength(state));
    state[S::kFade] = fade.c;
    state[S::kFadePrevious] = fade.previous;
    state[S::kFadeMultiplier] = fade.multiplier;
    storeI32(&state[S::kCount], 0, fade.count);
    // Both filters start the fade from the same memory, so the old one continues exactly where the
    // output left off.
    state[S::kOldMemory] = state[S::kMemory];
    state[S::kOldMemory + 1] = state[S::kMemory + 1];
    storeRecord(&state[S::kTarget], record);
}

void fltbiqcommon(CZEPTAOp* op) { runBiquad<Form::common>(op); }
void fltbiqlp(CZEPTAOp* op) { runBiquad<Form::lowPass>(op); }
void fltbiqhp(CZEPTAOp* op) { runBiquad<Form::highPass>(op); }
void fltbiqbp(CZEPTAOp* op) { runBiquad<Form::bandPass>(op); }
void fltbiqnotch(CZEPTAOp* op) { runBiquad<Form::notch>(op); }

} // namespace zepta

} // namespace brm
