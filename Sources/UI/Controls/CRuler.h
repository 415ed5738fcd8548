// "ui:ruler": the scale drawn beside a ruled view (dB, frequency, level and channel scales). It
// shows the range of a min/max object through its CRulerScale, draws tick lines of four lengths
// and exports the positions of all non-minor ticks as hairlines for graphs that draw grid lines
// ("hairlines-update"). Everything is rebuilt in one pass when its layout area is updated;
// attributes and events only ask for that update. Main thread only, except draw.
#pragma once

#include "Core/Base/CArray.h"
#include "UI/CView.h"
#include "UI/Controls/CRulerScale.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kel {

class CRuler : public CView {
public:
    struct CTickPoint {
        int32_t x = 0;
        int32_t y = 0;
    };

    CRuler() = default;
    ~CRuler() override;

    // The view's handlers, then "ruler-stepping", "label-format", "label-size", "label-shift",
    // "min-max" and the events "update-ruler" and "titles-update". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The view's init; "hairline-lengths" must hold four numbers ("Invalid 'hairline-lengths'
    // value." otherwise); the ruled view is listened for "view-ready" while it does not exist.
    // [main thread]
    CError* init() override;
    // The view's handling, then rebuildLabels. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // True only with "is-show-hairlines"; takes the hairline colour. [main thread]
    bool prepareDraw() override;
    // The tick lines. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // Attribute "ruler-stepping": the stepping list; "Invalid ruler-stepping format." for a
    // text with an entry of other than two or three parts (the list is then empty). [main thread]
    virtual CError* attrRulerStepping(CAttrValue& value);
    // Attribute "label-format": checked once here (exactly one floating conversion, else logged
    // and replaced by "%g"). [main thread]
    virtual CError* attrLabelFormat(CAttrValue& value);
    virtual CError* attrLabelSize(CAttrValue& value);  // [main thread]
    virtual CError* attrLabelShift(CAttrValue& value); // [main thread]
    virtual CError* attrMinMax(CAttrValue& value);     // [main thread]
    // Events "update-ruler" and "titles-update": an area update request. [main thread]
    virtual CError* onUpdateRuler();
    virtual CError* onTitlesUpdate();

    // Rebuilds ticks, tick lines, hairlines and labels; nothing while the ruled view does not
    // resolve. Sends "hairlines-update" at the end. [main thread]
    CError* rebuildLabels();
    // Empties positions, then appends the hairlines of each level in increasing order (window
    // layout coordinates); returns the count. [main thread]
    int32_t getHairlinePositions(CArray<double>& positions) const;

    CRulerScale& scale() { return m_scale; }                     // [main thread]
    bool isVertical() const { return m_isVertical; }             // [main thread]
    const int32_t* tickLengths() const { return m_tickLengths; } // [main thread]
    // A control that lays the ruler along its own geometry writes the scale's positions and sets
    // this; rebuilds then keep them. [main thread]
    void setExternalPositions(bool on) { m_isExternalPositions = on; }
    const std::map<int, std::vector<CTickPoint>>& tickLines() const { return m_tickLines; } // [main thread]
    // Asks the next layout pass for a rebuild. [main thread]
    void requestAreaUpdate();

private:
    CView* findRuledView();

    CRulerScale m_scale;
    int32_t m_tickLengths[4] = {0, 0, 0, 0};
    std::map<int, std::vector<CTickPoint>> m_tickLines;
    std::map<int, std::vector<double>> m_hairlines;
    bool m_isVertical = true;
    bool m_isExternalPositions = false;
    CColor* m_hairlineColor = nullptr;
    int32_t m_placementSide = 0; // 1 left, 2 right, 3 top, 4 bottom, 0 other
    bool m_isShowHairlines = false;
    bool m_isHairlineInward = false;
    bool m_isShowLabels = false;
    bool m_isMaxed = false;
    double m_rulerSize = 0.0;
};

} // namespace kel
