#pragma once
// The whole product in-process, as a host holds it: the library started from
// the product's resources (as VSTPluginMain starts it, against data folders
// of a temporary folder), one instance made through createEffect with a
// host callback whose time info a target sets, opened at 48 kHz with blocks
// of up to kMaxBlock frames and processing on; closed, and the library
// unloaded, at exit. Shared by the fuzz targets of the host-facing surface
// (dispatcher, state-chunk, converter-text).
#include "FuzzSupport.h"

#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Host/CAudioWrapperVST.h"
#include "Platform/VST/AudioEffect.h"
#include "Platform/VST/VstRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace brm::fuzz::product {

namespace vst = platform::vst;

inline constexpr int32_t kMaxBlock = 256;

/// The time info the host callback answers (null: none).
inline vst::VstTimeInfo* g_time = nullptr;

inline intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return vst::kVstVersion;
    case vst::audioMasterGetTime:
        return reinterpret_cast<intptr_t>(g_time);
    default:
        return 0;
    }
}

/// The product started once per process, its settings in a temporary folder.
inline bool startProduct() {
    static const bool started = [] {
        std::string root = "/tmp/brm-fuzz-product-XXXXXX";
        FUZZ_CHECK(::mkdtemp(root.data()) != nullptr);
        std::filesystem::create_directories(root + "/user");
        std::filesystem::create_directories(root + "/common");
        ::setenv("BRM_USER_DATA_DIR", (root + "/user").c_str(), 1);
        ::setenv("BRM_COMMON_DATA_DIR", (root + "/common").c_str(), 1);
        ::unsetenv("DISPLAY");
        installStartupServices(productResources());
        const bool attached = libraryAttach();
        // At exit, after the instances (static objects made later) are
        // closed, the library unloads as at dlclose, so the leak check sees
        // only what a target leaked.
        if (attached)
            std::atexit([] { unloadLibrary(); });
        return attached;
    }();
    return started;
}

/// One instance, open and processing, with eight channels of in- and
/// output buffers in either precision.
struct Instance {
    vst::AEffect* effect = nullptr;
    std::vector<std::vector<float>> floatIn, floatOut;
    std::vector<std::vector<double>> doubleIn, doubleOut;
    std::vector<float*> floatInPtr, floatOutPtr;
    std::vector<double*> doubleInPtr, doubleOutPtr;

    Instance() {
        FUZZ_CHECK(startProduct(), "the product does not start");
        effect = CAudioWrapperVST::createEffect(&hostCallback);
        FUZZ_CHECK(effect != nullptr, "no instance");
        dispatch(vst::effOpen);
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch(vst::effSetBlockSize, 0, kMaxBlock);
        dispatch(vst::effMainsChanged, 0, 1);
        const size_t channels = size_t(effect->numInputs > effect->numOutputs ? effect->numInputs : effect->numOutputs);
        floatIn.assign(channels, std::vector<float>(kMaxBlock));
        floatOut.assign(channels, std::vector<float>(kMaxBlock));
        doubleIn.assign(channels, std::vector<double>(kMaxBlock));
        doubleOut.assign(channels, std::vector<double>(kMaxBlock));
        for (size_t c = 0; c < channels; ++c) {
            floatInPtr.push_back(floatIn[c].data());
            floatOutPtr.push_back(floatOut[c].data());
            doubleInPtr.push_back(doubleIn[c].data());
            doubleOutPtr.push_back(doubleOut[c].data());
        }
    }

    ~Instance() {
        if (effect)
            dispatch(vst::effClose);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    /// Processes `frames` frames of a tone (with `bad` written over sample
    /// `badAt` of channel 0 when given) in either precision, checks that
    /// every output sample the instance serves is finite (a non-finite
    /// input sample enters as silence, and nothing a host can set makes
    /// the processing produce NaN or infinity) and returns the largest
    /// output magnitude.
    double process(int32_t frames, bool doublePrecision, double bad = 0.0, int32_t badAt = -1) {
        if (frames < 0 || frames > kMaxBlock)
            frames = kMaxBlock;
        double peak = 0.0;
        for (size_t c = 0; c < floatIn.size(); ++c)
            for (int32_t j = 0; j < frames; ++j) {
                const double s = 0.5 * std::sin(0.05 * double(j + 1) * double(c + 1));
                floatIn[c][size_t(j)] = float(s);
                doubleIn[c][size_t(j)] = s;
                floatOut[c][size_t(j)] = 0.0f;
                doubleOut[c][size_t(j)] = 0.0;
            }
        if (badAt >= 0 && badAt < frames && !floatIn.empty()) {
            floatIn[0][size_t(badAt)] = float(bad);
            doubleIn[0][size_t(badAt)] = bad;
        }
        if (doublePrecision)
            effect->processDoubleReplacing(effect, doubleInPtr.data(), doubleOutPtr.data(), frames);
        else
            effect->processReplacing(effect, floatInPtr.data(), floatOutPtr.data(), frames);
        for (size_t c = 0; c < floatOut.size(); ++c)
            for (int32_t j = 0; j < frames; ++j) {
                const double s = doublePrecision ? doubleOut[c][size_t(j)] : double(floatOut[c][size_t(j)]);
                FUZZ_CHECK(std::isfinite(s), "channel %zu frame %d: %g", c, j, s);
                peak = std::max(peak, std::fabs(s));
            }
        return peak;
    }
};

} // namespace brm::fuzz::product
