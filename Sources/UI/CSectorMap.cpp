/*
 * Collects invalidated areas as one bounding box, which may also cover space between them that
 * nobody invalidated.
 */
#include "UI/CSectorMap.h"

#include <algorithm>

namespace kel {

void CSectorMap::removeView(CView* view, const CLayoutRect& clip) {
    // No tile holds a view before the first rebuild.
    (void)view;
    (void)clip;
}

void CSectorMap::invalidateView(const CLayoutRect& rect, CView* view) {
    (void)view;
    if (rect.isEmpty()) return;
    if (m_dirty.isEmpty()) {
        m_dirty = rect;
        return;
    }
    // Right and bottom are computed before the origin moves: x 0, width 10 joined with x 20, width
    // 5 gives right 25.
    const double right = std::max(m_dirty.x + m_dirty.width, rect.x + rect.width);
    const double bottom = std::max(m_dirty.y + m_dirty.height, rect.y + rect.height);
    m_dirty.x = std::min(m_dirty.x, rect.x);
    m_dirty.y = std::min(m_dirty.y, rect.y);
    m_dirty.width = right - m_dirty.x;
    m_dirty.height = bottom - m_dirty.y;
}

} // namespace kel
