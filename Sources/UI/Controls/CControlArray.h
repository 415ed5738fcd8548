// A row of like child views built from one template ("ui:control-array"), one object per entry,
// each bound to one element of a UI parameter: the routing matrices, swatch and value selectors
// and the lists of like controls. The count comes from a title list, a UI parameter or
// "object-count"; each object's value is the element of its index of "ui-param-values" (relative
// to its minimum), optionally translated through a dynamic list whose item gives the value title.
// A pick in an object's popup is written back as one undoable change. Main thread only.
#pragma once

#include "Core/Base/CMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CDynListObject.h"
#include "UI/Binding/CUIParamUndoGroup.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Binding/CValueList.h"
#include "UI/Views/CView.h"

#include <cstdint>
#include <vector>

namespace kel {

class CParamInterfaceClient;
class CUIParam;

class CControlArray : public CView, public CUIParamUpdateHandler {
public:
    CControlArray() = default;

    // CView's init, the client and undo group, the options; an empty "object-tag" is an error.
    // [main thread]
    CError* init() override;
    // CView's initChilds, the title list, the first objects, then "control-array-ready".
    // [main thread]
    CError* initChilds() override;

    // View overrides: a change of the disabled state refreshes the value titles. [main thread]
    CError* setDisabled(bool disabled) override;
    CError* attrIsDisabled(CAttrValue& value) override;
    CError* updateDisabledState() override;
    // A pick in an object's popup (or a selector's): written to "ui-param-values" as one undoable
    // change, or kept in "object-value" in attribute mode. [main thread]
    CError* onPopupResult(CAttrMap& parameters) override;

    // Handler overrides. [main thread]
    void onUIParamRegister(CUIParam* uiParam) override;
    void onUIParamActive(CUIParam* uiParam) override;
    void onUIParamInactive(CUIParam* uiParam) override;
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;

    // Attribute and event handlers. [main thread]
    virtual void attrElement();
    virtual void attrSelectedObject();
    virtual CError* onObjectTitleListUpdate();
    virtual CError* onObjectValueListUpdate();
    virtual CError* onSetObjectValueByString(CAttrMap& parameters);
    // Swaps the object's element between its default and the value saved by the previous toggle,
    // as one undoable change. [main thread]
    virtual CError* onToggleDefaultValue(CAttrMap& parameters);

    // Grows or shrinks the objects to count. [main thread]
    CError* setObjectCount(int32_t count);
    // The value an object shows: "object-value" in attribute mode, -1 without "ui-param-values",
    // else its element relative to the minimum (the item index of that value with a list).
    // [main thread]
    int32_t getObjectValue(int32_t index);
    // Value and value title of every object, once the children are initialised. [main thread]
    CError* updateObjectValues();
    // Binds "object-value-list" (a dynamic list or a value list) when it does not resolve yet.
    // [main thread]
    CError* bindObjectValueList();
    // Disabled when asked or when a bound UI parameter is inactive. [main thread]
    CError* applyDisabledState(bool disabled);

    int32_t objectCount() const { return int32_t(m_objects.size()); } // [main thread]
    CView* object(int32_t i) const { return m_objects[size_t(i)]; }   // [main thread]
    int32_t selectedObject() const { return m_selectedObject; }       // [main thread]
    // The item texts of the bound list (list 0), its cache refreshed. [main thread]
    CStringArray valueItemTexts(bool compact);

    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    bool isDisabledHere() const;
    CError* setErrorState(CView* object, bool on, bool immediate);
    CUIParam* valuesParam() const { return m_uiParamValues; }

    int32_t m_element = 0;
    CTarget<CParamInterfaceClient*> m_interfaceClient;
    bool m_isAttrMode = false;
    bool m_isCallPopupResult = false;
    bool m_isDisableValuesUpdate = false;
    bool m_isIgnoreInactiveValues = false;
    bool m_isUniqueValuesOnly = false;
    std::vector<CView*> m_objects; // not owned: children of the array
    CString m_objectTag;
    CTarget<CValueList*> m_titleList;
    CTarget<CDynListObject*> m_valueList;
    CUIParamUndoGroup m_undoGroup;
    CMap<int32_t, CMap<int32_t, double>> m_toggleMemory;
    int32_t m_selectedObject = -1;
    CUIParam* m_uiParamCount = nullptr;
    CUIParam* m_uiParamSelectedObject = nullptr;
    CUIParam* m_uiParamValues = nullptr;
    CString m_unknownValueChar;
    CString m_valueSeparatorChar;
    bool m_childsDone = false;
};

} // namespace kel
