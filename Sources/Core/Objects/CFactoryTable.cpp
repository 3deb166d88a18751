#include "Core/Objects/CFactoryTable.h"

#include "Core/Objects/CObject.h"

#include <cstring>

namespace brm {

namespace {

constexpr CObjectCreator kPlain = &CObject::create;
constexpr CRegistrationFunction kPlainRegistration = &CObject::registerEvents;

// Each row names, after it, the class the tag makes and the registration
// function that class brings; until the class is provided the row makes a
// plain CObject.
CFactoryEntry s_entries[CFactoryTable::kEntryCount + 1] = {
    {"audio:audio-env", kPlain, kPlainRegistration}, // CAudioEnv, CObject::registerEvents
    {"audio:cctable", kPlain, kPlainRegistration},   // CAudioCCTable, CObject::registerEvents
    {"audio:cvt-bw", kPlain, kPlainRegistration},    // CAudioParamConverterBW, CObject::registerEvents
    {"audio:cvt-enum", kPlain,
     kPlainRegistration}, // CAudioParamConverterEnum, CAudioParamConverterEnum::registerEvents
    {"audio:cvt-freq", kPlain, kPlainRegistration},           // CAudioParamConverterFreq, CObject::registerEvents
    {"audio:cvt-gain", kPlain, kPlainRegistration},           // CAudioParamConverterGain, CObject::registerEvents
    {"audio:cvt-pan", kPlain, kPlainRegistration},            // CAudioParamConverterPan, CObject::registerEvents
    {"audio:cvt-percent", kPlain, kPlainRegistration},        // CAudioParamConverterPercent, CObject::registerEvents
    {"audio:cvt-ratio", kPlain, kPlainRegistration},          // CAudioParamConverterRatio, CObject::registerEvents
    {"audio:cvt-real", kPlain, kPlainRegistration},           // CAudioParamConverterReal, CObject::registerEvents
    {"audio:cvt-text", kPlain, kPlainRegistration},           // CAudioParamConverterText, CObject::registerEvents
    {"audio:cvt-time", kPlain, kPlainRegistration},           // CAudioParamConverterTime, CObject::registerEvents
    {"audio:zepta-context", kPlain, kPlainRegistration},      // CZEPTAContextObject, CObject::registerEvents
    {"audio:ext-param", kPlain, kPlainRegistration},          // CAudioExtParam, CObject::registerEvents
    {"audio:ext-param-list", kPlain, kPlainRegistration},     // CAudioExtParamList, CObject::registerEvents
    {"audio:fltgen-array", kPlain, kPlainRegistration},       // CAudioFilterGenArray, CObject::registerEvents
    {"audio:fltgen-array-item", kPlain, kPlainRegistration},  // CAudioFilterGenArrayItem, CObject::registerEvents
    {"audio:fltgen-bypass", kPlain, kPlainRegistration},      // CAudioFilterBypassGen, CObject::registerEvents
    {"audio:fltgen-firlp", kPlain, kPlainRegistration},       // CAudioFilterFIRLPGen, CObject::registerEvents
    {"audio:fltgen-hbf", kPlain, kPlainRegistration},         // CAudioFilterHBFGen, CObject::registerEvents
    {"audio:fltgen-magnus", kPlain, kPlainRegistration},      // CAudioFilterMagnusGen, CObject::registerEvents
    {"audio:fltgen-rbj", kPlain, kPlainRegistration},         // CAudioFilterRBJGen, CObject::registerEvents
    {"audio:fltgen-serial", kPlain, kPlainRegistration},      // CAudioFilterSerialGen, CObject::registerEvents
    {"audio:fltgen-serial-item", kPlain, kPlainRegistration}, // CAudioFilterSerialGenItem, CObject::registerEvents
    {"audio:interface-base", kPlain, kPlainRegistration}, // CAudioInterfaceBase, CAudioInterfaceBase::registerEvents
    {"audio:interface-base-connector-vst", kPlain,
     kPlainRegistration}, // CAudioInterfaceBaseConnectorVST, CObject::registerEvents
    {"audio:interface-client", kPlain,
     kPlainRegistration}, // CAudioInterfaceClient, CAudioInterfaceClient::registerEvents
    {"audio:interface-client-connector-vst", kPlain,
     kPlainRegistration}, // CAudioInterfaceClientConnectorVST, CAudioInterfaceClientConnectorVST::registerEvents
    {"audio:modAbs", kPlain, kPlainRegistration},               // CModAbsDef, CObject::registerEvents
    {"audio:modBypass", kPlain, kPlainRegistration},            // CModBypassDef, CObject::registerEvents
    {"audio:modDecimator", kPlain, kPlainRegistration},         // CModDecimatorDef, CObject::registerEvents
    {"audio:modDenorm", kPlain, kPlainRegistration},            // CModDenormDef, CObject::registerEvents
    {"audio:modFilterFIR", kPlain, kPlainRegistration},         // CModFilterFIRDef, CObject::registerEvents
    {"audio:modFilterIIR", kPlain, kPlainRegistration},         // CModFilterIIRDef, CObject::registerEvents
    {"audio:modGain", kPlain, kPlainRegistration},              // CModGainDef, CObject::registerEvents
    {"audio:modInterpolator", kPlain, kPlainRegistration},      // CModInterpolatorDef, CObject::registerEvents
    {"audio:modLatencyUniformer", kPlain, kPlainRegistration},  // CModLatencyUniformerDef, CObject::registerEvents
    {"audio:modLeveler", kPlain, kPlainRegistration},           // CModLevelerDef, CObject::registerEvents
    {"audio:modMSCoder", kPlain, kPlainRegistration},           // CModMSCoderDef, CObject::registerEvents
    {"audio:modMSMod", kPlain, kPlainRegistration},             // CModMSModDef, CObject::registerEvents
    {"audio:modMeter", kPlain, kPlainRegistration},             // CModMeterDef, CObject::registerEvents
    {"audio:modMeterCorr", kPlain, kPlainRegistration},         // CModMeterCorrDef, CObject::registerEvents
    {"audio:modMult", kPlain, kPlainRegistration},              // CModMultDef, CObject::registerEvents
    {"audio:modNode", kPlain, kPlainRegistration},              // CModNodeDef, CObject::registerEvents
    {"audio:modOutput", kPlain, kPlainRegistration},            // CModOutputDef, CObject::registerEvents
    {"audio:modProcessSwitch", kPlain, kPlainRegistration},     // CModProcessSwitchDef, CObject::registerEvents
    {"audio:modResampler", kPlain, kPlainRegistration},         // CModResamplerDef, CObject::registerEvents
    {"audio:modRouter", kPlain, kPlainRegistration},            // CModRouterDef, CObject::registerEvents
    {"audio:modMorvComp", kPlain, kPlainRegistration},          // CModMorvCompDef, CObject::registerEvents
    {"audio:param", kPlain, kPlainRegistration},                // CAudioParamDef, CObject::registerEvents
    {"audio:param-alloc", kPlain, kPlainRegistration},          // CAudioParamAllocDef, CObject::registerEvents
    {"audio:param-collector", kPlain, kPlainRegistration},      // CAudioParamCollector, CObject::registerEvents
    {"audio:param-filter-env", kPlain, kPlainRegistration},     // CAudioParamFilterEnvDef, CObject::registerEvents
    {"audio:param-filter-mb", kPlain, kPlainRegistration},      // CAudioParamFilterMBDef, CObject::registerEvents
    {"audio:param-filter-mbslope", kPlain, kPlainRegistration}, // CAudioParamFilterMBSlopeDef, CObject::registerEvents
    {"audio:param-registry", kPlain, kPlainRegistration},       // CAudioParamRegistry, CObject::registerEvents
    {"audio:param-remap", kPlain, kPlainRegistration},          // CAudioParamRemapDef, CObject::registerEvents
    {"audio:param-scope", kPlain, kPlainRegistration},          // CAudioParamScopeDef, CObject::registerEvents
    {"audio:process-bypass-state", kPlain, kPlainRegistration}, // CAudioProcessBypassStateDef, CObject::registerEvents
    {"audio:process-def", kPlain, kPlainRegistration},          // CAudioProcessDef, CObject::registerEvents
    {"audio:process-link", kPlain, kPlainRegistration},         // CAudioProcessLinkDef, CObject::registerEvents
    {"audio:viz-collector", kPlain, kPlainRegistration},        // CAudioVizCollector, CObject::registerEvents
    {"brushset", kPlain, kPlainRegistration},                   // CBrushSetObject, CBrushSetObject::registerEvents
    {"core:attr-doubler", kPlain, kPlainRegistration},          // CAttrDoubler, CAttrDoubler::registerEvents
    {"core:object", kPlain, kPlainRegistration},                // CObject, CObject::registerEvents
    {"core:shared-attribute", kPlain, kPlainRegistration},      // CSharedAttribute, CSharedAttribute::registerEvents
    {"core:timer", kPlain, kPlainRegistration},                 // CTimer, CTimer::registerEvents
    {"font", kPlain, kPlainRegistration},                       // CFontObject, CObject::registerEvents
    {"imageset", kPlain, kPlainRegistration},                   // CImageSetObject, CImageSetObject::registerEvents
    {"palette", kPlain, kPlainRegistration},                    // CPaletteObject, CPaletteObject::registerEvents
    {"ui:button-ab", kPlain, kPlainRegistration},               // CButtonAB, CButtonAB::registerEvents
    {"ui:button-base", kPlain, kPlainRegistration},             // CButton, CButton::registerEvents
    {"ui:color-swatch", kPlain, kPlainRegistration},            // CColorSwatch, CObject::registerEvents
    {"ui:control-array", kPlain, kPlainRegistration},           // CControlArray, CControlArray::registerEvents
    {"ui:control-surface", kPlain, kPlainRegistration},         // CControlSurface, CControlSurface::registerEvents
    {"ui:control-surface-layer", kPlain,
     kPlainRegistration},                                  // CControlSurfaceLayer, CControlSurfaceLayer::registerEvents
    {"ui:dynlist-presets", kPlain, kPlainRegistration},    // CDynListPresets, CDynListPresets::registerEvents
    {"ui:dynlist-value-list", kPlain, kPlainRegistration}, // CDynListValueList, CDynListValueList::registerEvents
    {"ui:dynlist-whats-new", kPlain, kPlainRegistration},  // CDynListWhatsNew, CObject::registerEvents
    {"ui:filter-response", kPlain, kPlainRegistration},    // CFilterResponse, CFilterResponse::registerEvents
    {"ui:frame", kPlain, kPlainRegistration},              // CFrame, CView::registerEvents
    {"ui:global-settings", kPlain, kPlainRegistration},    // CGlobalSettings, CGlobalSettings::registerEvents
    {"ui:graph", kPlain, kPlainRegistration},              // CGraph, CGraph::registerEvents
    {"ui:graph-log-lines", kPlain, kPlainRegistration},    // CGraphLogLines, CGraphLogLines::registerEvents
    {"ui:graph-sample-rate", kPlain, kPlainRegistration},  // CGraphSampleRate, CGraphSampleRate::registerEvents
    {"ui:group-label", kPlain, kPlainRegistration},        // CGroupLabel, CGroupLabel::registerEvents
    {"ui:history", kPlain, kPlainRegistration},            // CHistory, CHistory::registerEvents
    {"ui:knob", kPlain, kPlainRegistration},               // CKnob, CKnob::registerEvents
    {"ui:knob-labels", kPlain, kPlainRegistration},        // CKnobLabels, CKnobLabels::registerEvents
    {"ui:knob-multichange-item", kPlain, kPlainRegistration}, // CView, CView::registerEvents
    {"ui:last-check-date", kPlain, kPlainRegistration},       // CLastCheckDate, CLastCheckDate::registerEvents
    {"ui:level-meter", kPlain, kPlainRegistration},           // CLevelMeter, CLevelMeter::registerEvents
    {"ui:level-meter-base", kPlain, kPlainRegistration},      // CLevelMeterBase, CLevelMeterBase::registerEvents
    {"ui:level-meter-listener", kPlain, kPlainRegistration}, // CLevelMeterListener, CLevelMeterListener::registerEvents
    {"ui:min-max", kPlain, kPlainRegistration},              // CMinMax, CMinMax::registerEvents
    {"ui:overlay-global-light", kPlain, kPlainRegistration}, // CGlobalTexture, CView::registerEvents
    {"ui:overlay-gradient", kPlain, kPlainRegistration},     // CGradient, CView::registerEvents
    {"ui:param-bridge", kPlain, kPlainRegistration},         // CParamBridgeAudio, CParamBridgeAudio::registerEvents
    {"ui:param-data", kPlain, kPlainRegistration},           // CObject, CObject::registerEvents
    {"ui:param-group-controller", kPlain,
     kPlainRegistration}, // CParamGroupController, CParamGroupController::registerEvents
    {"ui:param-group-selector", kPlain, kPlainRegistration}, // CParamGroupSelector, CParamGroupSelector::registerEvents
    {"ui:picture", kPlain, kPlainRegistration},              // CPicture, CView::registerEvents
    {"ui:plugin-control", kPlain, kPlainRegistration},       // CPluginControl, CPluginControl::registerEvents
    {"ui:preset-manager", kPlain, kPlainRegistration},       // CPresetManager, CPresetManager::registerEvents
    {"ui:readout", kPlain, kPlainRegistration},              // CReadOut, CReadOut::registerEvents
    {"ui:ruler", kPlain, kPlainRegistration},                // CRuler, CRuler::registerEvents
    {"ui:sample-rate-monitor", kPlain, kPlainRegistration},  // CSampleRateMonitor, CSampleRateMonitor::registerEvents
    {"ui:scroller-bar", kPlain, kPlainRegistration},         // CScrollerBar, CScrollerBar::registerEvents
    {"ui:selector-eq-curve", kPlain, kPlainRegistration},    // CSelectorEQCurve, CSelectorEQCurve::registerEvents
    {"ui:selector-group", kPlain, kPlainRegistration},       // CSelectorGroup, CSelectorGroup::registerEvents
    {"ui:selector-group-minimal", kPlain,
     kPlainRegistration},                                // CSelectorGroupMinimal, CSelectorGroupMinimal::registerEvents
    {"ui:selector-palette", kPlain, kPlainRegistration}, // CSelectorPalette, CSelectorPalette::registerEvents
    {"ui:selector-scale", kPlain, kPlainRegistration},   // CSelectorScale, CSelectorScale::registerEvents
    {"ui:selector-shared-attr", kPlain, kPlainRegistration}, // CSelectorSharedAttr, CSelectorSharedAttr::registerEvents
    {"ui:shadow", kPlain, kPlainRegistration},               // CFrame, CView::registerEvents
    {"ui:state-data", kPlain, kPlainRegistration},           // CObject, CObject::registerEvents
    {"ui:state-switch", kPlain, kPlainRegistration},         // CStateSwitch, CObject::registerEvents
    {"ui:style", kPlain, kPlainRegistration},                // CStyle, CStyle::registerEvents
    {"ui:textview", kPlain, kPlainRegistration},             // CTextView, CTextView::registerEvents
    {"ui:textview-p", kPlain, kPlainRegistration},           // CObject, CObject::registerEvents
    {"ui:ui-event-bridge", kPlain, kPlainRegistration},      // CStdEventBridge, CObject::registerEvents
    {"ui:ui-param", kPlain, kPlainRegistration},             // CUIParam, CUIParam::registerEvents
    {"ui:ui-param-controller", kPlain, kPlainRegistration},  // CUIParamController, CUIParamController::registerEvents
    {"ui:ui-param-converter", kPlain, kPlainRegistration},   // CUIParamConverter, CObject::registerEvents
    {"ui:url-opener", kPlain, kPlainRegistration},           // CURLOpener, CURLOpener::registerEvents
    {"ui:value-list", kPlain, kPlainRegistration},           // CValueListAudio, CValueListAudio::registerEvents
    {"ui:value-list-manual", kPlain, kPlainRegistration},    // CValueList, CValueList::registerEvents
    {"ui:view", kPlain, kPlainRegistration},                 // CView, CView::registerEvents
    {"ui:view-color-slot", kPlain, kPlainRegistration},      // CViewColorSlot, CObject::registerEvents
    {"ui:view-command", kPlain, kPlainRegistration},         // CViewCommand, CObject::registerEvents
    {"ui:view-state", kPlain, kPlainRegistration},           // CViewState, CObject::registerEvents
    {"ui:viz-exchange", kPlain, kPlainRegistration},         // CVizExchange, CVizExchange::registerEvents
    {"ui:win-error-message", kPlain, kPlainRegistration},    // CWinErrorMessage, CWinErrorMessage::registerEvents
    {"ui:win-resize-handle", kPlain, kPlainRegistration},    // CWinResizeHandle, CView::registerEvents
    {"ui:window-closer", kPlain, kPlainRegistration},        // CWindowCloser, CWindowCloser::registerEvents
    {"ui:window-drag", kPlain, kPlainRegistration},          // CWinDrag, CView::registerEvents
    {"ui:window-opener", kPlain, kPlainRegistration},        // CWindowOpener, CWindowOpener::registerEvents
    {"ui:window-renderer", kPlain, kPlainRegistration},      // CWindowRenderer, CWindowRenderer::registerEvents
    {"ui:window-resizer", kPlain, kPlainRegistration},       // CWindowResizer, CWindowResizer::registerEvents
    {"ui:window-shared-data", kPlain, kPlainRegistration},   // CWindowSharedData, CWindowSharedData::registerEvents
    {"", nullptr, nullptr},
};

} // namespace

const CFactoryEntry* CFactoryTable::entries() { return s_entries; }

bool CFactoryTable::provide(const char* tag, CObjectCreator creator, CRegistrationFunction registration) {
    if (tag == nullptr || creator == nullptr || registration == nullptr)
        return false;
    for (int32_t i = 0; i < kEntryCount; ++i) {
        if (std::strcmp(s_entries[i].tag, tag) == 0) {
            s_entries[i].creator = creator;
            s_entries[i].registration = registration;
            return true;
        }
    }
    return false;
}

CError CFactoryTable::buildRegistry() { return creatorRegistry().build(s_entries); }

} // namespace brm
