// "ui:graph-log-lines": the grid behind the response graph and the spectrum, one-pixel lines in
// one colour. Vertical lines sit at frequencies and horizontal lines at gains; each direction
// takes the hairlines of its ruler ("ruler-freq", "ruler-gain") when one is named, else it
// computes the lines from its range ("min-max-freq": 1 ... 9 times every decade from 1 Hz to
// 90 kHz; "min-max-gain": one line every "gain-step" decibels). Redrawn only when a source
// changes. Main thread only, except draw (render workers, reading the rects placed before).
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CMinMax;
class CRuler;

class CGraphLogLines : public CView {
public:
    // Both position lists empty, the four references unbound. [main thread]
    CGraphLogLines() = default;
    // Releases the references; the targets are not told. [main thread]
    ~CGraphLogLines() override;

    // CView's handlers, "gain-step", "is-hide-borderlines", "line-color" and the event
    // "lines-update". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's init, then the line colour in slot 0. [main thread]
    CError* init() override;
    // CView's initChilds, then the four references with their update events. [main thread]
    CError* initChilds() override;
    // CView's handling; the lines are placed again at the next paint. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // Recomputes and places the lines when a source or the area changed; true when at least
    // one line is placed. [main thread]
    bool prepareDraw() override;
    // Fills every placed line with entry 255 of the colour. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // A range, ruler or the step changed: the lines are computed again. [main thread]
    virtual CError* onLinesUpdate();

    // The line positions as last computed: ruler hairlines in window pixels, range lines
    // relative to the view. [main thread]
    const CArray<double>& verticalPositions() const { return m_vertical; }
    const CArray<double>& horizontalPositions() const { return m_horizontal; }
    // The draw rects placed for the current paint, vertical lines first. [main thread]
    const CArray<int32_t>& placedRects() const { return m_placed; }

private:
    static void dropRepeatedPositions(CArray<double>& positions);
    void computeLinePositions();
    void placeLineRects();

    CTarget<CMinMax*> m_minMaxFreq;
    CTarget<CMinMax*> m_minMaxGain;
    CTarget<CRuler*> m_rulerFreq;
    CTarget<CRuler*> m_rulerGain;
    CArray<double> m_vertical;
    CArray<double> m_horizontal;
    // Whether each list came from a ruler (window pixels) or from a range (view pixels).
    bool m_verticalFromRuler = false;
    bool m_horizontalFromRuler = false;
    CArray<int32_t> m_allocated; // draw rect indices made so far, never shrunk
    CArray<int32_t> m_placed;    // the ones placed for the current paint
    bool m_positionsDirty = true;
    bool m_placementDirty = true;
};

} // namespace kel
