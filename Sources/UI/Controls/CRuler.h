// "ui:ruler": the scale drawn beside a ruled view (dB, frequency, level and channel scales). It
// shows the range of a min/max object through its CRulerScale, draws tick lines of four lengths,
// exports the positions of all non-minor ticks as hairlines for graphs that draw grid lines
// ("hairlines-update") and places the labels, as captions in its CRulerArea or as readout views
// made from a template, with two editable end readouts shown while it is hovered. Everything is
// rebuilt in one pass when its layout area is updated; attributes and events only ask for that
// update. Main thread only, except draw (render workers, reading what the rebuild left).
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Controls/CRulerScale.h"
#include "UI/Views/CView.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kel {

class CFontObject;
class CMinMax;
class CRulerArea;
class CUIParam;
class CUpdateTimer;
class CValueList;

class CRuler : public CView, public CUIParamUpdateHandler {
public:
    struct CTickPoint {
        int32_t x = 0;
        int32_t y = 0;
    };

    CRuler() = default;
    // Drops the references; the label readouts are children and go with the tree. [main thread]
    ~CRuler() override;

    // The view's handlers, the attributes "font-name", "label-format", "label-shift",
    // "label-size", "min-max", "ruler-stepping" and the events "hover-update-timer",
    // "readout-editbox-shown", "readout-editbox-hidden", "titles-update", "update-hint",
    // "update-ruler". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The view's init, the two named UI parameters, the references, then "hairline-lengths",
    // which must hold four numbers ("Invalid 'hairline-lengths' value." otherwise), and the flags.
    // While the ruled view does not exist, its "view-ready" is listened for. [main thread]
    CError* init() override;
    // The view's initChilds, the titles list, the hover timer of a maxed ruler, the hint of
    // exported channels; then "ruler-ready". [main thread]
    CError* initChilds() override;
    // The view's handling, then rebuildLabels. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // True only with "is-show-hairlines"; takes the hairline colour. [main thread]
    bool prepareDraw() override;
    // The tick lines. [any thread]
    void draw(CSectorMap::CTile* tile) override;
    // A ruler that is not maxed is hovered while the mouse is over it: the end readouts show.
    // [main thread]
    CError* onMouseEnter() override;
    CError* onMouseExit() override; // [main thread]

    // --- Own virtual operations -----------------------------------------------------------------
    // "font-name": "Attribute 'font-name' is empty" for an empty path, "Font '%1' not found." when
    // it leads to no font; the previous font then stays. [main thread]
    virtual CError* attrFontName(CAttrValue& value);
    // "label-format": checked once here (exactly one floating conversion, else logged and
    // replaced by "%g"). [main thread]
    virtual CError* attrLabelFormat(CAttrValue& value);
    virtual CError* attrLabelShift(CAttrValue& value); // [main thread]
    virtual CError* attrLabelSize(CAttrValue& value);  // [main thread]
    virtual CError* attrMinMax(CAttrValue& value);     // [main thread]
    // "ruler-stepping": the stepping list; "Invalid ruler-stepping format." for a text with an
    // entry of other than two or three parts (the list is then empty). [main thread]
    virtual CError* attrRulerStepping(CAttrValue& value);
    // A maxed ruler's hover test, polled by its timer; nothing while a mouse button is held.
    // [main thread]
    virtual CError* onHoverUpdateTimer();
    // An end readout's edit box opened or closed: the end readouts stay while one is open.
    // [main thread]
    virtual CError* onReadoutEditboxShown();
    virtual CError* onReadoutEditboxHidden(); // [main thread]
    // Events "titles-update" and "update-ruler": an area update request. [main thread]
    virtual CError* onTitlesUpdate();
    // The hint pattern with every "%s" replaced by the routing labels joined with ", " ("N/A"
    // when there are none). [main thread]
    virtual CError* onUpdateHint();
    virtual CError* onUpdateRuler(); // [main thread]
    // The scale parameter asks for a rebuild; the stepping parameter's text replaces the stepping
    // list, or, empty or invalid, brings back the attribute's list. [main thread]
    CError* onUIParamChangeIndexed(CUIParamChangeInfo& change) override;

    // --- Operations -----------------------------------------------------------------------------
    // Rebuilds ticks, tick lines, hairlines and labels; nothing while the ruled view does not
    // resolve. Sends "hairlines-update" at the end. [main thread]
    CError* rebuildLabels();
    // Empties positions, then appends the hairlines of each level in increasing order (window
    // layout coordinates); returns the count. [main thread]
    int32_t getHairlinePositions(CArray<double>& positions) const;
    // Asks the next layout pass for a rebuild. [main thread]
    void requestAreaUpdate();

    CRulerScale& scale() { return m_scale; }                     // [main thread]
    bool isVertical() const { return m_isVertical; }             // [main thread]
    const int32_t* tickLengths() const { return m_tickLengths; } // [main thread]
    // A control that lays the ruler along its own geometry writes the scale's positions and sets
    // this; rebuilds then keep them. [main thread]
    void setExternalPositions(bool on) { m_isExternalPositions = on; }
    const std::map<int, std::vector<CTickPoint>>& tickLines() const { return m_tickLines; } // [main thread]
    bool isHovered() const { return m_isHovered; }                                          // [main thread]
    bool isEditboxShown() const { return m_isEditboxShown; }                                // [main thread]
    const CFontObject* font() const { return m_font; }                                      // [main thread]
    // The label readouts made so far (readout mode). [main thread]
    const std::vector<CView*>& labelReadouts() const { return m_labelReadouts; }

private:
    CError* layoutLabels(const CLayoutRect& full, const CLayoutRect& visible);
    CError* hideLabel(int32_t index, bool isReadout);
    // An end readout's frame shown (opacity 1) or hidden (0). [main thread]
    CError* showEndReadout(CView* frame, bool shown);
    bool useLongForms() const;
    CError* setHovered(bool on);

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
    bool m_isLabelReadout = false;
    bool m_isUseInChannelLabels = false;
    bool m_isHovered = false;
    bool m_isEditboxShown = false;
    double m_rulerSize = 0.0;
    double m_labelShift = 0.0;
    int32_t m_labelTextAlign = 0; // -1 left, 0 centre, 1 right
    const CFontObject* m_font = nullptr;
    CString m_hintPattern;
    int32_t m_scaleParamIndex = -1;
    int32_t m_steppingParamIndex = -1;

    CTarget<CView*> m_ruledView;
    CTarget<CMinMax*> m_minMax;
    CTarget<CRulerArea*> m_labelArea;
    CTarget<CView*> m_readoutMax;
    CTarget<CView*> m_readoutMaxTitle;
    CTarget<CView*> m_readoutMin;
    CTarget<CView*> m_readoutMinTitle;
    CTarget<CValueList*> m_titles;
    CTarget<CUpdateTimer*> m_hoverTimer;
    CTarget<CValueList*> m_routingLabels;

    std::vector<CView*> m_labelReadouts;  // children of the ruler, named "label"
    std::vector<CString> m_readoutTitles; // the title last written to each
};

} // namespace kel
