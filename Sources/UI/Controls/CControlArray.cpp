/*
 * Keeps a set of numbered child views matched to a count, and their values and titles in step with
 * a UI parameter or, in attribute mode, with the array's own "object-value". The count may come
 * from the title list, the count parameter or "object-count", but growing and shrinking go through
 * setObjectCount. Later refreshes go through updateObjectValues, which does nothing until
 * initChilds has built the first objects. getObjectValue turns a parameter value into what an
 * object shows, and onPopupResult turns a pick back into a parameter value. m_objects stays dense,
 * so a view's place in it equals its "object-index".
 */
#include "UI/Controls/CControlArray.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/ItemTextAvailability.h"
#include "UI/Views/CViewArea.h"

#include <cmath>

#define KEL_SOURCE "UI/CControlArray"

namespace kel {

namespace {
constexpr const char* kControlArrayHandlers = "UI/Controls/CControlArray.h";

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, because the negative branch rounds the
// magnitude and then restores the sign.
int32_t nearestInt(double x) {
    return int32_t(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

// The tolerance scales with the operands, so it absorbs rounding noise only. Against 0 it demands
// an exact 0: the left side is then a tiny fraction of the other operand. Two zeros match because
// the comparison includes equality.
bool sameDouble(double a, double b) {
    return (std::fabs(a) + std::fabs(b)) * 2.2204461e-16 >= std::fabs(a - b);
}

// A missing key and a value that does not read as an integer both give def.
int32_t paramInt(CAttrMap& parameters, const char* key, int32_t def) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    int32_t out = def;
    if (!node || !node->value.readInt(out)) return def;
    return out;
}

bool paramBool(CAttrMap& parameters, const char* key) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    bool out = false;
    return node && node->value.readBool(out) && out;
}

// Returns a copy, so the text outlives a later change to the map; a missing or non-text value
// gives an empty string.
CString paramText(CAttrMap& parameters, const char* key) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    const CString* text = node ? node->value.readText() : nullptr;
    return text ? *text : CString();
}
} // namespace

CError* CControlArray::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_interfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr,
                           CString("interface-client"));
    // The undo group is tied to the client only if it resolves at this point; combined edits in
    // onPopupResult go through that group.
    if (CParamInterfaceClient* client = m_interfaceClient.resolve()) m_undoGroup.init(client);
    // The options are copied into members once, here; changing these attributes afterwards does
    // not alter the array's behaviour.
    m_isAttrMode = getAttrBool("is-attr-mode");
    m_isCallPopupResult = getAttrBool("is-call-popup-result");
    m_isDisableValuesUpdate = getAttrBool("is-disable-values-update");
    m_isIgnoreInactiveValues = getAttrBool("is-ignore-inactive-values");
    m_isUniqueValuesOnly = getAttrBool("is-unique-values-only");
    m_unknownValueChar = getAttrString("unknown-value-char");
    m_valueSeparatorChar = getAttrString("value-separator-char");
    m_objectTag = getAttrString("object-tag");
    if (m_objectTag.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CControlArray_init_NoTag Object tag not defined."));
    return nullptr;
}

CError* CControlArray::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    m_titleList.init(this, CString::emptyString, CString::emptyString, nullptr, CString("object-title-list"));
    // Subscribed before the first resolve, so later changes of the list arrive at
    // onObjectTitleListUpdate.
    m_titleList.addEvent(CString("values-changed"), CString("object-title-list-update"));
    // The title list takes precedence. "object-count" counts only when neither a title list nor a
    // count parameter is there, and -1 in it leaves the array as it is.
    if (CValueList* titles = m_titleList.resolve()) {
        KEL_TRY_IN(setObjectCount(titles->titles().count()), getFullName());
    } else if (!m_uiParamCount) {
        const int32_t n = getAttrInt("object-count");
        if (n != -1) KEL_TRY_IN(setObjectCount(n), getFullName());
    }
    // Opens updateObjectValues, and must precede the ready event so that listeners which trigger a
    // refresh get one.
    m_childsDone = true;
    KEL_TRY_IN(sendEventNoArgs(CString("control-array-ready"), false), getFullName());
    return nullptr;
}

// A disabled ancestor counts as much as the array's own flag, so the walk starts at the array and
// climbs the placement parents.
bool CControlArray::isDisabledHere() const {
    for (const CViewBasePlacement* v = this; v; v = v->placementParent())
        if (v->isDisabled()) return true;
    return false;
}

// The template may name an inner view through "object-state-path" to carry the error state; if the
// path is empty or does not lead to a view, the object itself carries it.
CError* CControlArray::setErrorState(CView* object, bool on, bool immediate) {
    CView* target = object;
    const CString& path = object->getAttrString("object-state-path");
    if (!path.isEmpty())
        if (auto* inner = dynamic_cast<CView*>(object->findObject(path))) target = inner;
    if (on)
        KEL_TRY_IN(target->setState(CString("error"), immediate), getFullName());
    else
        KEL_TRY_IN(target->unsetState(CString("error"), immediate), getFullName());
    return nullptr;
}

CStringArray CControlArray::valueItemTexts(bool compact) {
    CStringArray texts;
    CDynListObject* list = m_valueList.resolve();
    if (!list) return texts;
    // Resets the item states before reading, so the texts are not taken from stale ones. The
    // compact flag stays on the list afterwards, which is why callers pass the form they need at
    // each call.
    list->resetItemStates(0);
    list->isCompactItems = compact;
    list->getItems(0, texts);
    return texts;
}

// Cheap to repeat: it returns at once when the list resolves or none is named. Callers use it
// before reading values, so a list that appears late is still picked up.
CError* CControlArray::bindObjectValueList() {
    if (m_valueList.resolve()) return nullptr;
    if (getAttrString("object-value-list").isEmpty()) return nullptr;
    KEL_TRY_IN(CDynListObject::bindDynListTarget(this, m_valueList, CString("object-value-list"),
                                                 CString("object-value-list-update"), false),
               getFullName());
    return nullptr;
}

// In attribute mode the index is ignored and every object shows the same value. Otherwise the
// minimum of element 0 is the base for all elements: with a minimum of 1, a value of 3 gives 2,
// and with a list the result is the position of the item whose value is 2.
int32_t CControlArray::getObjectValue(int32_t index) {
    if (m_isAttrMode) return getAttrInt("object-value");
    if (!m_uiParamValues) return -1;
    const int32_t d =
        nearestInt(m_uiParamValues->getValue(index).v[0]) - nearestInt(m_uiParamValues->getMinValue(0));
    if (CDynListObject* list = m_valueList.resolve()) return list->findItemByValue(0, d);
    return d;
}

// Negative counts are treated as 0, and an unchanged count returns early without touching values
// or titles.
CError* CControlArray::setObjectCount(int32_t count) {
    if (count < 0) count = 0;
    const int32_t old = objectCount();
    if (count == old) return nullptr;
    if (count > old) {
        CStringArray titles;
        if (CValueList* list = m_titleList.resolve()) titles = list->titles();
        KEL_TRY_IN(bindObjectValueList(), getFullName());
        const CStringArray valueTitles = valueItemTexts(true);
        CDynListObject* list = m_valueList.resolve();
        const bool disabled = isDisabledHere();
        // Only the new tail is built. Going from 2 to 4 creates "object2" and "object3", with
        // "object-index" 2 and 3 and "object-index-incr" 3 and 4; existing views keep their state.
        for (int32_t i = old; i < count; ++i) {
            CAttrMap attributes;
            attributes.findOrInsertCStr("object-index")->value.setInt(i);
            attributes.findOrInsertCStr("object-index-incr")->value.setInt(i + 1);
            attributes.findOrInsertCStr("object-title")
                ->value.setText(i < titles.count() ? titles[i] : m_unknownValueChar);
            const int32_t v = getObjectValue(i);
            attributes.findOrInsertCStr("object-value")->value.setInt(v);
            bool markError = true;
            CString valueTitle;
            if (!disabled) {
                // The value is used as an index into the item texts, so a negative or too large
                // one must be caught here. Without a list the texts are empty and the unknown mark
                // is shown.
                if (v >= 0 && v < valueTitles.count()) {
                    valueTitle = valueTitles[v];
                    markError = false;
                } else {
                    valueTitle = m_unknownValueChar;
                }
            }
            attributes.findOrInsertCStr("object-value-title")->value.setText(valueTitle);
            if (list) attributes.findOrInsertCStr("object-value-list")->value.setText(list->getFullName());
            CView* object = nullptr;
            // The attributes go in with the creation, so the template can use the index, titles
            // and value while it is being built.
            KEL_TRY_IN(createChild(object, m_objectTag,
                                   CString::concatStr(CString("object"), CString::fromInt(i)), true,
                                   &attributes),
                       getFullName());
            m_objects.push_back(object);
            if (markError) KEL_TRY_IN(setErrorState(object, true, true), getFullName());
        }
    } else {
        // Hiding comes first for the whole surplus: if it fails, no view has been released and
        // m_objects is still complete.
        for (int32_t i = count; i < old; ++i)
            KEL_TRY_IN(m_objects[size_t(i)]->setAttrInt(CString("is-hidden"), 1, true), getFullName());
        // Works from the end so that pop_back removes exactly the view just released and the
        // remaining indices stay valid.
        for (int32_t i = old - 1; i >= count; --i) {
            m_objects[size_t(i)]->releaseBridged();
            m_objects.pop_back();
        }
    }
    if (area()) area()->requestOwnerUpdate();
    return nullptr;
}

CError* CControlArray::updateObjectValues() {
    if (!m_childsDone) return nullptr;
    KEL_TRY_IN(bindObjectValueList(), getFullName());
    // With this option an absent or inactive parameter leaves the last shown values and titles
    // standing.
    if (m_isIgnoreInactiveValues && (!m_uiParamValues || !m_uiParamValues->isActive())) return nullptr;
    CDynListObject* list = m_valueList.resolve();
    const CStringArray texts = valueItemTexts(true);
    const bool disabled = isDisabledHere();
    for (int32_t i = 0; i < objectCount(); ++i) {
        CView* object = m_objects[size_t(i)];
        const int32_t v = getObjectValue(i);
        KEL_TRY_IN(object->setAttrInt(CString("object-value"), v, true), getFullName());
        CString text = m_unknownValueChar;
        if (list && v >= 0 && v < texts.count()) {
            const CString& t = texts[v];
            // A text reported as not available loses its first five characters before it is shown.
            text = isItemTextAvailable(t) ? t : CString::substring(t, 5);
            // Cuts at the last separator: with "/" as separator, "A/B/C" becomes "A/B". Text
            // without a separator stays whole.
            if (!m_valueSeparatorChar.isEmpty()) {
                const int32_t at = text.findLast(m_valueSeparatorChar);
                if (at >= 0) text = CString::substring(text, 0, at);
            }
        }
        // A disabled array shows blank titles and leaves the error state alone. Otherwise the
        // state is set or cleared to match the final text, so an object recovers once its value is
        // known again.
        if (disabled)
            text = CString();
        else
            KEL_TRY_IN(setErrorState(object, text.equals(m_unknownValueChar), false), getFullName());
        KEL_TRY_IN(object->setAttr(CString("object-value-title"), text, true), getFullName());
    }
    return nullptr;
}

// One inactive parameter among the three is enough to disable; unbound ones are skipped.
CError* CControlArray::applyDisabledState(bool disabled) {
    bool inactive = false;
    for (CUIParam* p : {m_uiParamCount, m_uiParamSelectedObject, m_uiParamValues})
        if (p && !inactive && !p->isActive()) inactive = true;
    KEL_TRY_IN(setDisabled(disabled || inactive), getFullName());
    return nullptr;
}

// The base must store the new state first, because updateObjectValues reads it back through
// isDisabledHere to choose between blank and real titles.
CError* CControlArray::setDisabled(bool disabled) {
    KEL_TRY_IN(CViewBasePlacement::setDisabled(disabled), getFullName());
    KEL_TRY_IN(updateObjectValues(), getFullName());
    return nullptr;
}

// Goes through applyDisabledState, so clearing the attribute does not enable an array whose
// parameter is inactive. An unreadable value counts as not disabled.
CError* CControlArray::attrIsDisabled(CAttrValue& value) {
    bool disabled = false;
    value.readBool(disabled);
    KEL_TRY_IN(applyDisabledState(disabled), getFullName());
    return nullptr;
}

CError* CControlArray::updateDisabledState() {
    KEL_TRY_IN(CViewBasePlacement::updateDisabledState(), getFullName());
    KEL_TRY_IN(updateObjectValues(), getFullName());
    return nullptr;
}

// Parameters are recognised by short name and kept as plain pointers, which onUIParamChange later
// compares; other names are ignored.
void CControlArray::onUIParamRegister(CUIParam* uiParam) {
    const CString name = uiParam->getShortName();
    if (name.equals("ui-param-count"))
        m_uiParamCount = uiParam;
    else if (name.equals("ui-param-selected-object"))
        m_uiParamSelectedObject = uiParam;
    else if (name.equals("ui-param-values"))
        m_uiParamValues = uiParam;
}

// Re-evaluates the three parameters rather than trusting the one reported, so the array stays
// disabled while another is inactive. The handler returns nothing, so an error is logged and
// destroyed here.
void CControlArray::onUIParamActive(CUIParam*) {
    CError* error = applyDisabledState(getAttrBool("is-disabled"));
    CError::log(error);
    CError::destroy(error);
}

void CControlArray::onUIParamInactive(CUIParam*) {
    CError* error = applyDisabledState(getAttrBool("is-disabled"));
    CError::log(error);
    CError::destroy(error);
}

// The element range is not used: a change to one element refreshes every object.
CError* CControlArray::onUIParamChange(CUIParam* uiParam, int32_t, int32_t) {
    if (uiParam == m_uiParamCount)
        KEL_TRY_IN(setObjectCount(nearestInt(uiParam->getValue(0).v[0])), getFullName());
    else if (uiParam == m_uiParamSelectedObject)
        m_selectedObject = nearestInt(uiParam->getValue(0).v[0]);
    else if (uiParam == m_uiParamValues)
        KEL_TRY_IN(updateObjectValues(), getFullName());
    return nullptr;
}

void CControlArray::attrElement() {
    m_element = getAttrInt("element");
}

// A bound parameter owns the selection, so the attribute is ignored then.
void CControlArray::attrSelectedObject() {
    if (m_uiParamSelectedObject) return;
    m_selectedObject = getAttrInt("selected-object");
}

CError* CControlArray::onObjectTitleListUpdate() {
    CValueList* list = m_titleList.resolve();
    if (!list) return nullptr;
    // Adjusts the count first, then rewrites every title: setObjectCount titles new objects only,
    // so a rename with an unchanged count would otherwise not show.
    KEL_TRY_IN(setObjectCount(list->titles().count()), getFullName());
    const CStringArray& titles = list->titles();
    for (int32_t i = 0; i < objectCount(); ++i)
        KEL_TRY_IN(m_objects[size_t(i)]->setAttr(CString("object-title"),
                                                 i < titles.count() ? titles[i] : m_unknownValueChar, true),
                   getFullName());
    return nullptr;
}

CError* CControlArray::onObjectValueListUpdate() {
    if (m_isAttrMode)
        KEL_TRY_IN(updateObjectValues(), getFullName());
    else if (m_uiParamValues)
        KEL_TRY_IN(onUIParamChange(m_uiParamValues, 0, 0), getFullName());
    return nullptr;
}

// Matches against the full, non-compact texts and takes the first equal one; its position becomes
// "object-value". Without a match the attribute keeps its value.
CError* CControlArray::onSetObjectValueByString(CAttrMap& parameters) {
    const CString s = paramText(parameters, "string");
    KEL_TRY_IN(bindObjectValueList(), getFullName());
    if (!m_valueList.resolve()) return nullptr;
    const CStringArray texts = valueItemTexts(false);
    for (int32_t i = 0; i < texts.count(); ++i)
        if (texts[i].equals(s)) {
            KEL_TRY_IN(setAttrInt(CString("object-value"), i, true), getFullName());
            break;
        }
    KEL_TRY_IN(updateObjectValues(), getFullName());
    return nullptr;
}

CError* CControlArray::onToggleDefaultValue(CAttrMap& parameters) {
    const int32_t a = paramInt(parameters, "object-index", 0);
    CUIParam* p = m_uiParamValues;
    if (!p || a < 0) return nullptr;
    const double cur = p->getValue(a).v[0];
    CMap<int32_t, double>& memory = m_toggleMemory.findOrInsert(m_element)->value;
    // Fills the gaps with defaults so the keys run from 0 without holes, which using count() as
    // the next key relies on. A first toggle of index 2 creates entries 0, 1 and 2.
    for (int32_t k = memory.count(); k <= a; ++k) memory.findOrInsert(k)->value = p->getDefaultValue(k, 0);
    const double def = p->getDefaultValue(a, 0);
    CUIValue value;
    // With a default of 0 and a current value of 5, the toggle saves 5 and writes 0; the next one
    // finds 0 and writes 5 back. An element at its default with nothing saved is simply given its
    // default again.
    if (sameDouble(cur, def)) {
        value.v[0] = memory.findOrInsert(a)->value;
    } else {
        memory.findOrInsert(a)->value = cur;
        value.v[0] = def;
    }
    // One edit bracket: the toggle is one undo entry and one host gesture like any other edit.
    p->beginEdit(false, -1, nullptr, false);
    p->setValue(a, -1, value);
    p->endEdit();
    return nullptr;
}

CError* CControlArray::onPopupResult(CAttrMap& parameters) {
    const bool combine = paramBool(parameters, "combine-changes");
    int32_t e = 0;
    // The picked object is found through the popup's source path; if that resolves to nothing,
    // element 0 is used. A negative index drops the pick.
    if (CObject* source = findObject(paramText(parameters, "source"))) e = source->getAttrInt("object-index");
    if (e < 0) return nullptr;
    const int32_t idx = paramInt(parameters, "index", 0);
    CDynListObject* list = m_valueList.resolve();
    int32_t d = list ? list->getItemValue(0, idx) : -1;
    // -1 stands for no item value, either from the list or because there is no list; the picked
    // index itself is then the value.
    if (d == -1) d = idx;

    if (m_isAttrMode) {
        KEL_TRY_IN(setAttrInt(CString("object-value"), d, true), getFullName());
        KEL_TRY_IN(updateObjectValues(), getFullName());
        parameters.findOrInsertCStr("object-value")->value.setInt(d);
        parameters.findOrInsertCStr("object-value-string")
            ->value.setText(list ? list->getItemText(0, d, false) : CString());
        KEL_TRY_IN(runCommand(CString("popup-result"), &parameters), getFullName());
    }
    if (m_uiParamValues && !m_isDisableValuesUpdate) {
        CUIParam* p = m_uiParamValues;
        // Reverses the offset in getObjectValue: with a minimum of 1, a pick of 2 is stored as 3
        // and reads back as 2.
        const double nv = double(d + nearestInt(p->getMinValue(0)));
        if (combine) {
            m_undoGroup.commitAndContinue();
            m_undoGroup.addParam(p);
        } else {
            p->beginEdit(false, -1, nullptr, false);
        }
        CUIValue value;
        value.v[0] = nv;
        p->setValue(e, -1, value);
        // Other objects holding the same value are overwritten with a default-constructed
        // CUIValue. This happens before the edit is closed, so the pick and the displaced values
        // form one undo step.
        if (m_isUniqueValuesOnly)
            for (int32_t j = 0; j < objectCount(); ++j)
                if (j != e && sameDouble(p->getValue(j).v[0], nv)) p->setValue(j, -1, CUIValue{});
        if (combine)
            m_undoGroup.commit(CString());
        else
            p->endEdit();
    }
    // Runs after the edit is closed, so the commands see the new value. With value updates
    // disabled they still receive the pick's parameters.
    if (m_isCallPopupResult) KEL_TRY_IN(runCommand(CString("popup-result"), &parameters), getFullName());
    return nullptr;
}

void CControlArray::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    // The handlers call virtual methods, so a derived class can override the reaction without
    // registering the name again. The cast on the null result makes the lambda return CError*
    // instead of std::nullptr_t.
    record.setAttrHandler("element", [](CObject* o, CAttrValue&) {
        static_cast<CControlArray*>(o)->attrElement();
        return static_cast<CError*>(nullptr);
    });
    record.setAttrHandler("selected-object", [](CObject* o, CAttrValue&) {
        static_cast<CControlArray*>(o)->attrSelectedObject();
        return static_cast<CError*>(nullptr);
    });
    record.setEventHandler("object-title-list-update", [](CObject* o) {
        return handlerResult(static_cast<CControlArray*>(o)->onObjectTitleListUpdate(),
                             KEL_LOC(kControlArrayHandlers, __LINE__));
    });
    record.setEventHandler("object-value-list-update", [](CObject* o) {
        return handlerResult(static_cast<CControlArray*>(o)->onObjectValueListUpdate(),
                             KEL_LOC(kControlArrayHandlers, __LINE__));
    });
    record.setEventParamHandler("set-object-value-by-string", [](CObject* o, CAttrMap& parameters) {
        return handlerResult(static_cast<CControlArray*>(o)->onSetObjectValueByString(parameters),
                             KEL_LOC(kControlArrayHandlers, __LINE__));
    });
    record.setEventParamHandler("toggle-default-value", [](CObject* o, CAttrMap& parameters) {
        return handlerResult(static_cast<CControlArray*>(o)->onToggleDefaultValue(parameters),
                             KEL_LOC(kControlArrayHandlers, __LINE__));
    });
}

} // namespace kel
