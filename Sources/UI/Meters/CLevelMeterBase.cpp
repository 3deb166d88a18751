/*
 * Turns the readings of the first level-meter listener into a list of exported texts, two combined
 * levels and a table of threshold numbers. init reads the attributes, then initChilds sets up the
 * listener owner and builds the table, which is rebuilt when the band or a threshold parameter
 * changes. On a listener update the export runs before the sums, so a failed export leaves the
 * sums as they were. Freeze and group-change events arrive through static entries on the class
 * record and are passed on to the listeners. Listener and parameter pointers are borrowed from
 * child objects, so beforeRemoveChild must clear them before a child goes.
 */
#include "UI/Meters/CLevelMeterBase.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Lists/NumberFormat.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CLevelMeterBase";
constexpr int32_t kLineHandlerAcceptSingleBand = 42;
constexpr int32_t kLineHandlerFreeze = 50;
constexpr int32_t kLineHandlerGroupChange = 58;
constexpr int32_t kLineUpdateExport = 131;
constexpr int32_t kLineUpdateExportList = 133;
constexpr int32_t kLineUpdateSumPeak = 171;
constexpr int32_t kLineUpdateSumValue = 175;
constexpr int32_t kLineInit = 262;
constexpr int32_t kLineInitChilds = 300;
constexpr int32_t kLineInitChildsOwner = 304;
constexpr int32_t kLineInitChildsNoListeners = 309;
constexpr int32_t kLineInitChildsCorrFreqs = 314;

constexpr const char* kNoListeners =
    "@brmstr_CLevelMeterBase_init_NoListeners At least one listener object is required.";
// Applies to each side of the separator on its own, because parseThreshold restarts its count
// there.
constexpr int32_t kMaxThresholdDigits = 18;

// For callers that have no error to return, such as the void deactivateFreezeSource, or that carry
// on regardless.
void dropError(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// Undoes x·|x| with the sign kept: -4 gives -2, where a plain square root would give NaN.
double signedRoot(double x) { return (x < 0.0 ? -1.0 : 1.0) * std::sqrt(std::fabs(x)); }

// The 1e-20 keeps the logarithm finite: 0 gives -400, which levelText prints as "-inf". The sign
// of x is lost here, so -1 and 1 both give 0.
double toDecibels(double x) { return 20.0 * std::log(std::fabs(x) + 1e-20) / std::log(10.0); }

} // namespace

// --- Class record ------------------------------------------------------------------------

CObject* CLevelMeterBase::create(CObjectClassRecord* record) { return createObjectOf<CLevelMeterBase>(record); }

// The class record stores plain function pointers, so each event needs a static entry like this
// one. The cast is unchecked: the object must be a CLevelMeterBase. The call behind it is virtual,
// so a subclass can override the handler without registering again.
CError CLevelMeterBase::entryAcceptSingleBand(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CLevelMeterBase*>(object)->attrAcceptSingleBand(value))
        return makeError(std::move(error), kReportedPath, kLineHandlerAcceptSingleBand, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CLevelMeterBase::entryFreeze(CObject* object, CAttrList* args) {
    if (CError error = static_cast<CLevelMeterBase*>(object)->onFreeze(args))
        return makeError(std::move(error), kReportedPath, kLineHandlerFreeze, CString::empty(), CString::empty());
    return nullptr;
}

CError CLevelMeterBase::entryGroupChange(CObject* object) {
    if (CError error = static_cast<CLevelMeterBase*>(object)->onGroupChange())
        return makeError(std::move(error), kReportedPath, kLineHandlerGroupChange, CString::empty(), CString::empty());
    return nullptr;
}

void CLevelMeterBase::registerEvents(CObjectClassRecord* record) {
    // Runs first, so that for a name registered by both classes the assignments below win.
    CView::registerEvents(record);
    record->attrHandlerAt("accept-single-band") = &CLevelMeterBase::entryAcceptSingleBand;
    CEventHandlerEntry& freeze = record->eventHandlerAt("freeze");
    // One of the two handler pointers is set and the other cleared, and takesArguments must agree
    // with the one that is set.
    freeze.handler = nullptr;
    freeze.handlerWithArgs = &CLevelMeterBase::entryFreeze;
    freeze.takesArguments = 1;
    CEventHandlerEntry& groupChange = record->eventHandlerAt("group-change");
    groupChange.handler = &CLevelMeterBase::entryGroupChange;
    groupChange.handlerWithArgs = nullptr;
    groupChange.takesArguments = 0;
}

bool CLevelMeterBase::provideCreator() {
    return CFactoryTable::provide(kTag, &CLevelMeterBase::create, &CLevelMeterBase::registerEvents);
}

CError CLevelMeterBase::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CLevelMeterBase::~CLevelMeterBase() = default;

// --- Life cycle ------------------------------------------------------------------------------

CError CLevelMeterBase::init() {
    if (CError error = CView::init())
        return trail(std::move(error), kLineInit);

    m_groupSelector.init(this, CString("group-selector"));
    // Adding the relayed event resolves the link: the view follows the
    // selector from now on.
    m_groupSelector.addListenedEvent(CString("group-change"), CString("group-change"));

    // Replaces the owner's default of -1. Nothing is rebuilt here, since initChilds builds the
    // threshold table later.
    acceptSingleBand = getIntAttr("accept-single-band");
    m_exportPeaks = getBoolAttr("is-export-peaks");
    m_inverted = getBoolAttr("is-inverted");
    m_multibandDisplay = getBoolAttr("is-multiband-display");
    m_rawData = getBoolAttr("is-raw-data");
    // Just the presence of a text counts; its content is not used in this class.
    m_thresholdBridgeSet = !getAttr("threshold-bridge").isEmpty();
    m_zerobase = getBoolAttr("is-zerobase");
    m_outFormat = getAttr("out-format");
    // Stores the path without looking the list up; exportLevels resolves it on each update.
    m_outValueList.initPath(this, getAttr("out-value-list"));
    return nullptr;
}

CError CLevelMeterBase::initChilds() {
    if (CError error = CView::initChilds())
        return trail(std::move(error), kLineInitChilds);
    // Must come before the threshold table, which is built from the owner's first listener.
    if (CError error = CLevelMeterListenerOwner::init(this))
        return trail(std::move(error), kLineInitChildsOwner);
    updateChannelGroups();
    // Checked after the table call, which returns early when there is no first listener. The null
    // first argument starts a new error instead of wrapping an earlier one.
    if (listeners.isEmpty())
        return makeError(nullptr, kReportedPath, kLineInitChildsNoListeners, fullName(), CString(kNoListeners));
    // The parameter is optional. When it is there, its element count sets the listeners' sizes
    // before the first reading.
    if (m_corrFreqsParam != nullptr) {
        if (CError error = applyCorrFreqs())
            return trail(std::move(error), kLineInitChildsCorrFreqs);
    }
    return nullptr;
}

void CLevelMeterBase::detach() {
    // Done before CView::detach because the source is looked up by a path that starts at this
    // view.
    deactivateFreezeSource();
    CView::detach();
}

void CLevelMeterBase::beforeRemoveChild(CObject* child) {
    // Nothing here is owned: a child removed on its own must not be read
    // afterwards.
    if (auto* listener = dynamic_cast<CLevelMeterListener*>(child))
        forgetListener(listener);
    // Any of the listeners may hold the list, so all of them are told.
    if (auto* list = dynamic_cast<CValueList*>(child)) {
        for (CLevelMeterListener* listener : listeners)
            if (listener != nullptr)
                listener->forgetChannelsList(list);
    }
    // There is no break, so a parameter registered in two roles is cleared in both. A pointer left
    // behind would be read by the next updateChannelGroups or onHandleUIParam.
    for (CUIParam** param : {&m_corrFreqsParam, &m_showAllChannelsParam, &m_thresholdParam, &m_thresholdEnabledParam})
        if (child == static_cast<CObject*>(*param))
            *param = nullptr;
    CView::beforeRemoveChild(child);
}

// --- Handlers ------------------------------------------------------------------------------------

CError CLevelMeterBase::attrAcceptSingleBand(CAttrValue* value) {
    // A missing value selects band 0, not the -1 default.
    acceptSingleBand = value != nullptr ? value->getInt() : 0;
    // Threshold texts are read per band, so the table is stale once the band changes.
    updateChannelGroups();
    return nullptr;
}

CError CLevelMeterBase::onFreeze(CAttrList* args) {
    // Without arguments the path becomes empty, which deactivateFreezeSource takes as having no
    // source.
    m_freezeSource.initPath(this, args != nullptr ? args->getText("source") : CString::empty());
    const bool state = args != nullptr && args->getBool("state");
    // The argument is inverted on its way to the listeners: a true "state" unfreezes them, while a
    // false one or a missing argument list freezes them.
    for (CLevelMeterListener* listener : listeners)
        if (listener != nullptr)
            listener->setFrozen(!state);
    return nullptr;
}

void CLevelMeterBase::deactivateFreezeSource() {
    // The empty path would resolve to the tree's root: it names nothing.
    if (m_freezeSource.owner() == nullptr || m_freezeSource.name().isEmpty())
        return;
    // The source is looked up at this moment and may no longer exist, in which case there is
    // nothing to switch off.
    if (CObject* source = m_freezeSource.getOrNull())
        dropError(source->setAttrInt("is-active", 0, true));
}

CError CLevelMeterBase::onGroupChange() {
    // The source path is kept afterwards, so a later group change or detach sets "is-active" to 0
    // again.
    deactivateFreezeSource();
    for (CLevelMeterListener* listener : listeners)
        if (listener != nullptr)
            listener->setFrozen(false);
    return nullptr;
}

// --- Updates ---------------------------------------------------------------------------------------

CString CLevelMeterBase::levelText(double level) const {
    // Exactly -300 still prints as a number. NaN fails the comparison and goes to formatDouble.
    if (level < kInfLevel)
        return CString("-inf");
    return formatDouble(m_outFormat, level, kMaxNumberText);
}

CError CLevelMeterBase::exportLevels(CLevelMeterListener* first) {
    // Having no path, or no list at the path, is not an error: the export is simply off.
    if (m_outValueList.name().isEmpty())
        return nullptr;
    CValueList* list = m_outValueList.getOrNull();
    if (list == nullptr)
        return nullptr;
    const int32_t n = first->channelCount();
    // Stays -1 when no channel is live, and the list is then given an empty array rather than old
    // or invented texts.
    int32_t firstLive = -1;
    for (int32_t c = 0; c < n && firstLive < 0; ++c)
        if (first->isChannelLive(c))
            firstLive = c;
    CStringPtrArray texts;
    if (firstLive >= 0) {
        texts.reserve(n);
        for (int32_t c = 0; c < n; ++c) {
            LevelEntry entry;
            // A failed read falls back to the first live channel, so the list keeps one text per
            // channel. With three channels and just channel 1 live at -6, all three texts show -6.
            if (!first->getChannelLevel(c, m_exportPeaks, entry))
                first->getChannelLevel(firstLive, m_exportPeaks, entry);
            texts.add(levelText(entry.level));
        }
    }
    if (CError error = list->setValues(texts)) {
        // Two positions are added, first one naming the list and then one naming this view.
        error = makeError(std::move(error), kReportedPath, kLineUpdateExportList, list->fullName(), CString::empty());
        return trail(std::move(error), kLineUpdateExport);
    }
    return nullptr;
}

CError CLevelMeterBase::updateSums(CLevelMeterListener* first) {
    const int32_t n = first->channelCount();
    int32_t live = 0;
    for (int32_t c = 0; c < n; ++c)
        if (first->isChannelLive(c))
            ++live;
    // Stored even when it is 0, since the minimal meter uses it to choose between unlit lamps and
    // a bar.
    m_liveChannelCount = live;
    double peaks = 0.0;
    double values = 0.0;
    // Guards the division. With no live channel both sums stay 0, which becomes -400 in decibels
    // or 0 in raw mode.
    if (live > 0) {
        for (int32_t c = 0; c < n; ++c) {
            double p = 0.0;
            double v = 0.0;
            if (first->getChannelValue(c, true, p) && first->getChannelValue(c, false, v)) {
                // Signed squares are averaged. Values 0.6 and 0.8 give (0.36 + 0.64) / 2 = 0.5,
                // whose root 0.707 is about -3 dB. Values of opposite sign cancel: 0.5 and -0.5
                // give 0.
                peaks += p * std::fabs(p) / double(live);
                values += v * std::fabs(v) / double(live);
            }
        }
    }
    const double peak = signedRoot(peaks);
    const double value = signedRoot(values);
    m_sumPeak = m_rawData ? peak : toDecibels(peak);
    m_sumValue = m_rawData ? value : toDecibels(value);
    // The numbers are already stored, so if publishing fails, sumPeak and sumValue are newer than
    // the attribute texts.
    if (CError error = setAttrLiteral("sum-peak", levelText(m_sumPeak), true))
        return trail(std::move(error), kLineUpdateSumPeak);
    if (CError error = setAttrLiteral("sum-value", levelText(m_sumValue), true))
        return trail(std::move(error), kLineUpdateSumValue);
    return nullptr;
}

CError CLevelMeterBase::handleListenerUpdate() {
    CLevelMeterListener* first = firstListener();
    if (first == nullptr)
        return nullptr;
    // Returned as it is, because exportLevels has already added this view's position.
    if (CError error = exportLevels(first))
        return error;
    return updateSums(first);
}

// --- Thresholds ----------------------------------------------------------------------------------------

double CLevelMeterBase::parseThreshold(const CString& text) {
    // The shape first (with the digit limits), then the framework's decimal
    // reading of the same text.
    const int32_t n = text.length();
    // Skips one leading minus. "-12,5" passes the shape check, while "+3", "1e3" and "3 dB" give
    // 0.0.
    int32_t i = n > 0 && text.at(0) == '-' ? 1 : 0;
    int32_t digits = 0;
    bool separator = false;
    for (; i < n; ++i) {
        const uint32_t c = text.at(i);
        if (c >= '0' && c <= '9') {
            if (++digits > kMaxThresholdDigits)
                return 0.0;
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
            // Restarts the count, so 18 digits are allowed before the separator and 18 more after
            // it.
            digits = 0;
        } else {
            return 0.0;
        }
    }
    double value = 0.0;
    if (!parseDecimal(text, value) || !std::isfinite(value))
        return 0.0;
    return value;
}

void CLevelMeterBase::updateChannelGroups() {
    CLevelMeterListener* first = firstListener();
    if (!m_thresholdBridgeSet || first == nullptr)
        return;
    // Cleared and repainted before the enabled check, so that switching the threshold off also
    // removes the old entries.
    m_thresholds.clear();
    invalidate();
    // The default -1 stands for no chosen band, and the parameters are then read for band 0.
    const int32_t band = acceptSingleBand < 0 ? 0 : acceptSingleBand;
    if (m_thresholdEnabledParam != nullptr) {
        double record[CUIParam::kRecordSize] = {};
        if (m_thresholdEnabledParam->getPlainValue(record, band, -1)[0] < 0.5)
            return;
    }
    int32_t key = 0;
    // Keys count the channels that have a group, not channel numbers: groups 2, -1, 5 give key 0
    // for the first channel and key 1 for the third.
    for (int32_t group : first->groupPerChannel()) {
        if (group == -1)
            continue;
        // Thresholds need their parameter: without one the table stays
        // empty.
        if (m_thresholdParam == nullptr) {
            m_thresholds.clear();
            return;
        }
        CString text;
        m_thresholdParam->getValueText(band, text, -1, group);
        m_thresholds.getOrAdd(key++)->value = parseThreshold(text);
    }
}

// --- UI parameters ----------------------------------------------------------------------------------------

void CLevelMeterBase::onRegisterUIParam(CUIParam* param) {
    if (param == nullptr)
        return;
    // The pointer is borrowed. A second parameter with the same name replaces the first, and other
    // names are ignored.
    const CString& name = param->getAttr("name");
    if (equalsAscii(name, "ui-param-corr-freqs"))
        m_corrFreqsParam = param;
    else if (equalsAscii(name, "ui-param-show-all-channels"))
        m_showAllChannelsParam = param;
    else if (equalsAscii(name, "ui-param-threshold"))
        m_thresholdParam = param;
    else if (equalsAscii(name, "ui-param-threshold-enabled"))
        m_thresholdEnabledParam = param;
}

CError CLevelMeterBase::applyCorrFreqs() {
    // Needs a non-null m_corrFreqsParam; both callers check this first.
    const int32_t n = m_corrFreqsParam->getElementCount(-1);
    for (CLevelMeterListener* listener : listeners) {
        if (listener == nullptr)
            continue;
        if (isMultibandDisplay())
            listener->setBandCount(n, true);
        else
            listener->setChannelCount(n, 1);
    }
    // The channel count may just have changed, and the table is built from the per-channel groups.
    updateChannelGroups();
    return nullptr;
}

CError CLevelMeterBase::onHandleUIParam(CUIParam* param, int32_t, int32_t) {
    if (param == nullptr)
        return nullptr;
    // Parameters are told apart by pointer, not by name, so one that was never registered falls
    // through without effect.
    if (param == m_corrFreqsParam) {
        dropError(applyCorrFreqs());
    } else if (param == m_showAllChannelsParam) {
        double record[CUIParam::kRecordSize] = {};
        anyGroupAccepted = param->getPlainValue(record, 0, -1)[0] > 0.5;
    } else if (param == m_thresholdParam || param == m_thresholdEnabledParam) {
        updateChannelGroups();
    }
    return nullptr;
}

} // namespace brm
