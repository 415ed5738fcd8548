// The selected control points of one selection context of the control surface (a channel group
// and bridge, chosen by the surface), with the points selected by an explicit click (marked), the
// two ends of a dragged segment and a saved copy. It also drives the band-selection parameter
// ("ui-param-sel": the band's index + 1, 0 = none) and the surface's current band. Owned by the
// surface; main thread only.
#pragma once

#include "UI/ControlSurface/CControlSurfaceStructs.h"

#include <vector>

namespace kel {

class CControlSurfaceBase;
class CError;
class CUIParam;

class CControlSurfaceSelection {
public:
    // Bound to its surface for its whole life. [main thread]
    explicit CControlSurfaceSelection(CControlSurfaceBase* surface) : m_surface(surface) {}

    // Appends a valid point of an active, visible layer whose points are shown and which is not
    // drawing freeform; marks it, or takes an existing mark away. Anything else is ignored.
    // [main thread]
    void add(const CPointId& id, bool mark);
    // Takes the point out of the selected and the marked points. [main thread]
    void remove(const CPointId& id);
    // Empties the selection; with resetBandSelection the current band's layer gets 0 in its
    // band-selection parameter. Asks for a rebuild and a redraw. [main thread]
    void clear(bool resetBandSelection);
    // The point alone, and the band selection set to it; the write's error. [main thread]
    CError* selectOnly(const CPointId& id);
    // Writes the point's index + 1 to its layer's band-selection parameter; a band-selection
    // parameter of the current band's layer on another bridge is set to 0 first; for none only
    // that happens. [main thread]
    CError* setBandSelection(const CPointId& id);
    // The surface's current band (none when there is none). [main thread]
    CPointId getCurrentBand() const;
    // Makes the point the current band and publishes "curpos-band-sel" (its index, -1 for none);
    // with clearPending the pending band becomes none first. In simple-xy mode nothing else
    // happens. [main thread]
    CError* setCurrentBand(const CPointId& id, bool clearPending);
    // The band the band-selection parameter asks for; applied by applyPendingBand. [main thread]
    void setPendingBand(const CPointId& id);
    // Makes a pending band current (once), then clears it; a pending band the selection does not
    // hold replaces the selection. Errors are logged. [main thread]
    void applyPendingBand();
    // True when the selection is empty, or when a layer binding uiParam as its xy or y parameter
    // has (layer, element) selected. [main thread]
    bool isParamSelected(CUIParam* uiParam, int32_t element) const;
    // Selects the point nearest to (x, y) (with toggle a selected point is deselected, the band
    // selection first set to none when it is the current band), else with segments the segment
    // there. [main thread]
    CError* selectAt(bool toggle, bool onlyEditable, bool segments, double x, double y);
    // Moves the current band through the drawn points in screen order, wrapping; direction +1 or
    // -1. [main thread]
    CError* step(int32_t direction);
    // Drops ids that are no longer valid. [main thread]
    void purgeInvalid();
    bool contains(const CPointId& id) const; // [main thread]
    bool isMarked(const CPointId& id) const; // [main thread]

    std::vector<CPointId>& selected() { return m_selected; }       // [main thread]
    std::vector<CPointId>& marked() { return m_marked; }           // [main thread]
    std::vector<CPointId>& segmentEnds() { return m_segmentEnds; } // [main thread]

private:
    CControlSurfaceBase* m_surface; // not owned
    std::vector<CPointId> m_selected;
    std::vector<CPointId> m_segmentEnds;
    std::vector<CPointId> m_marked;
};

} // namespace kel
