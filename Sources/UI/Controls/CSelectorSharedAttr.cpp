/*
 * Converts between button indexes and one stored integer, in both directions, for two kinds of
 * selector row. Inward, a changed "value" attribute or UI parameter ends in setting
 * "active-button"; outward, a user's click passes through the base selector first and is then
 * stored through the shared attribute. CSelectorSharedAttr converts with a fixed increment,
 * CSelectorFPS by matching button titles. What init reads and registers decides the path
 * initChilds takes, so init has to run first.
 */
#include "UI/Controls/CSelectorSharedAttr.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CSharedAttribute.h"
#include "UI/Binding/CUIParam.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CSelectorSharedAttr"

namespace kel {

namespace {
constexpr const char* kSelectorSharedAttrHeader = "UI/Controls/CSelectorSharedAttr.h";
} // namespace

// ---- CSelectorSharedAttr --------------------------------------------------------------------

CSelectorSharedAttr::~CSelectorSharedAttr() {
    m_sharedAttribute.reset();
}

void CSelectorSharedAttr::registerTypeEvents(CObjectTypeRecord& record) {
    CSelector::registerTypeEvents(record);
    record.setAttrHandler("value", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CSelectorSharedAttr*>(object)->attrValue(value),
                             KEL_LOC(kSelectorSharedAttrHeader, __LINE__));
    });
}

CError* CSelectorSharedAttr::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_valueIncrement = getAttrInt("value-incr");
    // The text is tested rather than the number, so an increment of "0" still asks for the
    // parameter.
    if (!getAttrString("value-param-incr").isEmpty()) {
        m_valueParamIncrement = getAttrInt("value-param-incr");
        // Without its parameter the row would show a choice the instance does not render at.
        m_valueParamIndex = registerUIParam(CString(".ui-param-value"), true);
    }
    return nullptr;
}

CError* CSelectorSharedAttr::initChilds() {
    KEL_TRY_IN(CSelector::initChilds(), getFullName());
    m_sharedAttribute.init(this, CString(), CString(), nullptr, CString("shared-attribute"));
    // Once a parameter is registered it alone decides the selection: if it is inactive, the row
    // stays as the base left it and "value" is not applied instead.
    if (m_valueParamIndex >= 0) {
        KEL_TRY_IN(showParamValue(), getFullName());
        return nullptr;
    }
    KEL_TRY_IN(setAttrInt(CString("active-button"), getAttrInt("value") - m_valueIncrement, true),
               getFullName());
    return nullptr;
}

CUIParam* CSelectorSharedAttr::valueParam() const {
    if (m_valueParamIndex < 0 || !isNamedMode() || !isUIParamActive()) return nullptr;
    return boundUIParam(m_valueParamIndex);
}

CError* CSelectorSharedAttr::showParamValue() {
    CUIParam* param = valueParam();
    if (!param) return nullptr;
    const double value = param->getValue(0).v[0];
    // Halves round away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, where a plain
    // floor(value + 0.5) would give -2.
    const double rounded = value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
    KEL_TRY_IN(setAttrInt(CString("active-button"), int32_t(rounded) - m_valueParamIncrement, true),
               getFullName());
    return nullptr;
}

CError* CSelectorSharedAttr::attrValue(CAttrValue& value) {
    // The stored preference is not what the row shows while the instance's value is.
    if (m_valueParamIndex >= 0) return nullptr;
    int32_t v = 0;
    if (!value.readInt(v)) v = 0;
    KEL_TRY_IN(setAttrInt(CString("active-button"), v - m_valueIncrement, true), getFullName());
    return nullptr;
}

CError* CSelectorSharedAttr::onUIParamChangeIndexed(CUIParamChangeInfo&) {
    KEL_TRY_IN(showParamValue(), getFullName());
    return nullptr;
}

CError* CSelectorSharedAttr::setActiveButton(int32_t index, bool userAction) {
    const int32_t before = m_activeIndex;
    KEL_TRY_IN(CSelector::setActiveButton(index, userAction), getFullName());
    // The index kept from before the base call tells a real change from a repeated click. A change
    // without userAction stops here too, so a selection that merely follows the setting is not
    // written back to it.
    if (m_activeIndex == before || !userAction) return nullptr;
    if (CUIParam* param = valueParam()) {
        // One click, one undo step. A wheel or extra-button step opens a merging entry, so the
        // history folds consecutive steps on this parameter into one; a click in between, or a
        // change of anything else, ends the run.
        CUIValue value;
        // The inverse of showParamValue: with value-param-incr 1, button 2 writes 3, and 3 read
        // back selects button 2 again.
        value.v[0] = double(index + m_valueParamIncrement);
        param->beginEdit(isCombiningStep(), -1);
        param->setValue(0, -1, value);
        param->endEdit();
    }
    // The two increments are independent: with value-incr 0 and value-param-incr 1, button 2
    // stores "2" here although the parameter received 3.
    if (CSharedAttribute* shared = m_sharedAttribute.resolve())
        KEL_TRY_IN(shared->storeValue(CString::fromInt(index + m_valueIncrement)), getFullName());
    return nullptr;
}

// ---- CSelectorFPS ---------------------------------------------------------------------------

CSelectorFPS::~CSelectorFPS() {
    m_sharedAttribute.reset();
}

void CSelectorFPS::registerTypeEvents(CObjectTypeRecord& record) {
    CSelector::registerTypeEvents(record);
    record.setAttrHandler("value", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CSelectorFPS*>(object)->attrValue(value),
                             KEL_LOC(kSelectorSharedAttrHeader, __LINE__));
    });
}

CError* CSelectorFPS::initChilds() {
    KEL_TRY_IN(CSelector::initChilds(), getFullName());
    m_sharedAttribute.init(this, CString(), CString(), nullptr, CString("shared-attribute"));
    KEL_TRY_IN(updateFromValue(), getFullName());
    return nullptr;
}

CError* CSelectorFPS::attrValue(CAttrValue&) {
    KEL_TRY_IN(updateFromValue(), getFullName());
    return nullptr;
}

// Takes the first match: with titles 30, 60 and 120, a "value" of 60 selects button 1 and 50
// selects none.
CError* CSelectorFPS::updateFromValue() {
    const int32_t v = getAttrInt("value");
    int32_t found = -1;
    for (int32_t i = 0; i < m_buttons.count() && found < 0; ++i) {
        bool ok = false;
        const int32_t n = m_buttons[i]->getAttrString("title").toInt(0, &ok);
        // A title that is no number counts as 0, so such a button can be the one shown for a
        // "value" of 0.
        if ((ok ? n : 0) == v) found = i;
    }
    KEL_TRY_IN(setAttrInt(CString("active-button"), found, true), getFullName());
    return nullptr;
}

CError* CSelectorFPS::setActiveButton(int32_t index, bool userAction) {
    const int32_t before = m_activeIndex;
    KEL_TRY_IN(CSelector::setActiveButton(index, userAction), getFullName());
    // The range check protects the title lookup below from an index that stands for no button,
    // such as -1.
    if (m_activeIndex == before || !userAction || index < 0 || index >= m_buttons.count()) return nullptr;
    if (CSharedAttribute* shared = m_sharedAttribute.resolve())
        KEL_TRY_IN(shared->storeValue(CString(m_buttons[index]->getAttrString("title"))), getFullName());
    return nullptr;
}

} // namespace kel
