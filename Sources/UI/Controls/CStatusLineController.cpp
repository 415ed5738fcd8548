/*
 * Flips the "placement" attribute after the frame's own mouse-enter handling; testing for "bottom"
 * makes "bottom" the result for unset values too.
 */
#include "UI/Controls/CStatusLineController.h"

#define KEL_SOURCE "UI/Controls/CStatusLineController"

namespace kel {

CError* CStatusLineController::onMouseEnter() {
    KEL_TRY_IN(CFrame::onMouseEnter(), getFullName());
    const bool atBottom = getAttrString("placement").equals("bottom");
    KEL_TRY_IN(setAttr(CString("placement"), CString(atBottom ? "top" : "bottom"), true), getFullName());
    return nullptr;
}

} // namespace kel
