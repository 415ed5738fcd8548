#include "Audio/Params/CAudioExtParam.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Params/Converters/CAudioParamConverterRound.h"

#include <cmath>

#define KEL_SOURCE "Audio/CAudioExtParam"

namespace kel {

namespace {
const char* const kLongName =
    "@kelstr_CAudioExtParam_attrExtName_LongName Externalized parameter name '%1' is too long";
const char* const kEmptyName =
    "@kelstr_CAudioExtParam_attrExtName_EmptyName Externalized parameter name is empty";
} // namespace

CAudioExtParam::~CAudioExtParam() {
    setNotifier(nullptr);
}

CError* CAudioExtParam::init() {
    const CString& fullName = getFullName();
    KEL_TRY_IN(CObject::init(), fullName);
    m_hostBridge = nullptr;
    m_normValue = 0.0;
    KEL_TRY_IN(findObjectByAttr(m_collector, CString("param-collector"), true), fullName);
    m_extName = getAttrString("ext-name");
    if (m_extName.length() > kMaxExtNameLength)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), fullName, CString(kLongName), m_extName);
    // The host needs an identifier for every parameter.
    if (m_extName.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), fullName, CString(kEmptyName));
    m_elementIndex = getAttrInt("element-index");
    m_group = getAttrInt("group");
    m_param = m_collector->getParam(getAttrString("param-name"));
    setNotifier(m_collector, m_param);
    CAudioParamLock lock(m_param, nullptr);
    if (const CAudioParamInfo* info = m_param->info())
        m_normValue = info->converters[0]->valueToNormalized(*info, 0, currentValue());
    return nullptr;
}

CError* CAudioExtParam::release() {
    setNotifier(nullptr);
    return CObject::release();
}

double CAudioExtParam::defaultValue() const {
    const CAudioParamStorage& v = m_param->values();
    const int32_t size = v.elementSize() > 0 ? v.elementSize() : 1;
    const int32_t rows = v.defaultCount() / size;
    if (rows == 0) return 0.0;
    return v.defaultValues()[size_t(m_elementIndex < rows && m_elementIndex >= 0 ? m_elementIndex : 0) *
                             size_t(size)];
}

double CAudioExtParam::currentValue() const {
    const CAudioParamStorage& v = m_param->values();
    if (!v.isFormatDefined()) return 0.0;
    if (m_group >= 0 && m_group < v.groupCount() && m_elementIndex >= 0 &&
        m_elementIndex < v.elementCount(m_group))
        return v.value(m_group, m_elementIndex);
    return defaultValue();
}

void CAudioExtParam::setNormalizedValue(double x) {
    // A NaN from the host has no position: it would store NaN and reach the DSP.
    if (std::isnan(x)) return;
    CAudioParamLock lock(m_param, nullptr);
    m_normValue = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
    const CAudioParamInfo* info = m_param->info();
    if (!info) return;
    const CAudioParamConverter* converter = info->converters[0];
    const double value = converter->normalizedToValue(*info, 0, m_normValue);
    // A whole-number scale stores the value its position rounds to: the position is that
    // value's own, so that the host sees, and a state restored shows, the same position.
    if (dynamic_cast<const CAudioParamConverterRound*>(converter))
        m_normValue = converter->valueToNormalized(*info, 0, value);
    const CAudioParamStorage& v = m_param->values();
    int32_t c = 0;
    if (v.isFormatDefined() && m_group >= 0 && m_group < v.groupCount()) c = v.elementCount(m_group);
    if (c < 0) c = 0;
    // A group shorter than the element gets the missing elements' default rows before the new
    // value. An update carries whole elements: the bound component 0 is written, the others keep
    // the element's current components (its default row when it does not exist yet). A host
    // write of one element fits the array's inline room, so the automation thread allocates
    // nothing; a long gap takes a pool block.
    const int32_t size = v.elementSize() > 0 ? v.elementSize() : 1;
    const int32_t rows = v.defaultCount() / size;
    const int32_t first = m_elementIndex > c ? c : m_elementIndex;
    const int32_t count = m_elementIndex > c ? m_elementIndex - c + 1 : 1;
    CArray<double> values;
    values.setCount(count * size);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t element = first + k;
        double* cell = values.data() + size_t(k) * size_t(size);
        if (element >= 0 && element < c) {
            for (int32_t j = 0; j < size; ++j) cell[j] = v.value(m_group, element, j);
        } else if (rows > 0) {
            const double* row =
                v.defaultValues() + size_t(element >= 0 && element < rows ? element : 0) * size_t(size);
            for (int32_t j = 0; j < size; ++j) cell[j] = row[j];
        }
    }
    values[(count - 1) * size] = value;
    CAudioParamUpdate u;
    u.group = m_group;
    u.firstElement = first;
    u.elementCount = count;
    u.replace = false;
    u.sender = this;
    u.elementSize = v.elementSize();
    u.dataType = v.dataType();
    u.isSingleGroup = v.isSingleGroup();
    u.isSingleElement = v.isSingleElement();
    u.values = values.data();
    u.items = nullptr;
    m_param->applyUpdate(u, &lock, CAudioParamChangeContext());
}

CString CAudioExtParam::getValueText(double x) {
    CAudioParamLock lock(m_param, nullptr);
    const CAudioParamInfo* info = m_param->info();
    if (!info) return CString();
    if (!(x >= 0.0)) x = 0.0;
    if (x > 1.0) x = 1.0;
    const double value = info->converters[0]->normalizedToValue(*info, 0, x);
    return info->converters[0]->valueToText(*info, 0, &m_param->values().items(), 2, value);
}

double CAudioExtParam::parseValueText(const CString& text, bool* ok) {
    CAudioParamLock lock(m_param, nullptr);
    const CAudioParamInfo* info = m_param->info();
    if (!info) {
        if (ok) *ok = false;
        return 0.5;
    }
    bool understood = false;
    const double value = info->converters[0]->textToValue(*info, 0, text, &understood);
    if (ok) *ok = understood;
    // Text that is not understood is reported, not turned into a value: the caller keeps its own.
    if (!understood) return m_normValue;
    return info->converters[0]->valueToNormalized(*info, 0, value);
}

double CAudioExtParam::getNormalizedDefault() {
    CAudioParamLock lock(m_param, nullptr);
    const CAudioParamInfo* info = m_param->info();
    return info ? info->converters[0]->valueToNormalized(*info, 0, defaultValue()) : 0.5;
}

CString CAudioExtParam::getUnitLabel() {
    const CAudioParamInfo* info = m_param->info();
    return info ? info->converters[0]->label() : CString();
}

CString CAudioExtParam::getCurrentText() {
    CAudioParamLock lock(m_param, nullptr);
    const CAudioParamInfo* info = m_param->info();
    if (!info) return CString();
    const double value = info->converters[0]->normalizedToValue(*info, 0, m_normValue);
    return info->converters[0]->valueToText(*info, 0, &m_param->values().items(), 2, value);
}

void CAudioExtParam::onUpdate(const CUpdateRecord* record) {
    const auto* change = static_cast<const CAudioParamChange*>(record);
    if (!change || !change->update) return;
    const CAudioParamUpdate& u = *change->update;
    if (u.group != CAudioParamUpdate::kFormatGroup) {
        // A replacing update also ends the group at its run: an element past it returns to its
        // default (a preset or the other A/B state that holds fewer bands).
        if (change->sender == this || u.group != m_group || m_elementIndex < u.firstElement ||
            (!u.replace && m_elementIndex >= u.firstElement + u.elementCount))
            return;
    }
    const CAudioParamInfo* info = m_param->info();
    if (!info) return;
    const double norm = info->converters[0]->valueToNormalized(*info, 0, currentValue());
    // The host hears only of a value that moved: a write that passes over this element (the
    // defaults an editor pads a run with, a preset that keeps it) is no change of it.
    if (norm == m_normValue) return;
    m_normValue = norm;
    if (m_hostBridge) m_collector->queueListenerCall(m_hostBridge, m_hostIndex, m_normValue);
}

CError* CAudioExtParamList::onChildAdded(CObject* child) {
    if (auto* p = dynamic_cast<CAudioExtParam*>(child)) m_params.add(p);
    return CObject::onChildAdded(child);
}

void CAudioExtParamList::removeChild(CObject* child) {
    if (auto* p = dynamic_cast<CAudioExtParam*>(child)) {
        for (int32_t i = 0; i < m_params.count(); ++i)
            if (m_params[i] == p) {
                m_params.removeAt(i);
                break;
            }
    }
    CObject::removeChild(child);
}

} // namespace kel
