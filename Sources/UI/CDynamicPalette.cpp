/*
 * Answers each colour look-up with one grey ramp that init builds once, and logs the requested
 * name.
 */
#include "UI/CDynamicPalette.h"

#include "Core/Base/KelLog.h"

namespace kel {

CError* CDynamicPalette::init() {
    if (CError* error = CObject::init())
        return chainError(error, KEL_LOC("UI/CDynamicPalette", __LINE__), getFullName());
    m_fallback.buildLabRamp(69, 69, 69, 0.5, 1.0, 0.0);
    return nullptr;
}

CColor* CDynamicPalette::getColor(const CString& name, double position) {
    (void)position;
    // The %s arguments need narrow characters; the copy is a named local so its buffer outlives
    // the log call.
    const CString narrowName = CString::initNarrowCopy(name);
    const CString& full = getFullName();
    if (full.isEmpty()) {
        logLine("Color not found: '%s'", narrowName.narrowData());
    } else {
        const CString narrowFull = CString::initNarrowCopy(full);
        logLine("Color not found: '%s' // %s", narrowName.narrowData(), narrowFull.narrowData());
    }
    return &m_fallback;
}

} // namespace kel
