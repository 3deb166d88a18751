#pragma once
// Helpers of the large-order tests: inputs whose transform is known exactly
// (complex exponentials on integer bins, and real cosines and sines), made in
// long double with exact integer phase reduction, for lengths where a
// long-double reference DFT would be too slow.
#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace brm::fft::test {

/// e^(2 pi i a / 2^bits) for any a, in long double: the phase is reduced
/// exactly in integers and split into a coarse and a fine table of about
/// 2^(bits/2) entries each, each entry folded into the first octant.
class ExactPhases {
public:
    explicit ExactPhases(int bits) : bits_(bits), fineBits_(bits / 2) {
        const int64_t fine = int64_t(1) << fineBits_;
        const int64_t coarse = int64_t(1) << (bits - fineBits_);
        fine_.resize(size_t(fine));
        coarse_.resize(size_t(coarse));
        for (int64_t i = 0; i < fine; ++i)
            fine_[size_t(i)] = unit(i, bits);
        for (int64_t i = 0; i < coarse; ++i)
            coarse_[size_t(i)] = unit(i << fineBits_, bits);
    }
    std::complex<long double> at(int64_t a) const {
        const int64_t r = a & ((int64_t(1) << bits_) - 1);
        const std::complex<long double> u = coarse_[size_t(r >> fineBits_)];
        const std::complex<long double> v = fine_[size_t(r & ((int64_t(1) << fineBits_) - 1))];
        // The plain product (std::complex's operator* checks for infinities).
        return {u.real() * v.real() - u.imag() * v.imag(), u.real() * v.imag() + u.imag() * v.real()};
    }

    /// e^(2 pi i a / 2^bits) for 0 <= a < 2^bits, folded into the first octant.
    static std::complex<long double> unit(int64_t a, int bits) {
        const int64_t period = int64_t(1) << bits;
        if (bits < 3) {
            static const long double c[4] = {1, 0, -1, 0}, s[4] = {0, 1, 0, -1};
            const int64_t q = (a * 4 / period) & 3;
            return {c[q], s[q]};
        }
        const int64_t quarter = period / 4;
        const int64_t turn = a / quarter;
        int64_t rest = a % quarter;
        const bool complement = 2 * rest > quarter;
        if (complement)
            rest = quarter - rest;
        static const long double twoPi = 2.0L * std::acos(-1.0L);
        const long double x = twoPi * static_cast<long double>(rest) / static_cast<long double>(period);
        long double c = rest == 0 ? 1.0L : std::cos(x), s = rest == 0 ? 0.0L : std::sin(x);
        if (complement)
            std::swap(c, s);
        switch (turn & 3) {
        case 0:
            return {c, s};
        case 1:
            return {-s, c};
        case 2:
            return {-c, -s};
        default:
            return {s, -c};
        }
    }

private:
    int bits_, fineBits_;
    std::vector<std::complex<long double>> fine_, coarse_;
};

/// One tone of a test input: amplitude at an integer bin.
struct Tone {
    int64_t bin;
    std::complex<long double> amplitude;
};

/// Writes z[t] = sum of amplitude e^(sign 2 pi i bin t / 2^bits) as 2^bits
/// interleaved points. The forward transform (kernel e^(-2 pi i)) of the
/// tones with sign +1, and the inverse (e^(+2 pi i)) of those with sign -1,
/// is 2^bits times the amplitude at each bin and zero elsewhere.
inline void writeTones(double* z, int bits, const std::vector<Tone>& tones, int sign, const ExactPhases& phases) {
    const int64_t n = int64_t(1) << bits;
    for (int64_t t = 0; t < n; ++t) {
        long double re = 0, im = 0;
        for (const Tone& tone : tones) {
            const std::complex<long double> w = phases.at(sign * ((tone.bin * t) & (n - 1)));
            const std::complex<long double> a = tone.amplitude;
            re += a.real() * w.real() - a.imag() * w.imag();
            im += a.real() * w.imag() + a.imag() * w.real();
        }
        z[2 * t] = static_cast<double>(re);
        z[2 * t + 1] = static_cast<double>(im);
    }
}

/// Largest distance of the 2^bits interleaved points at z from the transform
/// of the tones (2^bits times each amplitude at its bin), relative to the
/// largest peak.
inline double toneError(const double* z, int bits, const std::vector<Tone>& tones) {
    const int64_t n = int64_t(1) << bits;
    long double scale = 0;
    std::vector<std::complex<long double>> want(tones.size());
    for (size_t i = 0; i < tones.size(); ++i) {
        for (const Tone& tone : tones)
            if (tone.bin == tones[i].bin)
                want[i] += tone.amplitude * static_cast<long double>(n);
        scale = std::max(scale, std::abs(want[i]));
    }
    // Away from the peaks the largest part of a point; at a peak the distance.
    std::vector<int64_t> peaks;
    for (const Tone& tone : tones)
        peaks.push_back(tone.bin);
    double off = 0;
    long double worstPeak = 0;
    for (int64_t q = 0; q < n; ++q) {
        bool peak = false;
        for (size_t i = 0; i < peaks.size(); ++i)
            if (peaks[i] == q) {
                peak = true;
                worstPeak = std::max(worstPeak, std::abs(std::complex<long double>(z[2 * q], z[2 * q + 1]) - want[i]));
            }
        if (!peak)
            off = std::max(off, std::max(std::fabs(z[2 * q]), std::fabs(z[2 * q + 1])));
    }
    return static_cast<double>(std::max(worstPeak, static_cast<long double>(off)) / scale);
}

/// Real input x[t] = sum of a cos(2 pi f t / N) + b sin(2 pi g t / N) terms
/// and a constant; its packed spectrum is N * constant at X0, N/2 * a at
/// Re X(f), -N/2 * b at Im X(g), for bins 1 .. N/2 - 1, zero elsewhere.
struct RealTone {
    int64_t bin;
    long double cosine, sine;
};

inline void writeRealTones(double* x, int order, long double constant, const std::vector<RealTone>& tones,
                           const ExactPhases& phases) {
    const int64_t n = int64_t(1) << order;
    for (int64_t t = 0; t < n; ++t) {
        long double sum = constant;
        for (const RealTone& tone : tones) {
            const std::complex<long double> w = phases.at((tone.bin * t) & (n - 1));
            sum += tone.cosine * w.real() + tone.sine * w.imag();
        }
        x[t] = static_cast<double>(sum);
    }
}

/// Largest distance of the packed spectrum at x from the tones' spectrum,
/// relative to N/2 times the largest amplitude (tones on distinct bins).
inline double realToneError(const double* x, int order, long double constant, const std::vector<RealTone>& tones) {
    const int64_t n = int64_t(1) << order;
    const long double half = static_cast<long double>(n) / 2;
    long double scale = std::fabs(constant) * 2 * half;
    for (const RealTone& tone : tones)
        scale = std::max(scale, half * std::max(std::fabs(tone.cosine), std::fabs(tone.sine)));
    long double worst = std::fabs(x[0] - constant * 2 * half);
    worst = std::max(worst, std::fabs(static_cast<long double>(x[1])));
    for (int64_t k = 1; k < n / 2; ++k) {
        long double re = 0, im = 0;
        for (const RealTone& tone : tones)
            if (tone.bin == k) {
                re = half * tone.cosine;
                im = -half * tone.sine;
            }
        worst = std::max(worst, std::fabs(x[2 * k] - re));
        worst = std::max(worst, std::fabs(x[2 * k + 1] - im));
    }
    return static_cast<double>(worst / scale);
}

} // namespace brm::fft::test
