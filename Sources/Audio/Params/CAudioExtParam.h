#pragma once
// Host-visible parameters: the flat list of automatable parameters a host
// sees, each a normalised value from 0 to 1 with a short name, a unit label
// and a display text.
//
// A CAudioExtParam ("audio:ext-param") ties one host index to component 0 of
// one element ("element-index") of one group ("group") of one named
// parameter ("param-name", found through the collector named by
// "param-collector"); its name for the host ("ext-name") has 1 to 7
// characters. The list ("audio:ext-param-list") holds its entries in
// host-index order (the order they are added as children).
//
// Both directions:
//   - host to plug-in: setHostValue converts the normalised value with the
//     parameter's first converter and applies it as an update whose
//     originator is the entry (growing the group from the defaults when it
//     does not reach the element yet); it reaches the audio thread at the
//     start of the next host block;
//   - plug-in to host: every change of the parameter reaches onParamChange
//     through the collector's bridge of the parameter. Every change made by
//     anything but the entry itself, whatever group and elements it names
//     (a program's record that shortens the entry's group moves the element
//     to its default), and every change of all groups (a reset, a preset,
//     its own included), re-reads the element; when its normalised value
//     changed it is stored and automation is deferred to the host; the call
//     runs once every parameter lock is released, and two changes inside
//     one outermost scope send one call with the later value.
//   - a discrete parameter (its first converter moves in whole steps) reads
//     back the step the host's value chose, as a restored instance does.
//
// The last host value is an atomic double: written under the parameter lock,
// read by the host's getParameter without one.
//
// Locks: every operation that reads or writes the parameter runs in a notify
// scope of the parameter, which takes the collector's instance lock first
// and then the parameter's lock.
#include "Core/Objects/CBridge.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "Audio/Params/CAudioParam.h"

#include <atomic>
#include <cstdint>

namespace brm {

class CAudioParamCollector;

/// What the plug-in core implements to forward automation to the host.
class CAudioExtParamHostBridge : public CAudioParamDeferredTarget {
public:
    /// Reports the normalised value of the host parameter at `index`. Runs
    /// with no parameter lock held.
    virtual void automateParam(uint32_t index, double value) = 0;

    void runDeferredCall(uint32_t index, double value) final { deliverAutomation(index, value); }

protected:
    ~CAudioExtParamHostBridge() = default;
    /// The deferred automation of one host parameter; a core that brackets
    /// it in an edit gesture overrides it. Runs with no parameter lock held.
    virtual void deliverAutomation(uint32_t index, double value) { automateParam(index, value); }
};

class CAudioExtParam : public CObject, public CBridge {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:ext-param";
    /// The longest name a host shows.
    static constexpr int32_t kMaxNameLength = 7;

    CAudioExtParam() = default;
    /// Detaches the bridge first.
    ~CAudioExtParam() override;

    using CObject::operator new;
    using CObject::operator delete;

    /// CObject::init, then the collector, the ext-name (1 to 7 characters,
    /// else LongName), "element-index" and "group", the parameter, the
    /// bridge, and the current normalised value as the last host value.
    CError init() override;
    /// Detaches the bridge, then CObject::release.
    void release() override;

    /// The host's setParameter (see above). Nothing without information or
    /// when v equals the last host value. Given `outer` (a scope the caller
    /// opened on this entry's parameter), its deferred calls join that
    /// scope.
    void setHostValue(double v, CAudioParamNotifyScope* outer = nullptr);
    /// The unit label of the parameter's first converter; empty without
    /// information.
    CString getLabel();
    /// The display text (mode 2) of the last host value, or of `v`; empty
    /// without information.
    CString getDisplayText();
    CString getDisplayTextFor(double v);
    /// The normalised value of a typed text, when it is one the parameter's
    /// display shows (surrounding spaces and the unit label after it
    /// allowed, letters in either case): for a discrete parameter one of its
    /// steps' texts, or a number that a step's text shows ("8" for "8x"; the
    /// step number itself where no step shows one, "1" for "On"); for a
    /// continuous one a number in its converter's syntax inside its bounds.
    /// False, `value` untouched, for any other text or without information.
    bool hostValueOfText(const CString& text, double& value);
    /// The same, with the element's default for a text that is refused; 0.5
    /// without information.
    double textToHostValue(const CString& text);
    /// A discrete parameter with more steps than this offers no step texts.
    static constexpr int32_t kMaxTextSteps = 1024;

    /// The collector's report of a change of the parameter (the bridge's
    /// notification; the parameter is locked in the record's scope).
    void notify(CBridgeRecord* record) override;

    /// The value last received from or reported to the host (no lock).
    double lastHostValue() const { return m_lastHostValue.load(std::memory_order_relaxed); }
    const CString& extName() const { return m_extName; }
    int32_t group() const { return m_group; }
    int32_t elementIndex() const { return m_elementIndex; }
    CAudioParam* param() const { return m_param; }
    CAudioParamCollector* collector() const { return m_collector; }

    /// Set by the host adapter's initialisation, in list order.
    uint32_t hostIndex() const { return m_hostIndex; }
    void setHostIndex(uint32_t index) { m_hostIndex = index; }
    CAudioExtParamHostBridge* hostBridge() const { return m_hostBridge.load(std::memory_order_acquire); }
    void setHostBridge(CAudioExtParamHostBridge* bridge) { m_hostBridge.store(bridge, std::memory_order_release); }

    /// Installs the creators of "audio:ext-param" and "audio:ext-param-list";
    /// start-up calls it. False when the table refused one.
    static bool provideFactories();

private:
    // The report step: stores the current normalised value and defers
    // automation in `scope` when it changed (parameter locked).
    void report(CAudioParamNotifyScope& scope);
    // The plain value at the entry's element: stored, else the element's
    // default, else 0.0 (parameter locked).
    double currentPlain() const;
    double toNorm(double plain) const;
    // The plain value of a typed text (see hostValueOfText; parameter
    // locked, information set).
    bool plainOfText(const CString& typed, double& plain) const;
    double toPlain(double norm) const;

    int32_t m_group = 0;
    int32_t m_elementIndex = 0;
    CString m_extName;
    CAudioParamCollector* m_collector = nullptr;
    CAudioParam* m_param = nullptr;
    uint32_t m_hostIndex = 0;
    std::atomic<CAudioExtParamHostBridge*> m_hostBridge{nullptr};
    std::atomic<double> m_lastHostValue{0.0};
};

/// "audio:ext-param-list": the host parameters in host-index order. It does
/// not own its entries (they are its children in the object tree).
class CAudioExtParamList : public CObject {
public:
    static constexpr const char* kTag = "audio:ext-param-list";

    CAudioExtParamList() = default;
    ~CAudioExtParamList() override = default;

    /// Appends a child that is a CAudioExtParam.
    CError onChildAdded(CObject* child) override;
    /// Removes the first occurrence of a child that is a CAudioExtParam.
    void beforeRemoveChild(CObject* child) override;

    int32_t count() const { return m_entries.count(); }
    CAudioExtParam* entry(int32_t i) const { return m_entries[i]; }

private:
    CArray<CAudioExtParam*, 4> m_entries;
};

} // namespace brm
