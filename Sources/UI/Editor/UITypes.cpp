/*
 * Ties the type names of UI objects, such as "ui:knob", to the C++ class created for each and to
 * the function that registers the type's events. The rows sit in one constant table, which
 * registerUITypes hands to the object type registry and uiCreatorTable hands to callers who want
 * to read it themselves. Registration also installs the factory that gives a window renderer its
 * host probe, and lets the level meter listeners register their own types. No UI object or probe
 * is made during the table or factory setup; the creators and the factory are only passed on as
 * functions to be called later.
 */
#include "UI/Editor/UITypes.h"

#include "Core/Objects/CObjectTypeRegistry.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CDynListAudioExportSlots.h"
#include "UI/Binding/CDynListColorSwatch.h"
#include "UI/Binding/CDynListValueList.h"
#include "UI/Binding/CDynListWhatsNew.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CPluginControl.h"
#include "UI/Binding/CSampleRateMonitor.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CUIParamConverter.h"
#include "UI/Binding/CValueList.h"
#include "UI/Binding/CValueListAudio.h"
#include "UI/Binding/CVizExchange.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/ControlSurface/CControlSurfaceLayer.h"
#include "UI/ControlSurface/CControlSurfaceSelBand.h"
#include "UI/ControlSurface/CEQAreas.h"
#include "UI/ControlSurface/CFilterResponse.h"
#include "UI/ControlSurface/CGraph.h"
#include "UI/ControlSurface/CGraphLogLines.h"
#include "UI/ControlSurface/CGraphSampleRate.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CButtonOK.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CGroupLabel.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CScrollerPan.h"
#include "UI/Controls/CSelector.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Controls/CSelectorGroupMinimal.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CSelectorSharedAttr.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CStatusLineController.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinResizeHandle.h"
#include "UI/Dialogs/CURLOpener.h"
#include "UI/Editor/CEditorHostProbe.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CHistory.h"
#include "UI/Presets/CInstancePresetSelector.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CQuickPresetSelector.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumContainer.h"
#include "UI/Spectrum/CSpectrumStaticEditor.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextViewAutoScroll.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CIntervalTimer.h"
#include "UI/Views/CStateSwitch.h"
#include "UI/Views/CStyle.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CUpdateTimerGroup.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColorSlot.h"
#include "UI/Views/CViewCommand.h"
#include "UI/Views/CViewState.h"
#include "UI/Views/CWindowCloser.h"
#include "UI/Views/CWindowOpener.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowResizer.h"
#include "UI/Views/CWindowSharedData.h"

// Defined below the last include, so the headers above are read without it. A macro from those
// headers that mentions KEL_SOURCE is expanded where it is used, and would therefore see this text
// in the functions below. The text is not the path of the file: the Editor folder is left out,
// which matters when searching for the source by this string.
#define KEL_SOURCE "UI/UITypes"

namespace kel {

namespace {

// Each row holds a name, a creator and an event function. The event function may belong to another
// class than the created one: "ui:scroller-pan" creates a CScrollerPan but takes its events from
// CButton. Names may share a class, as "ui:frame-base" and "ui:shadow" both create a CFrame, so
// the class alone does not tell the type. "ui:value-list" creates CValueListAudio, while
// CValueList goes by "ui:value-list-manual". The rows are not strictly sorted ("ui:value-list"
// precedes "ui:update-timer"), so a lookup can't rely on name order. The row with the empty name
// and null functions marks the end; new rows go before it.
const CObjectCreatorEntry kUITypes[] = {
    {"ui:button-ab", createObjectOf<CButtonAB>, CButtonAB::registerTypeEvents},
    {"ui:button-base", createObjectOf<CButton>, CButton::registerTypeEvents},
    {"ui:button-ok", createObjectOf<CButtonOK>, CButtonOK::registerTypeEvents},
    {"ui:caption", createObjectOf<CCaption>, CCaption::registerTypeEvents},
    {"ui:color-fill", createObjectOf<CColorFill>, CView::registerTypeEvents},
    {"ui:color-picker", createObjectOf<CColorPicker>, CColorPicker::registerTypeEvents},
    {"ui:color-swatch", createObjectOf<CColorSwatch>, CObject::registerTypeEvents},
    {"ui:control-array", createObjectOf<CControlArray>, CControlArray::registerTypeEvents},
    {"ui:control-surface", createObjectOf<CControlSurface>, CControlSurfaceEvents::registerTypeEvents},
    {"ui:control-surface-layer", createObjectOf<CControlSurfaceLayer>,
     CControlSurfaceLayer::registerTypeEvents},
    {"ui:control-surface-selband", createObjectOf<CControlSurfaceSelBand>,
     CControlSurfaceSelBand::registerTypeEvents},
    {"ui:cs-point", createObjectOf<CObject>, CObject::registerTypeEvents},
    {"ui:dynamic-color", createObjectOf<CDynamicColor>, CDynamicColor::registerTypeEvents},
    {"ui:dynamic-palette", createObjectOf<CDynamicPalette>, CObject::registerTypeEvents},
    {"ui:dynlist-audio-export-slots", createObjectOf<CDynListAudioExportSlots>,
     CDynListAudioExportSlots::registerTypeEvents},
    {"ui:dynlist-color-swatch", createObjectOf<CDynListColorSwatch>, CObject::registerTypeEvents},
    {"ui:dynlist-presets", createObjectOf<CDynListPresets>, CDynListPresets::registerTypeEvents},
    {"ui:dynlist-value-list", createObjectOf<CDynListValueList>, CDynListValueList::registerTypeEvents},
    {"ui:dynlist-whats-new", createObjectOf<CDynListWhatsNew>, CObject::registerTypeEvents},
    {"ui:eqareas", createObjectOf<CEQAreas>, CEQAreas::registerTypeEvents},
    {"ui:filter-response", createObjectOf<CFilterResponse>, CFilterResponse::registerTypeEvents},
    {"ui:frame-base", createObjectOf<CFrame>, CFrame::registerTypeEvents},
    {"ui:global-settings", createObjectOf<CGlobalSettings>, CGlobalSettings::registerTypeEvents},
    {"ui:gradient-base", createObjectOf<CGradientBase>, CView::registerTypeEvents},
    {"ui:graph", createObjectOf<CGraph>, CGraph::registerTypeEvents},
    {"ui:graph-log-lines", createObjectOf<CGraphLogLines>, CGraphLogLines::registerTypeEvents},
    {"ui:graph-sample-rate", createObjectOf<CGraphSampleRate>, CGraphSampleRate::registerTypeEvents},
    {"ui:group-label", createObjectOf<CGroupLabel>, CGroupLabel::registerTypeEvents},
    {"ui:history", createObjectOf<CHistory>, CHistory::registerTypeEvents},
    {"ui:instance-preset-selector", createObjectOf<CInstancePresetSelector>,
     CInstancePresetSelector::registerTypeEvents},
    {"ui:interval-timer", createObjectOf<CIntervalTimer>, CIntervalTimer::registerTypeEvents},
    {"ui:knob", createObjectOf<CKnob>, CKnob::registerTypeEvents},
    {"ui:knob-labels", createObjectOf<CKnobLabels>, CKnobLabels::registerTypeEvents},
    {"ui:last-check-date", createObjectOf<CLastCheckDate>, CLastCheckDate::registerTypeEvents},
    {"ui:level-meter-base", createObjectOf<CLevelMeterBase>, CLevelMeterBase::registerTypeEvents},
    {"ui:level-meter", createObjectOf<CLevelMeter>, CLevelMeter::registerTypeEvents},
    {"ui:min-max", createObjectOf<CMinMax>, CMinMax::registerTypeEvents},
    {"ui:mouse-move-notifier", createObjectOf<CMouseMoveNotifier>, CView::registerTypeEvents},
    {"ui:multichange-display", createObjectOf<CMultiChangeDisplay>, CMultiChangeDisplay::registerTypeEvents},
    {"ui:multichange-display-item", createObjectOf<CView>, CView::registerTypeEvents},
    {"ui:param-bridge", createObjectOf<CParamBridge>, CParamBridge::registerTypeEvents},
    {"ui:param-data", createObjectOf<CObject>, CObject::registerTypeEvents},
    {"ui:param-group-controller", createObjectOf<CParamGroupController>,
     CParamGroupController::registerTypeEvents},
    {"ui:param-group-selector", createObjectOf<CParamGroupSelector>, CParamGroupSelector::registerTypeEvents},
    {"ui:picture", createObjectOf<CPicture>, CView::registerTypeEvents},
    {"ui:plugin-control", createObjectOf<CPluginControl>, CPluginControl::registerTypeEvents},
    {"ui:preset-manager", createObjectOf<CPresetManager>, CPresetManager::registerTypeEvents},
    {"ui:progress-bar", createObjectOf<CProgressBar>, CProgressBar::registerTypeEvents},
    {"ui:quick-preset-selector", createObjectOf<CQuickPresetSelector>,
     CQuickPresetSelector::registerTypeEvents},
    {"ui:readout", createObjectOf<CReadOut>, CReadOut::registerTypeEvents},
    {"ui:readout-alt", createObjectOf<CReadOutAlt>, CReadOutAlt::registerTypeEvents},
    {"ui:ruler", createObjectOf<CRuler>, CRuler::registerTypeEvents},
    {"ui:ruler-area", createObjectOf<CRulerArea>, CView::registerTypeEvents},
    {"ui:sample-rate-monitor", createObjectOf<CSampleRateMonitor>, CSampleRateMonitor::registerTypeEvents},
    {"ui:scroller-bar", createObjectOf<CScrollerBar>, CScrollerBar::registerTypeEvents},
    {"ui:scroller-pan", createObjectOf<CScrollerPan>, CButton::registerTypeEvents},
    {"ui:selector", createObjectOf<CSelector>, CSelector::registerTypeEvents},
    {"ui:selector-fps", createObjectOf<CSelectorFPS>, CSelectorFPS::registerTypeEvents},
    {"ui:selector-group", createObjectOf<CSelectorGroup>, CSelectorGroup::registerTypeEvents},
    {"ui:selector-group-minimal2", createObjectOf<CSelectorGroupMinimal>,
     CSelectorGroupMinimal::registerTypeEvents},
    {"ui:selector-scale", createObjectOf<CSelectorScale>, CSelectorScale::registerTypeEvents},
    {"ui:selector-shared-attr", createObjectOf<CSelectorSharedAttr>, CSelectorSharedAttr::registerTypeEvents},
    {"ui:shadow", createObjectOf<CFrame>, CFrame::registerTypeEvents},
    {"ui:simple-slider", createObjectOf<CSimpleSlider>, CSimpleSlider::registerTypeEvents},
    {"ui:spectrum", createObjectOf<CSpectrum>, CSpectrum::registerTypeEvents},
    {"ui:spectrum-container", createObjectOf<CSpectrumContainer>, CSpectrumContainer::registerTypeEvents},
    {"ui:specstatic-editor", createObjectOf<CSpectrumStaticEditor>,
     CSpectrumStaticEditor::registerTypeEvents},
    {"ui:spotlight-base", createObjectOf<CSpotlightBase>, CView::registerTypeEvents},
    {"ui:state-data", createObjectOf<CObject>, CObject::registerTypeEvents},
    {"ui:state-switch", createObjectOf<CStateSwitch>, CObject::registerTypeEvents},
    {"ui:status-line-controller", createObjectOf<CStatusLineController>, CFrame::registerTypeEvents},
    {"ui:style", createObjectOf<CStyle>, CStyle::registerTypeEvents},
    {"ui:textview", createObjectOf<CTextView>, CTextView::registerTypeEvents},
    {"ui:textview-auto-scroll", createObjectOf<CTextViewAutoScroll>, CTextViewAutoScroll::registerTypeEvents},
    {"ui:textview-br", createObjectOf<CObject>, CObject::registerTypeEvents},
    {"ui:textview-p", createObjectOf<CObject>, CObject::registerTypeEvents},
    {"ui:ui-param", createObjectOf<CUIParam>, CUIParam::registerTypeEvents},
    {"ui:ui-param-controller", createObjectOf<CUIParamController>, CUIParamController::registerTypeEvents},
    {"ui:ui-param-converter", createObjectOf<CUIParamConverter>, CObject::registerTypeEvents},
    {"ui:value-list", createObjectOf<CValueListAudio>, CValueListAudio::registerTypeEvents},
    {"ui:value-list-manual", createObjectOf<CValueList>, CValueList::registerTypeEvents},
    {"ui:update-timer", createObjectOf<CUpdateTimer>, CUpdateTimer::registerTypeEvents},
    {"ui:update-timer-group", createObjectOf<CUpdateTimerGroup>, CUpdateTimerGroup::registerTypeEvents},
    {"ui:url-opener", createObjectOf<CURLOpener>, CURLOpener::registerTypeEvents},
    {"ui:view", createObjectOf<CView>, CView::registerTypeEvents},
    {"ui:view-color-slot", createObjectOf<CViewColorSlot>, CObject::registerTypeEvents},
    {"ui:view-command", createObjectOf<CViewCommand>, CObject::registerTypeEvents},
    {"ui:view-state", createObjectOf<CViewState>, CObject::registerTypeEvents},
    {"ui:viz-exchange", createObjectOf<CVizExchange>, CVizExchange::registerTypeEvents},
    {"ui:win-error-message", createObjectOf<CWinErrorMessage>, CWinErrorMessage::registerTypeEvents},
    {"ui:win-resize-handle", createObjectOf<CWinResizeHandle>, CView::registerTypeEvents},
    {"ui:window-closer", createObjectOf<CWindowCloser>, CWindowCloser::registerTypeEvents},
    {"ui:window-drag", createObjectOf<CWinDrag>, CFrame::registerTypeEvents},
    {"ui:window-opener", createObjectOf<CWindowOpener>, CWindowOpener::registerTypeEvents},
    {"ui:window-renderer", createObjectOf<CWindowRenderer>, CWindowRenderer::registerTypeEvents},
    {"ui:window-resizer", createObjectOf<CWindowResizer>, CWindowResizer::registerTypeEvents},
    {"ui:window-shared-data", createObjectOf<CWindowSharedData>, CObject::registerTypeEvents},
    {"", nullptr, nullptr},
};

} // namespace

// Gives access to the table from outside, which is needed because the unnamed namespace hides
// kUITypes from other source files. The array turns into a pointer to its first row and loses its
// length on the way, so a reader has to walk the rows until it meets the one with the empty name,
// and must not call that row's null functions. The table is static and constant: the pointer stays
// valid for the whole run of the program, and the caller neither frees nor changes it. Calling
// this registers nothing.
const CObjectCreatorEntry* uiCreatorTable() {
    return kUITypes;
}

// Makes the UI types known to the registry and returns null on success. The table goes first and
// is the only step wrapped in KEL_TRY, so it is the one whose error can reach the caller; the two
// steps after it have no result that is looked at here. The registry gets the same rows that
// uiCreatorTable returns, so a type added to the table shows up in both places without a change
// here. As with that function, only a pointer to the first row can be passed on unless the
// parameter keeps the array's size, which is why the closing row matters here too.
CError* registerUITypes() {
    KEL_TRY(CObjectTypeRegistry::registerCreatorTable(kUITypes));
    // Main windows publish the editor's probe on their host view (the window core knows only its
    // interface).
    CWindowRenderer::setHostProbeFactory([](CWindowRenderer& window) -> std::unique_ptr<CWindowHostProbe> {
        // Each call makes a new probe for the window it is given, and the unique_ptr passes
        // ownership to whoever called the factory. The lambda captures nothing, so it stays usable
        // after registerUITypes has returned. Its written return type turns the pointer to
        // CEditorHostProbe into one to the CWindowHostProbe interface right here; deleting through
        // that interface still runs the probe's own destructor, since that destructor overrides a
        // virtual one. The probe stores the window as a reference and not as an owner, so it has
        // to be destroyed before the window is, or m_window would dangle.
        return std::make_unique<CEditorHostProbe>(window);
    });
    // The meters' listeners register themselves once (their suites register them early too).
    CLevelMeterListener::registerTypes();
    // Null stands for "no error" in the CError* result, so a caller tests the pointer and doesn't
    // need an error object for the good case. Getting here means the table was handed over, the
    // probe factory was set and the meter listeners were asked to register, in that order. A new
    // step that can fail belongs above this line with its error passed on, as the table's is.
    return nullptr;
}

} // namespace kel
