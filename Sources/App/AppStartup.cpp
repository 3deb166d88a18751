#include "App/AppStartup.h"

#include "Core/Application/Application.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Application/CSystem.h"
#include "FFT/Vector/CpuDispatch.h"
#include "Other/CDataSet.h"
#include "Platform/Window/HiddenWindow.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Viz/CAudioVizSlotManager.h"
#include "Audio/Kernels/CZEPTAContextObject.h"
#include "Audio/Modules/CModAbs.h"
#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModDenorm.h"
#include "Audio/Modules/CModFilterFIR.h"
#include "Audio/Modules/CModFilterIIR.h"
#include "Audio/Modules/CModGain.h"
#include "Audio/Modules/CModLatencyUniformer.h"
#include "Audio/Modules/CModInterpolator.h"
#include "Audio/Modules/CModLeveler.h"
#include "Audio/Modules/CModMSCoder.h"
#include "Audio/Modules/CModMSMod.h"
#include "Audio/Modules/CModMeter.h"
#include "Audio/Modules/CModMeterCorr.h"
#include "Audio/Modules/CModMorvComp.h"
#include "Audio/Modules/CModMult.h"
#include "Audio/Terminals/CModNode.h"
#include "Audio/Terminals/CModOutput.h"
#include "Audio/Terminals/CModProcessSwitch.h"
#include "Audio/Terminals/CModRouter.h"
#include "Audio/Modules/CModResampler.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "UI/View/CColorSwatch.h"
#include "UI/Lists/CDynList.h"
#include "UI/Window/CFileDialog.h"
#include "UI/Lists/CDynListPresets.h"
#include "UI/Lists/CDynListValueList.h"
#include "UI/Lists/CDynListWhatsNew.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/Params/CMinMax.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Graphs/CRuler.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CSampleRateMonitor.h"
#include "UI/Params/CUIParamConverter.h"
#include "UI/Window/CUIEventBridge.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Params/CPluginControl.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Params/CStateSwitch.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Lists/CValueListAudio.h"
#include "UI/Params/CVizExchange.h"
// The selector rows that keep settings (palette, scale, shared attribute).
#include "UI/Controls/Selectors/CSelectorPalette.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/Selectors/CSelectorScale.h"
#include "UI/Controls/Selectors/CSelectorSharedAttr.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
// The channel-group controls.
#include "UI/Pictures/CGroupLabel.h"
#include "UI/Controls/Selectors/CSelectorGroup.h"
#include "UI/Controls/Selectors/CSelectorGroupMinimal.h"
#include "UI/Controls/Selectors/CSelectorEQCurve.h"
#include "UI/Params/CParamGroupController.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Text/CTextView.h"
// Filter response curves, the response graph, its grid lines and rate marks.
#include "UI/Meters/CFilterResponse.h"
#include "UI/Controls/CGraph.h"
#include "UI/Graphs/CGraphLogLines.h"
#include "UI/Graphs/CGraphSampleRate.h"
#include "UI/View/CView.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewCommand.h"
#include "UI/View/CViewState.h"
#include "UI/View/CStyle.h"
#include "UI/Window/CWindowClass.h"
#include "UI/Window/CWindowCloser.h"
#include "UI/Window/CWindowOpener.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowResizer.h"
#include "UI/Window/CWindowSharedData.h"
#include "UI/Controls/CControlArray.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/ControlSurface/CControlSurfaceLayer.h"
#include "UI/Pictures/CFrame.h"
#include "UI/Pictures/CGlobalTexture.h"
#include "UI/Pictures/CGradient.h"
#include "UI/Pictures/CPicture.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "UI/Controls/CWinResizeHandle.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"
// The undo history view, the URL opener and the update reminder.
#include "UI/Window/CURLOpener.h"
#include "UI/Graphs/CHistory.h"
#include "UI/Controls/CLastCheckDate.h"

#include <string>

namespace brm {

namespace {

int32_t selectProcessorLevel() { return fft::initCpuDispatch(); }

CError registerEditorWindowClasses(const CString& prefix) { return windowClass().init(prefix); }
void unregisterEditorWindowClasses() { windowClass().uninit(); }

// The event bridge that queues to the editor's thread, the kernel context
// object, the parameter definitions and value converters, the host
// environment (the seed counter starts here too), the filter generators, the
// resource objects of the graphic data sets, the editor's global settings,
// the collectors and registry, the value lists and the parameter bridges.
void provideParameterAndResourceCreators() {
    CUIEventBridge::install();
    CZEPTAContextObject::provideFactory();
    CAudioParamDef::provideFactory();
    CAudioEnv::provideFactory();
    CAudioEnv::startSeedCounter();
    CAudioFilterGen::provideFactories();
    CBrushSetObject::provideCreator();
    CPaletteObject::provideCreator();
    CImageSetObject::provideCreator();
    CFontObject::provideCreator();
    CAudioParamConverter::provideFactories();
    CGlobalSettings::provideCreator();
    CParamGroupSelector::provideCreator();
    CMinMax::provideCreator();
    CRuler::provideCreator();
    CUIParamConverter::provideCreator();
    CSampleRateMonitor::provideCreator();
    CAudioParamCollector::provideFactory();
    CAudioParamRegistry::provideFactory();
    CAudioVizCollector::provideFactory();
    CValueList::provideCreator();
    // Value lists from the audio side.
    CValueListAudio::provideCreator();
    CDynListValueList::provideCreator();
    CDynListPresets::provideCreator();
    CDynListWhatsNew::provideCreator();
    // The not-available marker exists before any list or view reads it.
    notAvailableMarker();
    CColorSwatch::provideCreator();
    CParamBridgeAudio::provideCreator();
    CUIParam::provideCreator();
    CStateSwitch::provideCreator();
}

// The parameter allocation, scope, remap and filter definitions, the
// host-visible parameters and the MIDI controller table, the process and
// module definitions, and the multiband split and stack classes that process
// definitions make.
void provideProcessDefinitionFactories() {
    CAudioParamAllocDef::provideFactory();
    CAudioParamScopeDef::provideFactory();
    CAudioParamRemapDef::provideFactory();
    CAudioParamFilterDef::provideFactories();
    CAudioExtParam::provideFactories();
    CAudioCCTable::provideFactory();
    CAudioProcessDef::provideFactory();
    CAudioProcessLinkDef::provideFactory();
    CAudioProcessBypassStateDef::provideFactory();
    CModAbsDef::provideFactory();
    CModBypassDef::provideFactory();
    CModDecimatorDef::provideFactory();
    CModDenormDef::provideFactory();
    CModFilterFIRDef::provideFactory();
    CModFilterIIRDef::provideFactory();
    CModGainDef::provideFactory();
    CModInterpolatorDef::provideFactory();
    CModLevelerDef::provideFactory();
    CModMSModDef::provideFactory();
    CModMeterDef::provideFactory();
    CModMeterCorrDef::provideFactory();
    CModMorvCompDef::provideFactory();
    CModMultDef::provideFactory();
    CModNodeDef::provideFactory();
    CModOutputDef::provideFactory();
    CModRouterDef::provideFactory();
    CModMSCoderDef::provideFactory();
    CModProcessSwitchDef::provideFactory();
    CModLatencyUniformerDef::provideFactory();
    CModResamplerDef::provideFactory();
    CAudioProcessMB::provideFactory();
    CAudioProcessStack::provideFactory();
}

// The plain views and their colour-slot, command and state children, the
// editor's windows and the audio interface objects and connectors.
void provideViewAndWindowCreators() {
    CView::provideCreators();
    // Text views (labels, lists, edit fields).
    CTextView::provideCreator();
    CWindowSharedData::provideCreator();
    CWindowRenderer::provideCreator();
    CWindowResizer::provideCreator();
    // The window closer (close queues of the editor's windows).
    CWindowCloser::provideCreator();
    // The window opener below the shared window data (pop-up requests).
    CWindowOpener::provideCreator();
    CStyle::provideCreator();
    CViewColorSlot::provideCreator();
    CViewCommand::provideCreator();
    CViewState::provideCreator();
    CAudioInterfaceBase::provideFactory();
    CAudioInterfaceClient::provideFactory();
    CAudioInterfaceBaseConnectorVST::provideFactory();
    CAudioInterfaceClientConnectorVST::provideFactory();
    CPluginControl::provideCreator();
    // The preset manager window (both preset manager templates).
    CPresetManager::provideCreator();
}

// The editor's controls: meters, graphs, frames, selectors, buttons, knobs,
// the control surface and the history view.
void provideControlCreators() {
    CVizExchange::provideCreator();
    // The level meters' listeners and the level meter base.
    CLevelMeterListener::provideCreator();
    CLevelMeterBase::provideCreator();
    // Filter response curves, the response graph, its grid lines and rate marks.
    CFilterResponse::provideCreator();
    CGraph::provideCreator();
    CGraphLogLines::provideCreator();
    CGraphSampleRate::provideCreator();
    // The drawn level meter.
    CLevelMeter::provideCreator();
    // Frames, shadows, pictures and the light and gradient overlays.
    CFrame::provideCreators();
    CPicture::provideCreator();
    CGlobalTexture::provideCreator();
    CGradient::provideCreator();
    // The control array.
    CControlArray::provideCreator();
    // The selector rows that keep settings in shared attributes.
    CSelectorPalette::provideCreator();
    CSelectorScale::provideCreator();
    CScrollerBar::provideCreator();
    CSelectorSharedAttr::provideCreator();
    // The read-out (a parameter's text, typed values, optional drag editing).
    CReadOut::provideCreator();
    // The channel-group controls.
    CGroupLabel::provideCreator();
    CSelectorGroup::provideCreator();
    CSelectorGroupMinimal::provideCreator();
    CParamGroupController::provideCreator();
    // Buttons.
    CButton::provideCreator();
    CButtonAB::provideCreator();
    // The control surface (curve editor).
    CControlSurface::provideCreator();
    // The window drag and resize handles and the error message window.
    CWinDrag::provideCreator();
    CWinErrorMessage::provideCreator();
    CWinResizeHandle::provideCreator();
    CControlSurfaceLayer::provideCreator();
    // The curve selector over the control surface.
    CSelectorEQCurve::provideCreator();
    // The UI-parameter controller (drag, wheel, reset and scale edits).
    CUIParamController::provideCreator();
    CKnob::provideCreator();
    CKnobLabels::provideCreator();
    // The undo history view, the URL opener and the update reminder.
    CHistory::provideCreator();
    CURLOpener::provideCreator();
    CLastCheckDate::provideCreator();
}

// Creators of the classes that live above the core, in the order they are
// registered.
void provideLibraryCreators() {
    provideParameterAndResourceCreators();
    provideProcessDefinitionFactories();
    provideViewAndWindowCreators();
    provideControlCreators();
}

} // namespace

void installStartupServices(const CEmbeddedResource* resources) {
    CStartupServices services;
    services.selectProcessorLevel = &selectProcessorLevel;
    services.applyUserInterfaceScale = &CDataSet::setUserInterfaceScale;
    services.registerWindowClasses = &registerEditorWindowClasses;
    services.unregisterWindowClasses = &unregisterEditorWindowClasses;
    services.registerFileDialogClass = &CFileDialog::init;
    services.deinitFileDialog = &CFileDialog::deinit;
    services.provideCreators = &provideLibraryCreators;
    services.destroyVizSlotManager = &CAudioVizSlotManager::destroyShared;
    services.resources = resources;
    setStartupServices(services);
}

bool startLibrary(const CEmbeddedResource* resources) {
    installStartupServices(resources);
    return startLibraryOnce();
}

void unloadLibrary() {
    libraryDetach();
    destroyStaticObjects();
}

} // namespace brm
