// "ui:level-meter": the output level meter. One bar per channel (or per band of one channel) made
// of lamps, or of one-pixel cells in the flat style, coloured through three zones, with a peak
// marker per bar, optional per-group threshold markers that a linked knob drags, and two rulers
// that follow its geometry. In density mode each bar shows a decaying histogram of where its level
// has been instead of the plain level. Lamps and the fully lit bars are rendered into image
// layers only when the geometry or the colours change; a paint only clips and blends them.
// Main thread, except draw (render workers, reading what prepareDraw left).
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Other/CColor.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterDensity.h"

#include <cstdint>

namespace kel {

class CImageLayer;
class CKnob;
class CMinMax;
class CRuler;
struct CPreparedImage;

class CLevelMeter : public CLevelMeterBase {
public:
    // Colour slots of the view's table, in this order.
    enum : int32_t { kSlotPeak = 0, kSlotPeakRed, kSlotThreshold, kSlotZone1, kSlotZone2, kSlotZone3 };

    // One thing the next paint draws: a clipped piece of a bar image, a lamp (peak marker) or a
    // filled rectangle (threshold marker).
    struct CDrawItem {
        double opacity = 1.0;
        double clipX = 0.0, clipY = 0.0, clipWidth = 0.0, clipHeight = 0.0; // view coordinates
        int32_t x = 0, y = 0;                                               // window pixels
        CImageLayer* image = nullptr;                                       // null: a fill
        const CColor* color = nullptr;
        CPreparedImage* prepared = nullptr;
        bool usesClipRect = false;
    };

    // [main thread]
    CLevelMeter();
    // [main thread]
    ~CLevelMeter() override;

    // The base's, then "is-density-mode", "is-flat", "min-max-update" and "show-ruler-channels".
    // [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // Rulers, flags, zones, the empty images and the colour slots. [main thread]
    CError* init() override;
    // The base's, then the range object. [main thread]
    CError* initChilds() override;

    // "ui-param-zone-red", "ui-param-zone-yellow", "ui-param-peaktime", then the base's.
    // [main thread]
    void onUIParamRegister(CUIParam* uiParam) override;
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;
    // The base's texts, then a repaint. [main thread]
    CError* onLevelsUpdated() override;
    // Density samples of a band or channel bar (a negative index forgets every bar). [main thread]
    void setMeterValue(int32_t listenerIndex, int32_t band, double time) override;
    void setChannelValue(int32_t listenerIndex, int32_t channel, double time) override;

    // Handlers. [main thread]
    virtual CError* attrIsDensityMode(CAttrValue& value);
    virtual CError* attrIsFlat(CAttrValue& value);
    virtual CError* onMinMaxUpdate();
    virtual CError* onShowRulerChannels(CAttrMap& parameters);

    // Mouse input goes to the knob linked to the thresholds ("target-knob"), when there is one;
    // a drag ends with the pointer on the current group's threshold. [main thread]
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& parameters) override;
    CError* onMousePress(CAttrMap& parameters) override;
    CError* onMousePressR(CAttrMap& parameters) override;
    CError* onMouseRelease(CAttrMap& parameters) override;
    CError* onMouseReleaseR(CAttrMap& parameters) override;
    CError* onMouseWheel(CAttrMap& parameters) override;
    CError* onMouseXButtonRelease(CAttrMap& parameters) override;

    // A new layout rebuilds the lamps at the next paint (at once with "is-update-ruler-scale").
    // [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // Zone colours when the palette changed, the geometry when it is dirty (errors logged), then
    // the draw items of the current levels. [main thread]
    bool prepareDraw() override;
    // Replays the draw items. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // --- Geometry and pictures ----------------------------------------------------------------

    // Range, lamp size, bar widths, lamp images, the lamp layout and the scale ruler's ends.
    // Fails with BadLampHeight when the lamp size rounds below one pixel. [main thread]
    CError* updateLamps();
    // The channel and corr-freqs rulers' ends and label sizes. [main thread]
    CError* updateRulers();
    // One colour per cell from the "Zone1".."Zone3" slots, then the bar images. [main thread]
    CError* updateZoneColors();
    // Rebuilds the draw items for the current levels. [main thread]
    void buildDrawItems();
    // The cells between two levels and the partial weights of the end cells. [main thread]
    CLevelMeterCellRun levelToCells(double a, double b);
    // The range of the min-max object; a missing one keeps the last range. [main thread]
    void updateRange();
    // Moves the pointer onto the current group's threshold. [main thread]
    void moveCursorToThreshold();
    // The knob linked to the thresholds, or null. [main thread]
    CKnob* getTargetKnob();

    // State, for readers and checks. [main thread]
    int32_t cellCount() const { return m_cellCount; }
    int32_t lampOffset() const { return m_lampOffset; }
    int32_t lastLampRemainder() const { return m_lastLampRemainder; }
    double zeroFraction() const { return m_zeroFraction; }
    double redFraction() const { return m_redFraction; }
    double yellowFraction() const { return m_yellowFraction; }
    bool isRangeValid() const { return m_isRangeValid; }
    double peakTime() const { return m_peakTime; }
    bool isFlat() const { return m_isFlat; }
    bool isDensityMode() const { return m_isDensityMode; }
    bool growsPositive() const { return m_growsPositive; }
    int32_t lampImageWidth() const { return m_lampImageWidth; }
    int32_t lampImageHeight() const { return m_lampImageHeight; }
    const CArray<int>& barIsWide() const { return m_barIsWide; }
    const CArray<double>& zoneColours() const { return m_zoneColours; }
    const CLevelMeterDensity& density() const { return m_density; }
    const CArray<CDrawItem>& drawItems() const { return m_drawItems; }
    CImageLayer* lampImage(int32_t v) const { return m_lampImages[v]; }
    CImageLayer* barImage(int32_t v) const { return m_barImages[v]; }
    bool isCursorMovePending() const { return m_cursorMovePending; }

private:
    void resetDensity();
    int32_t barCount() const;
    int32_t wideBarsBefore(int32_t k) const;
    double length() const;
    double across() const;
    double windowScale() const;
    CError* buildLampImage(int32_t t, int32_t a, int32_t v);
    CError* buildBarImage(int32_t v);
    void getBarOrigin(int32_t k, int32_t j, bool margins, int32_t& x, int32_t& y);
    void addBarItems(int32_t k, bool valid, int32_t source, double level);
    void addLevelBar(int32_t k, double level);
    void addBarRun(int32_t k, int32_t i, int32_t j, double x);
    void addPeakItem(int32_t k, double peak);
    void addThresholdItem(int32_t k);
    double levelFraction(double level) const;
    void updateZoneFractions();
    CError* forwardToKnob(CAttrMap& parameters, CError* (CKnob::*handler)(CAttrMap&), bool& failed);
    void densitySample(int32_t bar, bool valid, double level, double time);

    CLevelMeterDensity m_density;
    CArray<CDrawItem> m_drawItems;
    CArray<int> m_drawRectIndex; // the view draw rect of each draw item index
    bool m_growsPositive = false;
    bool m_isDensityMode = false;
    bool m_cursorMovePending = false;
    bool m_cursorMovePendingR = false;
    bool m_isFlat = false;
    bool m_isHalfLampMargin = false;
    bool m_isMinimal = false;
    bool m_isRangeValid = false;
    bool m_isMirroredZones = false;
    bool m_isPeakShown = false;
    bool m_isUpdateRulerScale = false;
    bool m_isVertical = false;
    bool m_childsReady = false;
    int32_t m_lampOffset = 0;
    CImageLayer* m_lampImages[2] = {nullptr, nullptr};
    CArray<int> m_barIsWide;
    CImageLayer* m_barImages[2] = {nullptr, nullptr};
    int32_t m_lampImageWidth = 0;
    int32_t m_lampImageHeight = 0;
    double m_colourStamp = 0.0;
    CTarget<CMinMax*> m_minMax;
    double m_rangeMin = 0.0;
    double m_rangeSize = -1.0;
    double m_zeroFraction = 0.0;
    double m_redFraction = 0.0;
    double m_yellowFraction = 0.0;
    int32_t m_cellCount = 1;
    double m_peakTime = 1.0;
    int32_t m_lastLampRemainder = 0;
    CTarget<CRuler*> m_rulerChannels;
    CTarget<CRuler*> m_rulerCorrFreqs;
    double m_rulerLabelSize = 0.0;
    CTarget<CRuler*> m_rulerScale;
    CColor m_lampColour;
    CUIParam* m_peakTimeParam = nullptr;
    CUIParam* m_zoneRedParam = nullptr;
    CUIParam* m_zoneYellowParam = nullptr;
    CArray<double> m_zoneColours; // three channels per cell
    double m_zoneRed = 0.0;
    double m_zoneYellow = 0.0;
    CArray<uint8_t> m_scratchGreys;
};

} // namespace kel
