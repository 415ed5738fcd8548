// CView: the view's rectangles turned into whole-pixel draw rectangles, its place in the window's
// sector map, and the scroll ratios of a scrollable view. Main thread (layout).
#include "Core/Base/CError.h"
#include "Core/Base/KelMath.h"
#include "Other/CColor.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/CViewGeometry"

namespace kel {

namespace {

// An edge first to a multiple of 1/128 (so 10.4999 counts as 10.5), then to a whole pixel.
int32_t wholeEdge(double v) {
    // The first rounding absorbs small arithmetic errors, so edges that should coincide land on
    // the same pixel. 10.4999 becomes 1344/128 = 10.5 and then 11, while 10.49 becomes 1343/128
    // and then 10.
    const double fine = double(roundHalfAway(v * 128.0)) / 128.0;
    return roundHalfAway(fine);
}

bool rectDiffers(const CLayoutRect& a, const CLayoutRect& b) {
    return doublesDiffer(a.x, b.x) || doublesDiffer(a.y, b.y) || doublesDiffer(a.width, b.width) ||
           doublesDiffer(a.height, b.height);
}

// own clipped by the parent's effective rectangle; without overlap width and height are 0 and
// x and y keep the own values.
void clipInto(const int32_t own[4], const int32_t parent[4], int32_t out[4]) {
    const int64_t x0 = std::max<int64_t>(own[0], parent[0]);
    const int64_t y0 = std::max<int64_t>(own[1], parent[1]);
    // The far edges are summed in 64 bits because position plus size may exceed int32_t. Own {10,
    // 10, 50, 20} in parent {0, 0, 40, 100} ends at x = min(60, 40) = 40, giving {10, 10, 30, 20}.
    const int64_t x1 = std::min<int64_t>(int64_t(own[0]) + own[2], int64_t(parent[0]) + parent[2]);
    const int64_t y1 = std::min<int64_t>(int64_t(own[1]) + own[3], int64_t(parent[1]) + parent[3]);
    // Rectangles that only touch count as not overlapping, and an empty parent empties whatever is
    // clipped by it.
    if (x1 <= x0 || y1 <= y0 || own[2] <= 0 || own[3] <= 0) {
        out[0] = own[0];
        out[1] = own[1];
        out[2] = 0;
        out[3] = 0;
        return;
    }
    out[0] = int32_t(x0);
    out[1] = int32_t(y0);
    out[2] = int32_t(x1 - x0);
    out[3] = int32_t(y1 - y0);
}

} // namespace

// Rounds the edges and derives the size from them, so neighbours sharing an edge leave no gap or
// overlap. With x 10.4 and width 5.2 the edges are 10 and 16, so the width is 6 although 5.2 alone
// would round to 5.
void CView::wholePixelRect(const CLayoutRect& rect, int32_t out[4]) {
    const int32_t x0 = wholeEdge(rect.x), y0 = wholeEdge(rect.y);
    const int32_t x1 = wholeEdge(rect.x + rect.width), y1 = wholeEdge(rect.y + rect.height);
    out[0] = x0;
    out[1] = y0;
    out[2] = x1 - x0;
    out[3] = y1 - y0;
}

CError* CView::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CViewBaseCtlEvents::handleViewAreaUpdate(total, clip), getFullName());

    // Entry 0 holds the clip and entry 1 the whole view. Entry 0 must be filled first, because its
    // effective rectangle clips all the others.
    if (m_drawRects.count() >= 2) {
        CViewDrawRect* e0 = m_drawRects[0];
        CViewDrawRect* e1 = m_drawRects[1];
        wholePixelRect(clip, e0->own);
        std::copy(e0->own, e0->own + 4, e0->effective);
        wholePixelRect(total, e1->own);
        clipInto(e1->own, e0->effective, e1->effective);

        // Cleared before the checks, so that an opaque rectangle from an earlier layout does not
        // stay valid when one of them fails.
        e1->opaqueValid = 0;
        if (area() && area()->isOpaqueBorderOn()) {
            const CLayoutRect r = area()->getOpaqueRect(total);
            if (r.width >= 1e-5 && r.height >= 1e-5) {
                const double x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
                const double w = std::min(r.x + r.width, clip.x + clip.width) - x0;
                const double h = std::min(r.y + r.height, clip.y + clip.height) - y0;
                // Without overlap w or h comes out negative, so this test rejects that case as
                // well as slivers.
                if (w >= 1e-5 && h >= 1e-5) {
                    e1->opaque[0] = int32_t(std::floor(x0));
                    e1->opaque[1] = int32_t(std::floor(y0));
                    e1->opaque[2] = int32_t(std::ceil(w));
                    e1->opaque[3] = int32_t(std::ceil(h));
                    e1->opaqueValid = 1;
                }
            }
        }
        // Later entries keep their own rectangles; only the clipping is redone, since the clip may
        // have moved.
        for (int32_t i = 2; i < m_drawRects.count(); ++i)
            clipInto(m_drawRects[i]->own, e0->effective, m_drawRects[i]->effective);
    }

    // From where the map filed the view (the last applied clip, unless an earlier update failed
    // before it got here) to the new clip.
    if (m_rootView && m_rootView->m_sectorMap)
        m_rootView->m_sectorMap->moveView(this, m_sectorClipRect, clip);

    // Must be compared before the stored rectangles are overwritten. The events below go out after
    // the overwrite, so their handlers see the new layout.
    const bool changed = rectDiffers(m_appliedClipRect, clip) || rectDiffers(m_appliedTotalRect, total);
    m_appliedClipRect = clip;
    m_appliedTotalRect = total;

    if (placementParent() == nullptr) {
        if (CWindowRenderer* window = getWindow()) {
            KEL_TRY_IN(window->runEventNoArgs(CString("update-window-bounds")), getFullName());
        }
    }
    // Sent only to views that asked through onRequestViewAreaUpdates, and only when a rectangle
    // really changed.
    if (changed && m_isViewAreaUpdateRequested) {
        KEL_TRY_IN(sendEventNoArgs(CString("view-area-update"), false), getFullName());
    }
    if (isScrollable() && area()) {
        const char* ratios[2] = {"ratio-x", "ratio-y"};
        const char* offsets[2] = {"offset-x", "offset-y"};
        const bool autoRatio[2] = {m_isAutoRatioX, m_isAutoRatioY};
        const double clipSize[2] = {clip.width, clip.height};
        const int32_t compactVar[2] = {CViewArea::kCompactWidth, CViewArea::kCompactHeight};
        for (int32_t axis = 0; axis < 2; ++axis) {
            if (!autoRatio[axis]) continue;
            const double compact = area()->value(compactVar[axis]);
            // The ratio is the visible share of the content: a clip of 300 over 1200 gives 0.25.
            // Content below 1 counts as fully visible, which also avoids dividing by zero.
            double ratio = compact < 1.0 ? 1.0 : clipSize[axis] / compact;
            ratio = std::clamp(ratio, 0.0, 1.0);
            const double offset = getAttrDouble(offsets[axis]);
            // Nearly everything visible counts as everything: 995 of 1000 becomes 1.0, which
            // brings a positive offset back to 0.
            if (ratio > 0.99) ratio = 1.0;
            KEL_TRY_IN(setAttrDouble(CString(ratios[axis]), ratio, true), getFullName());
            // The offset is a share of the content too, so at ratio 0.25 it may reach 0.75 at
            // most; 0.9 would be pulled back to that.
            if (offset > 1.0 - ratio) {
                KEL_TRY_IN(setAttrDouble(CString(offsets[axis]), 1.0 - ratio, true), getFullName());
            }
        }
        KEL_TRY_IN(sendEventNoArgs(CString("update-scroller"), false), getFullName());
    }
    return nullptr;
}

void CView::invalidateTiles(const CLayoutRect& rect, CViewBasePlacement* view) {
    (void)rect; // the whole window is marked
    if (!m_rootView || !m_rootView->m_sectorMap || !area()) return;
    m_rootView->m_sectorMap->invalidateView(area()->totalRect(), dynamic_cast<CView*>(view));
}

// Without a window nothing is registered and no error is reported, so the view must already be in
// one when this is called.
void CView::listenWindowRender(const CString& handlerName) {
    if (CWindowRenderer* window = getWindow())
        listenObject(window->getFullName(), CString("render"), handlerName);
}

} // namespace kel
