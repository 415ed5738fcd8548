/*
 * Gives a control one value to read, write and edit, held by a bridged audio parameter, a shared
 * attribute or a text attribute of the object itself. init picks the source and registers with the
 * parent; initChilds then starts listening to the bridge and delivers the first full change.
 * Writes go down to the source, and changes come back through the event and attribute handlers,
 * which pass them to the owner at once or collect them until flushChangedElements. Inside an edit
 * bracket the first write consumes the pending edit and opens the change on the bridge, which the
 * outermost endEdit closes.
 */
#include "UI/Binding/CUIParam.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelMath.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CSharedAttribute.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CUIParamUpdateHandler.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/CUIParam"

namespace kel {

namespace {

// Keys are taken as texts made once: the parameter-change path runs these lookups for every UI
// parameter of a bridge on every write.
int32_t readIntParam(CAttrMap& parameters, const CString& key, int32_t def) {
    // A missing key and a value that does not read as an integer both give def. out is set back to
    // def after a failed read, so the result does not depend on what readInt left in it.
    CAttrMap::CNode* node = parameters.find(key);
    int32_t out = def;
    if (node && !node->value.readInt(out)) out = def;
    return node ? out : def;
}
bool readBoolParam(CAttrMap& parameters, const CString& key) {
    CAttrMap::CNode* node = parameters.find(key);
    bool out = false;
    return node && node->value.readBool(out) ? out : false;
}
} // namespace

// Binds in a fixed order: owner, then shared attribute, then bridge, element and group. A shared
// attribute ends the method early, so "bridge", "element" and "group-selector" are not read in
// that case.
CError* CUIParam::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_isUpdateOnAnyGroup = getAttrBool("is-update-on-any-group");
    m_isSimpleAttr = getAttrBool("is-simple-attr");
    m_simpleMin = m_isSimpleAttr ? getAttrDouble("simple-min-value") : 0.0;
    m_simpleMax = m_isSimpleAttr ? getAttrDouble("simple-max-value") : 1.0;
    // The handler is a mix-in beside CObject, not derived from it, so the parent has to be
    // cross-cast with dynamic_cast; a static_cast would not compile. The rest of init uses m_owner
    // unchecked and relies on the error return below.
    m_owner = dynamic_cast<CUIParamUpdateHandler*>(parent());
    if (!m_owner)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CUIParam_init_InvalidParent Parent object does not support ui-param."));
    const CString& shared = getAttrString("shared-attribute");
    if (!shared.isEmpty()) {
        m_sharedAttribute = dynamic_cast<CSharedAttribute*>(findObject(shared));
        if (!m_sharedAttribute)
            return chainError(
                nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                CString("@kelstr_CUIParam_init_NoSharedAttribute Invalid parameter shared attribute '%1'."),
                shared);
        // Set before the owner is told, so that an isActive() call from inside the two
        // notifications sees no flip and does not notify a second time.
        m_active = true;
        KEL_TRY_IN(m_owner->performRegisterUIParam(this), getFullName());
        KEL_TRY_IN(m_owner->notifyUIParamActive(this), getFullName());
        return nullptr;
    }
    KEL_TRY_IN(findObjectByAttr(m_bridge, CString("bridge"), false), getFullName());
    m_elementOffset = getAttrInt("element");
    m_active = m_bridge != nullptr;
    bool ok = false;
    // "group-selector" holds either a number or the name of an object. The text "2" fixes the
    // group at 2 for good, with no listener; any text that is not a number is looked up as a
    // selector, whose group is followed through "group-change". With neither, the group stays 0.
    const int32_t fixedGroup = getAttrString("group-selector").toInt(0, &ok);
    m_currentGroup = 0;
    if (ok) {
        m_currentGroup = fixedGroup;
    } else {
        CParamGroupSelector* selector = nullptr;
        KEL_TRY_IN(findObjectByAttr(selector, CString("group-selector"), false), getFullName());
        if (selector) {
            m_currentGroup = selector->getGroup();
            listenObject(selector->getFullName(), CString("group-change"), CString("group-change"));
        }
    }
    // Registration comes before the activity message, so the owner has been introduced to this
    // object by the time it hears about its state.
    KEL_TRY_IN(m_owner->performRegisterUIParam(this), getFullName());
    if (m_bridge) {
        // Until here m_active just meant that a bridge was found. Now it also needs the parameter
        // info and a non-negative element, and the owner is told the result directly, because
        // isActive() reports nothing but flips.
        m_active = m_bridge->hasInfo() && m_elementOffset >= 0;
        CError* error = m_active ? m_owner->notifyUIParamActive(this) : m_owner->notifyUIParamInactive(this);
        if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    }
    return nullptr;
}

// Listening starts before the first full change is delivered, so a parameter change that the owner
// causes while handling it is already heard. "ui-param-ready" follows once the owner has taken
// that change.
CError* CUIParam::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    if (m_bridge) listenObject(m_bridge->getFullName(), CString("param-change"), CString("param-change"));
    KEL_TRY_IN(m_owner->handleUIParam(this, 0, 0), getFullName());
    KEL_TRY_IN(sendEventNoArgs(CString("ui-param-ready"), false), getFullName());
    return nullptr;
}

bool CUIParam::isActive() {
    const bool active =
        m_sharedAttribute || m_isSimpleAttr || (m_bridge && m_elementOffset >= 0 && m_bridge->hasInfo());
    // The new state is stored before the owner is called: a handler that reads a value runs
    // isActive() again, and with the old state still in place it would notify without end. Errors
    // from the owner are logged and dropped here, since the callers want a plain bool.
    if (active != m_active) {
        m_active = active;
        if (m_owner) {
            CError* error =
                active ? m_owner->notifyUIParamActive(this) : m_owner->notifyUIParamInactive(this);
            if (error) {
                CError::log(error);
                CError::destroy(error);
            }
        }
    }
    return m_active;
}

// A shared or simple attribute counts as one element of size 1 in whichever group is asked for; an
// inactive bridged parameter has none.
int32_t CUIParam::getElementCount(int32_t group) {
    if (m_sharedAttribute || m_isSimpleAttr) return 1;
    if (!m_bridge || !isActive()) return 0;
    return m_bridge->getElementCount(groupOf(group));
}
int32_t CUIParam::getElementSize() {
    if (m_sharedAttribute || m_isSimpleAttr) return 1;
    return m_bridge && isActive() ? m_bridge->elementSize() : 0;
}
double CUIParam::getMinValue(int32_t component) {
    if (m_isSimpleAttr) return 0.0;
    // The activity test comes before paramInfo() is dereferenced, since being active with a bridge
    // implies hasInfo(). An out-of-range component gives 0.
    if (!m_bridge || !isActive() || component < 0 || component >= m_bridge->paramInfo()->minValues.count())
        return 0.0;
    return m_bridge->paramInfo()->minValues[component];
}
double CUIParam::getMaxValue(int32_t component) {
    if (m_isSimpleAttr) return 1.0;
    if (!m_bridge || !isActive() || component < 0 || component >= m_bridge->paramInfo()->maxValues.count())
        return 0.0;
    return m_bridge->paramInfo()->maxValues[component];
}

double CUIParam::valueTextNumber() const {
    // "," is taken as the decimal mark too.
    CString text = m_valueText;
    // Works on a copy, so m_valueText keeps the comma for display. "2,5" is read as 2.5, and text
    // that is not a number gives 0.
    for (int32_t i = 0; i < text.length(); ++i)
        if (text.charAt(i) == ',' && !text.isWide()) text.narrowBuffer()[i] = '.';
    bool ok = false;
    const double v = text.isWide() ? parseRealW(text.wideData(), &ok) : parseReal(text.narrowData(), &ok);
    return ok ? v : 0.0;
}

CUIValue CUIParam::getValue(int32_t element, int32_t group) {
    CUIValue out;
    if (!isActive()) return out;
    if (m_bridge) {
        // The buffer has room for the largest element the storage allows, while the result takes
        // at most four components. For a two-component element v[2] and v[3] stay 0. The caller's
        // element counts from this object's own offset: with m_elementOffset 3, element 1 reads
        // the bridge's element 4.
        double values[CAudioParamStorage::kMaxElementSize] = {};
        m_bridge->getValues(groupOf(group), element + m_elementOffset, values);
        for (int32_t c = 0; c < 4 && c < m_bridge->elementSize(); ++c) out.v[c] = values[c];
    } else {
        out.v[0] = valueTextNumber();
    }
    return out;
}

CUIValue CUIParam::getNormValue(int32_t element, int32_t group) {
    CUIValue out;
    if (!isActive()) return out;
    if (m_bridge) {
        double values[CAudioParamStorage::kMaxElementSize] = {};
        m_bridge->getNormValues(groupOf(group), element + m_elementOffset, values);
        for (int32_t c = 0; c < 4 && c < m_bridge->elementSize(); ++c) out.v[c] = values[c];
        return out;
    }
    double v = valueTextNumber();
    // The text holds a plain value of the simple range, so it is mapped to 0..1 here: with a range
    // of 0 to 10, "2.5" gives 0.25. An empty range gives 0 instead of dividing by zero. A shared
    // attribute has no range here and its number passes through as it is.
    if (m_isSimpleAttr) {
        const double span = m_simpleMax - m_simpleMin;
        v = span == 0.0 ? 0.0 : std::clamp((v - m_simpleMin) / span, 0.0, 1.0);
    }
    out.v[0] = v;
    return out;
}

void CUIParam::getValueText(int32_t element, CString& out, int32_t mode, int32_t group, int32_t component) {
    out = CString();
    if (!isActive()) return;
    if (m_bridge)
        m_bridge->getValueText(groupOf(group), element + m_elementOffset, component, out,
                               mode < 0 ? 0 : mode);
    else
        out = m_valueText;
}

// The defaults do not depend on the activity, unlike the current values: a bridge is enough, and
// without one the result is 0.
double CUIParam::getDefaultValue(int32_t element, int32_t component) {
    return m_bridge ? m_bridge->getDefaultValue(element + m_elementOffset, component) : 0.0;
}
double CUIParam::getDefaultNormValue(int32_t element, int32_t component) {
    return m_bridge ? m_bridge->getDefaultNormValue(element + m_elementOffset, component) : 0.0;
}

void CUIParam::getDefaultValueText(CString& out, int32_t element, int32_t component, int32_t mode) {
    out = CString();
    if (m_bridge)
        m_bridge->normToText(out, component, mode,
                             m_bridge->getDefaultNormValue(element + m_elementOffset, component));
}

const CByteBuffer* CUIParam::getDataItem(int32_t element, int32_t component) {
    // isActive() guarantees an offset of at least 0, and the sum is checked against the element
    // count of the current group, so an element past its end gives null and not a reference into
    // nothing.
    if (!m_bridge || !isActive() || element + m_elementOffset >= m_bridge->getElementCount(m_currentGroup))
        return nullptr;
    return &m_bridge->getDataItem(m_currentGroup, element + m_elementOffset, component);
}

double CUIParam::normToDisplay(int32_t component, double norm) {
    return m_bridge ? m_bridge->normToDisplay(component, norm) : 0.0;
}
double CUIParam::displayToNorm(int32_t component, double display) {
    return m_bridge ? m_bridge->displayToNorm(component, display) : 0.0;
}

// --- Writing ---------------------------------------------------------------------------------------

void CUIParam::setDataItem(int32_t element, int32_t component, CByteBuffer& bytes) {
    // The pending edit is opened before the activity test, here and in the other writers. An
    // inactive object therefore still uses up the pending edit, and the same bracket opens no
    // change if it becomes active later.
    openPendingChange();
    if (!isActive() || !m_bridge) return;
    m_bridge->setDataItem(m_currentGroup, element + m_elementOffset, component, bytes);
}

void CUIParam::resetValue(int32_t element, bool doCreateUndo, bool useFirstElement, int32_t group,
                          int32_t undoId) {
    // A bridged reset carries its own undo arguments and goes straight to the bridge, leaving a
    // pending edit of this object untouched.
    if (m_bridge) {
        if (isActive())
            m_bridge->resetParam(groupOf(group), element + m_elementOffset, undoId, doCreateUndo,
                                 useFirstElement);
        return;
    }
    double v =
        m_sharedAttribute ? m_sharedAttribute->getAttrDouble("def-value") : getAttrDouble("simple-def-value");
    // setSimpleValue expects a normalised number for a simple attribute, so the default is
    // normalised first. With a range of 0 to 10 a default of 5 becomes 0.5 and is mapped back to
    // 5; a default outside the range ends at the nearer limit.
    if (m_isSimpleAttr) {
        const double span = m_simpleMax - m_simpleMin;
        v = span == 0.0 ? 0.0 : std::clamp((v - m_simpleMin) / span, 0.0, 1.0);
    }
    setSimpleValue(v);
}

void CUIParam::setValue(int32_t element, int32_t group, const CUIValue& value) {
    openPendingChange();
    if (!isActive()) return;
    if (m_bridge) {
        m_bridge->setValues(groupOf(group), element + m_elementOffset, value.v);
    } else if (m_isSimpleAttr) {
        // Plain values of a simple attribute are values of its range: normalised here so that the
        // one mapping in setSimpleValue serves both forms.
        const double span = m_simpleMax - m_simpleMin;
        // No clamp is needed at this point, because setSimpleValue limits the normalised number to
        // 0..1.
        setSimpleValue(span == 0.0 ? 0.0 : (value.v[0] - m_simpleMin) / span);
    } else {
        setSimpleValue(value.v[0]);
    }
}

void CUIParam::setNormValue(int32_t element, int32_t group, const CUIValue& value) {
    openPendingChange();
    if (!isActive()) return;
    if (m_bridge)
        m_bridge->setNormValues(groupOf(group), element + m_elementOffset, value.v);
    else
        setSimpleValue(value.v[0]);
}

void CUIParam::setNormValues(int32_t first, int32_t count, const CUIValue* records, bool replacing,
                             int32_t group) {
    openPendingChange();
    if (!isActive()) return;
    if (m_bridge) {
        // The records are handed over as one flat array of doubles, four per element whatever the
        // parameter's real size. Padding or an added member in CUIValue would shift every record
        // after the first, and the assertion stops the build in that case.
        static_assert(sizeof(CUIValue) == 4 * sizeof(double));
        m_bridge->setNormValuesRange(groupOf(group), first + m_elementOffset, count,
                                     reinterpret_cast<const double*>(records), replacing);
    } else if (count > 0) {
        // Without a bridge there is one value, so the first record is used and the others are
        // ignored.
        setSimpleValue(records[0].v[0]);
    }
}

void CUIParam::setValueText(int32_t element, const CString& text, int32_t component) {
    openPendingChange();
    if (!isActive()) return;
    if (m_bridge) {
        m_bridge->setValueText(m_currentGroup, element + m_elementOffset, component, text);
    } else if (CError* error = setAttrValueText(text)) {
        CError::log(error);
        CError::destroy(error);
    }
}

// Takes a normalised number for a simple attribute and a plain one for a shared attribute. The
// text keeps four decimals: with a range of 0 to 10, x = 0.123456 gives 1.23456, which is rounded
// as 12346 ten-thousandths and stored as 1.2346.
void CUIParam::setSimpleValue(double x) {
    if (m_isSimpleAttr) x = m_simpleMin + (m_simpleMax - m_simpleMin) * std::clamp(x, 0.0, 1.0);
    const CString text = CString::fromFixedPoint(roundHalfAway64(x * 10000.0), 4);
    logAndDrop(setAttrValueText(text));
}

CError* CUIParam::setAttrValueText(const CString& text) {
    // The shared attribute is tested first and so wins over "is-simple-attr" when both are set.
    // With neither, the text is dropped without an error.
    if (m_sharedAttribute) {
        // The store updates every object linked to the value, this one's "shared-attribute-value"
        // included.
        KEL_TRY_IN(m_sharedAttribute->storeValue(text), getFullName());
        return nullptr;
    }
    if (!m_isSimpleAttr) return nullptr;
    KEL_TRY_IN(setAttr(CString("shared-attribute-value"), text, true), getFullName());
    m_valueText = text;
    KEL_TRY_IN(sendEventNoArgs(CString("value-changed"), false), getFullName());
    return nullptr;
}

void CUIParam::copyToGroup(int32_t target) {
    copyGroup(m_currentGroup, target);
}
void CUIParam::copyFromGroup(int32_t source) {
    copyGroup(source, m_currentGroup);
}

void CUIParam::copyGroup(int32_t source, int32_t destination) {
    // Copying a group onto itself would add an undo entry that changes nothing. The method opens
    // and closes its own change on the bridge, so it needs no beginEdit around it.
    if (source == destination || !m_bridge || !isActive()) return;
    m_bridge->beginChange(destination, false, -1, nullptr, 0, false);
    // Plain values, not normalised ones: a quantising converter would round the copy.
    m_bridge->copyGroupValues(source, destination, m_bridge->undoId());
    m_bridge->endChange();
}

// --- Edit bracket --------------------------------------------------------------------------------

void CUIParam::beginEdit(bool merge, int32_t mergeId, const std::vector<int32_t>* groups, bool noUndo) {
    // Nested brackets just count: the options of the outermost begin hold, and those of inner ones
    // are ignored. The group list is copied, so the caller's vector need not outlive the call.
    if (m_editDepth == 0) {
        m_editPending = true;
        m_merge = merge;
        m_mergeId = mergeId;
        m_noUndo = noUndo;
        m_groupList.clear();
        if (groups) m_groupList = *groups;
    }
    ++m_editDepth;
}

void CUIParam::clearPending() {
    m_editPending = false;
    m_merge = false;
    m_noUndo = false;
    m_mergeId = -1;
    m_groupList.clear();
}

void CUIParam::openPendingChange() {
    if (!m_editPending) return;
    // The change opens at the first write and not in beginEdit, so a click that changes nothing
    // leaves no undo entry. Clearing the pending state afterwards makes later writes of the
    // bracket join the open change; m_undoOpened remembers for endEdit that there is one to close.
    if (m_bridge && isActive()) {
        m_bridge->beginChange(m_currentGroup, m_merge, m_mergeId, m_groupList.data(),
                              int32_t(m_groupList.size()), m_noUndo);
        m_undoOpened = true;
    }
    clearPending();
}

void CUIParam::endEdit(bool undoHandledElsewhere) {
    // The depth stops at 0, so a surplus end cannot make the next beginEdit start from a negative
    // count and miss its outermost level.
    if (m_editDepth > 0) --m_editDepth;
    if (m_editDepth != 0) return;
    if (m_undoOpened && !undoHandledElsewhere && m_bridge && isActive()) m_bridge->endChange();
    // Always: a bracket that wrote nothing must not leave its edit pending for a later write.
    m_undoOpened = false;
    clearPending();
}

// --- Notifications -------------------------------------------------------------------------------

CError* CUIParam::fullChange() {
    if (m_deferred) {
        // -1 stands for a full change among the collected elements; flushChangedElements looks for
        // it first.
        m_changedElements.insert(-1);
        return nullptr;
    }
    KEL_TRY_IN(m_owner->handleUIParam(this, 0, 0), getFullName());
    return nullptr;
}

CError* CUIParam::onParamChange(CAttrMap& parameters) {
    static const CString kGroup("group"), kOffset("element-offset"), kCount("element-count"),
        kReplacing("is-replacing");
    const int32_t group = readIntParam(parameters, kGroup, 0);
    // Changes of other groups are ignored unless they concern all groups, the object asks for any
    // group, or the parameter has one group that serves them all.
    if (!(group == CParamBridge::kAllGroups || group == m_currentGroup || m_isUpdateOnAnyGroup ||
          (m_bridge && m_bridge->isSingleGroup())))
        return nullptr;
    // Called for its side effect: if the parameter gained or lost its info, the owner hears of the
    // flip before it handles the change.
    isActive();
    const int32_t offset = readIntParam(parameters, kOffset, 0);
    // A replacing write counts as a full change, whatever count came with it. Otherwise the
    // elements are collected one by one when deferred: offset 4 with count 3 adds 4, 5 and 6.
    const int32_t count = readBoolParam(parameters, kReplacing) ? 0 : readIntParam(parameters, kCount, 0);
    if (m_deferred) {
        if (count == 0)
            m_changedElements.insert(-1);
        else
            for (int32_t i = 0; i < count; ++i) m_changedElements.insert(offset + i);
        return nullptr;
    }
    KEL_TRY_IN(m_owner->handleUIParam(this, offset, count), getFullName());
    return nullptr;
}

CError* CUIParam::onGroupChange(CAttrMap& parameters) {
    const int32_t index = readIntParam(parameters, CString("index"), -1);
    // Selecting the current group again is no change, which spares the owner a redraw. A different
    // group shows other values in all elements, hence the full change.
    if (index == m_currentGroup) return nullptr;
    m_currentGroup = index;
    isActive();
    return fullChange();
}

CError* CUIParam::attrBridge() {
    // Before this stage init reads "bridge" itself and initChilds adds the listener, so handling
    // the attribute here as well would bind twice.
    if (initState() < 3 || !m_owner) return nullptr;
    static const CString kParamChange("param-change");
    // The old bridge is left first, while its name can still be asked for; otherwise its
    // "param-change" events would go on arriving here.
    if (m_bridge) unlistenObject(m_bridge->getFullName(), kParamChange);
    m_bridge = nullptr;
    KEL_TRY_IN(findObjectByAttr(m_bridge, CString("bridge"), false), getFullName());
    // The owner is told the activity even when it equals the old one, because the bridge behind it
    // is a different one.
    m_active = m_bridge && m_bridge->hasInfo() && m_elementOffset >= 0;
    CError* error = m_active ? m_owner->notifyUIParamActive(this) : m_owner->notifyUIParamInactive(this);
    if (!error) error = m_owner->handleUIParam(this, 0, 0);
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    if (m_bridge) listenObject(m_bridge->getFullName(), kParamChange, kParamChange);
    return nullptr;
}

CError* CUIParam::attrElement() {
    const int32_t element = getAttrInt("element");
    // Before init has begun, the attribute is left for init to read.
    if (element == m_elementOffset || initState() < 1) return nullptr;
    m_elementOffset = element;
    if (!m_owner) return nullptr;
    isActive();
    KEL_TRY_IN(m_owner->handleUIParam(this, 0, 0), getFullName());
    return nullptr;
}

CError* CUIParam::attrSharedAttributeValue() {
    CString text = getAttrString("shared-attribute-value");
    // The switch words become digits so that valueTextNumber can read them. While m_owner is still
    // null the text is just stored, and initChilds delivers it with its full change.
    if (text == "false") text = CString("0");
    if (text == "true") text = CString("1");
    m_valueText = text;
    if (!m_owner) return nullptr;
    return fullChange();
}

CError* CUIParam::flushChangedElements() {
    if (!m_deferred) return nullptr;
    // Cleared before delivery, so a change that the owner triggers while handling a run goes
    // straight to it and is not added to the set being walked.
    m_deferred = false;
    if (m_changedElements.count(-1)) {
        KEL_TRY_IN(m_owner->handleUIParam(this, 0, 0), getFullName());
    } else {
        auto it = m_changedElements.begin();
        // The set is sorted, so neighbouring indices join into runs: 2, 3, 4 and 7 are delivered
        // as (2, 3) and (7, 1), first element and length.
        while (it != m_changedElements.end()) {
            const int32_t first = *it;
            int32_t length = 1;
            for (++it; it != m_changedElements.end() && *it == first + length; ++it) ++length;
            KEL_TRY_IN(m_owner->handleUIParam(this, first, length), getFullName());
        }
    }
    m_changedElements.clear();
    return nullptr;
}

void CUIParam::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setAttrHandler("bridge",
                          [](CObject* o, CAttrValue&) { return static_cast<CUIParam*>(o)->attrBridge(); });
    record.setAttrHandler("element",
                          [](CObject* o, CAttrValue&) { return static_cast<CUIParam*>(o)->attrElement(); });
    record.setAttrHandler("shared-attribute-value", [](CObject* o, CAttrValue&) {
        return static_cast<CUIParam*>(o)->attrSharedAttributeValue();
    });
    record.setEventParamHandler("group-change", [](CObject* o, CAttrMap& parameters) {
        return static_cast<CUIParam*>(o)->onGroupChange(parameters);
    });
    record.setEventParamHandler("param-change", [](CObject* o, CAttrMap& parameters) {
        return static_cast<CUIParam*>(o)->onParamChange(parameters);
    });
}

} // namespace kel
