/*
 * Shows the current scale on a drop-down button and applies a newly chosen one to the open
 * windows. A pick enters through onSelectScale and reaches applyScale, which checks the factor,
 * tells the windows, stores the value and tells them again. Changes of the scale attributes come
 * in separately and refresh the title through updateTitle; "scale-usesr" also applies the scale.
 * Both paths need the references bound in initChilds.
 */
#include "UI/Controls/CSelectorScale.h"

#include "Core/App/UIScaleSetting.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CSharedAttribute.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CButton.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>
#include <cstdio>

#define KEL_SOURCE "UI/Controls/CSelectorScale"

namespace kel {

namespace {
constexpr const char* kSelectorScaleHeader = "UI/Controls/CSelectorScale.h";
} // namespace

CSelectorScale::~CSelectorScale() {
    m_button.reset();
    m_sharedAttribute.reset();
    m_sharedAttribute2.reset();
}

void CSelectorScale::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setAttrHandler("scale", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CSelectorScale*>(object)->attrScale(value),
                             KEL_LOC(kSelectorScaleHeader, __LINE__));
    });
    record.setAttrHandler("scale2", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CSelectorScale*>(object)->attrScale2(value),
                             KEL_LOC(kSelectorScaleHeader, __LINE__));
    });
    record.setAttrHandler("scale-usesr", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CSelectorScale*>(object)->attrScaleUsesr(value),
                             KEL_LOC(kSelectorScaleHeader, __LINE__));
    });
    record.setEventParamHandler("select-scale", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CSelectorScale*>(object)->onSelectScale(parameters),
                             KEL_LOC(kSelectorScaleHeader, __LINE__));
    });
}

CString CSelectorScale::scaleText(double factor) {
    // Rounding comes before the integer conversion, which would cut decimals off: 1.15 * 100 is
    // slightly below 115 in binary and would show as "114%".
    const double percent = std::round(factor * 100.0); // std::round takes halves away from zero
    CString text = CString::fromInt64(int64_t(percent));
    text.append("%");
    return text;
}

CString CSelectorScale::storedForm(double factor) {
    // Digits beyond the fourth decimal are lost: 1.33333 becomes 13333 and is stored as "1.3333".
    return CString::fromFixedPoint(int64_t(std::round(factor * 10000.0)), 4);
}

CError* CSelectorScale::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    m_button.init(this, CString(), CString(), nullptr, CString("dropdown-button-path"));
    m_sharedAttribute.init(this, CString(), CString(), nullptr, CString("shared-attribute"));
    m_sharedAttribute2.init(this, CString(), CString(), nullptr, CString("shared-attribute2"));
    KEL_TRY_IN(updateTitle(), getFullName());
    return nullptr;
}

CError* CSelectorScale::updateTitle() {
    // Before initChilds the references are not bound yet: the first title comes from there.
    if (initState() < 3) return nullptr;
    CButton* button = m_button.resolve();
    if (!button) return nullptr;
    const CString text = scaleText(getAttrDouble("scale"));
    KEL_TRY_IN(button->setAttr(CString("title"), text, true), getFullName());
    auto* list = dynamic_cast<CValueList*>(findObject(CString(".ui-scale-titles")));
    if (!list) return nullptr;
    const CStringArray& items = list->items();
    for (int32_t i = 0; i < items.count(); ++i) {
        const int32_t at = items[i].findLast(";");
        if (at < 0) continue;
        // Entries are matched by their shown text, not by factor, so small differences do not
        // matter: 1.2504 shows as "125%" and selects the item "125%;1.25".
        if (CString::substring(items[i], 0, at).equals(text)) {
            KEL_TRY_IN(button->setAttrInt(CString("selected-item"), i, true), getFullName());
            break;
        }
    }
    return nullptr;
}

CError* CSelectorScale::attrScale(CAttrValue&) {
    KEL_TRY_IN(updateTitle(), getFullName());
    return nullptr;
}

CError* CSelectorScale::attrScale2(CAttrValue&) {
    // The title is taken from "scale" here too; the value of "scale2" is not read.
    KEL_TRY_IN(updateTitle(), getFullName());
    return nullptr;
}

CError* CSelectorScale::attrScaleUsesr(CAttrValue&) {
    // updateTitle makes this test itself, but applyScale does not and would use references that
    // are not bound yet.
    if (initState() < 3) return nullptr;
    KEL_TRY_IN(updateTitle(), getFullName());
    KEL_TRY_IN(applyScale(getAttrDouble("scale")), getFullName());
    return nullptr;
}

CError* CSelectorScale::onSelectScale(CAttrMap& parameters) {
    CAttrMap::CNode* node = parameters.find("text");
    const CString* text = node ? node->value.readText() : nullptr;
    if (!text) return nullptr;
    CStringArray parts;
    text->split(U';', parts, false, true);
    if (parts.count() != 2) return nullptr;
    bool ok = false;
    const double factor = parseReal(parts[1], &ok);
    // An unreadable factor is passed on as 0, which applyScale refuses with a log line, so nothing
    // is stored.
    KEL_TRY_IN(applyScale(ok ? factor : 0.0), getFullName());
    return nullptr;
}

CError* CSelectorScale::broadcast(int32_t mode) {
    CWindowSharedData* shared = windowSharedData();
    if (!shared) return nullptr;
    // A copy: a window's handler may open or close windows.
    const CStringArray names = shared->windowNames();
    for (int32_t i = 0; i < names.count(); ++i) {
        // Each name is looked up only when its turn comes, so a window destroyed by an earlier
        // handler gives null and is skipped.
        auto* window = dynamic_cast<CWindowRenderer*>(findObject(names[i]));
        if (!window || window->isCloseRequested()) continue;
        CAttrMap parameters;
        parameters.findOrInsertCStr("mode")->value.setInt(mode);
        KEL_TRY_IN(window->runEvent(CString("update-window-scale"), parameters), getFullName());
    }
    return nullptr;
}

CError* CSelectorScale::applyScale(double factor) {
    CSharedAttribute* shared = m_sharedAttribute.resolve();
    if (!shared || !m_sharedAttribute2.resolve()) return nullptr;
    // A stored 0 (or any wild factor) would open every later editor at that scale: refused.
    if (!isAcceptedUIScale(factor)) {
        const CString full = CString::initNarrowCopy(getFullName());
        logLine("Window scale %g refused: only factors from 0.5 to 4 are applied // %s", factor,
                full.narrowData());
        return nullptr;
    }
    double fixed = 0.0;
    if (CObject* treeRoot = root()) {
        CAttrMap::CNode* node = treeRoot->attributes().find("VisualScale");
        // A missing or unreadable "VisualScale" counts as 0, which means the scale is not fixed.
        if (!node || !node->value.readDouble(fixed)) fixed = 0.0;
    }
    const bool follows = fixed == 0.0;
    // Mode 1 must reach the windows before the store, while they still have the old scale to
    // record their positions by; mode 2 follows once the new value can be read. An error here
    // returns before anything is stored.
    if (follows) KEL_TRY_IN(broadcast(1), getFullName());
    // With a fixed scale the factor is still stored, but no window is told.
    KEL_TRY_IN(shared->storeValue(storedForm(factor)), getFullName());
    if (follows) KEL_TRY_IN(broadcast(2), getFullName());
    return nullptr;
}

} // namespace kel
