/*
 * Loads a plug-in library, creates instances through its entry point and answers the calls the
 * plug-in makes back into the host. Calls into the plug-in go through the dispatcher of the record
 * its entry returned; calls back arrive at a static function, which finds the instance through the
 * record's user field, or through a thread-local pointer while the entry is still running. Answers
 * come from the instance's own configuration, and counters and an edit log note what was asked. A
 * library must stay open until its instances are closed, because their dispatcher is code inside
 * it.
 */
#include "VstHost/VstHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace brm::vsthost {

namespace {

// The instance whose VSTPluginMain is running on this thread: the plug-in
// calls back before the host has its record.
thread_local VstInstance* t_creating = nullptr;

// Longer text is cut: of 70 bytes, 64 are copied and the terminator goes to index 64, the last of
// the 65.
void copyText(void* ptr, const std::string& text) {
    // The plug-in passes a buffer of at least 65 bytes.
    const size_t n = text.size() < 64 ? text.size() : 64;
    std::memcpy(ptr, text.data(), n);
    static_cast<char*>(ptr)[n] = 0;
}

} // namespace

VstLibrary::~VstLibrary() { close(); }

bool VstLibrary::open(const std::string& path) {
    close();
    m_error.clear();
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // The result is kept because dlerror clears its state: a second call would return null.
        const char* why = ::dlerror();
        m_error = why ? why : "dlopen failed";
        return false;
    }
    m_entry = reinterpret_cast<vst::PluginEntryProc>(::dlsym(m_handle, "VSTPluginMain"));
    if (!m_entry) {
        // close() leaves m_error alone, so the reason outlives the clean-up.
        m_error = "no VSTPluginMain in " + path;
        close();
        return false;
    }
    return true;
}

void VstLibrary::close() {
    m_entry = nullptr;
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
}

std::unique_ptr<VstInstance> VstInstance::create(const VstLibrary& library, const HostConfig& config) {
    if (!library.entry())
        return nullptr;
    std::unique_ptr<VstInstance> instance(new VstInstance(config));
    // The earlier pointer is put back afterwards, so a create() nested inside another on the same
    // thread does not disturb the outer one.
    VstInstance* previous = t_creating;
    t_creating = instance.get();
    vst::AEffect* effect = library.entry()(&VstInstance::hostCallback);
    t_creating = previous;
    // m_effect is still null here, so destroying the instance sends no effClose to a record that
    // was not accepted.
    if (!effect || effect->magic != vst::kEffectMagic)
        return nullptr;
    // From here on callbacks find the instance through the record, whichever thread they come
    // from.
    effect->user = instance.get();
    instance->m_effect = effect;
    return instance;
}

VstInstance::~VstInstance() { close(); }

void VstInstance::close() {
    if (!m_effect)
        return;
    vst::AEffect* effect = m_effect;
    // Cleared first so that a second close() does nothing, and the record is not touched after
    // effClose, when the plug-in may have freed it. Callbacks made during effClose still reach
    // this instance through the user field.
    m_effect = nullptr;
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

// Needs an instance that is not closed: m_effect is not checked.
intptr_t VstInstance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
}

std::vector<uint8_t> VstInstance::getChunk(bool isProgram) {
    void* data = nullptr;
    // The plug-in stores the address of its own buffer in data and returns the byte count; index 1
    // asks for the program, 0 for the bank.
    const intptr_t size = dispatch(vst::effGetChunk, isProgram ? 1 : 0, 0, &data);
    if (size <= 0 || !data)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool VstInstance::setChunk(const std::vector<uint8_t>& bytes, bool isProgram) {
    std::vector<uint8_t> copy(bytes); // the plug-in may not keep the host's bytes
    return dispatch(vst::effSetChunk, isProgram ? 1 : 0, intptr_t(copy.size()), copy.data()) != 0;
}

intptr_t VstInstance::hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                   float opt) {
    VstInstance* instance = effect && effect->user ? static_cast<VstInstance*>(effect->user) : t_creating;
    if (!instance)
        return opcode == vst::audioMasterVersion ? 2400 : 0;
    return instance->answer(opcode, index, value, ptr, opt);
}

intptr_t VstInstance::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case vst::audioMasterVersion:
        ++m_counters.version;
        return m_config.version;
    case vst::audioMasterGetTime:
        ++m_counters.getTime;
        m_counters.lastTimeFilter = value;
        // The address points into this instance, so changes made through config() show without
        // another copy, and nothing is allocated.
        return m_config.giveTime ? reinterpret_cast<intptr_t>(&m_config.time) : 0;
    case vst::audioMasterIOChanged:
        ++m_counters.ioChanged;
        return 1;
    case vst::audioMasterGetCurrentProcessLevel:
        ++m_counters.processLevel;
        return m_config.processLevel;
    case vst::audioMasterGetVendorString:
        if (m_config.vendor.empty() || !ptr)
            return 0;
        copyText(ptr, m_config.vendor);
        return 1;
    case vst::audioMasterGetProductString:
        if (m_config.product.empty() || !ptr)
            return 0;
        copyText(ptr, m_config.product);
        return 1;
    case vst::audioMasterAutomate:
        ++m_counters.automate;
        recordEdit(opcode, index, opt);
        return 0;
    case vst::audioMasterUpdateDisplay:
        ++m_counters.updateDisplay;
        return 1;
    case vst::audioMasterBeginEdit:
        ++m_counters.beginEdit;
        recordEdit(opcode, index, 0.0f);
        return 1;
    case vst::audioMasterEndEdit:
        ++m_counters.endEdit;
        recordEdit(opcode, index, 0.0f);
        return 1;
    case vst::audioMasterSizeWindow:
        // The size is stored before the counter rises, so a thread that sees the new count also
        // sees a size at least that recent.
        m_counters.lastWidth = int32_t(index);
        m_counters.lastHeight = int32_t(value);
        ++m_counters.sizeWindow;
        return m_config.sizeWindowAnswer;
    default:
        ++m_counters.other;
        return 0;
    }
}

void VstInstance::recordEdit(int32_t opcode, int32_t index, float value) {
    // A slot is claimed before it is written; edits() reads only what the
    // host's UI thread wrote before the test asks (the plug-in's edits run
    // on the thread that drives the editor).
    const int32_t slot = m_editCount.fetch_add(1, std::memory_order_acq_rel);
    // With 1024 slots, the 1025th edit gets slot 1024 and is dropped, though the count keeps
    // rising.
    if (slot < 0 || slot >= kMaxEdits)
        return;
    m_edits[size_t(slot)] = Edit{opcode, index, value};
}

std::vector<VstInstance::Edit> VstInstance::edits() const {
    // The count can exceed the array once edits were dropped, hence the clamp.
    const int32_t count = std::min(m_editCount.load(std::memory_order_acquire), kMaxEdits);
    return std::vector<Edit>(m_edits.begin(), m_edits.begin() + count);
}

} // namespace brm::vsthost
