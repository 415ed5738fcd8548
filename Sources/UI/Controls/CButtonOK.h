// A button that acknowledges an action by showing a short text ("ok-title", for example "OK")
// in place of its title for "ok-title-timeout" seconds, keeping its width meanwhile; a one-shot
// interval timer made from the template "timer-tag" restores both. Type "ui:button-ok".
// Main thread only, except the frame's draw.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CButton.h"

namespace kel {

class CIntervalTimer;

class CButtonOK : public CButton {
public:
    CButtonOK() = default;
    // Releases the timer reference (the timer is a child and goes with the button). [main thread]
    ~CButtonOK() override;

    // The button's handlers, then "hide-ok-title" and "show-ok-title". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // Event "hide-ok-title": the timer released, the saved title and width back. Nothing while
    // no text is shown. [main thread]
    virtual CError* onHideOkTitle();
    // Event "show-ok-title": saves "title" and "width", fixes a width text at the laid-out one,
    // shows "ok-title" and starts the timer. Nothing while shown. When a step fails, the title
    // and width are put back as they were and the error is returned. [main thread]
    virtual CError* onShowOkTitle();

    bool isShowing() const { return m_isShowing; }             // [main thread]
    const CString& savedTitle() const { return m_savedTitle; } // [main thread]
    const CString& savedWidth() const { return m_savedWidth; } // [main thread]

private:
    // Puts the saved title and width back; the first error is returned. [main thread]
    CError* restoreSaved();

    bool m_isShowing = false;
    CString m_savedTitle;
    CString m_savedWidth;
    CTarget<CIntervalTimer*> m_timer;
};

} // namespace kel
