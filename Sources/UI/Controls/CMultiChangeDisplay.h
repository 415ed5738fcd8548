// The small framed popup ("ui:multichange-display") shown above a knob or slider while one
// parameter is changed in all active channel groups at once: one row per group with its name and
// the parameter's value text in that group. The editing control shows and hides it and refreshes
// the rows while the value moves; showing it also puts the linked value-editing controller into
// multi-group editing. Main thread only.
#pragma once

#include "Core/Base/CStringArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/CFrame.h"

#include <cstdint>

namespace kel {

class CUIParamController;

class CMultiChangeDisplay : public CFrame {
public:
    CMultiChangeDisplay() = default;

    // CFrame's init, the element and offset, the owner and controller references. [main thread]
    CError* init() override;
    // "offset-y" is this display's vertical offset from its owner (unscaled pixels), not the
    // usual placement offset; neither handler moves a shown display. [main thread]
    CError* attrOffsetY(CAttrValue& value) override;
    virtual CError* attrElement(CAttrValue& value);

    // Shows (state "show", controller in multi-group editing) or hides; a repeated call does
    // nothing. Nothing without a controller. [main thread]
    CError* setShown(bool show);
    // Rows from the value list "active-audio-groups", made from "multichange-item-tag", then the
    // display placed over its owner. Nothing while hidden or without an owner. [main thread]
    CError* updateItems();
    // The group names and value texts of the rows: items "title;N" give group N - 1 (a number
    // that is not one gives the current group); other items give no row. [main thread]
    CError* collectItems(CStringArray& names, CStringArray& values);

    // Left edge relative to the owner that centres a display of width w over an owner of width
    // ow at window x ox, kept inside a window of width rw. [any thread]
    static double placeLeft(double ownerWidth, double ownerX, double width, double rootWidth);

    bool isShown() const { return m_isShown; }    // [main thread]
    int32_t element() const { return m_element; } // [main thread]
    double offsetY() const { return m_offsetY; }  // [main thread]

    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    int32_t m_element = 0;
    bool m_isShown = false;
    double m_offsetY = 0.0;
    CTarget<CView*> m_owner;
    CTarget<CUIParamController*> m_controller;
};

} // namespace kel
