#pragma once
// A small VST 2.4 host: loads a plug-in library with dlopen, creates
// instances through its VSTPluginMain, answers the host callback from a
// configuration and counts what the plug-in asks for. The tests of the
// plug-in, its benchmark and the render tool load the library through it,
// exactly as a host does.
//
// Threads: an instance is driven from one thread at a time; its callback
// counters are atomics, so a test may read them from another thread.
// Nothing on the processing path allocates (the host callback included).
#include "Platform/VST/VstRecords.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brm::vsthost {

namespace vst = brm::platform::vst;

/// One opened plug-in library.
class VstLibrary {
public:
    VstLibrary() = default;
    ~VstLibrary();
    VstLibrary(const VstLibrary&) = delete;
    VstLibrary& operator=(const VstLibrary&) = delete;

    /// dlopen (RTLD_NOW | RTLD_LOCAL) and the entry point; false with the
    /// reason in error().
    bool open(const std::string& path);
    /// dlclose; the entry is forgotten.
    void close();

    bool isOpen() const { return m_handle != nullptr; }
    vst::PluginEntryProc entry() const { return m_entry; }
    const std::string& error() const { return m_error; }

private:
    void* m_handle = nullptr;
    vst::PluginEntryProc m_entry = nullptr;
    std::string m_error;
};

/// What the host answers.
struct HostConfig {
    /// audioMasterVersion.
    intptr_t version = 2400;
    /// audioMasterGetVendorString / GetProductString; empty: the host gives none.
    std::string vendor = "Test Host Vendor";
    std::string product = "Test Host";
    /// audioMasterGetCurrentProcessLevel (4: offline).
    intptr_t processLevel = 2;
    /// audioMasterGetTime answers `time` when set, else null.
    bool giveTime = true;
    vst::VstTimeInfo time{};
    /// audioMasterSizeWindow's answer.
    intptr_t sizeWindowAnswer = 1;
};

/// One plug-in instance as the host holds it.
class VstInstance {
public:
    /// Calls the entry with this host's callback; null when the entry
    /// returned null (or the record's magic is wrong, which closes nothing).
    static std::unique_ptr<VstInstance> create(const VstLibrary& library, const HostConfig& config = HostConfig());
    /// Closes the instance (effClose) unless close() ran.
    ~VstInstance();
    VstInstance(const VstInstance&) = delete;
    VstInstance& operator=(const VstInstance&) = delete;

    vst::AEffect* effect() const { return m_effect; }
    HostConfig& config() { return m_config; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    // --- The usual host sequence ---------------------------------------------
    void setSampleRate(float rate) { dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate); }
    void setBlockSize(int32_t frames) { dispatch(vst::effSetBlockSize, 0, frames); }
    void resume() { dispatch(vst::effMainsChanged, 0, 1); }
    void suspend() { dispatch(vst::effMainsChanged, 0, 0); }
    bool setProcessPrecision(int32_t precision) { return dispatch(vst::effSetProcessPrecision, 0, precision) != 0; }
    void process(float** inputs, float** outputs, int32_t frames) {
        m_effect->processReplacing(m_effect, inputs, outputs, frames);
    }
    void processDouble(double** inputs, double** outputs, int32_t frames) {
        m_effect->processDoubleReplacing(m_effect, inputs, outputs, frames);
    }
    /// effGetChunk: a copy of the plug-in's bytes (empty on failure).
    std::vector<uint8_t> getChunk(bool isProgram);
    bool setChunk(const std::vector<uint8_t>& bytes, bool isProgram);
    /// effClose; the instance is gone afterwards.
    void close();

    /// Counters of the plug-in's calls into the host.
    struct Counters {
        std::atomic<int32_t> version{0};
        std::atomic<int32_t> getTime{0};
        std::atomic<int32_t> ioChanged{0};
        std::atomic<int32_t> processLevel{0};
        std::atomic<int32_t> automate{0};
        std::atomic<int32_t> updateDisplay{0};
        std::atomic<int32_t> beginEdit{0};
        std::atomic<int32_t> endEdit{0};
        std::atomic<int32_t> sizeWindow{0};
        std::atomic<int32_t> other{0};
        /// The filter of the last audioMasterGetTime.
        std::atomic<intptr_t> lastTimeFilter{0};
        /// The size of the last audioMasterSizeWindow.
        std::atomic<int32_t> lastWidth{0};
        std::atomic<int32_t> lastHeight{0};
    };
    Counters& counters() { return m_counters; }

    /// One begin-edit, automate or end-edit call of the plug-in, in order.
    struct Edit {
        int32_t opcode = 0;
        int32_t index = 0;
        /// audioMasterAutomate's value.
        float value = 0.0f;
    };
    static constexpr int32_t kMaxEdits = 1024;
    /// The edits recorded so far (the first kMaxEdits; later ones are only
    /// counted in the counters).
    std::vector<Edit> edits() const;
    void clearEdits() { m_editCount.store(0, std::memory_order_release); }

private:
    explicit VstInstance(const HostConfig& config) : m_config(config) {}
    static intptr_t hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    void recordEdit(int32_t opcode, int32_t index, float value);

    HostConfig m_config;
    vst::AEffect* m_effect = nullptr;
    Counters m_counters;
    std::array<Edit, kMaxEdits> m_edits{};
    std::atomic<int32_t> m_editCount{0};
};

/// Planar sample buffers of one precision for `channels` channels.
template <class T>
struct PlanarBuffers {
    PlanarBuffers(int32_t channels, int32_t frames)
        : data(size_t(channels), std::vector<T>(size_t(frames), T(0))), pointers(size_t(channels)) {
        for (size_t c = 0; c < data.size(); ++c)
            pointers[c] = data[c].data();
    }
    T** get() { return pointers.data(); }
    std::vector<std::vector<T>> data;
    std::vector<T*> pointers;
};

} // namespace brm::vsthost
