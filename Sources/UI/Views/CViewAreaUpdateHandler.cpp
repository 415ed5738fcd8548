/*
 * Gives an area's two callbacks their default answers, both successful, and builds the rectangle
 * text that the trace line prints for the total and for a clip that differs from it.
 */
#include "UI/Views/CViewAreaUpdateHandler.h"

#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"

#include <cmath>

namespace kel {

namespace {

// Rounds before the cast: 20.499 becomes 2049.9, then 2050, and prints as 20.50. The range test is
// written in the negative so that it also catches NaN, which compares false with everything and
// has no defined integer form.
CString formatHundredths(double v) {
    double r = v * 100.0;
    r = r >= 0 ? std::floor(r + 0.5) : -std::floor(0.5 - r);
    // Beyond the range of a 64-bit count nothing on a screen is meant; keep the text sane.
    if (!(r > -9.0e18 && r < 9.0e18)) r = 0.0;
    return CString::fromFixedPoint(int64_t(r), 2);
}

} // namespace

CError* CViewAreaUpdateHandler::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    if (!m_debug) return nullptr;
    // The narrow copies are kept in locals because the log call gets bare pointers into them.
    const CString name = CString::initNarrowCopy(m_name);
    const CString totalText = formatRect(total);
    const bool clipDiffers = doublesDiffer(clip.x, total.x) || doublesDiffer(clip.y, total.y) ||
                             doublesDiffer(clip.width, total.width) ||
                             doublesDiffer(clip.height, total.height);
    const CString clipText = clipDiffers ? formatRect(clip) : CString("no");
    logLine("handleViewAreaUpdate \"%s\" Total=%s Clip=%s", name.narrowData(), totalText.narrowData(),
            clipText.narrowData());
    return nullptr;
}

CError* CViewAreaUpdateHandler::updateCompactSize() {
    return nullptr;
}

CString CViewAreaUpdateHandler::formatRect(const CLayoutRect& rect) {
    CString s("(");
    s.append(formatHundredths(rect.x));
    s.append(" ");
    s.append(formatHundredths(rect.y));
    s.append("; ");
    s.append(formatHundredths(rect.width));
    s.append(" x ");
    s.append(formatHundredths(rect.height));
    s.append(")");
    return s;
}

} // namespace kel
