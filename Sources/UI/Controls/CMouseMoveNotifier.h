// "ui:mouse-move-notifier": a view that passes the mouse events it receives on, to its parent
// view under the same names and to a target view under names the definitions choose, so other
// views can react to the pointer in the notifier's area. It replaces the default mouse handling
// (no commands, no "hover"). Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace kel {

class CMouseMoveNotifier : public CView {
public:
    // The fifteen mouse events in the order of eventNames.
    enum EMouseEvent {
        kCancel,
        kCancelR,
        kEnter,
        kEnterTop,
        kExit,
        kExitTop,
        kMove,
        kPress,
        kPressR,
        kRelease,
        kReleaseR,
        kTopExit,
        kWheel,
        kXButtonPress,
        kXButtonRelease,
        kEventCount
    };

    CMouseMoveNotifier() = default;
    ~CMouseMoveNotifier() override = default;

    // CView's init, then "is-send-to-parent", the fifteen "-event" names and "target-view", read
    // once. [main thread]
    CError* init() override;

    CError* onMouseCancel() override;                             // [main thread]
    CError* onMouseCancelR() override;                            // [main thread]
    CError* onMouseEnter() override;                              // [main thread]
    CError* onMouseEnterTop() override;                           // [main thread]
    CError* onMouseExit() override;                               // [main thread]
    CError* onMouseExitTop() override;                            // [main thread]
    CError* onMouseTopExit() override;                            // [main thread]
    CError* onMouseMove(CAttrMap& parameters) override;           // [main thread]
    CError* onMousePress(CAttrMap& parameters) override;          // [main thread]
    CError* onMousePressR(CAttrMap& parameters) override;         // [main thread]
    CError* onMouseRelease(CAttrMap& parameters) override;        // [main thread]
    CError* onMouseReleaseR(CAttrMap& parameters) override;       // [main thread]
    CError* onMouseWheel(CAttrMap& parameters) override;          // [main thread]
    CError* onMouseXButtonPress(CAttrMap& parameters) override;   // [main thread]
    CError* onMouseXButtonRelease(CAttrMap& parameters) override; // [main thread]

    const CString& eventName(EMouseEvent e) const { return m_eventNames[e]; } // [main thread]
    CView* sendParent() const { return m_parentView; }                        // [main thread]

private:
    // To the parent under its own name, then to the target under the configured name; the
    // parameters (null: none) go on unchanged, so "x" and "y" stay the notifier's.
    CError* pass(EMouseEvent e, CAttrMap* parameters);

    CString m_eventNames[kEventCount];
    CView* m_parentView = nullptr; // not owned
    CTarget<CView*> m_targetView;
};

} // namespace kel
