// The heart of the "UI Color Editor" window ("ui:color-picker"): edits one colour of the dynamic
// palette at a time. It wires its children together by path attributes: the list of the
// palette's colours, the saturation/value square with its ring, the hue strip with its marker,
// the "Web Color" text, the contrast, opacity and brightness sliders and the "Enable" check box.
// It shows the selected colour's values in them, hides what the colour does not let the user
// edit, and writes the user's edits into the colour's attributes; the colour and the palette
// rebuild the ramps, store the palette in its UI parameter (presets and undo) and repaint every
// window. Slider, check-box and selector edits only mark a value pending; the update timer's
// tick writes them, so a fast drag writes at most one value per tick.
//
// A tick or handler with no colour bound, or with a child missing, does nothing; each missing
// object is logged once, not at every tick. A colour whose brightness range is empty shows its
// brightness slider at 0 and takes the range's minimum. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace kel {

class CButton;
class CColorFill;
class CDynamicColor;
class CPicture;
class CTextView;
class CUIParam;
class CValueList;

class CColorPicker : public CView {
public:
    CColorPicker() = default;
    // Releases the references in reverse order of declaration. [main thread]
    ~CColorPicker() override;

    // CView's registration, then "brightness-update", "color-index-update",
    // "color-readout-changed", "contrast-update", "enabled-update", "opacity-update",
    // "palette-updated-from-param", "update-timer". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's init; every value pending. [main thread]
    CError* init() override;
    // CView's initChilds, the references, the selectors at their start, the subscriptions, the
    // selected colour loaded, the palette's "palette-updated-from-param" heard. [main thread]
    CError* initChilds() override;

    // --- Own virtual operations, in slot order --------------------------------------------------
    virtual CError* onBrightnessUpdate();        // [main thread]
    virtual CError* onColorReadoutChanged();     // [main thread]
    virtual CError* onColorIndexUpdate();        // [main thread]
    virtual CError* onContrastUpdate();          // [main thread]
    virtual CError* onEnabledUpdate();           // [main thread]
    virtual CError* onOpacityUpdate();           // [main thread]
    virtual CError* onPaletteUpdatedFromParam(); // [main thread]
    // The tick: the pending writes, in the order hex, brightness, contrast, enabled, opacity; after
    // the tick that writes a finished drag's last point, the settings stores' coalesced writes are
    // flushed. [main thread]
    virtual CError* onUpdateTimer();

    // --- Operations -----------------------------------------------------------------------------
    // Binds the colour of the list's selected item ("title;name") and shows its values; a
    // heading or an empty selection changes nothing. [main thread]
    CError* loadSelectedColor();
    // A point of the square or the strip in pixels from its top-left corner. [main thread]
    void setGradientPoint(double x, double y);
    void setSpectrumPoint(double x, double y);
    // The colour under the selectors as six lower-case hex digits in the "Web Color" text.
    // [main thread]
    CError* updateHexText();
    // The selectors follow the "Web Color" text (not while the tick writes the tone).
    // [main thread]
    void syncSelectorsFromHex();

    // The square takes presses (x, y in the picker's pixels) while the colour allows tone
    // editing; elsewhere the view's commands run. [main thread]
    CError* onMouseMove(CAttrMap& parameters) override;
    CError* onMousePress(CAttrMap& parameters) override;
    CError* onMouseRelease(CAttrMap& parameters) override;

    // State a caller or a test may read. [main thread]
    double gradSaturation() const { return m_gradSaturation; }
    double gradValue() const { return m_gradValue; }
    double hue() const { return m_hue; }
    const double* hueColor() const { return m_hueColor; }
    bool isDraggingGrad() const { return m_isDraggingGrad; }
    bool isDraggingSpec() const { return m_isDraggingSpec; }
    bool isHexPending() const { return m_isHexPending; }
    CDynamicColor* resolveColor();

private:
    // The child of a reference, or null; a missing one is logged once.
    template <class T>
    T* child(CTarget<T*>& target);
    double scale() const;
    // The tick's writes of the pending edits to the colour.
    CError* writePendingEdits();
    // Pixels of a child relative to the picker's own top-left.
    bool pointIn(CView* view, double px, double py, double& x, double& y) const;
    // The colour, or null with "target null" logged once until it resolves again.
    CDynamicColor* colorForTick();
    CError* setChildAttrDouble(CObject* object, const char* name, double value);
    CError* setChildAttrInt(CObject* object, const char* name, int32_t value);

    CTarget<CUIParam*> m_brightnessParam;
    CTarget<CColorFill*> m_colorFill;
    CTarget<CValueList*> m_colorList;
    CTarget<CTextView*> m_colorListObject;
    CTarget<CTextView*> m_colorReadout;
    CTarget<CUIParam*> m_contrastParam;
    CTarget<CView*> m_editGroupBrightness;
    CTarget<CView*> m_editGroupContrast;
    CTarget<CView*> m_editGroupEnabled;
    CTarget<CView*> m_editGroupOpacity;
    CTarget<CView*> m_editGroupTone;
    CTarget<CButton*> m_enabledCheckbox;
    CTarget<CView*> m_grad;
    CTarget<CView*> m_gradSelector;
    double m_gradSaturation = 0.0;
    double m_gradValue = 0.0;
    bool m_isWritingTone = false;
    bool m_isDraggingGrad = false;
    bool m_isDraggingSpec = false;
    // A drag ended with its last point not yet written: the next tick writes it and then puts the
    // settings stores' coalesced writes on the disk.
    bool m_isFlushAfterTick = false;
    CTarget<CUIParam*> m_opacityParam;
    bool m_isBrightnessPending = false;
    bool m_isContrastPending = false;
    bool m_isEnabledPending = false;
    bool m_isOpacityPending = false;
    bool m_isHexPending = false;
    CTarget<CView*> m_spec;
    double m_hue = 0.0;
    double m_hueColor[3] = {0.0, 0.0, 0.0};
    CTarget<CView*> m_specSelector;
    CTarget<CDynamicColor*> m_color;
    CTarget<CObject*> m_updateTimer;
    bool m_reportedNoColor = false;
};

} // namespace kel
