/*
 * Turns the level readings of a CVizExchange into channel and band levels for an owner that shows
 * them. Readings enter through receiveVizData or onVizKeepAlive; applyReading filters them by
 * group and band, stores them per channel and band, combines them along both axes and notifies the
 * owner. Two mirrored maps, one keyed by channel and one by band, hold the freshness of the
 * entries, and the update timer makes old ones stale. resetViz puts the values back to rest and
 * then applies the held readings again. init has to set up the links and attachToOwner the owner
 * index before updates can reach the owner.
 */
#include "UI/Meters/CLevelMeterListener.h"

#include "Audio/Viz/CAudioVizData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Application/CTimer.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Lists/CValueListAudio.h"
#include "UI/Area/CViewRenderClock.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CLevelMeterListener";
// These positions are passed to makeError beside kReportedPath to mark the step that failed. They
// are fixed numbers, not taken from the place of the call, so moving code here does not change
// what an error trail shows.
constexpr int32_t kLineHandlerAudioChannelsListUpdate = 40;
constexpr int32_t kLineHandlerGroupPerChannelListUpdate = 48;
constexpr int32_t kLineHandlerUpdateTimer = 56;
constexpr int32_t kLineInit = 118;
constexpr int32_t kLineInitOwner = 123;
constexpr int32_t kLineInitNoVizName = 133;
constexpr int32_t kLineInitTimer = 151;
constexpr int32_t kLineInitChilds = 166;
constexpr int32_t kLineUpdateTimer = 512;

constexpr const char* kNoVizName = "@brmstr_CLevelMeterListener_init_NoVizName Visual object name is not defined.";

void dropError(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// Resizes an owning array of band arrays: removed arrays are deleted, new
// ones are empty.
void resizeBandArrays(CPtrArray<CArray<double>>& arrays, int32_t n) {
    while (arrays.count() > n) {
        // The last pointer is taken into the unique_ptr before the count shrinks, because the slot
        // cannot be reached afterwards. The array is deleted at the end of the pass.
        std::unique_ptr<CArray<double>> last(arrays[arrays.count() - 1]);
        arrays.setCount(arrays.count() - 1);
    }
    while (arrays.count() < n)
        arrays.add(new CArray<double>());
}

// Equal, or both below the rest level: in silence a meter reads the
// denormal guard's noise, which changes from frame to frame far under
// every display's floor.
bool sameReading(double held, double sent) {
    constexpr double kRestLevel = 1e-7; // -140 dB
    // 3e-9 against -5e-8 counts as the same reading, while 0.5 against 0.50001 does not. A NaN
    // equals nothing and is not below the rest level either, so it is not taken for a repeat and
    // goes through the full update.
    return held == sent || (std::fabs(held) < kRestLevel && std::fabs(sent) < kRestLevel);
}

// Grows but does not shrink, so values stored for higher bands survive a reading of a lower band.
// A null array is left alone.
void growTo(CArray<double>* array, int32_t n) {
    if (array != nullptr && array->count() < n)
        array->setCount(n); // new entries are 0.0
}

} // namespace

// True when the row of the key has at least one counting entry and the counting ones are fresh; an
// empty row gives false. With a restricting map, an entry counts only if the row that map holds
// under the entry's own key is fresh throughout. The inner call passes no restriction, so the
// recursion ends after one level. A missing key is inserted as an empty row, which leaves the
// answer false.
bool allChannelFlagsSet(FreshnessMap& map, int32_t key, FreshnessMap* restrict) {
    FreshnessRow& row = map.getOrAdd(key)->value;
    int32_t counted = 0;
    bool allFresh = true;
    for (auto it = row.begin(); !it.atEnd(); it.next()) {
        if (restrict != nullptr && !allChannelFlagsSet(*restrict, it->key, nullptr))
            continue;
        ++counted;
        if (!it->value.isFresh)
            allFresh = false;
    }
    return counted > 0 && allFresh;
}

LevelEntry levelEntryFromRaw(double value) {
    LevelEntry entry;
    // A tiny negative value such as -1e-12 still counts as non-negative, so rounding noise around
    // zero does not flip the sign. The 1e-20 below keeps the logarithm finite: 1.0 gives 0 dB, 0.5
    // about -6 dB, and 0.0 gives -400 dB instead of minus infinity.
    entry.isNonNegative = value > -1e-9;
    entry.level = 20.0 * std::log10(std::fabs(value) + 1e-20);
    return entry;
}

// --- Class record ------------------------------------------------------------------------

CObject* CLevelMeterListener::create(CObjectClassRecord* record) { return createObjectOf<CLevelMeterListener>(record); }

// The event table holds plain function pointers, so static entries like this one cast the object
// back and call the member handler. A failure is wrapped once more with the entry's own position;
// null means success.
CError CLevelMeterListener::entryAudioChannelsListUpdate(CObject* object) {
    if (CError error = static_cast<CLevelMeterListener*>(object)->onAudioChannelsListUpdate())
        return makeError(std::move(error), kReportedPath, kLineHandlerAudioChannelsListUpdate, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CLevelMeterListener::entryGroupPerChannelListUpdate(CObject* object) {
    if (CError error = static_cast<CLevelMeterListener*>(object)->onGroupPerChannelListUpdate())
        return makeError(std::move(error), kReportedPath, kLineHandlerGroupPerChannelListUpdate, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CLevelMeterListener::entryUpdateTimer(CObject* object) {
    if (CError error = static_cast<CLevelMeterListener*>(object)->onUpdateTimer())
        return makeError(std::move(error), kReportedPath, kLineHandlerUpdateTimer, CString::empty(), CString::empty());
    return nullptr;
}

void CLevelMeterListener::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    const struct {
        const char* name;
        CError (*handler)(CObject*);
    } events[] = {
        {"audio-channels-list-update", &CLevelMeterListener::entryAudioChannelsListUpdate},
        {"group-per-channel-list-update", &CLevelMeterListener::entryGroupPerChannelListUpdate},
        {"update-timer", &CLevelMeterListener::entryUpdateTimer},
    };
    for (const auto& event : events) {
        // The base class registers its events first, so an entry of the same name is overwritten
        // here. The handlers take no arguments, hence the cleared handlerWithArgs and
        // takesArguments.
        CEventHandlerEntry& entry = record->eventHandlerAt(event.name);
        entry.handler = event.handler;
        entry.handlerWithArgs = nullptr;
        entry.takesArguments = 0;
    }
}

bool CLevelMeterListener::provideCreator() {
    return CFactoryTable::provide(kTag, &CLevelMeterListener::create, &CLevelMeterListener::registerEvents);
}

// Adds this object's full name to the trail, which the static event entries above leave empty.
CError CLevelMeterListener::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Life cycle ----------------------------------------------------------------------------

CLevelMeterListener::~CLevelMeterListener() {
    // A listener deleted without detach must not stay registered: the
    // exchange would call a freed object.
    if (m_registeredExchange != nullptr && m_vizExchangeLink.owner() != nullptr) {
        if (CVizExchange* exchange = m_vizExchangeLink.getOrNull())
            exchange->removeListener(this, m_vizName);
    }
    m_registeredExchange = nullptr;
    if (m_owner != nullptr)
        m_owner->forgetListener(this);
    m_owner = nullptr;
}

CError CLevelMeterListener::init() {
    if (CError error = CObject::init())
        return trail(std::move(error), kLineInit);

    CLevelMeterListenerOwner* owner = nullptr;
    if (CError error = findObjectChecked(owner, CString("^")))
        return trail(std::move(error), kLineInitOwner);
    // Stored only after the checked search succeeded, so a failed init leaves no half-found owner
    // behind.
    m_owner = owner;

    m_groupSelectorLink.init(this, CString("group-selector"));
    m_restValue = 0.0;
    m_isBandCountFixed = false;
    m_initBandCount = std::clamp(getIntAttr("init-band-count"), 0, kMaxBands);

    m_vizName = getAttr("viz-name");
    // Without a name there is nothing to subscribe to, so init fails before the exchange link is
    // set up. setListening relies on the same field: an empty name tells it that init has not got
    // this far.
    if (m_vizName.isEmpty())
        return makeError(nullptr, kReportedPath, kLineInitNoVizName, fullName(), CString(kNoVizName));

    m_vizExchangeLink.initPath(this, CString("ui.viz-exchange"));
    if (getBoolAttr("is-standby"))
        m_isListening = false;
    if (m_isListening)
        if (CVizExchange* exchange = m_vizExchangeLink.get()) {
            exchange->addListener(this, m_vizName, -1, -1, -1);
            // The pointer serves as the sign that a registration is open. setListening, detach and
            // the destructor test it before they call removeListener, and clear it so that the
            // removal happens once; the exchange itself is fetched again through the link.
            m_registeredExchange = exchange;
        }

    const double timeout = attributes().getDouble("inactive-timeout");
    m_inactiveTimeout = std::isfinite(timeout) ? timeout : 0.0;
    // A timeout that is not finite was turned into 0 above and ends here too. No timer is created
    // then, which is why the users of m_updateTimer test it for null, and entries stay fresh until
    // something resets them.
    if (!(m_inactiveTimeout > kMinTimeout))
        return nullptr;

    CAttrList timerAttributes;
    timerAttributes.getOrAdd("interval").setDouble(m_inactiveTimeout);
    CTimer* timer = nullptr;
    if (CError error =
            createChild(timer, getAttr("timer-tag"), CString("update-timer"), false, nullptr, &timerAttributes))
        return trail(std::move(error), kLineInitTimer);
    m_updateTimer = timer;
    listenObject(timer->fullName(), CString("tick"), CString("update-timer"));
    // Nothing can expire before the first record (markFresh resumes it).
    timer->pause();
    return nullptr;
}

CError CLevelMeterListener::initChilds() {
    if (CError error = CObject::initChilds())
        return trail(std::move(error), kLineInitChilds);
    // Finding the list runs the change event, which reads it at once.
    m_groupPerChannelLink.initPath(this, CString(".group-per-channel-values"),
                                   CString("group-per-channel-list-update"));
    // The link's own change event covers finding or replacing the list; this one covers edits
    // inside it. Both run the same handler, which rebuilds the group numbers from scratch.
    m_groupPerChannelLink.addListenedEvent(CString("values-changed"), CString("group-per-channel-list-update"));
    return nullptr;
}

// Leaves the exchange first, then the owner, and calls the base class last, while the link and the
// name needed for removeListener are still usable. A second call finds both pointers cleared and
// goes straight to the base class.
void CLevelMeterListener::detach() {
    if (m_registeredExchange != nullptr) {
        if (CVizExchange* exchange = m_vizExchangeLink.getOrNull())
            exchange->removeListener(this, m_vizName);
        m_registeredExchange = nullptr;
    }
    // A listener that leaves its owner neither reports to it nor keeps a
    // pointer that could outlive it.
    if (m_owner != nullptr) {
        m_owner->forgetListener(this);
        forgetOwner();
    }
    CObject::detach();
}

// Opens or closes the registration without touching the stored values. The flag is set even when
// there is no exchange yet, so that a call before init decides whether init registers.
void CLevelMeterListener::setListening(bool listening) {
    if (listening == m_isListening)
        return;
    m_isListening = listening;
    CVizExchange* exchange = m_vizExchangeLink.getOrNull();
    if (!listening) {
        if (m_registeredExchange != nullptr) {
            if (exchange != nullptr)
                exchange->removeListener(this, m_vizName);
            m_registeredExchange = nullptr;
        }
        // The exchange's count at the moment of leaving is kept. If it is still the same on
        // return, nothing was received in between and the values shown remain valid; otherwise
        // onVizCleared runs before the listener registers again.
        m_receivedWhenAway = exchange != nullptr ? exchange->receivedCount() : 0;
        return;
    }
    // Before init the link is not set up: init registers.
    if (m_registeredExchange != nullptr || m_vizName.isEmpty() || exchange == nullptr)
        return;
    if (exchange->receivedCount() != m_receivedWhenAway)
        onVizCleared();
    exchange->addListener(this, m_vizName, -1, -1, -1);
    m_registeredExchange = exchange;
}

// --- Handlers ------------------------------------------------------------------------------

CError CLevelMeterListener::onAudioChannelsListUpdate() {
    resetViz();
    return nullptr;
}

int32_t CLevelMeterListener::parseGroupNumber(const CString& text) {
    // Anything past the 32-bit range is no group.
    int32_t value = 0;
    return text.toInt32(value) ? value : -1;
}

CError CLevelMeterListener::onGroupPerChannelListUpdate() {
    CValueList* list = m_groupPerChannelLink.getOrNull();
    if (list == nullptr)
        return nullptr;
    const CStringPtrArray& values = list->values();
    // Rebuilt in list order so that index i here belongs to item i of the list. A null item is
    // parsed as empty text instead of being skipped, because skipping it would shift the groups of
    // the channels after it.
    m_groupPerChannel.setCount(0);
    m_groupPerChannel.reserve(values.count());
    for (int32_t i = 0; i < values.count(); ++i) {
        const CString* value = values[i];
        m_groupPerChannel.add(parseGroupNumber(value != nullptr ? *value : CString::empty()));
    }
    if (m_owner != nullptr)
        m_owner->updateChannelGroups();
    return nullptr;
}

// Makes entries stale whose age is above the timeout, except held ones. With a timeout of 2 and a
// stamp of 10, an entry is still fresh at 12 and goes stale at 12.5. The entries stay in the map
// with their flag cleared, and changed() is called once after the loops so that cached answers are
// not reused.
bool CLevelMeterListener::expire(FreshnessMap& map, double now) {
    bool expired = false;
    for (auto outer = map.begin(); !outer.atEnd(); outer.next())
        for (auto inner = outer->value.begin(); !inner.atEnd(); inner.next()) {
            Freshness& f = inner->value;
            if (f.isFresh && !f.isHeld && now - f.stamp > m_inactiveTimeout) {
                f.isFresh = false;
                expired = true;
            }
        }
    if (expired)
        changed();
    return expired;
}

// Counts the entries of one row whose other axis is complete and asks whether these are fresh. For
// a channel row the keys are bands, for a band row they are channels. A row with three bands, one
// of them incomplete, is judged by the other two; a row where nothing counts is not fresh.
bool CLevelMeterListener::allCountingFresh(FreshnessRow& row, bool overBands) {
    int32_t counted = 0;
    int32_t fresh = 0;
    for (auto it = row.begin(); !it.atEnd(); it.next()) {
        if (!(overBands ? isBandComplete(it->key) : isChannelComplete(it->key)))
            continue;
        ++counted;
        if (it->value.isFresh)
            ++fresh;
    }
    return counted > 0 && counted == fresh;
}

// Held entries are left out because expire skips them: a map with nothing but held or stale
// entries gives the timer no work.
bool CLevelMeterListener::hasFreshEntry(const FreshnessMap& map) {
    for (auto outer = map.begin(); !outer.atEnd(); outer.next())
        for (auto inner = outer->value.begin(); !inner.atEnd(); inner.next())
            if (inner->value.isFresh && !inner->value.isHeld)
                return true;
    return false;
}

void CLevelMeterListener::onVizIdle() {
    // A listener at rest hears nothing: its held entries stay until they are
    // released.
    if (!isAnyHeld())
        resetViz();
}

void CLevelMeterListener::setHeld(int32_t band, int32_t position, bool held) {
    // The entries are looked up with find, not getOrAdd, so holding or releasing a pair that has
    // no entry creates nothing. Both maps carry the flag because expire walks them separately.
    auto* bandRow = m_bandMap.find(band);
    auto* byBand = bandRow != nullptr ? bandRow->value.find(position) : nullptr;
    auto* row = m_channelMap.find(position);
    auto* byChannel = row != nullptr ? row->value.find(band) : nullptr;
    if (byBand != nullptr)
        byBand->value.isHeld = held;
    if (byChannel != nullptr)
        byChannel->value.isHeld = held;
    // Released, a fresh entry can expire again.
    if (!held && m_updateTimer != nullptr &&
        ((byBand != nullptr && byBand->value.isFresh) || (byChannel != nullptr && byChannel->value.isFresh)))
        CErrorPtr logged{static_cast<CTimer*>(m_updateTimer)->resume()}; // a failure is logged
}

CError CLevelMeterListener::onUpdateTimer() {
    CError error = expireStale();
    // Nothing left that can expire: the timer rests until a record arrives.
    if (m_updateTimer != nullptr && !hasFreshEntry(m_channelMap) && !hasFreshEntry(m_bandMap))
        static_cast<CTimer*>(m_updateTimer)->pause();
    return error;
}

// Ages the entries and then decides between a full reset and a notice to the owner. While the
// exchange is missing or not running nothing expires, so the last values stay shown.
CError CLevelMeterListener::expireStale() {
    if (m_inactiveTimeout < kMinTimeout)
        return nullptr;
    CVizExchange* exchange = m_vizExchangeLink.owner() != nullptr ? m_vizExchangeLink.getOrNull() : nullptr;
    if (exchange == nullptr || !exchange->isRunning())
        return nullptr;
    const double now = uiTime();
    // One map per tick: bandMap's stale entries wait for the next tick
    // when channelMap had some.
    if (!expire(m_channelMap, now) && !expire(m_bandMap, now))
        return nullptr;
    // Counts the channels that still have fresh data in complete bands. With none left the meter
    // goes to rest through resetViz; with one or more left, the owner is told that the bands
    // changed, because stale entries no longer take part in the combined values.
    int32_t live = 0;
    for (auto it = m_channelMap.begin(); !it.atEnd(); it.next())
        if (allCountingFresh(it->value, true))
            ++live;
    if (live == 0) {
        resetViz();
        return nullptr;
    }
    if (m_ownerIndex >= 0 && m_owner != nullptr) {
        m_owner->handleBandUpdate(m_ownerIndex, -1, -1.0);
        if (CError error = m_owner->handleListenerUpdate())
            return trail(std::move(error), kLineUpdateTimer);
    }
    return nullptr;
}

// --- Records ---------------------------------------------------------------------------------

void CLevelMeterListener::markFresh(int32_t band, int32_t position, double now) {
    // The two maps mirror each other: channel 2, band 5 is stored as [5][2] here and as [2][5] in
    // the next line. Updating one without the other would make the completeness checks disagree.
    Freshness& byBand = m_bandMap.getOrAdd(band)->value.getOrAdd(position)->value;
    Freshness& byChannel = m_channelMap.getOrAdd(position)->value.getOrAdd(band)->value;
    // The cached answers read only the flags (and the keys, which an entry
    // made now adds while it is not fresh yet).
    const bool flips = !byBand.isFresh || !byChannel.isFresh;
    byBand.isFresh = true;
    byBand.stamp = now;
    byChannel.isFresh = true;
    byChannel.stamp = now;
    if (flips)
        changed();
    // Set after changed(), so it carries the generation that this very update produced. When
    // another entry flips later, the generations differ and the next repeat of this reading takes
    // the full path, which refreshes the combined values.
    byChannel.applied = m_freshGeneration;
    if (m_updateTimer != nullptr)
        CErrorPtr logged{static_cast<CTimer*>(m_updateTimer)->resume()}; // a failure is logged; the entry stays
}

// Shortcut for a reading that repeats what is stored: it renews the stamps in both maps and skips
// combining and notifying. It returns false whenever a full update is needed, for instance when
// the owner wants every record, an entry is stale, the generation has moved on or a value differs.
// changed() is not called, since no flag flips.
bool CLevelMeterListener::renewIfRepeat(int32_t band, int32_t position, double value, double peak) {
    if (m_owner != nullptr && m_owner->isEveryRecordWanted())
        return false;
    auto* row = m_channelMap.find(position);
    auto* entry = row != nullptr ? row->value.find(band) : nullptr;
    // A matching value alone is not enough. The entry must also have been applied in the current
    // generation, or the combined levels could still rest on an older set of fresh entries.
    if (entry == nullptr || !entry->value.isFresh || entry->value.applied != m_freshGeneration)
        return false;
    auto* bandRow = m_bandMap.find(band);
    auto* byBand = bandRow != nullptr ? bandRow->value.find(position) : nullptr;
    if (byBand == nullptr || !byBand->value.isFresh)
        return false;
    const CArray<double>* peaks = m_channelBandPeaks[position];
    const CArray<double>* values = position < m_channelBandValues.count() ? m_channelBandValues[position] : nullptr;
    if (peaks == nullptr || values == nullptr || band >= peaks->count() || band >= values->count() ||
        !sameReading((*peaks)[band], peak) || !sameReading((*values)[band], value))
        return false;
    const double now = uiTime();
    entry->value.stamp = now;
    byBand->value.stamp = now;
    return true;
}

// Extends the flags and marks the new bands dirty, so they are published as soon as they can be
// combined. Flags that exist already keep their state.
void CLevelMeterListener::ensureBandDirty(int32_t n) {
    const int32_t old = m_bandDirty.count();
    if (old >= n)
        return;
    m_bandDirty.setCount(n);
    for (int32_t b = old; b < n; ++b)
        m_bandDirty[b] = 1;
}

void CLevelMeterListener::logOwnerUpdate() {
    if (m_ownerIndex >= 0 && m_owner != nullptr)
        dropError(m_owner->handleListenerUpdate());
}

// Entry for live records. A record is dropped when the listener is frozen, when the slot name
// differs, when it is not meter data or when no group selector is found. It is applied without a
// hold, so the entry can expire.
void CLevelMeterListener::receiveVizData(const CString& name, const CAudioVizData& data) {
    if (m_isFrozen || !(name == m_vizName))
        return;
    const auto* meter = dynamic_cast<const CAudioVizDataMeter*>(&data);
    if (meter == nullptr)
        return;
    CParamGroupSelector* selector = m_groupSelectorLink.get();
    if (selector == nullptr)
        return;
    applyReading(CAudioVizReading{meter->channel, meter->group, meter->element, meter->value1, meter->value2},
                 meter->time, selector->currentIndex());
}

bool CLevelMeterListener::onVizKeepAlive(const CString& slotName, const CAudioVizDataKeepAlive& keepAlive,
                                         CVizFilter filter) {
    if (m_isFrozen || !(slotName == m_vizName))
        return true;
    // One look-up of the group for the whole keep-alive.
    CParamGroupSelector* selector = m_groupSelectorLink.get();
    if (selector == nullptr)
        return true;
    const int32_t current = selector->currentIndex();
    // A reading whose entry holds its values only renews the entry's
    // stamps (applyReading), so a resting editor combines nothing.
    for (int32_t i = 0; i < keepAlive.count(); ++i) {
        const CAudioVizReading& reading = keepAlive.at(i);
        if (!filter.accepts(keepAlive.exportSlot, reading.group, reading.channel))
            continue;
        // The reading replaces the remembered one of its stream, or is added while there is room.
        // Once kMaxHeld streams are stored, a new one is still applied below but not remembered,
        // so reapplyHeld cannot bring it back after a reset. Storing comes before the group check
        // in applyReading, so a reading of another group is kept for a later change of the
        // selection.
        int32_t k = 0;
        while (k < m_held.count() && !m_held[k].reading.sameStream(reading))
            ++k;
        if (k < m_held.count())
            m_held[k] = HeldReading{reading, keepAlive.time};
        else if (m_held.count() < kMaxHeld)
            m_held.add(HeldReading{reading, keepAlive.time});
        applyReading(reading, keepAlive.time, current, true);
    }
    return true;
}

// Called at the end of resetViz to show the resting streams again. The group index is read anew,
// so held readings are filtered by the present selection, not by the one in force when they
// arrived.
void CLevelMeterListener::reapplyHeld() {
    if (m_held.isEmpty() || m_isReapplying || m_isFrozen)
        return;
    CParamGroupSelector* selector = m_groupSelectorLink.get();
    if (selector == nullptr)
        return;
    const int32_t current = selector->currentIndex();
    // applyReading calls the owner, and a reset reached from there would come back to this method.
    // The flag turns such a nested call into a no-op instead of a loop.
    m_isReapplying = true;
    for (int32_t k = 0; k < m_held.count(); ++k)
        applyReading(m_held[k].reading, m_held[k].time, current, true);
    m_isReapplying = false;
}

void CLevelMeterListener::onVizRelease(const CString& slotName, const CAudioVizDataKeepAlive& release,
                                       CVizFilter filter) {
    if (m_isFrozen || !(slotName == m_vizName))
        return;
    const int32_t single = m_owner != nullptr ? m_owner->acceptSingleBand : -1;
    for (int32_t i = 0; i < release.count(); ++i) {
        const CAudioVizReading& reading = release.at(i);
        if (!filter.accepts(release.exportSlot, reading.group, reading.channel))
            continue;
        // Walks from the end because a removed slot is filled with the last element. With five
        // streams and a match at index 2, element 4 moves to index 2; it was tested already, so
        // nothing is skipped.
        for (int32_t k = m_held.count() - 1; k >= 0; --k)
            if (m_held[k].reading.sameStream(reading)) {
                m_held[k] = m_held[m_held.count() - 1];
                m_held.setCount(m_held.count() - 1);
            }
        if (reading.channel >= uint32_t(kMaxChannels) || reading.element >= uint32_t(kMaxBands))
            continue;
        int32_t band = int32_t(reading.element);
        // Same mapping as in applyReading: when the owner accepts a single band, that band is
        // stored as band 0. If it accepts band 4, a release of element 4 frees band 0 and one of
        // element 2 is ignored.
        if (single >= 0) {
            if (band != single)
                continue;
            band = 0;
        }
        // Every position of the channel (its own, or the list items of its
        // letter): a release of a stream no entry holds changes nothing.
        const int32_t channel = int32_t(reading.channel);
        if (m_channelsList == nullptr) {
            setHeld(band, channel, false);
            continue;
        }
        const CString letter(CValueListAudio::channelLetter(channel));
        const CStringPtrArray& items = m_channelsList->values();
        for (int32_t p = 0; p < items.count(); ++p)
            if (items[p] != nullptr && *items[p] == letter)
                setHeld(band, p, false);
    }
}

/// The channel position a reading of `channel` and `band` goes to (the
/// channel itself, or the first list item carrying its letter), its band
/// arrays grown to hold the band and the band count raised (when not fixed);
/// -1: none. `held`: the arrays and the band count held the band already.
int32_t CLevelMeterListener::readingPosition(int32_t channel, int32_t band, bool& held) {
    // The text the channel lists give the channel.
    const CString letter(CValueListAudio::channelLetter(channel));
    // Without a list the loop covers at most the channel's own position: channel 3 with four
    // channels runs from 3 to 4, and with two channels it does not run at all. With a list, the
    // positions are searched for the channel's letter.
    const int32_t first = m_channelsList != nullptr ? 0 : channel;
    const int32_t end = m_channelsList != nullptr ? channelCount() : std::min(channel + 1, channelCount());
    for (int32_t p = first; p < end; ++p) {
        if (m_channelsList != nullptr) {
            const CStringPtrArray& items = m_channelsList->values();
            const CString* item = p < items.count() ? items[p] : nullptr;
            if (item == nullptr || !(*item == letter))
                continue;
        }
        // Worked out before the arrays grow. Afterwards the band would always fit, and a first
        // reading could pass for a repeat of the 0.0 that growTo filled in.
        held = m_channelBandPeaks[p] != nullptr && band < m_channelBandPeaks[p]->count() &&
               p < m_channelBandValues.count() && m_channelBandValues[p] != nullptr &&
               band < m_channelBandValues[p]->count() && band < bandCount();
        growTo(m_channelBandPeaks[p], band + 1);
        if (p < m_channelBandValues.count())
            growTo(m_channelBandValues[p], band + 1);
        if (band >= bandCount()) {
            // A fixed band count refuses higher bands: with 8 bands fixed, band 8 fits no position
            // and the result is -1. When the count is free, the same reading raises it to 9.
            if (m_isBandCountFixed)
                continue;
            setBandCount(band + 1, false);
        }
        return p;
    }
    return -1;
}

/// The combined values and peaks of the bands marked dirty, each handed to
/// the owner with `time`.
void CLevelMeterListener::publishDirtyBands(double time) {
    for (int32_t b = 0; b < bandCount(); ++b) {
        if (b >= m_bandDirty.count() || m_bandDirty[b] == 0)
            continue;
        double combined = 0.0;
        // The dirty flag is cleared only when a combined value exists. A band that still waits for
        // a fresh value from another channel stays dirty and is tried again with the next reading.
        // The caller has to make sure that there is an owner and an owner index.
        if (getBandValue(b, false, combined)) {
            m_bandValues[b] = combined;
            m_bandDirty[b] = 0;
            m_owner->handleBandUpdate(m_ownerIndex, b, time);
        }
        if (getBandValue(b, true, combined))
            m_bandPeaks[b] = combined;
    }
}

void CLevelMeterListener::applyReading(const CAudioVizReading& reading, double recordTime, int32_t currentGroup,
                                       bool hold) {
    // Channel and band come from the audio side: bounded before any use.
    if (reading.channel >= uint32_t(kMaxChannels) || reading.element >= uint32_t(kMaxBands))
        return;
    const int32_t channel = int32_t(reading.channel);
    // Both sides are widened to 64 bits so that a negative current index cannot equal a large
    // unsigned group by conversion. A reading of another group passes only if the owner accepts
    // that group.
    if (int64_t(reading.group) != int64_t(currentGroup) &&
        !(m_owner != nullptr && m_owner->isAnyGroupAccepted(int32_t(reading.group))))
        return;

    int32_t band = int32_t(reading.element);
    const int32_t single = m_owner != nullptr ? m_owner->acceptSingleBand : -1;
    if (single >= 0) {
        if (band != single)
            return;
        band = 0;
    }

    // Channel count and candidate positions: the record's channel, or the
    // list items that carry its letter.
    int32_t count = std::max(channel + 1, channelCount());
    if (m_channelsList != nullptr)
        count = m_channelsList->values().count();
    // Without a list the count only grows: channel 5 on a two-channel meter makes it 6. With a
    // list, the list's size decides. A change of the count rules out the repeat shortcut below,
    // because the channel arrays may just have been reset.
    const bool countChanged = setChannelCount(count, 1);
    // Whether the entry's arrays and the band count held the band already.
    bool held = false;
    const int32_t position = readingPosition(channel, band, held);
    if (position < 0)
        return;
    if (held && !countChanged && renewIfRepeat(band, position, reading.value1, reading.value2)) {
        if (hold)
            setHeld(band, position, true);
        return;
    }

    (*m_channelBandPeaks[position])[band] = reading.value2;
    (*m_channelBandValues[position])[band] = reading.value1;
    ensureBandDirty(band + 1);
    m_bandDirty[band] = 1;
    // The values are stored and the band marked dirty before the entry becomes fresh, and the
    // entry must be fresh before getChannelValue can use it. setHeld follows markFresh because it
    // finds entries but does not create them.
    markFresh(band, position, uiTime());
    if (hold)
        setHeld(band, position, true);

    const double time = std::isfinite(recordTime) ? recordTime : uiTime();
    double peak = 0.0;
    double value = 0.0;
    // Peak and value are stored as a pair: if one of them cannot be combined, both keep their
    // former level and the owner gets no channel update. For raw data the number goes into the
    // level unchanged; otherwise it is converted to dB, so 0.5 becomes about -6.
    if (getChannelValue(position, true, peak) && getChannelValue(position, false, value)) {
        const bool raw = m_owner != nullptr && m_owner->isRawData();
        m_channelPeaks[position] = raw ? LevelEntry{true, peak} : levelEntryFromRaw(peak);
        m_channelValues[position] = raw ? LevelEntry{true, value} : levelEntryFromRaw(value);
        if (m_ownerIndex >= 0 && m_owner != nullptr)
            m_owner->handleChannelUpdate(m_ownerIndex, position, time);
    }

    if (m_ownerIndex < 0 || m_owner == nullptr)
        return;
    publishDirtyBands(time);
    logOwnerUpdate();
}

// --- Resets and counts --------------------------------------------------------------------------

void CLevelMeterListener::emptyBandArrays() {
    for (CArray<double>* array : m_channelBandPeaks)
        if (array != nullptr)
            array->setCount(0);
    for (CArray<double>* array : m_channelBandValues)
        if (array != nullptr)
            array->setCount(0);
}

// Clears the entries of one band in the band map only. That is enough to silence the band for the
// channels too, since a channel row counts only complete bands, and renewIfRepeat refuses a band
// entry that is not fresh.
void CLevelMeterListener::staleBand(int32_t band) {
    FreshnessRow& row = m_bandMap.getOrAdd(band)->value;
    for (auto it = row.begin(); !it.atEnd(); it.next())
        it->value = Freshness{};
    changed();
}

// Returns the meter to its starting state and tells the owner. The maps are emptied first and get
// a row for each band and channel once the counts are settled. A frozen listener keeps what it
// shows, so the call does nothing then.
void CLevelMeterListener::resetViz() {
    if (m_isFrozen)
        return;
    m_isBandCountFixed = false;
    m_bandMap.clear();
    m_channelMap.clear();
    changed();
    if (m_channelsList != nullptr)
        setChannelCount(m_channelsList->values().count(), 1);
    // Goes back to the initial band count, which setBandCount replaces when it fixes a count.
    // After 16 bands were fixed, a reset keeps 16 but leaves them free to grow, so a reading of
    // band 20 raises the count to 21.
    setBandCount(m_initBandCount, false);
    for (int32_t b = 0; b < bandCount(); ++b) {
        m_bandValues[b] = m_restValue;
        m_bandPeaks[b] = m_restValue;
        m_bandDirty[b] = 0;
        m_bandMap.getOrAdd(b);
    }
    emptyBandArrays();
    for (int32_t c = 0; c < channelCount(); ++c)
        m_channelMap.getOrAdd(c);
    if (m_ownerIndex >= 0 && m_owner != nullptr) {
        m_owner->handleChannelUpdate(m_ownerIndex, -1, 0.0);
        m_owner->handleBandUpdate(m_ownerIndex, -1, -1.0);
        logOwnerUpdate();
    }
    // The streams at rest stay shown: their holds come once.
    reapplyHeld();
}

// Puts the band values to rest but keeps the counts, the map keys and the fixed band count. Unlike
// resetViz it neither notifies the owner nor applies the held readings again.
void CLevelMeterListener::resetValues() {
    for (int32_t b = 0; b < bandCount(); ++b) {
        m_bandValues[b] = m_restValue;
        m_bandPeaks[b] = m_restValue;
        if (b < m_bandDirty.count())
            m_bandDirty[b] = 0;
        staleBand(b);
    }
    emptyBandArrays();
}

// Resizes the band arrays to a clamped count. Added bands start at the rest value, stale and
// dirty, and existing ones keep their values. With fix set, all bands are put to rest, the count
// becomes the new initial count and readingPosition no longer raises it.
void CLevelMeterListener::setBandCount(int32_t n, bool fix) {
    n = std::clamp(n, 0, kMaxBands);
    const int32_t old = bandCount();
    m_bandValues.setCount(n);
    m_bandPeaks.setCount(n);
    for (int32_t b = old; b < n; ++b) {
        m_bandValues[b] = m_restValue;
        m_bandPeaks[b] = m_restValue;
        staleBand(b);
    }
    const int32_t oldDirty = m_bandDirty.count();
    m_bandDirty.setCount(n);
    for (int32_t b = oldDirty; b < n; ++b)
        m_bandDirty[b] = 1;
    if (m_owner != nullptr)
        m_owner->countsChanged = true;
    if (!fix)
        return;
    m_initBandCount = n;
    for (int32_t b = 0; b < n; ++b) {
        m_bandValues[b] = m_restValue;
        m_bandPeaks[b] = m_restValue;
        m_bandDirty[b] = 0;
        staleBand(b);
    }
    emptyBandArrays();
    m_isBandCountFixed = true;
}

// Resizes the channel arrays to n channels with k level entries each, both clamped. It returns
// true if something changed; an unchanged size returns early and does not disturb the owner, which
// matters because applyReading calls this for the readings that pass its filters.
bool CLevelMeterListener::setChannelCount(int32_t n, int32_t k) {
    n = std::clamp(n, 0, kMaxChannels);
    k = std::clamp(k, 1, kMaxMultiplicity);
    if (channelCount() == n && m_channelValues.count() == n * k)
        return false;
    const int32_t oldChannels = channelCount();
    const int32_t oldValues = m_channelValues.count();
    const LevelEntry rest = levelEntryFromRaw(m_restValue);
    m_channelPeaks.setCount(n);
    resizeBandArrays(m_channelBandPeaks, n);
    m_channelValues.setCount(n * k);
    resizeBandArrays(m_channelBandValues, n * k);

    if (m_owner != nullptr && m_owner->isMultibandDisplay() && n >= 1) {
        // The display shows bands: every band of every channel starts again,
        // and so do the channels' level entries.
        for (int32_t c = 0; c < n; ++c) {
            for (CArray<double>* array : {m_channelBandPeaks[c], m_channelBandValues[c]}) {
                if (array == nullptr)
                    continue;
                for (int32_t j = 0; j < array->count(); ++j) {
                    (*array)[j] = 0.0;
                    ensureBandDirty(j + 1);
                    m_bandDirty[j] = 1;
                }
            }
        }
        for (LevelEntry& entry : m_channelPeaks)
            entry = rest;
        for (LevelEntry& entry : m_channelValues)
            entry = rest;
    }

    for (int32_t c = oldChannels; c < n; ++c)
        m_channelPeaks[c] = rest;
    // The lower start matters when k changes. From 2 channels with 2 entries to 3 channels with 1,
    // the start is min(4, 2) = 2: slot 2 used to belong to channel 1 and now stands for channel 2,
    // so it must go to rest.
    for (int32_t i = std::min(oldValues, oldChannels * k); i < n * k; ++i)
        m_channelValues[i] = rest;

    if (m_owner != nullptr) {
        // The owner is told after the arrays have their new size, so whatever it reads during the
        // call matches the new channel count.
        m_owner->countsChanged = true;
        m_owner->handleChannelCountChange(m_ownerIndex);
    }
    return true;
}

// --- Owner operations ------------------------------------------------------------------------------

void CLevelMeterListener::attachToOwner(int32_t index, CValueList* channels) {
    // The index is set before resetViz, which skips the notices to the owner while the index is
    // negative. A null list keeps the one already attached, and the reset is left out when there
    // is neither a list nor an initial band to show.
    m_ownerIndex = index;
    if (channels != nullptr) {
        m_channelsList = channels;
        listenObject(channels->fullName(), CString("values-changed"), CString("audio-channels-list-update"));
    }
    if (m_channelsList != nullptr || m_initBandCount >= 1)
        resetViz();
}

void CLevelMeterListener::forgetChannelsList(CValueList* list) {
    // Only the list in use is dropped; a call for another list changes nothing. Once the pointer
    // is null, a reading's channel number is its position again.
    if (m_channelsList != list || list == nullptr)
        return;
    unlistenObject(list->fullName(), CString("values-changed"));
    m_channelsList = nullptr;
}

void CLevelMeterListener::setFrozen(bool frozen) {
    // The flag has to be cleared before the reset, because resetViz returns at once while the
    // listener is frozen.
    m_isFrozen = frozen;
    if (!frozen)
        resetViz();
}

// Fills the level even when the result is false, so a caller can draw the last known level and see
// from the result whether it is live. A channel out of range gives the rest level.
bool CLevelMeterListener::getChannelLevel(int32_t channel, bool peak, LevelEntry& out) {
    if (channelCount() == 0 || channel < 0 || channel >= channelCount()) {
        out = levelEntryFromRaw(m_restValue);
        return false;
    }
    if (peak) {
        out = m_channelPeaks[channel];
    } else {
        // With 6 entries for 3 channels, k is 2 and channel 1 uses entries 2 and 3. Their stored
        // levels are averaged as they are, so -6 and -12 give -9, and the sign comes from the last
        // entry.
        const int32_t k = std::max(1, m_channelValues.count() / channelCount());
        double sum = 0.0;
        for (int32_t i = channel * k; i < channel * k + k; ++i)
            sum += m_channelValues[i].level;
        out.level = sum / double(k);
        out.isNonNegative = m_channelValues[channel * k + k - 1].isNonNegative;
    }
    return isChannelLive(channel);
}

// Combines the bands of one channel into a single number. Incomplete bands are left out of both
// the freshness test and the values, so one silent band does not block the channel. When nothing
// can be combined, the result is false and the output is the rest value.
bool CLevelMeterListener::getChannelValue(int32_t channel, bool peak, double& out) {
    if (!allCountingFresh(m_channelMap.getOrAdd(channel)->value, true)) {
        out = m_restValue;
        return false;
    }
    const CPtrArray<CArray<double>>& arrays = peak ? m_channelBandPeaks : m_channelBandValues;
    const CArray<double>* array = channel >= 0 && channel < arrays.count() ? arrays[channel] : nullptr;
    m_scratch.setCount(0);
    for (int32_t b = 0; array != nullptr && b < array->count(); ++b)
        if (isBandComplete(b))
            m_scratch.add((*array)[b]);
    return combineValues(m_scratch, out);
}

bool CLevelMeterListener::getBandValue(int32_t band, bool peak, double& out) {
    if (!allCountingFresh(m_bandMap.getOrAdd(band)->value, false)) {
        out = m_restValue;
        return false;
    }
    const CPtrArray<CArray<double>>& arrays = peak ? m_channelBandPeaks : m_channelBandValues;
    // getChannelValue and getBandValue share the scratch array to avoid an allocation per call. It
    // is refilled and consumed within one call, so its content must not be expected to last beyond
    // that.
    m_scratch.setCount(0);
    for (int32_t c = 0; c < arrays.count(); ++c) {
        if (!isChannelComplete(c))
            continue;
        const CArray<double>* array = arrays[c];
        if (array != nullptr && band >= 0 && band < array->count())
            m_scratch.add((*array)[band]);
    }
    return combineValues(m_scratch, out);
}

bool CLevelMeterListener::combineValues(const CArray<double>& values, double& out) const {
    if (values.isEmpty()) {
        out = m_restValue;
        return false;
    }
    // For 0.5 and 0.25 the modes give 0.5 as maximum, 0.25 as minimum, 0.375 as average, about
    // 0.395 as RMS and 0.75 as sum. The sum is also used for other mode values and when there is
    // no owner. The empty case has returned already, so the divisions by the count are defined.
    const int32_t mode = m_owner != nullptr ? m_owner->comboMode : CLevelMeterListenerOwner::kSum;
    double result = 0.0;
    switch (mode) {
    case CLevelMeterListenerOwner::kMax:
        result = -1e8;
        for (double v : values)
            result = std::max(result, v);
        break;
    case CLevelMeterListenerOwner::kMin:
        result = 1e8;
        for (double v : values)
            result = std::min(result, v);
        break;
    case CLevelMeterListenerOwner::kAvg:
        for (double v : values)
            result += v;
        result /= double(values.count());
        break;
    case CLevelMeterListenerOwner::kRms:
        for (double v : values)
            result += v * v;
        result = std::sqrt(result / double(values.count()));
        break;
    default:
        for (double v : values)
            result += v;
        break;
    }
    out = result;
    return true;
}

// --- Cached freshness answers ---------------------------------------------------------------------

bool CLevelMeterListener::cached(FlagCache& cache, int32_t key, FreshnessMap& map, FreshnessMap* restrict) {
    // Keys are never removed except by a full reset, which changes the
    // generation: an answer of this generation was computed after its key
    // (and the restricting keys) had been inserted.
    if (key < 0 || key >= kMaxBands)
        return allChannelFlagsSet(map, key, restrict);
    // Both arrays grow together, so a key that is valid for the generation is valid for the
    // answer. An answer is reused only while its stored generation equals the current one, which
    // makes repeated questions within one update cheap.
    if (cache.generation.count() <= key) {
        cache.generation.setCount(key + 1);
        cache.answer.setCount(key + 1);
    }
    if (cache.generation[key] == m_freshGeneration)
        return cache.answer[key] != 0;
    const bool answer = allChannelFlagsSet(map, key, restrict);
    cache.generation[key] = m_freshGeneration;
    cache.answer[key] = answer ? 1 : 0;
    return answer;
}

// Judges a channel by its complete bands alone. With two channels and two bands, where only
// channel 1 is stale in band 1, band 1 is incomplete and is skipped, so channel 1 is still live
// through band 0.
bool CLevelMeterListener::isChannelLive(int32_t channel) {
    return cached(m_liveCache, channel, m_channelMap, &m_bandMap);
}

bool CLevelMeterListener::isBandComplete(int32_t band) { return cached(m_bandCompleteCache, band, m_bandMap, nullptr); }

// Stricter than isChannelLive: one stale band makes the channel incomplete, and getBandValue then
// leaves it out of the other bands as well. In the example above, channel 1 is live but not
// complete.
bool CLevelMeterListener::isChannelComplete(int32_t channel) {
    return cached(m_channelCompleteCache, channel, m_channelMap, nullptr);
}

} // namespace brm
