/*
 * Keeps a two-sided switch and its looks in step with a bound UI parameter, a second button and
 * two labels. Clicks, parameter changes, child set-up and the late arrival of the second button
 * all end in setABState, which alone changes the side. Only a click passes notify as true, so only
 * a click writes the parameter and runs the plug-in control's event. The labels exist only after
 * initChilds, so code that can run earlier checks them for null.
 */
#include "UI/Controls/CButtonAB.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CColor.h"
#include "UI/Binding/CPluginControl.h"
#include "UI/Binding/CUIParam.h"

#define KEL_SOURCE "UI/Controls/CButtonAB"

namespace kel {

CButtonAB::~CButtonAB() {
    m_copyButton.reset();
}

void CButtonAB::registerTypeEvents(CObjectTypeRecord& record) {
    CButton::registerTypeEvents(record);
    record.setEventHandler("copy-button-ready", [](CObject* object) {
        return handlerResult(static_cast<CButtonAB*>(object)->onCopyButtonReady(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

CError* CButtonAB::init() {
    KEL_TRY_IN(CButton::init(), getFullName());
    m_ignoreAbsent = true;
    m_abStateIndex = registerUIParam(CString(".ui-param-ab-state"), true);
    m_copyButton.init(this, CString(), CString(), nullptr, CString("copy-button-path"));
    if (!m_copyButton.resolve()) {
        // The copy button usually comes later among the siblings: catch it when it is ready.
        const CString& path = getAttrString("copy-button-path");
        if (!path.isEmpty())
            listenObject(resolveFullName(path), CString("view-ready"), CString("copy-button-ready"));
    }
    KEL_TRY_IN(findObjectChecked(m_pluginControl, CString("ui.plugin-control")), getFullName());
    return nullptr;
}

CError* CButtonAB::initChilds() {
    KEL_TRY_IN(CButton::initChilds(), getFullName());
    KEL_TRY_IN(findObjectChecked(m_labels, CString(".labels")), getFullName());
    KEL_TRY_IN(findObjectChecked(m_labelA, CString(".labels.a")), getFullName());
    KEL_TRY_IN(findObjectChecked(m_labelB, CString(".labels.b")), getFullName());
    KEL_TRY_IN(setABState(m_isA, false), getFullName());
    return nullptr;
}

CError* CButtonAB::setABState(bool isA, bool notify) {
    // Only the store and the notification depend on a real change. The looks below are applied on
    // each call, because initChilds and onCopyButtonReady pass the current side just to refresh
    // them.
    if (isA != m_isA) {
        // Stored before the parameter is written, so a change notice for that write finds the side
        // already equal and passes notify as false: no second write, no loop.
        m_isA = isA;
        if (notify) {
            if (CUIParam* param = boundUIParam(m_abStateIndex)) {
                CUIValue value;
                value.v[0] = isA ? 0.0 : 1.0;
                param->setValue(0, -1, value);
            }
            if (m_pluginControl) KEL_TRY_IN(m_pluginControl->runEventNoArgs(CString("on-ab")), getFullName());
        }
    }
    const CString state("b-state");
    CButton* copy = m_copyButton.resolve();
    if (m_isA) {
        KEL_TRY_IN(unsetState(state, false), getFullName());
        if (copy) KEL_TRY_IN(copy->unsetState(state, false), getFullName());
    } else {
        KEL_TRY_IN(setState(state, false), getFullName());
        if (copy) KEL_TRY_IN(copy->setState(state, false), getFullName());
    }
    // Before initChilds has found the labels the colours are skipped; its own call sets them
    // later.
    if (m_labelA && m_labelB) {
        const CString selected("Selection"), other("ButtonAB");
        KEL_TRY_IN(m_labelA->setAttr(CString("color"), m_isA ? selected : other, true), getFullName());
        KEL_TRY_IN(m_labelB->setAttr(CString("color"), m_isA ? other : selected, true), getFullName());
    }
    return nullptr;
}

CError* CButtonAB::onMouseRelease(CAttrMap& parameters) {
    // The side swaps first, so the base class's release handling already runs with the new side.
    KEL_TRY_IN(setABState(!m_isA, true), getFullName());
    KEL_TRY_IN(CButton::onMouseRelease(parameters), getFullName());
    return nullptr;
}

CError* CButtonAB::onUIParamChangeIndexed(CUIParamChangeInfo& change) {
    KEL_TRY_IN(CButton::onUIParamChangeIndexed(change), getFullName());
    // The second test matters when nothing was registered: a change index of -1 would otherwise
    // match the default -1.
    if (change.index != m_abStateIndex || m_abStateIndex < 0) return nullptr;
    CUIParam* param = change.uiParam ? change.uiParam : boundUIParam(m_abStateIndex);
    if (!param) return nullptr;
    // Rounding tolerates inexact values: 0.4 becomes 0 and means A, 0.5 becomes 1 and means B.
    const bool isA = roundHalfAway(param->getValue(0).v[0]) == 0;
    KEL_TRY_IN(setABState(isA, false), getFullName());
    return nullptr;
}

CError* CButtonAB::onPushedStateChanged(bool pushed) {
    if (!m_labels || !m_labelA || !m_labelB) return nullptr;
    const CString border(pushed ? "LT1 BR-1" : "");
    KEL_TRY_IN(m_labelA->setAttr(CString("outer-border"), border, true), getFullName());
    KEL_TRY_IN(m_labelB->setAttr(CString("outer-border"), border, true), getFullName());
    return nullptr;
}

CError* CButtonAB::onCopyButtonReady() {
    KEL_TRY_IN(setABState(m_isA, false), getFullName());
    return nullptr;
}

} // namespace kel
