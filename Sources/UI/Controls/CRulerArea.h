// "ui:ruler-area": the view in which a ruler's label captions are drawn. The ruler that names it
// creates, fills, places and removes the captions and sizes the area; the area keeps them,
// prepares their glyphs (main thread) and draws them (render workers, read only).
//
// The class also carries the scale engine of rulers: static functions that map values to pixel
// positions and build a ruler's ticks and labels into its CRulerScale record. They keep no state
// and need no view; rulers call them at layout, graphs and meters call valueToPos to draw
// against a ruler. Every build ends on
// any input (not-a-number, infinite, empty or inverted ranges, zero or negative steps, huge line
// counts): each enumeration pass visits at most CRulerScale::kMaxPassCandidates candidates and
// skips steps under one pixel. Main thread only.
#pragma once

#include "UI/Controls/CRulerScale.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Views/CView.h"

#include <memory>

namespace kel {

class CRulerArea : public CView {
public:
    CRulerArea() = default;
    // Frees every caption. [main thread]
    ~CRulerArea() override;

    // CView's init, then "text-color" names colour slot 0 of the view's colour table (added and
    // marked when absent, marked only when the name differs). [main thread]
    CError* init() override;
    // Prepares each caption's glyphs in order, stopping at the first that cannot (no font);
    // true when all prepared, and with no captions. [main thread]
    bool prepareDraw() override;
    // Draws every caption's prepared glyphs in list order. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // The caption list, driven by the ruler during layout. [main thread]
    CCaptionText* addCaption();
    void removeFirstCaption();
    CCaptionText* caption(int32_t index) const;
    int32_t captionCount() const { return int32_t(m_captions.size()); }

    // Pixel position of value: the maximum lands on the start position, the minimum on the end
    // position (the middle of the scale in waveform mode). isInverted swaps the ends; without
    // isAbsolute the result is the distance from the lower of the two positions. [main thread]
    static double valueToPos(const CRulerScale& scale, bool isInverted, bool isAbsolute, double value);

    // Rebuilds the tick map, the labels and the label values from the record's range, positions
    // and attributes. isVertical: the ruler lies left or right of its view. [main thread]
    static void buildTicks(CRulerScale& scale, bool isVertical);

    // Label text of a value: through the titles list, the scale parameter or the number format.
    // [main thread]
    static CString formatValue(const CRulerScale& scale, double value);

    // The text rules of formatValue. With a list: the item nearest the value's linear place in
    // minimum..maximum (empty outside the list). Without: the value printed with format in the
    // "C" locale, cut at 63 characters, thousands above 999.9 as "k" on a logarithmic scale, "-0"
    // printed as "0". An empty format prints nothing; a format that does not print exactly one
    // double prints with "%g". [main thread]
    static CString formatNumber(bool isLog, const CString& format, const CValueList* list, double value,
                                double minimum, double maximum);

    // The place of value in the range, 0..1 on a valid range (0 where it is undefined), with the
    // power curve when applyPower. [main thread]
    static double valueFraction(const CRulerScale& scale, double value, bool applyPower);

    // Parses a stepping text: entries separated by blanks, each "minor/medium/major" or
    // "minor-and-medium/major"; a part ending in "%" is a percentage of the range, a part that is
    // no number gives 0 (a step the build skips). An empty text is an empty list. Any entry with
    // another number of parts makes the whole text invalid: false, out empty. [main thread]
    static bool parseStepping(const CString& text, std::vector<CRulerStepping>& out);

    // Appends a copy of label. [main thread]
    static void addLabel(CRulerScale& scale, const CRulerLabel& label);

private:
    static int32_t addEndMarks(CRulerScale& scale);
    static void buildSteppedTicks(CRulerScale& scale, bool isVertical, const CRulerStepping& entry, int pass);
    static void mergeLabels(CRulerScale& scale, int32_t endLabelCount);
    static void buildLineCountTicks(CRulerScale& scale, bool isFirstPass, double from, double step);
    static void buildTitleLabels(CRulerScale& scale);

    std::vector<std::unique_ptr<CCaptionText>> m_captions;
};

} // namespace kel
