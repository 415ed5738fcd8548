// "ui:caption": the plain one-line label of the editor. It shows its "title" in a bitmap font,
// aligned in its area, with inline images and an optional outline and drop shadow
// ("shadow-color"), and sizes itself to the text when "width" or "height" is "compact".
// Main thread, except draw, which the paint workers run on the glyph list prepared before.
#pragma once

#include "UI/Text/CCaptionText.h"
#include "UI/Views/CView.h"

namespace kel {

class CCaption : public CView {
public:
    CCaption() = default;
    ~CCaption() override = default;

    // The view's attributes and events, then "font-name", "text-alignment", "text-alignment-v",
    // "text-color" and "title". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // View init; the caption text's owner and right side gap ("right-side-gap"). [main thread]
    CError* init() override;
    // View initChilds; fixed sizes become the compact ones; colour slot 0 from "text-color" and,
    // with "shadow-color", slot 1 for the outline. [main thread]
    CError* initChilds() override;
    // The view's area update, then position, size, right inset and scale for the caption text; a
    // new scale asks for a new measurement. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // The glyph list into the tile. [any thread]
    void draw(CSectorMap::CTile* tile) override;
    // Rebuilds the glyph list. [main thread]
    bool prepareDraw() override;
    // Measures the title; "compact-width" and "compact-height" follow when compact. [main thread]
    CError* updateCompactSize() override;

    virtual CError* attrFontName(CAttrValue& value);       // [main thread]
    virtual CError* attrTextAlignment(CAttrValue& value);  // [main thread]
    virtual CError* attrTextAlignmentV(CAttrValue& value); // [main thread]
    virtual CError* attrTextColor(CAttrValue& value);      // [main thread]
    virtual CError* attrTitle(CAttrValue& value);          // [main thread]

    // The title's size at the current scale (knob labels measure through it). [main thread]
    void getTextSize(double& width, double& height, bool fineLastAdvance);

    CCaptionText& captionText() { return m_text; } // [main thread]

private:
    CCaptionText m_text;
};

} // namespace kel
