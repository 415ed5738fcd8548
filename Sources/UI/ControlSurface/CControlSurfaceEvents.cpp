/*
 * Connects the control surface to the object system: a type record maps attribute and event names
 * to member functions, and the shorter of those handlers are defined here. An attribute handler
 * reads the new value with a getter, keeps it in a member and asks for a redraw or a view area
 * update. The timer handlers finish work that gestures have put off, such as deferred changes and
 * pending point moves. Errors are returned to the registered lambda, which hands them to
 * handlerResult with a source location.
 */
#include "UI/ControlSurface/CControlSurfaceEvents.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"

#define KEL_SOURCE "UI/Controls/CControlSurfaceEvents"

namespace kel {

// Only the link is dropped. Unlike attrUpdateFps at a rate of 0, this does not call destroy on the
// timer.
CControlSurfaceEvents::~CControlSurfaceEvents() {
    m_updateTimer.reset();
}

// Deferred changes are not flushed at once: this starts the unhold timer, and onUnholdTimer does
// the flushing.
CError* CControlSurfaceEvents::endGestureHold() {
    KEL_TRY_IN(startUnholdTimer(), getFullName());
    return nullptr;
}

// ----- Attributes --------------------------------------------------------------------------------

CError* CControlSurfaceEvents::attrColorizedBandsEnable() {
    // Initialised children have announced the present state; later changes are announced too.
    const bool announced = initState() >= 3;
    // Simple XY mode forces the colours off whatever the other attribute says, so that attribute
    // is not even read here.
    if (getAttrBool("is-simple-xy-param-mode")) {
        // Both branches leave early when the state stays the same, so neither the event nor the
        // redraw below is repeated.
        if (!m_colorizedBands) return nullptr;
        m_colorizedBands = false;
    } else {
        const bool value = getAttrBool("colorized-bands-enable");
        if (value == m_colorizedBands) return nullptr;
        m_colorizedBands = value;
        postUpdateExportedReadouts();
    }
    // Below initialisation state 3 the new state is stored and drawn but no event is sent.
    if (announced)
        KEL_TRY_IN(sendEventNoArgs(CString("colorized-bands-enable-changed"), false), getFullName());
    invalidate();
    return nullptr;
}

// The value is cached, and a redraw is requested only when it really changes.
CError* CControlSurfaceEvents::attrIsBandHidingEnabled() {
    const bool value = getAttrBool("is-band-hiding-enabled");
    if (value != m_bandHiding) {
        m_bandHiding = value;
        invalidate();
    }
    return nullptr;
}

CError* CControlSurfaceEvents::attrIsCrosshairShown() {
    const bool value = getAttrBool("is-crosshair-shown");
    if (value != m_crosshairShown) {
        m_crosshairShown = value;
        invalidate();
    }
    return nullptr;
}

CError* CControlSurfaceEvents::attrIsGluedMode() {
    const bool value = getAttrBool("is-glued-mode");
    if (value == m_gluedMode) return nullptr;
    m_gluedMode = value;
    // Positions remembered for glued mode are dropped on leaving it, so entering the mode again
    // does not start from old ones.
    if (!value) forgetGluedPositions();
    // This mode asks for a view area update, where the purely visual switches above only
    // invalidate.
    requestViewAreaUpdate();
    return nullptr;
}

CError* CControlSurfaceEvents::attrIsSliderMode() {
    const bool value = getAttrBool("is-slider-mode");
    if (value == m_sliderMode) return nullptr;
    // The cached flag also stops auto-scroll, since onAutoScrollTimer returns at once in slider
    // mode.
    m_sliderMode = value;
    requestViewAreaUpdate();
    return nullptr;
}

CError* CControlSurfaceEvents::attrUiStyleShadowHidden() {
    // The old value is not compared, so setting the same value again still redraws.
    m_shadowHidden = getAttrBool("ui-style-shadow-hidden");
    invalidate();
    return nullptr;
}

// ----- Small events ------------------------------------------------------------------------------

CError* CControlSurfaceEvents::onDisableFreeformDrawing() {
    // Acts on the current layer only. loadCSV raises this event before it replaces the points of a
    // layer that holds a freehand curve.
    KEL_TRY_IN(onToggleLayerFreeformDrawing(modelState().currentLayer, false), getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onToggleFreeformDrawing(CAttrMap&) {
    // The parameters are not used: the new state is the opposite of what the current layer holds
    // now.
    CControlSurfaceLayerSlot* slot = layer(modelState().currentLayer);
    if (!slot) return nullptr;
    KEL_TRY_IN(onToggleLayerFreeformDrawing(modelState().currentLayer, !slot->freeformActive), getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onFreqNotifyTimer() {
    CControlSurfaceGesture& g = mutableGesture();
    if (!g.freqNotice) return nullptr;
    // The notice may be the object whose timer is running this handler: its parent destroys it
    // on a later turn.
    g.freqNotice->releaseBridged();
    // Clearing the pointer makes a further tick return at the check above instead of releasing the
    // notice twice.
    g.freqNotice = nullptr;
    return nullptr;
}

// The delayed half of endGestureHold.
CError* CControlSurfaceEvents::onUnholdTimer() {
    KEL_TRY_IN(flushDeferredChanges(), getFullName());
    return nullptr;
}

// Runs at the rate set by "update-fps", so point moves are committed in steps of the timer and not
// only when a gesture ends.
CError* CControlSurfaceEvents::onUpdateTimer() {
    KEL_TRY_IN(commitPointMoves(), getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onUpdateExportedReadouts() {
    // The inherited readouts are updated first, then the cursor readout that this class adds.
    KEL_TRY_IN(CControlSurfaceVisual::onUpdateExportedReadouts(), getFullName());
    KEL_TRY_IN(updateCursorReadout(), getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onDynamicPaletteUpdated() {
    KEL_TRY_IN(CControlSurfaceVisual::onDynamicPaletteUpdated(), getFullName());
    // The readouts are posted after the base has taken over the new palette.
    postUpdateExportedReadouts();
    return nullptr;
}

// ----- Registration ------------------------------------------------------------------------------

void CControlSurfaceEvents::registerTypeEvents(CObjectTypeRecord& record) {
    // The inherited names are registered first, then the ones of this class.
    CControlSurfaceBase::registerTypeEvents(record);
// A macro is used because the member name is pasted into a lambda without captures. The
// static_cast has no run-time check, so the record must serve only objects of this class. The
// attribute value passed in is ignored, as the handlers read it themselves.
#define KEL_SURFACE_ATTR(name, op)                                                                           \
    record.setAttrHandler(name, [](CObject* o, CAttrValue&) {                                                \
        return handlerResult(static_cast<CControlSurfaceEvents*>(o)->op(), KEL_LOC(KEL_SOURCE, __LINE__));   \
    })
#define KEL_SURFACE_EVENT(name, op)                                                                          \
    record.setEventHandler(name, [](CObject* o) {                                                            \
        return handlerResult(static_cast<CControlSurfaceEvents*>(o)->op(), KEL_LOC(KEL_SOURCE, __LINE__));   \
    })
// The same for events whose handler needs the arguments sent with the event, such as the "text" of
// a group copy.
#define KEL_SURFACE_EVENT_ARGS(name, op)                                                                     \
    record.setEventParamHandler(name, [](CObject* o, CAttrMap& parameters) {                                 \
        return handlerResult(static_cast<CControlSurfaceEvents*>(o)->op(parameters),                         \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })
    KEL_SURFACE_ATTR("colorized-bands-enable", attrColorizedBandsEnable);
    KEL_SURFACE_ATTR("is-band-hiding-enabled", attrIsBandHidingEnabled);
    KEL_SURFACE_ATTR("is-crosshair-shown", attrIsCrosshairShown);
    KEL_SURFACE_ATTR("is-glued-mode", attrIsGluedMode);
    KEL_SURFACE_ATTR("is-slider-mode", attrIsSliderMode);
    KEL_SURFACE_ATTR("ui-style-shadow-hidden", attrUiStyleShadowHidden);
    KEL_SURFACE_ATTR("update-fps", attrUpdateFps);
    KEL_SURFACE_EVENT("auto-scroll-timer", onAutoScrollTimer);
    // These two only open the file dialog; the "perform-csv-" events below carry the chosen path
    // and do the loading and saving.
    KEL_SURFACE_EVENT("csv-load", onCsvLoad);
    KEL_SURFACE_EVENT("csv-save", onCsvSave);
    KEL_SURFACE_EVENT_ARGS("copy-group", onCopyGroup);
    KEL_SURFACE_EVENT("disable-freeform-drawing", onDisableFreeformDrawing);
    KEL_SURFACE_EVENT("dynamic-palette-updated", onDynamicPaletteUpdated);
    KEL_SURFACE_EVENT("freq-notify-timer", onFreqNotifyTimer);
    KEL_SURFACE_EVENT_ARGS("min-max-update", onMinMaxUpdate);
    KEL_SURFACE_EVENT_ARGS("perform-csv-load", onPerformCsvLoad);
    KEL_SURFACE_EVENT_ARGS("perform-csv-save", onPerformCsvSave);
    KEL_SURFACE_EVENT_ARGS("reset", onReset);
    KEL_SURFACE_EVENT("sel-next", onSelNext);
    KEL_SURFACE_EVENT("sel-prev", onSelPrev);
    KEL_SURFACE_EVENT_ARGS("toggle-freeform-drawing", onToggleFreeformDrawing);
    KEL_SURFACE_EVENT("unhold-timer", onUnholdTimer);
    KEL_SURFACE_EVENT("update-exported-readouts", onUpdateExportedReadouts);
    // The same name is given to the child timer that attrUpdateFps creates, so a change here has
    // to be matched there.
    KEL_SURFACE_EVENT("update-timer", onUpdateTimer);
#undef KEL_SURFACE_ATTR
#undef KEL_SURFACE_EVENT
#undef KEL_SURFACE_EVENT_ARGS
}

} // namespace kel
