#include "UI/Views/CViewColorSlot.h"

#include "UI/Colors/CViewColorTable.h"
#include "UI/Views/CView.h"

namespace kel {

namespace {
constexpr const char* kSource = "UI/CViewColorSlot";
const char* const kMsgInvalidParent =
    "@kelstr_CViewColorSlot_init_InvalidParent Parent object is not a view.";
} // namespace

CError* CViewColorSlot::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_parentView = dynamic_cast<CView*>(parent());
    if (!m_parentView || !m_parentView->colorTable())
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(), CString(kMsgInvalidParent));
    CString name;
    if (getAttrBool("is-color-abs-path")) name = "/";
    name.append(getAttrString("color"));
    m_parentView->colorTable()->setSlotName(getAttrInt("slot-index"), name);
    return nullptr;
}

} // namespace kel
