#pragma once
// "ui:level-meter-listener": the non-visual child of a level meter that
// receives one stream of meter records from the editor's visual-data
// exchange ("ui.viz-exchange", under "viz-name") and keeps, per channel
// position and band, the last peak and value with a freshness stamp. It
// combines bands and channels by its owner's combination mode, converts
// per-channel levels to decibels, lets data expire when it stops arriving
// and reports to its owner (the parent, a CLevelMeterListenerOwner) by
// calls.
//
// Channel positions: without the owner's channel list a record's channel is
// its position; with it, the positions are the list items whose text is the
// one letter 'A' + channel. The multiplicity of setChannelCount is 1 in
// this system.
//
// Freshness: two maps of maps, bandMap (band -> position -> Freshness) and
// channelMap (position -> band -> Freshness). A record makes its entry fresh
// in both at the render clock (uiTime); the child timer "update-timer"
// (tag "timer-tag", interval "inactive-timeout"; none when that is 0.01 or
// less) expires entries older than the timeout, channelMap first. Every
// look-up of a key finds or inserts it, as allChannelFlagsSet does; the
// listener caches the answers of allChannelFlagsSet over its own maps until
// a freshness entry changes (the answers and the inserted keys are those of
// the plain walk).
//
// Repeats: a meter that comes to rest is held with a keep-alive record (one
// per slot and reply, a reading per stream that came to rest with its last
// values), which goes reading by reading the way a record goes, with one
// look-up of the group selector for all; its entries are then held: they
// do not expire, and the exchange's idle notice leaves a listener that
// holds any entry as it is, until a release record lists the stream (it
// moved again or stopped) and it expires as any entry does. A record of a
// held stream goes the usual way and keeps the hold. The listener keeps the
// held readings (at most kMaxHeld): every full reset but a cleared
// exchange's applies them again at once, so a reset that another stream's
// expiry causes does not blank the streams at rest. A reading whose values equal those
// its entry holds (or lie, with them, below -140 dB: the noise a meter reads
// in silence), while the entry is fresh and no freshness has changed since that entry's
// last record was applied in full, changes nothing the full path would
// compute: it only renews the two stamps, with no combination and no owner
// call. Owners that take every record as a sample in time (a density
// display, isEveryRecordWanted) get the full path always.
//
// Input from the audio side is bounded: records of a channel of 64 or more
// or of a band of 1024 or more are dropped, the counts are clamped to 0..64
// channels and 0..1024 bands whoever sets them, and a time stamp that is no
// finite number is passed on as the render clock.
//
// Life time: the owner and the listener clear their pointers to each other
// whichever goes first; detach (and the destructor, when detach did not run)
// ends the registration at the exchange.
//
// Errors: operations add a position line of "Sources/UI/CLevelMeterListener"
// with the listener's full name; the class record's entries add another.
// Errors of the owner's handleListenerUpdate after a record or a full reset
// are logged and dropped.
//
// Threads: the editor's UI thread only (records, ticks and owners); no lock.
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CVizExchange.h"

#include <cstdint>

namespace brm {

class CLevelMeterListenerOwner;
class CParamGroupSelector;
class CValueList;

/// Freshness of one band at one channel position.
struct Freshness {
    bool isFresh = false;
    /// Render-clock seconds when it was last made fresh; 0.0 when cleared.
    double stamp = 0.0;
    /// The listener's freshness generation when a record of this entry was
    /// last applied in full (channelMap's entries; 0: none since a reset).
    uint64_t applied = 0;
    /// Held by a keep-alive: a resting stream, which does not expire until
    /// a release of its stream.
    bool isHeld = false;
};

/// One channel's level: decibel form {x > -1e-9, 20 log10(|x| + 1e-20)},
/// or raw form {true, x}.
struct LevelEntry {
    bool isNonNegative = true;
    double level = -400.0;
};

/// key -> Freshness (the inner maps).
using FreshnessRow = COrderedMap<int32_t, Freshness>;
/// key -> (key -> Freshness): bandMap and channelMap.
using FreshnessMap = COrderedMap<int32_t, FreshnessRow>;

/// Whether the key of `map` (found or inserted) has at least one counting
/// entry and every counting entry is fresh; with `restrict`, an entry counts
/// only when allChannelFlagsSet(restrict, entry's key) is true. Absent keys,
/// in either map, are present afterwards with no entries.
bool allChannelFlagsSet(FreshnessMap& map, int32_t key, FreshnessMap* restrict = nullptr);

/// The decibel form of a raw value.
LevelEntry levelEntryFromRaw(double value);

class CLevelMeterListener : public CObject, public CVizListener {
public:
    static constexpr const char* kTag = "ui:level-meter-listener";

    /// Records of higher channels or bands are dropped; counts are clamped
    /// to these.
    static constexpr int32_t kMaxChannels = 64;
    static constexpr int32_t kMaxBands = 1024;
    static constexpr int32_t kMaxMultiplicity = 16;
    /// Timeouts up to this mean no timer and no expiry.
    static constexpr double kMinTimeout = 0.01;
    /// Held readings kept (more are held only until the next full reset).
    static constexpr int32_t kMaxHeld = 4096;

    /// The defaults of the field table: no links, empty maps and arrays,
    /// rest value 0.0, not frozen, band count not fixed, owner index -1.
    CLevelMeterListener() = default;
    /// Leaves the exchange when detach did not, and clears the owner's slot.
    ~CLevelMeterListener() override;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names, then "audio-channels-list-update",
    /// "group-per-channel-list-update" and "update-timer".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    // --- Life cycle ------------------------------------------------------------------

    /// The owner at "^", the group selector link, "init-band-count", the
    /// stream registration under "viz-name" (NoVizName when empty; nothing
    /// registered without an exchange, nor with "is-standby": a stream
    /// nothing in the editor reads stays off the exchange, and the audio
    /// side does not run its meter, until the owner calls setListening),
    /// "inactive-timeout" and the timer.
    CError init() override;
    /// Links ".group-per-channel-values" and reads it at once.
    CError initChilds() override;
    /// Ends the registration at the exchange and leaves the owner, then the
    /// core's detach.
    void detach() override;

    // --- Handlers (slots after CObject's) -----------------------------------------------

    /// "audio-channels-list-update": a full reset.
    virtual CError onAudioChannelsListUpdate();
    /// "group-per-channel-list-update": reads the group of every channel
    /// position and tells the owner.
    virtual CError onGroupPerChannelListUpdate();
    /// "update-timer": expires stale entries and reports; with no fresh
    /// entry left it pauses the timer until the next record resumes it.
    virtual CError onUpdateTimer();

    // --- CVizListener ----------------------------------------------------------------------

    /// The full reset when the stream went silent and no entry is held.
    void onVizIdle() override;
    /// The full reset, holds dropped (the exchange was cleared).
    void onVizCleared() override {
        m_held.setCount(0);
        resetViz();
    }
    /// One record of the stream.
    void onVizRecord(const CString& slotName, const CAudioVizData& record) override {
        receiveVizData(slotName, record);
    }
    /// A keep-alive: each reading of the stream this listener shows goes
    /// the way of a record (a repeat only renews its stamps); the group
    /// selector is looked up once for all of them.
    bool onVizKeepAlive(const CString& slotName, const CAudioVizDataKeepAlive& keepAlive, CVizFilter filter) override;
    /// A release: the entries of each reading's stream are held no more
    /// (the expiry timer resumes while one is fresh).
    void onVizRelease(const CString& slotName, const CAudioVizDataKeepAlive& release, CVizFilter filter) override;
    /// Whether a stream is held.
    bool isAnyHeld() const { return !m_held.isEmpty(); }
    void resetViz();
    void receiveVizData(const CString& name, const CAudioVizData& data);

    // --- Operations for owners ---------------------------------------------------------------

    /// Stores the owner index and the channel list (listening to its
    /// "values-changed"); a full reset with a list or a band count.
    void attachToOwner(int32_t index, CValueList* channels);
    /// Drops the channel list when it is `list` (the list is going).
    void forgetChannelsList(CValueList* list);
    /// Freezes (records and full resets ignored) or unfreezes with a full
    /// reset.
    void setFrozen(bool frozen);
    /// n clamped to 0..1024; with fix the count becomes the fixed one.
    void setBandCount(int32_t n, bool fix);
    /// n clamped to 0..64, k to 1..16; false when nothing changed.
    bool setChannelCount(int32_t n, int32_t k);
    /// Rest values for every band, stale band entries, empty band arrays.
    void resetValues();
    /// The channel's level entry; true when the channel is live. Rest entry
    /// and false without channels, for -1 and past the count.
    bool getChannelLevel(int32_t channel, bool peak, LevelEntry& out);
    /// The channel's value combined over its complete bands.
    bool getChannelValue(int32_t channel, bool peak, double& out);
    /// The band's value combined over live channels.
    bool getBandValue(int32_t band, bool peak, double& out);
    /// The owner's combination of the values; false and the rest value for
    /// none.
    bool combineValues(const CArray<double>& values, double& out) const;

    /// allChannelFlagsSet over channelMap restricted by bandMap (cached).
    bool isChannelLive(int32_t channel);
    /// allChannelFlagsSet over bandMap alone (cached).
    bool isBandComplete(int32_t band);
    /// allChannelFlagsSet over channelMap alone (cached).
    bool isChannelComplete(int32_t channel);

    /// The group number of a list item text: optional '-', then "0x", "0X",
    /// "#" or "$" for hexadecimal, else decimal; -1 for anything else and for
    /// a number outside the 32-bit range.
    static int32_t parseGroupNumber(const CString& text);

    // --- What owners read ------------------------------------------------------------------

    int32_t channelCount() const { return m_channelPeaks.count(); }
    int32_t bandCount() const { return m_bandValues.count(); }
    const CArray<double>& bandValues() const { return m_bandValues; }
    const CArray<double>& bandPeaks() const { return m_bandPeaks; }
    const CArray<LevelEntry>& channelPeaks() const { return m_channelPeaks; }
    const CArray<LevelEntry>& channelValues() const { return m_channelValues; }
    const CArray<int32_t>& groupPerChannel() const { return m_groupPerChannel; }
    FreshnessMap& bandMap() { return m_bandMap; }
    FreshnessMap& channelMap() { return m_channelMap; }
    const CPtrArray<CArray<double>>& channelBandPeaks() const { return m_channelBandPeaks; }
    const CPtrArray<CArray<double>>& channelBandValues() const { return m_channelBandValues; }
    const CArray<uint8_t>& bandDirty() const { return m_bandDirty; }
    CValueList* channelsList() const { return m_channelsList; }
    CLevelMeterListenerOwner* owner() const { return m_owner; }
    int32_t ownerIndex() const { return m_ownerIndex; }
    double restValue() const { return m_restValue; }
    double inactiveTimeout() const { return m_inactiveTimeout; }
    int32_t initBandCount() const { return m_initBandCount; }
    bool isFrozen() const { return m_isFrozen; }
    bool isBandCountFixed() const { return m_isBandCountFixed; }
    const CString& vizName() const { return m_vizName; }
    CObject* updateTimer() const { return m_updateTimer; }
    bool isRegistered() const { return m_registeredExchange != nullptr; }
    /// Whether the owner wants the stream (true unless setListening(false)).
    bool isListening() const { return m_isListening; }
    /// Starts or ends the stream's registration at the exchange for an owner
    /// that shows the stream or no longer does. Registered, the audio side
    /// runs the stream's meter; unregistered, it stops it once no other
    /// listener wants it. What was received stays while the listener is
    /// away; coming back, it is dropped (held readings too, as a cleared
    /// exchange does) when the exchange received a reply or a clear
    /// meanwhile, since a release that ended a hold, or a newer record, may
    /// have gone by; a stream shown again then starts from its next record
    /// or keep-alive. Away and back between two replies (a display switch
    /// that hides every meter and shows the chosen one again), nothing is
    /// dropped: the audio side saw no change. Nothing happens when the
    /// state does not change.
    void setListening(bool listening);

    /// Called by the owner: forget it (its destructor) and take no index.
    void forgetOwner() {
        m_owner = nullptr;
        m_ownerIndex = -1;
    }

private:
    static CError entryAudioChannelsListUpdate(CObject* object);
    static CError entryGroupPerChannelListUpdate(CObject* object);
    static CError entryUpdateTimer(CObject* object);

    CError trail(CError error, int32_t line) const;

    // Makes the entry of (band, position) fresh in both maps; the
    // generation changes only when an entry was not fresh before.
    void markFresh(int32_t band, int32_t position, double now);
    // One reading of a record or keep-alive, with the current group.
    // With `hold`, the entry becomes held.
    void applyReading(const CAudioVizReading& reading, double recordTime, int32_t currentGroup, bool hold = false);
    // Sets the hold of the entries of (band, position).
    void setHeld(int32_t band, int32_t position, bool held);
    // The repeat test of the head of the file; renews the stamps when the
    // record is one.
    bool renewIfRepeat(int32_t band, int32_t position, double value, double peak);
    // Steps of applyReading.
    int32_t readingPosition(int32_t channel, int32_t band, bool& held);
    void publishDirtyBands(double time);
    // Every entry under band b in bandMap becomes {false, 0.0}.
    void staleBand(int32_t band);
    // Expires one map; true when an entry expired.
    bool expire(FreshnessMap& map, double now);
    // The expiry pass of a tick (onUpdateTimer).
    CError expireStale();
    // True when an entry of the map is fresh (it can still expire).
    static bool hasFreshEntry(const FreshnessMap& map);
    // Complete-and-fresh counting of getChannelValue / getBandValue step 1.
    bool allCountingFresh(FreshnessRow& row, bool overBands);
    void changed() { ++m_freshGeneration; }
    void ensureBandDirty(int32_t n);
    void emptyBandArrays();
    void logOwnerUpdate();

    // Fields in their documented order.
    CValueList* m_channelsList = nullptr;
    FreshnessMap m_bandMap;
    CArray<double> m_bandPeaks;
    CArray<double> m_bandValues;
    FreshnessMap m_channelMap;
    CPtrArray<CArray<double>> m_channelBandPeaks;
    CPtrArray<CArray<double>> m_channelBandValues;
    double m_restValue = 0.0;
    CArray<int32_t> m_groupPerChannel;
    CTargetListened<CValueList*> m_groupPerChannelLink;
    double m_inactiveTimeout = 0.0;
    int32_t m_initBandCount = 0;
    CArray<uint8_t> m_bandDirty;
    bool m_isFrozen = false;
    bool m_isBandCountFixed = false;
    int32_t m_ownerIndex = -1;
    CLevelMeterListenerOwner* m_owner = nullptr;
    CTarget<CParamGroupSelector*> m_groupSelectorLink;
    CArray<LevelEntry> m_channelPeaks;
    CObject* m_updateTimer = nullptr;
    CArray<LevelEntry> m_channelValues;
    CTarget<CVizExchange*> m_vizExchangeLink;
    CString m_vizName;

    // The exchange the registration was made at (null: none).
    CVizExchange* m_registeredExchange = nullptr;
    // The owner wants the stream (setListening), and the exchange's
    // received count when it stopped wanting it.
    bool m_isListening = true;
    uint64_t m_receivedWhenAway = 0;
    // The cache of allChannelFlagsSet answers: an answer is valid while its
    // generation equals m_freshGeneration, bumped by every freshness change.
    struct FlagCache {
        CArray<uint64_t> generation;
        CArray<uint8_t> answer;
    };
    bool cached(FlagCache& cache, int32_t key, FreshnessMap& map, FreshnessMap* restrict);
    uint64_t m_freshGeneration = 1;
    FlagCache m_liveCache;
    FlagCache m_bandCompleteCache;
    FlagCache m_channelCompleteCache;
    CArray<double> m_scratch;
    // The held readings with their keep-alive's time, and whether a reset
    // applies them now.
    struct HeldReading {
        CAudioVizReading reading;
        double time = 0.0;
    };
    CArray<HeldReading> m_held;
    bool m_isReapplying = false;
    void reapplyHeld();
};

} // namespace brm
