// The A/B comparison button ("ui:button-ab"): shows which of the plug-in's two parameter states
// is current and swaps them when clicked, through the plug-in control's "on-ab". The current side
// is mirrored in the child UI parameter ".ui-param-ab-state" (0 = A, 1 = B); a change from there
// updates the looks only. Both this button and the copy button ("copy-button-path") carry the view
// state "b-state" while B is current; the labels ".labels.a" and ".labels.b" show the current side
// in "Selection" and shift while the button is pushed. Main thread only, except the frame's draw.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CButton.h"

#include <cstdint>

namespace kel {

class CPluginControl;

class CButtonAB : public CButton {
public:
    // A current. [main thread]
    CButtonAB() = default;
    // Releases the copy-button reference. [main thread]
    ~CButtonAB() override;

    // The button's handlers, then "copy-button-ready". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The button's init, the A/B-state registration (an unbound one is no obstacle), the copy
    // button (listened for "view-ready" while it does not exist yet) and "ui.plugin-control",
    // whose absence is an error. [main thread]
    CError* init() override;
    // The view's initChilds, the three label views (each required), then the looks of A.
    // [main thread]
    CError* initChilds() override;
    // Swaps A and B (notifying the audio side), then the button's release. [main thread]
    CError* onMouseRelease(CAttrMap& parameters) override;
    // The button's handling, then, for the A/B-state registration, the side it names (0: A,
    // anything else after rounding: B) without notifying. [main thread]
    CError* onUIParamChangeIndexed(CUIParamChangeInfo& change) override;
    // The labels shift by one unit towards the bottom right while pushed. [main thread]
    CError* onPushedStateChanged(bool pushed) override;

    // Event "copy-button-ready": the looks again, so a late copy button shows "b-state".
    // [main thread]
    virtual CError* onCopyButtonReady();

    // Stores the side; with notify, writes the A/B-state parameter (0 or 1) and runs "on-ab" on
    // the plug-in control. Then the "b-state" states and the label colours of the side, changed
    // or not. [main thread]
    CError* setABState(bool isA, bool notify);

    bool isA() const { return m_isA; }                      // [main thread]
    int32_t abStateIndex() const { return m_abStateIndex; } // [main thread]

private:
    CTarget<CButton*> m_copyButton;
    bool m_isA = true;
    CView* m_labels = nullptr; // not owned: children of the button
    CView* m_labelA = nullptr;
    CView* m_labelB = nullptr;
    CPluginControl* m_pluginControl = nullptr; // not owned
    int32_t m_abStateIndex = -1;
};

} // namespace kel
