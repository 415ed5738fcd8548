#include "UI/Controls/CSelectorSharedAttr.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CSharedAttribute.h"

namespace kel {

namespace {
constexpr const char* kSource = "UI/Controls/CSelectorSharedAttr";
constexpr const char* kHeader = "UI/Controls/CSelectorSharedAttr.h";
} // namespace

// ---- CSelectorSharedAttr --------------------------------------------------------------------

CSelectorSharedAttr::~CSelectorSharedAttr() {
    m_sharedAttribute.reset();
}

void CSelectorSharedAttr::registerTypeEvents(CObjectTypeRecord& record) {
    CSelector::registerTypeEvents(record);
    record.setAttrHandler("value", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CSelectorSharedAttr*>(object)->attrValue(value),
                             KEL_LOC(kHeader, __LINE__));
    });
}

CError* CSelectorSharedAttr::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_valueIncrement = getAttrInt("value-incr");
    return nullptr;
}

CError* CSelectorSharedAttr::initChilds() {
    KEL_TRY_IN(CSelector::initChilds(), getFullName());
    m_sharedAttribute.init(this, CString(), CString(), nullptr, CString("shared-attribute"));
    KEL_TRY_IN(setAttrInt(CString("active-button"), getAttrInt("value") - m_valueIncrement, true),
               getFullName());
    return nullptr;
}

CError* CSelectorSharedAttr::attrValue(CAttrValue& value) {
    int32_t v = 0;
    if (!value.readInt(v)) v = 0;
    KEL_TRY_IN(setAttrInt(CString("active-button"), v - m_valueIncrement, true), getFullName());
    return nullptr;
}

CError* CSelectorSharedAttr::setActiveButton(int32_t index, bool userAction) {
    const int32_t before = m_activeIndex;
    KEL_TRY_IN(CSelector::setActiveButton(index, userAction), getFullName());
    if (m_activeIndex == before || !userAction) return nullptr;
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
                             KEL_LOC(kHeader, __LINE__));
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

CError* CSelectorFPS::updateFromValue() {
    const int32_t v = getAttrInt("value");
    int32_t found = -1;
    for (int32_t i = 0; i < m_buttons.count() && found < 0; ++i) {
        bool ok = false;
        const int32_t n = m_buttons[i]->getAttrString("title").toInt(0, &ok);
        if ((ok ? n : 0) == v) found = i;
    }
    KEL_TRY_IN(setAttrInt(CString("active-button"), found, true), getFullName());
    return nullptr;
}

CError* CSelectorFPS::setActiveButton(int32_t index, bool userAction) {
    const int32_t before = m_activeIndex;
    KEL_TRY_IN(CSelector::setActiveButton(index, userAction), getFullName());
    if (m_activeIndex == before || !userAction || index < 0 || index >= m_buttons.count()) return nullptr;
    if (CSharedAttribute* shared = m_sharedAttribute.resolve())
        KEL_TRY_IN(shared->storeValue(CString(m_buttons[index]->getAttrString("title"))), getFullName());
    return nullptr;
}

} // namespace kel
