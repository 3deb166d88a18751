#pragma once
// "ui:level-meter-base": the view that owns level-meter listeners (its
// children) and turns what the first of them collects into values for other
// objects. It draws nothing; the level meter (a subclass) draws.
//
//   - the sums: one combined peak and value over the live channels of the
//     first listener, the signed squares averaged (sgn(P)·√|P| with
//     P = Σ p·|p| / live channels), in decibels unless "is-raw-data", held
//     as numbers and published as the view's "sum-peak" and "sum-value";
//   - the export: one text per channel (a channel that is not live shows the
//     first live one) into the value list named by "out-value-list";
//   - the threshold table: the number the "ui-param-threshold" parameter
//     shows for each channel that has a group (keys 0, 1, … over those
//     channels), when "threshold-bridge" is set and the threshold is
//     enabled;
//   - freezing: "freeze" (arguments "source", "state") freezes or unfreezes
//     the listeners, "group-change" (from the group selector) unfreezes them
//     and sets the freeze source's "is-active" to 0.
//
// Numbers are printed through "out-format" (checked: one floating
// conversion, else "%g"; locale independent; cut to 31 characters); levels
// below -300 dB print "-inf". The published texts are stored literally.
//
// Child UI parameters (direct mode of the update handler): "ui-param-corr-
// freqs" (the band count in multiband display, else the channel count, of
// every listener), "ui-param-show-all-channels" (records of every group),
// "ui-param-threshold" and "ui-param-threshold-enabled".
//
// Errors: operations add a position line of "Sources/UI/CLevelMeterBase"
// with the view's full name; the class record's entries add another.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CAttrValue;
class CParamGroupSelector;
class CUIParam;
class CValueList;

class CLevelMeterBase : public CView, public CLevelMeterListenerOwner, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:level-meter-base";
    /// Texts of printed numbers are cut to this.
    static constexpr int32_t kMaxNumberText = 31;
    /// Levels below this print "-inf".
    static constexpr double kInfLevel = -300.0;

    /// Owner fields: accept-single-band -1, no group acceptance; sums -400.
    CLevelMeterBase() = default;
    /// The texts, the table and the links go; the listeners stay (children).
    ~CLevelMeterBase() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then "accept-single-band", "freeze" (with arguments)
    /// and "group-change" (without).
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    // --- Life cycle ----------------------------------------------------------------------

    /// CView::init, the group selector, the attributes, the export list's
    /// path.
    CError init() override;
    /// CView::initChilds, the owner set-up, the threshold table; at least
    /// one listener (NoListeners); the correlation frequencies.
    CError initChilds() override;
    /// The freeze source's "is-active" becomes 0, then CView::detach.
    void detach() override;
    /// Forgets a leaving listener, list or UI parameter.
    void beforeRemoveChild(CObject* child) override;

    // --- Handlers (slots after CView's) ----------------------------------------------------

    virtual CError attrAcceptSingleBand(CAttrValue* value);
    virtual CError onFreeze(CAttrList* args);
    virtual CError onGroupChange();

    // --- Owner interface ---------------------------------------------------------------------

    /// Export, then the sums.
    CError handleListenerUpdate() override;
    bool isInverted() override { return m_inverted; }
    bool isMultibandDisplay() override { return m_multibandDisplay; }
    bool isRawData() override { return m_rawData; }
    /// A repeat of unchanged values changes nothing the base shows.
    bool isEveryRecordWanted() override { return false; }
    bool isZerobase() override { return m_zerobase; }
    /// Rebuilds the threshold table.
    void updateChannelGroups() override;

    // --- UI parameters -----------------------------------------------------------------------

    void onRegisterUIParam(CUIParam* param) override;
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    // --- Helpers -----------------------------------------------------------------------------

    /// The text of a level: "-inf" below -300, else through outFormat.
    CString levelText(double level) const;
    /// The threshold decimal rule: optional leading '-', digits, optionally
    /// '.' or ',' and digits (at most 18 digits each side); 0.0 otherwise.
    static double parseThreshold(const CString& text);

    // --- What readers read -------------------------------------------------------------------

    double sumPeak() const { return m_sumPeak; }
    double sumValue() const { return m_sumValue; }
    int32_t liveChannelCount() const { return m_liveChannelCount; }
    const COrderedMap<int32_t, double>& thresholds() const { return m_thresholds; }
    bool thresholdBridgeSet() const { return m_thresholdBridgeSet; }
    bool exportPeaks() const { return m_exportPeaks; }
    const CString& outFormat() const { return m_outFormat; }
    CUIParam* corrFreqsParam() const { return m_corrFreqsParam; }
    CUIParam* showAllChannelsParam() const { return m_showAllChannelsParam; }
    CUIParam* thresholdParam() const { return m_thresholdParam; }
    CUIParam* thresholdEnabledParam() const { return m_thresholdEnabledParam; }
    const CTargetListened<CParamGroupSelector*>& groupSelectorLink() const { return m_groupSelector; }

private:
    static CError entryAcceptSingleBand(CObject* object, CAttrValue* value);
    static CError entryFreeze(CObject* object, CAttrList* args);
    static CError entryGroupChange(CObject* object);

    CError trail(CError error, int32_t line) const;
    CError exportLevels(CLevelMeterListener* first);
    CError updateSums(CLevelMeterListener* first);
    CError applyCorrFreqs();
    void deactivateFreezeSource();

    bool m_inverted = false;
    bool m_multibandDisplay = false;
    bool m_thresholdBridgeSet = false;
    bool m_zerobase = false;
    int32_t m_liveChannelCount = 0;
    CTargetListened<CParamGroupSelector*> m_groupSelector;
    COrderedMap<int32_t, double> m_thresholds;
    double m_sumPeak = -400.0;
    double m_sumValue = -400.0;
    CUIParam* m_corrFreqsParam = nullptr;
    CTarget<CObject*> m_freezeSource;
    bool m_exportPeaks = false;
    bool m_rawData = false;
    CString m_outFormat;
    CTarget<CValueList*> m_outValueList;
    CUIParam* m_showAllChannelsParam = nullptr;
    CUIParam* m_thresholdParam = nullptr;
    CUIParam* m_thresholdEnabledParam = nullptr;
};

} // namespace brm
