// The pan button of a two-axis view ("ui:scroller-pan"): a button that forwards its mouse events
// to a horizontal and a vertical scroll bar with "is-pan" set, so that dragging it moves both
// bars' thumbs at once (a right drag zooms resizeable bars), and a double click switches both
// bars' snapshots. The cursor is hidden for the gesture and comes back where it was pressed.
// Either bar may be missing; the pan then drives the other alone. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CButton.h"
#include "UI/Views/CDragInfo.h"

namespace kel {

class CScrollerBar;

class CScrollerPan : public CButton {
public:
    CScrollerPan() = default;
    // Ends running drags (the cursor comes back) and releases the bar references. [main thread]
    ~CScrollerPan() override;

    // CButton's init, the two bar references ("scroller-h", "scroller-v", reported when missing)
    // and colour slot 1 named "Glyph". [main thread]
    CError* init() override;

    CError* onMouseMove(CAttrMap& parameters) override;     // [main thread]
    CError* onMousePress(CAttrMap& parameters) override;    // [main thread]
    CError* onMousePressR(CAttrMap& parameters) override;   // [main thread]
    CError* onMouseRelease(CAttrMap& parameters) override;  // [main thread]
    CError* onMouseReleaseR(CAttrMap& parameters) override; // [main thread]

    // State a caller or a test may read. [main thread]
    CDragInfo& leftDrag() { return m_leftDrag; }
    CDragInfo& rightDrag() { return m_rightDrag; }

private:
    // Sets "is-pan" and calls one handler of each resolving bar, horizontal first; the first
    // error stops.
    template <class Fn>
    CError* forward(CAttrMap& parameters, Fn&& handler);

    CDragInfo m_leftDrag;
    CDragInfo m_rightDrag;
    CTarget<CScrollerBar*> m_horizontalBar;
    CTarget<CScrollerBar*> m_verticalBar;
};

} // namespace kel
