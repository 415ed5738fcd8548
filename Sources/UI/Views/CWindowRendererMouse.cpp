// Mouse input of a window: which view receives each press, release, move, wheel step and drop,
// the editor-wide capture, pressed view, hover chain and hint, popups closed by a press outside,
// blocked windows, the auto-click countdown and cursor warping. All windows of an editor share one
// capture, one pressed view and one hover chain (in the window shared data), so a drag that
// starts in one window keeps its receiver across the others. Main thread only.
#include "UI/Views/CWindowRenderer.h"

#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Platform/PlatformSurface.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CTextViewKind.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"
#include "UI/Views/WindowInput.h"

#include <cmath>
#include <vector>

#define KEL_SOURCE "UI/CWindowRenderer"

namespace kel {

namespace {

constexpr const char* kWindowRendererMouseHeader = "UI/CWindowRenderer";
// Stored as the pressed button while none is down. readInt gives 0 for an event without "button",
// and 0 differs from this value (63), so such a press still counts as a button held until a
// release that also reads 0.
constexpr int32_t kNoButton = '?';
constexpr int32_t kLeftButton = 76;  // 'L'
constexpr int32_t kRightButton = 82; // 'R'
// Within this distance of a work area's edge the pointer is moved towards the opposite edge.
constexpr double kWrapMargin = 70.0;

// Null both for a view without a parent and for a parent that is not a view, so the loops that
// climb with it end at the first object that is not a view.
CView* parentViewOf(CView* view) {
    return dynamic_cast<CView*>(view->parent());
}

// Events a view type does not take are passed over, as for the hover events: a plain view is
// not required to know "close-window" or "auto-click".
CError* runIfHandled(CObject* object, const char* event, CAttrMap* parameters) {
    // An event without a handler counts as success: the caller gets null and cannot tell it from a
    // handler that ran without an error.
    if (!object->eventHandlers().find(event)) return nullptr;
    if (parameters) return object->runEvent(CString(event), *parameters);
    return object->runEventNoArgs(CString(event));
}

// Copies a value with its kind; an absent one reads as 0.
void copyParameter(CAttrMap& from, CAttrMap& to, const char* name) {
    // The entry is inserted before the source is looked up, so the receiver finds the key even
    // when the original event lacked it.
    CAttrValue& target = to.findOrInsertCStr(name)->value;
    if (auto* node = from.findCStr(name))
        target = node->value;
    else
        target.setInt(0);
}

void copyModifiers(CAttrMap& from, CAttrMap& to) {
    for (const char* name : {"is-alt", "is-ctrl", "is-shift"}) copyParameter(from, to, name);
}

} // namespace

namespace windowinput {

// False for a missing entry, for one that cannot be read as a boolean and for a stored false
// alike; callers that must tell these apart need the node itself.
bool readFlag(CAttrMap& parameters, const char* name) {
    auto* node = parameters.findCStr(name);
    bool value = false;
    return node && node->value.readBool(value) && value;
}

int32_t readInt(CAttrMap& parameters, const char* name) {
    auto* node = parameters.findCStr(name);
    int32_t value = 0;
    return node && node->value.readInt(value) ? value : 0;
}

// Infinity and NaN read as 0 like a missing entry, so no such value gets into the cursor
// coordinates taken from here.
double readDouble(CAttrMap& parameters, const char* name) {
    auto* node = parameters.findCStr(name);
    double value = 0.0;
    return node && node->value.readDouble(value) && std::isfinite(value) ? value : 0.0;
}

CString readText(CAttrMap& parameters, const char* name) {
    if (auto* node = parameters.findCStr(name))
        if (const CString* text = node->value.readText()) return *text;
    return CString();
}

// A view counts as enabled only if none of its ancestors is disabled. The climb does not stop at a
// window's root: where the root's parent is a view, as for the anchor of a helper window, that
// view's state counts too. A null view yields true, so callers test for null themselves.
bool isViewEnabled(CView* view) {
    for (CView* at = view; at; at = parentViewOf(at))
        if (at->isDisabled()) return false;
    return true;
}

// The order of the arguments matters: the second is the possible ancestor. Null on either side
// gives false, which lets callers pass an opener or a popup root that may not exist.
bool isSelfOrInside(CObject* view, CObject* other) {
    return view && other && view->isSelfOrDescendantOf(other->getFullName());
}

// The flag may sit on the window object or on its root view; either one is enough to block the
// input.
bool isWindowBlocked(CWindowRenderer* window) {
    if (window->getAttrBool("is-blocked")) return true;
    CView* root = window->rootView();
    return root && root->getAttrBool("is-blocked");
}

// Converts the shared pointer position into the view's own coordinates. The window origin is
// subtracted before scaling and the view's corner after it, because the corner is already in
// scaled pixels. Pointer 500, origin 100, scale 2 and left edge 300 give (500 - 100) * 2 - 300 =
// 500.
void addViewPosition(CWindowRenderer* window, CView* view, const CInputState& input, CAttrMap& out) {
    const CWindowRenderer::COrigin origin = window->getWindowOrigin();
    double scale = window->pixelScale();
    // Written as a negated comparison so that NaN falls back to 1 as well as zero and negative
    // scales.
    if (!(scale > 0.0)) scale = 1.0;
    double left = 0.0, top = 0.0;
    // Without an area the position stays relative to the window's origin.
    if (view->area()) {
        left = view->area()->totalRect().x;
        top = view->area()->totalRect().y;
    }
    out.findOrInsertCStr("x")->value.setDouble((input.x - origin.x) * scale - left);
    out.findOrInsertCStr("y")->value.setDouble((input.y - origin.y) * scale - top);
}

// The pointer is tested against the full frame, but the work area is returned, so a pointer over a
// task bar still finds its screen. The right and bottom edges are exclusive: with screens starting
// at 0 and 1920, x = 1920 belongs to the second one only. The output is left untouched when no
// screen matches.
bool findWorkArea(platform::CDisplay& display, double x, double y, platform::CRectD& area) {
    for (const platform::CScreen& screen : display.screens()) {
        const platform::CRectD& f = screen.frame;
        if (x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height) {
            area = screen.workArea;
            return true;
        }
    }
    return false;
}

// Each axis jumps by the work area's size less both margins, which lands the pointer inside the
// opposite margin instead of on it. For an area from 0 to 1920 the jump is 1780: x = 1900 becomes
// 120 and x = 20 becomes 1800. A pointer at exactly 70 or 1850 stays, as the comparisons are
// strict.
windowinput::CWrapResult wrapAround(double x, double y, const platform::CRectD& area) {
    windowinput::CWrapResult r{x, y, false};
    const double dx = area.x, dy = area.y, dw = area.width, dh = area.height;
    if (x > dx + dw - kWrapMargin) r.x = x - (dw - 2 * kWrapMargin);
    if (r.x < dx + kWrapMargin) r.x = r.x + (dw - 2 * kWrapMargin);
    if (y > dy + dh - kWrapMargin) {
        r.y = y - (dh - 2 * kWrapMargin);
        if (r.y < dy + kWrapMargin) r.y = r.y + (dh - 2 * kWrapMargin);
    } else if (y < dy + kWrapMargin) {
        r.y = y + (dh - 2 * kWrapMargin);
    }
    // Exact comparison is right here: an axis that needed no jump still holds the very value
    // passed in.
    r.moved = r.x != x || r.y != y;
    return r;
}

} // namespace windowinput

namespace {

// One handler per row, each calling one virtual operation; its error gets the header's location.
template <CError* (CWindowRenderer::*Operation)()>
CError* plainRow(CObject* object) {
    // The cast is unchecked, so these rows may only be registered on the record of CWindowRenderer
    // or of a type derived from it.
    return handlerResult((static_cast<CWindowRenderer*>(object)->*Operation)(),
                         KEL_LOC(kWindowRendererMouseHeader, __LINE__));
}

template <CError* (CWindowRenderer::*Operation)(CAttrMap&)>
CError* paramRow(CObject* object, CAttrMap& parameters) {
    return handlerResult((static_cast<CWindowRenderer*>(object)->*Operation)(parameters),
                         KEL_LOC(kWindowRendererMouseHeader, __LINE__));
}

} // namespace

// Events that carry data use the handler form with a parameter map, the rest the plain one.
// "mouse-wheel" and "mouse-xbutton" have rows of their own but end in onMouseMove and
// onMouseButton, so a change to those two reaches these events as well.
void CWindowRenderer::registerInputEvents(CObjectTypeRecord& record) {
    record.setEventHandler("auto-click-timer", plainRow<&CWindowRenderer::onAutoClickTimer>);
    record.setEventParamHandler("change-key-focus", paramRow<&CWindowRenderer::onChangeKeyFocus>);
    record.setEventParamHandler("drop-files", paramRow<&CWindowRenderer::onDropFiles>);
    record.setEventHandler("focus-lost", plainRow<&CWindowRenderer::onFocusLost>);
    record.setEventParamHandler("key-press", paramRow<&CWindowRenderer::onKeyPress>);
    record.setEventParamHandler("key-release", paramRow<&CWindowRenderer::onKeyRelease>);
    record.setEventParamHandler("mouse-button", paramRow<&CWindowRenderer::onMouseButton>);
    record.setEventHandler("mouse-exit", plainRow<&CWindowRenderer::onMouseExit>);
    record.setEventParamHandler("mouse-move", paramRow<&CWindowRenderer::onMouseMove>);
    record.setEventParamHandler("mouse-wheel", paramRow<&CWindowRenderer::onMouseWheel>);
    record.setEventParamHandler("mouse-xbutton", paramRow<&CWindowRenderer::onMouseXButton>);
    record.setEventParamHandler("move-mouse-cursor", paramRow<&CWindowRenderer::onMoveMouseCursor>);
    record.setEventHandler("reset-auto-click", plainRow<&CWindowRenderer::onResetAutoClick>);
    record.setEventHandler("wrap-around-mouse-cursor", plainRow<&CWindowRenderer::onWrapAroundMouseCursor>);
}

// The view is kept by name, not by pointer: dragView looks it up at each use and gives null once
// no such view exists, and moves then go back to normal hit testing. Passing null ends the drag.
void CWindowRenderer::setDragView(CView* view) {
    m_dragViewName = view ? view->getFullName() : CString();
}

CView* CWindowRenderer::dragView() const {
    if (m_dragViewName.isEmpty()) return nullptr;
    return dynamic_cast<CView*>(findObject(m_dragViewName));
}

// ================================================================================================
// Presses and releases

CError* CWindowRenderer::onMouseButton(CAttrMap& parameters) {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared) return nullptr;
    CInputState& input = shared->inputState();
    // The shared state takes the event's position first, since addViewPosition later computes the
    // receiver's coordinates from it and not from the parameters.
    input.readFromEvent(parameters, false);
    int32_t button = windowinput::readInt(parameters, "button");
    const bool down = windowinput::readFlag(parameters, "is-button-down");
    // Each press records whether it stands for a right click. The release may still report the
    // left button, so it is turned into a right one here; left as it is, it would not match a
    // press stored as 82 and would be ignored below.
    if (down)
        shared->setRightClickSimulated(windowinput::readFlag(parameters, "is-right-click-simulated"));
    else if (button == kLeftButton && shared->isRightClickSimulated())
        button = kRightButton;
    KEL_TRY_IN(updateActualPosition(false), getFullName());

    // One button at a time: the press of another button while one is down, and a release of a
    // button other than it, are ignored. The same button pressed again lost its release.
    if (down) {
        // Clearing the button first lets a repeated press of the same button pass the next test as
        // a fresh press.
        if (shared->pressedButton() == button) shared->setPressedButton(kNoButton);
        if (shared->pressedButton() != kNoButton) return nullptr;
        shared->setPressedButton(button);
    } else {
        if (shared->pressedButton() != button) {
            // A release with no button on record has no press to finish, but it still ends a
            // capture that was left over.
            if (shared->pressedButton() == kNoButton) shared->setCaptureView(nullptr);
            return nullptr;
        }
        shared->setPressedButton(kNoButton);
    }

    // All of these are read before any handler runs, because the code below closes popups and
    // clears the capture and the pressed view, yet still decides by the state at the moment of the
    // event.
    CView* hit = shared->findViewAtPoint(this, false, true);
    CView* captured = shared->getCaptureView();
    CView* pressed = shared->getPressedView();
    CObject* opener = shared->popupOpenerName().isEmpty() ? nullptr : findObject(shared->popupOpenerName());
    CView* popupRoot = shared->getPopupRootView();

    CView* target = nullptr;
    if (captured) {
        // A capturing view that allows its children gives way to a view inside it under the
        // pointer, and takes the event itself over any other view. Over no view at all nobody
        // receives it.
        if (captured->isInterceptingAllowChilds())
            target = !hit ? nullptr : windowinput::isSelfOrInside(hit, captured) ? hit : captured;
        else
            target = captured;
        if (!down) shared->setCaptureView(nullptr); // the capture ends with the release
    } else {
        // No capturing view was found although a name is still stored; the release clears that
        // name so that it cannot capture again if a view of that name turns up.
        if (!down && !shared->captureViewName().isEmpty()) shared->setCaptureView(nullptr);
        if (down && windowinput::readFlag(parameters, "is-double-click")) {
            // The attribute holds the path of the object that takes the screenshot. The press is
            // not used up by this and goes on to its normal receiver.
            if (CView* v = shared->findViewAtPoint(this, false, false)) {
                const CString& path = v->getAttrString("is-screenshot-on-double-click");
                CObject* taker = path.isEmpty() ? nullptr : v->findObject(path);
                if (taker) {
                    KEL_TRY_IN(runIfHandled(taker, "take-screenshot", nullptr), getFullName());
                }
            }
        }
        target = hit;
        while (target && target->isClickThrough()) target = parentViewOf(target);
        // A press on no view closes the popup and ends here. The button stays recorded as pressed,
        // so its release is matched as usual.
        if (!target && down && popupRoot) {
            KEL_TRY_IN(runIfHandled(popupRoot, "close-window", nullptr), getFullName());
            return nullptr;
        }
    }

    if (!down) {
        // The pressed view loses its release: it hears a cancel instead, unless this is the
        // drop-down gesture (press on the opener, release over the popup).
        const bool dropDown = pressed == opener && target && windowinput::isSelfOrInside(target, popupRoot);
        if (pressed && target != pressed && !dropDown && windowinput::isViewEnabled(pressed)) {
            const char* cancel = button == kLeftButton ? "mouse-cancel" : "mouse-cancel-r";
            KEL_TRY_IN(runIfHandled(pressed, cancel, nullptr), getFullName());
        }
        // Only the shared record is cleared; the local pointer still names the view that was
        // pressed, and the checks below depend on it.
        shared->setPressedView(nullptr);
        // With a popup open, a release over its opener is swallowed, so that the click which
        // opened the popup does not also act on the opener. The attribute turns this off for
        // openers that need the release.
        if (popupRoot && opener && target == opener && !opener->getAttrBool("is-drop-down-behavior-disabled"))
            return nullptr;
    }
    if (!target) return nullptr;

    // Pressing a view and letting go over one of its descendants counts as a release on the
    // pressed view, provided both roots name the same window. Without this the test further down,
    // which wants the release on the pressed view, would drop it.
    if (!down && !popupRoot && pressed && pressed != target &&
        target->isDescendantOf(pressed->getFullName())) {
        CView* targetRoot = target->rootView();
        CView* pressedRoot = pressed->rootView();
        if (targetRoot && pressedRoot &&
            CString::compare(targetRoot->getAttrString("window"), pressedRoot->getAttrString("window")) == 0)
            target = pressed;
    }
    // Unlike the press on no view above, this one closes the popup and still goes on to the view
    // under the pointer, so one click both dismisses the popup and acts.
    if (down && popupRoot && opener && !windowinput::isSelfOrInside(target, popupRoot)) {
        KEL_TRY_IN(runIfHandled(popupRoot, "close-window", nullptr), getFullName());
    }
    if (!down) {
        const bool dropDown = popupRoot && pressed && windowinput::isSelfOrInside(pressed, opener) &&
                              windowinput::isSelfOrInside(target, popupRoot);
        // A release is delivered only where the press happened, the one exception being a press on
        // the opener that ends over its popup.
        if (target != pressed && !dropDown) return nullptr;
    }

    // With a capture the receiver may live in another window than the one that got the event, so
    // blocking, origin and scale are taken from the receiver's window.
    CWindowRenderer* targetWindow = target->getWindow();
    if (!targetWindow || windowinput::isWindowBlocked(targetWindow)) return nullptr;

    CAttrMap sent;
    windowinput::addViewPosition(targetWindow, target, input, sent);
    copyModifiers(parameters, sent);
    const char* name;
    if (down) {
        shared->setPressedView(target);
        // A right press on a text view leaves the key focus where it is; a left press on any view,
        // or a right press on another kind of view, asks for it.
        if (button == kLeftButton || (button == kRightButton && !isTextView(target))) {
            // A helper window (a tool window beside the editor) never takes the key focus.
            if (!m_isHelperWindow) {
                KEL_TRY_IN(shared->setKeyFocus(target, false), getFullName());
            }
            shared->setLastPressedWindow(this);
        }
        // From here until the release, moves and the release itself go to this view or, if it
        // allows that, to its children, even over other windows of the editor.
        if (target->isIntercepting()) shared->setCaptureView(target);
        copyParameter(parameters, sent, "is-double-click");
        name = button == kLeftButton ? "mouse-press" : "mouse-press-r";
    } else {
        name = button == kLeftButton ? "mouse-release" : "mouse-release-r";
    }
    // An extra button replaces the event's name but has passed the same matching, capture and
    // popup rules as the others.
    if (const int32_t xbutton = windowinput::readInt(parameters, "xbutton"); xbutton > 0) {
        sent.findOrInsertCStr("xbutton")->value.setInt(xbutton);
        copyParameter(parameters, sent, "is-xbutton1");
        copyParameter(parameters, sent, "is-xbutton2");
        name = down ? "mouse-xbutton-press" : "mouse-xbutton-release";
    }
    // Tested this late on purpose of order: a disabled view has already become the pressed view
    // and may hold the capture, so its release is still matched; it just gets no event.
    if (!windowinput::isViewEnabled(target)) return nullptr;

    KEL_TRY_IN(target->runEvent(CString(name), sent), getFullName());
    KEL_TRY_IN(target->updateLayout(), getFullName());

    // The handler and the new layout may have put another view under the pointer, so the hit test
    // is repeated. Hover and hint change only if the view found is not the receiver.
    CView* hover = shared->findViewAtPoint(this, false, false);
    if (hover != target) {
        KEL_TRY_IN(shared->setHoverView(hover), getFullName());
    }
    CView* hint = shared->findViewAtPoint(this, true, false);
    if (hint != target) {
        KEL_TRY_IN(shared->setHintSource(hint, nullptr), getFullName());
        // With the flag cleared, onMouseExit does nothing for that window until another move sets
        // it again.
        targetWindow->m_isMouseInside = false;
    }
    return nullptr;
}

// The event differs from "mouse-button" only in its "xbutton" entry, which onMouseButton reads to
// choose the name it sends.
CError* CWindowRenderer::onMouseXButton(CAttrMap& parameters) {
    KEL_TRY_IN(onMouseButton(parameters), getFullName());
    return nullptr;
}

// ================================================================================================
// Moves and wheel steps

CError* CWindowRenderer::onMouseMove(CAttrMap& parameters) {
    m_hasMouseMoved = true;
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared) return nullptr;
    CInputState& input = shared->inputState();
    input.readFromEvent(parameters, false);
    KEL_TRY_IN(updateActualPosition(false), getFullName());

    CView* target = nullptr;
    CView* captured = nullptr;
    CView* extra = nullptr;
    CView* hintView = nullptr;
    // A drag view bypasses hit testing and the capture. As no captured view is set on this path,
    // the hover follows the drag view too.
    if (CView* drag = dragView()) {
        target = hintView = drag;
    } else {
        captured = shared->getCaptureView();
        CView* hover = shared->findViewAtPoint(this, false, false);
        hintView = shared->findViewAtPoint(this, true, false);
        if (captured) {
            // The capturing view can let the view under the pointer hear the moves as well.
            // Decorative views are skipped upwards, so the nearest real one gets them, or none.
            if (captured->isInterceptingHoverOther() && hover) {
                extra = hover;
                while (extra && extra->getAttrBool("is-decorative")) extra = parentViewOf(extra);
            }
            bool outside = true;
            // The same choice as for presses: a child under the pointer first, the capturing view
            // over any other view, nobody over empty space.
            if (captured->isInterceptingAllowChilds()) {
                outside = false;
                if (!hover)
                    target = nullptr;
                else if (windowinput::isSelfOrInside(hover, captured))
                    target = hover;
                else
                    target = captured, outside = true;
            } else {
                target = captured;
            }
            // A hidden cursor belongs to the drag: the hint stays the captured view's.
            if (target == captured && outside && input.isCursorHidden) hintView = captured;
        } else {
            target = hover;
        }
    }
    if (!target) {
        // Leaving all views acts like leaving the window; onMouseExit itself does nothing while a
        // view holds the capture.
        KEL_TRY_IN(onMouseExit(), getFullName());
        return nullptr;
    }
    while (target && target->getAttrBool("is-decorative")) target = parentViewOf(target);
    if (!target) return nullptr;

    CWindowRenderer* targetWindow = target->getWindow();
    if (targetWindow && windowinput::isWindowBlocked(targetWindow)) return nullptr;
    CWindowRenderer* popup = shared->getPopupWindow();
    CObject* opener = shared->popupOpenerName().isEmpty() ? nullptr : findObject(shared->popupOpenerName());
    if (popup && popup != targetWindow && !windowinput::isSelfOrInside(target, opener)) {
        KEL_TRY_IN(shared->setHoverView(extra ? extra : target), getFullName());
        KEL_TRY_IN(shared->setHintSource(hintView, nullptr), getFullName());
    }
    if (!targetWindow) return nullptr;
    // Set on the receiver's window, which during a capture may not be this one; onMouseExit of
    // that window relies on it.
    targetWindow->m_isMouseInside = true;

    // A disabled view gets no move or wheel step, but hover and hint below still follow the
    // pointer onto it, so its hint can be shown.
    if (windowinput::isViewEnabled(target)) {
        CAttrMap sent;
        windowinput::addViewPosition(targetWindow, target, input, sent);
        sent.findOrInsertCStr("button")->value.setInt(shared->pressedButton());
        copyParameter(parameters, sent, "is-button-l");
        copyParameter(parameters, sent, "is-button-r");
        copyModifiers(parameters, sent);
        if (const int32_t delta = windowinput::readInt(parameters, "delta"); delta != 0) {
            // Only the direction is passed on: a delta of -240 becomes -1 and one of 120 becomes
            // 1. A wheel step takes the place of the move and does not reach the extra view.
            sent.findOrInsertCStr("delta")->value.setInt(delta < 0 ? -1 : 1);
            KEL_TRY_IN(target->runEvent(CString("mouse-wheel"), sent), getFullName());
        } else {
            KEL_TRY_IN(target->runEvent(CString("mouse-move"), sent), getFullName());
            if (extra && extra != target) {
                // The same map is sent again, so the position in it is relative to the first
                // receiver and not to this view.
                KEL_TRY_IN(extra->runEvent(CString("mouse-move"), sent), getFullName());
            }
        }
    }
    // During a capture the hover chain stays as it was, so views passed on the way do not light
    // up.
    if (!captured) {
        KEL_TRY_IN(shared->setHoverView(extra ? extra : target), getFullName());
    }
    KEL_TRY_IN(shared->setHintSource(hintView, nullptr), getFullName());
    return nullptr;
}

// onMouseMove tells a wheel step by its non-zero "delta"; a delta of 0 is handled as a plain move.
CError* CWindowRenderer::onMouseWheel(CAttrMap& parameters) {
    KEL_TRY_IN(onMouseMove(parameters), getFullName());
    return nullptr;
}

// Builds the event from the system's current pointer and buttons and sends it through the normal
// event path, so it meets the same capture, blocking and popup rules as a reported wheel step.
// Without a live surface the state is read with a null display.
void CWindowRenderer::runWheelStep(bool down) {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared) return;
    CInputState& input = shared->inputState();
    input.readFromSystem(m_surface && !m_surface->isGone() ? &m_surface->display() : nullptr, false, false);
    CAttrMap wheel;
    wheel.findOrInsertCStr("delta")->value.setInt(down ? -1 : 1);
    wheel.findOrInsertCStr("x")->value.setDouble(input.x);
    wheel.findOrInsertCStr("y")->value.setDouble(input.y);
    wheel.findOrInsertCStr("is-button-l")->value.setInt(input.isButtonL ? 1 : 0);
    wheel.findOrInsertCStr("is-button-r")->value.setInt(input.isButtonR ? 1 : 0);
    wheel.findOrInsertCStr("is-alt")->value.setInt(input.isAlt ? 1 : 0);
    wheel.findOrInsertCStr("is-ctrl")->value.setInt(input.isCtrl ? 1 : 0);
    wheel.findOrInsertCStr("is-shift")->value.setInt(input.isShift ? 1 : 0);
    // There is no caller to return an error to, so it ends here.
    logAndDrop(runEvent(CString("mouse-wheel"), wheel));
}

CError* CWindowRenderer::onMouseExit() {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared || !m_isMouseInside || windowinput::isWindowBlocked(this) || shared->getCaptureView())
        return nullptr;
    // Cleared before the calls below, so a second exit without a move in between does nothing.
    m_isMouseInside = false;
    KEL_TRY_IN(shared->setHoverView(nullptr), getFullName());
    KEL_TRY_IN(shared->setHintSource(nullptr, this), getFullName());
    return nullptr;
}

// ================================================================================================
// The cursor

CError* CWindowRenderer::onMoveMouseCursor(CAttrMap& parameters) {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared) return nullptr;
    // Both coordinates must be sent: a missing or non-finite one reads as 0 and would move the
    // pointer to that edge.
    const double x = windowinput::readDouble(parameters, "x"), y = windowinput::readDouble(parameters, "y");
    CInputState& input = shared->inputState();
    // Current and last position are set together, which leaves no difference between them for a
    // drag to pick up.
    input.x = input.lastX = x;
    input.y = input.lastY = y;
    // The platform's warp is not reported as a move, so the jump never counts as drag movement.
    if (m_surface && !m_surface->isGone()) m_surface->display().warpPointer(x, y);
    return nullptr;
}

CError* CWindowRenderer::onWrapAroundMouseCursor() {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared || !m_surface || m_surface->isGone()) return nullptr;
    // On a tablet the pen is where the user puts it: no cursor to bring back.
    if (auto* settings = dynamic_cast<CGlobalSettings*>(findObject(CString("ui.global-settings"))))
        if (settings->isTabletMode) return nullptr;
    const CInputState& input = shared->inputState();
    platform::CRectD area;
    if (!windowinput::findWorkArea(m_surface->display(), input.x, input.y, area)) return nullptr;
    const windowinput::CWrapResult wrapped = windowinput::wrapAround(input.x, input.y, area);
    if (!wrapped.moved) return nullptr;
    CAttrMap moved;
    moved.findOrInsertCStr("x")->value.setDouble(wrapped.x);
    moved.findOrInsertCStr("y")->value.setDouble(wrapped.y);
    moved.findOrInsertCStr("is-skip-update")->value.setInt(1);
    moved.findOrInsertCStr("is-wrap-around")->value.setInt(1);
    // Sent as an event rather than called directly, so that a handler registered for it in place
    // of this one also applies to the wrap.
    KEL_TRY_IN(runEvent(CString("move-mouse-cursor"), moved), getFullName());
    return nullptr;
}

// ================================================================================================
// Auto-click

CError* CWindowRenderer::onAutoClickTimer() {
    CWindowSharedData* shared = m_sharedData.resolve();
    CView* root = rootView();
    if (!shared || !root) return nullptr;
    const double now = shared->getTimeStamp();
    const double timeout = root->getAttrDouble("auto-click-timeout");
    // A deadline below 1 means the countdown has not started: the first tick only sets it. With a
    // timeout of 2 and the time at 100, the deadline becomes 102, and the first tick at or after
    // 102 clicks.
    if (m_autoClickDeadline < 1.0) {
        m_autoClickDeadline = now + timeout;
        return nullptr;
    }
    if (now < m_autoClickDeadline) return nullptr;
    // Restarted before the view is looked up, so a tick that finds nothing to click still waits a
    // full timeout before the next try.
    m_autoClickDeadline = now + timeout;
    CView* view = shared->findViewAtPoint(this, false, false);
    while (view && view->isClickThrough()) view = parentViewOf(view);
    // Only an enabled text view of this very window is clicked; a view found in another window is
    // left alone.
    if (!view || !isTextView(view) || !windowinput::isViewEnabled(view) || view->getWindow() != this ||
        windowinput::isWindowBlocked(this))
        return nullptr;
    CAttrMap sent;
    windowinput::addViewPosition(this, view, shared->inputState(), sent);
    KEL_TRY_IN(runIfHandled(view, "auto-click", &sent), getFullName());
    return nullptr;
}

// Pushes the deadline a full timeout ahead, and also starts a countdown that had not begun.
CError* CWindowRenderer::onResetAutoClick() {
    CWindowSharedData* shared = m_sharedData.resolve();
    CView* root = rootView();
    if (shared && root)
        m_autoClickDeadline = shared->getTimeStamp() + root->getAttrDouble("auto-click-timeout");
    return nullptr;
}

// ================================================================================================
// Dropped files

CError* CWindowRenderer::onDropFiles(CAttrMap& parameters) {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared) return nullptr;
    shared->inputState().readFromEvent(parameters, true);
    KEL_TRY_IN(updateActualPosition(false), getFullName());
    // The nearest ancestor that accepts files takes the drop; if there is none, the drop is
    // ignored.
    CView* view = shared->findViewAtPoint(this, false, false);
    while (view && !view->getAttrBool("is-drop-files-enabled")) view = parentViewOf(view);
    if (!view) return nullptr;
    // The drop has no caller to answer: a file that could not be taken (an unreadable preset or
    // table) is written to the log and shown in the error popup of the view that took the drop,
    // found again by name since its handler may have replaced it.
    const CString viewName = view->getFullName();
    // The event's own map is passed on as it came, so a position in it is not converted to the
    // view's coordinates as it is for mouse events.
    if (CError* error = runIfHandled(view, "drop-files", &parameters)) {
        CError* located = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
        // Logged before the view is looked up, so the error is on record even if the view is gone;
        // in that case it is destroyed here, as there is no view to hand it to.
        CError::log(located);
        if (auto* still = dynamic_cast<CView*>(findObject(viewName)))
            still->showErrorResult(located, CString::emptyString, true);
        else
            CError::destroy(located);
    }
    return nullptr;
}

} // namespace kel
