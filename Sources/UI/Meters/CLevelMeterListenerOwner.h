#pragma once
// CLevelMeterListenerOwner: the interface (with data) of the objects whose
// children are level-meter listeners: the level meter base and its meters,
// and the filter response. Listeners ask it for the owner's settings
// (combination mode, single band, group acceptance, raw data, multiband
// display) and tell it what changed through its virtual operations.
//
// init (run by the owner's initChilds, after its children exist) reads
// "combo-mode" ("sum", "max", "min", "avg", "rms", exactly; anything else
// fails with InvalidComboMode), the channel list ("audio-channels-list" when
// "use-channel-routing" is true) and hands each child listener, in child
// order, its index and the list.
//
// The owner does not own its listeners. A listener that goes leaves an empty
// slot (forgetListener; every walk skips empty slots), and the owner's
// destructor clears the owner pointer of every listener still listed.
//
// Errors: init adds a position line of "Sources/UI/CLevelMeterListenerOwner"
// with the object's full name.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Base/CArray.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CLevelMeterListener;
class CObject;
class CString;

class CLevelMeterListenerOwner {
public:
    enum ComboMode : int32_t { kSum = 0, kMax = 1, kMin = 2, kAvg = 3, kRms = 4 };

    CLevelMeterListenerOwner() = default;
    /// Frees the listener array (not the listeners) after clearing their
    /// owner pointers.
    virtual ~CLevelMeterListenerOwner();
    CLevelMeterListenerOwner(const CLevelMeterListenerOwner&) = delete;
    CLevelMeterListenerOwner& operator=(const CLevelMeterListenerOwner&) = delete;

    // --- Virtual operations, in order --------------------------------------------------

    /// Refresh from the listeners. Default: success.
    virtual CError handleListenerUpdate();
    /// A band's combined value changed (-1, -1.0: all of them). Default:
    /// nothing.
    virtual void handleBandUpdate(int32_t listenerIndex, int32_t band, double time);
    /// A channel's levels changed (-1, 0.0: all of them). Default: nothing.
    virtual void handleChannelUpdate(int32_t listenerIndex, int32_t channel, double time);
    virtual bool isInverted();
    virtual bool isMultibandDisplay();
    virtual bool isRawData();
    /// Whether records of other groups are taken too. Default:
    /// anyGroupAccepted.
    virtual bool isAnyGroupAccepted(int32_t group);
    virtual bool isZerobase();
    /// A listener's channel count changed. Default: nothing.
    virtual void handleChannelCountChange(int32_t listenerIndex);
    /// The channel-to-group assignment changed. Default: nothing.
    virtual void updateChannelGroups();
    /// Whether every record, a repeat of unchanged values too, is to reach
    /// the owner's handlers (an owner that samples records in time).
    /// Default: true.
    virtual bool isEveryRecordWanted();

    // --- Operations ------------------------------------------------------------------------

    /// The owner set-up for `object` (the owner itself).
    CError init(CObject* object);
    /// Empties the listener's slot (it is going).
    void forgetListener(CLevelMeterListener* listener);
    /// The first listener, or null when there is none or its slot is empty.
    CLevelMeterListener* firstListener() const;

    /// Parses a combination mode name; -1 for an unknown one.
    static int32_t comboModeOf(const CString& text);

    // --- Fields, read by the listeners and the owners ------------------------------------------

    int32_t acceptSingleBand = -1;
    bool anyGroupAccepted = false;
    CArray<CLevelMeterListener*> listeners;
    bool countsChanged = false;
    int32_t comboMode = kSum;
};

} // namespace brm
