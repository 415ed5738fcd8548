#include "UI/Controls/CReadOut.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Controls/CUIParamController.h"

#define KEL_SOURCE "UI/Controls/CReadOut"

namespace kel {

namespace {
constexpr const char* kReadOutHandlers = "UI/Controls/CReadOut.h";

bool readFlag(CAttrMap& parameters, const char* name) {
    bool value = false;
    if (auto* node = parameters.findCStr(name))
        if (!node->value.readBool(value)) value = false;
    return value;
}

double readNumber(CAttrMap& parameters, const char* name) {
    double value = 0;
    if (auto* node = parameters.findCStr(name))
        if (!node->value.readDouble(value)) value = 0;
    return value;
}

bool sameText(const CString& a, const CString& b) {
    return a.length() == b.length() && a.equals(b);
}
} // namespace

void CReadOut::registerTypeEvents(CObjectTypeRecord& record) {
    CTextView::registerTypeEvents(record);
    record.setAttrHandler("element", [](CObject* object, CAttrValue& value) -> CError* {
        return handlerResult(static_cast<CReadOut*>(object)->attrElement(value),
                             KEL_LOC(kReadOutHandlers, __LINE__));
    });
}

// --- Creation -------------------------------------------------------------------------------

CError* CReadOut::init() {
    KEL_TRY_IN(CTextView::init(), getFullName());
    m_element = -1;
    const CString bridge = getAttrString("bridge");
    const CString bridgeDef = getAttrString("bridge-def");
    const CString groupSelector = getAttrString("group-selector");
    const CString shared = getAttrString("shared-attribute");
    m_isDragDisabled = getAttrBool("is-ui-param-controller-drag-disabled");
    m_hasSharedAttribute = !shared.isEmpty();
    const CString tag = getAttrString("ui-param-tag");
    auto put = [](CAttrMap& list, const char* name, const CString& text) {
        if (!text.isEmpty()) list.findOrInsertCStr(name)->value.setText(text);
    };
    if (!bridge.isEmpty() || !shared.isEmpty()) {
        CAttrMap list;
        put(list, "bridge", bridge);
        put(list, "group-selector", groupSelector);
        put(list, "shared-attribute", shared);
        const CString sharedName = getAttrString("shared-attribute-name");
        if (!sharedName.isEmpty()) {
            // A reference keeps the UI parameter's value equal to that attribute.
            CString reference("{*/");
            reference.append(shared);
            reference.append(" ");
            reference.append(sharedName);
            reference.append("}");
            list.findOrInsertCStr("shared-attribute-value")->value.setText(reference);
        }
        CObject* made = nullptr;
        KEL_TRY_IN(createChild(made, tag, CString("ui-param"), true, &list), getFullName());
        if (getAttrBool("needs-ui-param-controller")) {
            CAttrMap controls;
            controls.findOrInsertCStr("is-vertical")
                ->value.setInt(getAttrBool("is-vertical-controller") ? 1 : 0);
            controls.findOrInsertCStr("ui-param")->value.setText(made->getFullName());
            controls.findOrInsertCStr("update-fps")->value.setDouble(getAttrDouble("update-fps"));
            CObject* controller = nullptr;
            KEL_TRY_IN(createChild(controller, getAttrString("ui-param-controller-tag"),
                                   CString("ui-param-controller"), true, &controls),
                       getFullName());
            // Another kind of object is no error: the readout then neither drags nor steps.
            m_controller = dynamic_cast<CUIParamController*>(controller);
        }
    }
    if (!bridgeDef.isEmpty()) {
        CAttrMap list;
        put(list, "bridge", bridgeDef);
        put(list, "group-selector", groupSelector);
        CObject* made = nullptr;
        KEL_TRY_IN(createChild(made, tag, CString("ui-param-def"), true, &list), getFullName());
    }
    return nullptr;
}

CError* CReadOut::initChilds() {
    KEL_TRY_IN(CTextView::initChilds(), getFullName());
    KEL_TRY_IN(setElement(getAttrInt("element")), getFullName());
    return nullptr;
}

// --- Element and activity ---------------------------------------------------------------------

CError* CReadOut::attrElement(CAttrValue& value) {
    int32_t element = 0;
    if (!value.readInt(element)) element = 0;
    KEL_TRY_IN(setElement(element), getFullName());
    return nullptr;
}

CError* CReadOut::setElement(int32_t element) {
    if (!m_uiParam || element == m_element) return nullptr;
    m_element = element;
    KEL_TRY_IN(updateActivity(), getFullName());
    KEL_TRY_IN(onUIParamChange(), getFullName());
    return nullptr;
}

CError* CReadOut::updateActivity() {
    const bool inactive = m_uiParam ? !m_uiParam->isActive() : false;
    if (!inactive) acceptKiloForFrequency();
    KEL_TRY_IN(setDisabled(inactive || m_element < 0), getFullName());
    return nullptr;
}

void CReadOut::acceptKiloForFrequency() {
    if (m_isKiloAccepted || !m_uiParam || !m_uiParam->bridge()) return;
    const CAudioParamInfo* info = m_uiParam->bridge()->paramInfo();
    if (!info || info->converters.count() < 1 ||
        !dynamic_cast<CAudioParamConverterFreq*>(info->converters[0]))
        return;
    m_isKiloAccepted = true;
    CString accepted = getAttrString("accept-chars");
    if (accepted.isEmpty()) return; // every character is accepted already
    accepted.append("kK");
    // Stored, so that an edit box opened over the readout accepts the suffix as well.
    logAndDrop(setAttr(CString("accept-chars"), accepted, false));
    m_text->setAcceptChars(accepted);
}

void CReadOut::onUIParamRegister(CUIParam* uiParam) {
    if (!uiParam) return;
    const CString name = uiParam->getShortName();
    if (name.equals("ui-param"))
        m_uiParam = uiParam;
    else if (name.equals("ui-param-def"))
        m_defaultUIParam = uiParam;
}

void CReadOut::onUIParamActive(CUIParam* uiParam) {
    if (uiParam != m_uiParam) return;
    logAndDrop(updateActivity());
}

void CReadOut::onUIParamInactive(CUIParam* uiParam) {
    onUIParamActive(uiParam);
}

// --- Showing the value ------------------------------------------------------------------------

CString CReadOut::currentValueText(CUIParam* uiParam) const {
    CString text;
    if (uiParam && m_element != -1) uiParam->getValueText(m_element, text, -1, -1, 0);
    return text;
}

CString CReadOut::valueTextToShow() {
    CString text = currentValueText(m_uiParam);
    if (text.isEmpty()) text = getAttrString("default-value");
    if (text.isEmpty() && m_element != -1 && m_defaultUIParam) text = currentValueText(m_defaultUIParam);
    return text;
}

CError* CReadOut::onUIParamChange(CUIParam*, int32_t, int32_t) {
    m_valueText = valueTextToShow();
    // A field with the key focus that the user has not typed into shows the new value: the text
    // from before would be written back over it when the field is left.
    if (m_isFocused && (m_isOwnGesture || isTextAsFocused())) {
        KEL_TRY_IN(showWhileFocused(), getFullName());
        return nullptr;
    }
    // While the readout has the key focus the title handler keeps the text being typed.
    KEL_TRY_IN(setAttr(CString("title"), m_valueText, true), getFullName());
    return nullptr;
}

bool CReadOut::isTextAsFocused() const {
    return m_text && m_text->paragraphCount() > 0 &&
           sameText(m_text->paragraph(0).sourceText, m_focusTimeTitle);
}

// A value that the readout's own drag or wheel step set, or that changed while the user had not
// typed, replaces the text in the field even while the field has the key focus, and becomes the
// text the edit started from. The text shown before would otherwise stay, and leaving the field by
// a click, Return or Tab would write it back over the value just set; Escape would bring it back
// on screen beside a value it no longer is.
CError* CReadOut::showWhileFocused() {
    const bool updatesWhenFocused = m_doUpdateWhenFocused;
    m_doUpdateWhenFocused = true;
    CError* error = setAttr(CString("title"), m_valueText, true);
    m_doUpdateWhenFocused = updatesWhenFocused;
    KEL_TRY_IN(error, getFullName());
    m_focusTimeTitle = m_text->paragraph(0).sourceText;
    return nullptr;
}

// The end of a drag or a wheel step: a value that changed under the gesture shows, also when the
// parameter's news arrived before the gesture began or arrive only later.
CError* CReadOut::endOwnGesture(const CString& before) {
    m_isOwnGesture = false;
    if (!m_isFocused || !m_uiParam) return nullptr;
    const CString after = currentValueText(m_uiParam);
    if (sameText(after, before)) return nullptr;
    m_valueText = valueTextToShow();
    KEL_TRY_IN(showWhileFocused(), getFullName());
    return nullptr;
}

// --- Committing an edit -----------------------------------------------------------------------

CError* CReadOut::onTextChanged() {
    // A drag whose release never reached the readout ends with the edit it was part of.
    m_isOwnGesture = false;
    const CString entered0 = m_text->paragraphCount() > 0 ? m_text->paragraphText(0) : CString();
    if (!m_uiParam) {
        if (!m_hasSharedAttribute) KEL_TRY_IN(setAttr(CString("title"), entered0, true), getFullName());
    } else {
        const CString current = currentValueText(m_uiParam);
        const CString entered = entered0.isEmpty() ? getAttrString("default-value") : entered0;
        const CString shown =
            m_defaultUIParam && current.isEmpty() ? currentValueText(m_defaultUIParam) : current;
        KEL_TRY_IN(setAttr(CString("title"), shown, true), getFullName());
        if (!sameText(entered, current)) {
            m_uiParam->beginEdit(false, -1, nullptr, false);
            m_uiParam->setValueText(m_element, entered, 0);
            m_uiParam->endEdit(false);
        }
    }
    KEL_TRY_IN(CTextView::onTextChanged(), getFullName());
    return nullptr;
}

// --- Pointer ------------------------------------------------------------------------------------

CError* CReadOut::onMousePress(CAttrMap& parameters) {
    if (m_controller && !m_isDragDisabled) {
        m_isOwnGesture = true;
        m_gestureStartText = currentValueText(m_uiParam);
        m_controller->startDrag(1, m_element, 1, nullptr, false, false);
    }
    KEL_TRY_IN(CTextView::onMousePress(parameters), getFullName());
    return nullptr;
}

CError* CReadOut::onMouseMove(CAttrMap& parameters) {
    if (m_controller && !m_isDragDisabled) m_controller->drag(readFlag(parameters, "is-shift"), false, true);
    KEL_TRY_IN(CTextView::onMouseMove(parameters), getFullName());
    return nullptr;
}

CError* CReadOut::onMouseRelease(CAttrMap& parameters) {
    if (m_controller && !m_isDragDisabled) {
        m_controller->finishEdit();
        KEL_TRY_IN(endOwnGesture(m_gestureStartText), getFullName());
    }
    KEL_TRY_IN(CTextView::onMouseRelease(parameters), getFullName());
    return nullptr;
}

CError* CReadOut::onMouseWheel(CAttrMap& parameters) {
    if (m_controller) {
        // Shown before the text view's wheel handling takes the key focus away and commits what
        // the field shows.
        const CString before = currentValueText(m_uiParam);
        m_isOwnGesture = true;
        m_controller->wheel(m_element, 1, readFlag(parameters, "is-shift"), readNumber(parameters, "delta"));
        KEL_TRY_IN(endOwnGesture(before), getFullName());
    }
    KEL_TRY_IN(CTextView::onMouseWheel(parameters), getFullName());
    return nullptr;
}

} // namespace kel
