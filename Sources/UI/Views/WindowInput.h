// Small pieces the window's mouse and key handlers share: reading event parameters, the enabled
// and blocked tests, view-relative positions and the wrap-around of the cursor. Internal to the
// window layer. Main thread only, except wrapAround ([any thread]).
#pragma once

#include "Core/Objects/CAttrValue.h"
#include "Platform/PlatformSurface.h"

#include <cstdint>

namespace kel {

class CObject;
class CView;
class CWindowRenderer;
struct CInputState;

namespace windowinput {

// A parameter as a flag, int or finite double; absent or not convertible: false or 0.
bool readFlag(CAttrMap& parameters, const char* name);
int32_t readInt(CAttrMap& parameters, const char* name);
double readDouble(CAttrMap& parameters, const char* name);
// A text parameter; absent or not a text: the empty text.
CString readText(CAttrMap& parameters, const char* name);

// Neither the view nor a view above it has the disabled flag.
bool isViewEnabled(CView* view);
// view is other or lies inside it (by full name); false when either is null.
bool isSelfOrInside(CObject* view, CObject* other);
// The window, or its root view, has "is-blocked" true (behind a modal window).
bool isWindowBlocked(CWindowRenderer* window);
// "x", "y" for a view: (pointer - window origin) x pixel scale - the view's left and top, so the
// view hears window pixels relative to its own top-left corner.
void addViewPosition(CWindowRenderer* window, CView* view, const CInputState& input, CAttrMap& out);

// The work area of the screen containing the point (global points); false when none does.
bool findWorkArea(platform::CDisplay& display, double x, double y, platform::CRectD& area);

struct CWrapResult {
    double x;
    double y;
    bool moved;
};
// A pointer within 70 points of an edge of the work area moves towards the opposite edge by the
// area's size less 140 points. [any thread]
CWrapResult wrapAround(double x, double y, const platform::CRectD& area);

// The code a view receives for a key: with Control, the letters A, C, V, X, Y, Z become the
// private codes of select all, copy, paste, cut, redo and undo (Shift+Z redo too), deleting,
// Home, End and the horizontal arrows stay, every other key is dropped; with Shift, 0xE002 is
// paste and undo is redo. 0 (also for 0xE00F and 0xE010) means the key is dropped. [any thread]
int32_t mapShortcutKey(int32_t code, bool ctrl, bool shift);

} // namespace windowinput

} // namespace kel
