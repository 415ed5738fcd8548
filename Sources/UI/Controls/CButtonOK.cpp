#include "UI/Controls/CButtonOK.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Views/CIntervalTimer.h"
#include "UI/Views/CViewArea.h"

#define KEL_SOURCE "UI/Controls/CButtonOK"

namespace kel {

CButtonOK::~CButtonOK() {
    m_timer.reset();
}

void CButtonOK::registerTypeEvents(CObjectTypeRecord& record) {
    CButton::registerTypeEvents(record);
    record.setEventHandler("hide-ok-title", [](CObject* object) {
        return handlerResult(static_cast<CButtonOK*>(object)->onHideOkTitle(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("show-ok-title", [](CObject* object) {
        return handlerResult(static_cast<CButtonOK*>(object)->onShowOkTitle(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

CError* CButtonOK::restoreSaved() {
    KEL_TRY_IN(setAttr(CString("title"), m_savedTitle, true), getFullName());
    // An empty width was never fixed (see onShowOkTitle): nothing to put back.
    if (!m_savedWidth.isEmpty()) KEL_TRY_IN(setAttr(CString("width"), m_savedWidth, true), getFullName());
    return nullptr;
}

CError* CButtonOK::onShowOkTitle() {
    if (m_isShowing) return nullptr;
    m_savedTitle = getAttrString("title");
    m_savedWidth = getAttrString("width");
    // Every failure below puts the real title and width back: a button left showing the
    // acknowledgement with nothing to restore it would keep it for good, and the next request
    // would save the acknowledgement as the title.
    auto rollBack = [this](CError* error) {
        if (CError* restore = restoreSaved()) CError::log(restore);
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    };
    // A button without a width text takes its width from its placement, not from its title; and
    // an empty width cannot be set back ("Width cannot be empty."), which would leave the
    // acknowledgement up for good. Only a width text is fixed while the text is shown.
    if (!m_savedWidth.isEmpty()) {
        const double scale = area() ? area()->totalScale() : 1.0;
        const double width = scale > 0.0 ? appliedTotalRect().width / scale : appliedTotalRect().width;
        if (CError* error = setAttrDouble(CString("width"), width, true)) return rollBack(error);
    }
    if (CError* error = setAttr(CString("title"), getAttrString("ok-title"), true)) return rollBack(error);
    CAttrMap attributes;
    attributes.findOrInsertCStr("interval")->value.setDouble(getAttrDouble("ok-title-timeout"));
    CObject* timer = nullptr;
    if (CError* error =
            createChild(timer, getAttrString("timer-tag"), CString("ok-wait-timer"), true, &attributes)) {
        if (timer) timer->destroy(); // attached, but its init failed
        return rollBack(error);
    }
    m_timer.init(this, timer->getFullName(), CString(), nullptr, CString());
    m_timer.reportMissing = true;
    m_timer.addEvent(CString("tick"), CString("hide-ok-title"));
    m_isShowing = true;
    return nullptr;
}

CError* CButtonOK::onHideOkTitle() {
    // Without a shown text there is nothing to restore: the saved texts are not the button's.
    if (!m_isShowing) return nullptr;
    if (CIntervalTimer* timer = m_timer.resolve()) {
        // The tick that brought us here is still running inside the timer.
        timer->releaseBridged();
    }
    m_timer.reset();
    KEL_TRY_IN(restoreSaved(), getFullName());
    m_isShowing = false;
    return nullptr;
}

} // namespace kel
