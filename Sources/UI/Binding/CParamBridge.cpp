#include "UI/Binding/CParamBridge.h"

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Audio/Channel/CInterfaceMessage.h"
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Channel/ParamChannelMessages.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelMath.h"
#include "Core/Base/NumberForms.h"
#include "Core/Objects/CObjectTypeRecord.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#define KEL_SOURCE "UI/CParamBridge"

namespace kel {

namespace {

// Up to eight values live on the stack; longer runs take the heap (main thread, not audio).
class CValueBuffer {
public:
    explicit CValueBuffer(int32_t n) {
        if (n > kInline) m_heap.resize(size_t(n));
    }
    double* data() { return m_heap.empty() ? m_inline : m_heap.data(); }

private:
    static constexpr int32_t kInline = 8;
    double m_inline[kInline] = {};
    std::vector<double> m_heap;
};

// An update of count elements of group from first on, in the parameter's format, sent by sender.
CAudioParamUpdate formatUpdate(const CAudioParamInfo& info, void* sender, int32_t elementSize, int32_t group,
                               int32_t first, int32_t count, bool replace, double* values,
                               CAudioParamData* items) {
    CAudioParamUpdate update;
    update.group = group;
    update.firstElement = first;
    update.elementCount = count;
    update.replace = replace;
    update.sender = sender;
    update.elementSize = elementSize;
    update.dataType = info.dataType;
    update.isSingleGroup = info.isSingleGroup;
    update.isSingleElement = info.isSingleElement;
    update.values = values;
    update.items = items;
    return update;
}

const CByteBuffer& emptyBuffer() {
    static const CByteBuffer empty;
    return empty;
}

} // namespace

CParamBridge::~CParamBridge() {
    CAudioParamInfo::destroy(m_info);
}

CError* CParamBridge::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_client.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    m_client.reportMissing = true;
    return nullptr;
}

CError* CParamBridge::release() {
    if (CParamInterfaceClient* c = m_client.resolve()) {
        if (m_listenerId != -1) c->unlistenParam(m_listenerId);
        if (m_undoId != -1) c->removeUndoData(m_undoId);
    }
    m_listenerId = -1;
    m_undoId = -1;
    return CObject::release();
}

CError* CParamBridge::attrParam() {
    const CString name = getAttrString("param");
    CParamInterfaceClient* c = m_client.get();
    if (m_listenerId != -1) {
        if (c) c->unlistenParam(m_listenerId);
        m_listenerId = -1;
        CAudioParamInfo::destroy(m_info);
    }
    if (!name.isEmpty() && c) m_listenerId = c->listenParam(name, this);
    return nullptr;
}

CError* CParamBridge::onReset(CAttrMap& parameters) {
    if (!m_info) return nullptr;
    auto readInt = [&](const char* key, int32_t def) {
        int32_t out = def;
        CAttrMap::CNode* node = parameters.findCStr(key);
        if (node && !node->value.readInt(out)) out = def;
        return out;
    };
    auto readBool = [&](const char* key) {
        bool out = false;
        CAttrMap::CNode* node = parameters.findCStr(key);
        return node && node->value.readBool(out) ? out : false;
    };
    resetParam(readInt("group", 0), readInt("element", 0), readInt("undo-id", -1), readBool("do-create-undo"),
               readBool("use-first-element"));
    return nullptr;
}

CError* CParamBridge::onParamInfo(CInterfaceMessageReader& reader) {
    bool present = false;
    KEL_TRY_IN(readParamInfo(reader, m_info, present), getFullName());
    if (!present) {
        CAudioParamInfo::destroy(m_info);
        m_storage.clear();
    }
    return nullptr;
}

CError* CParamBridge::onParamValues(const CAudioParamUpdate& update) {
    if (!m_info || update.elementSize != m_info->elementSize || update.dataType != m_info->dataType ||
        update.isSingleGroup != m_info->isSingleGroup || update.isSingleElement != m_info->isSingleElement)
        return nullptr;
    if (!m_storage.isFormatDefined() && update.group != kAllGroups)
        m_storage.setFormat(m_info->elementSize, m_info->dataType, m_info->isSingleGroup,
                            m_info->isSingleElement);
    m_storage.applyUpdate(update);
    raiseParamChange(update);
    return nullptr;
}

void CParamBridge::raiseParamChange(const CAudioParamUpdate& update) {
    // The outermost raise reuses the bridge's own argument map (its nodes stay, so a steady drag
    // allocates none); a raise from inside a listener gets a map of its own, since the outer
    // dispatch still hands its map to the listeners after this one.
    CAttrMap nested;
    CAttrMap& args = m_raising ? nested : m_changeArgs;
    args.findOrInsertCStr("group")->value.setInt(update.group);
    args.findOrInsertCStr("element-offset")->value.setInt(update.firstElement);
    args.findOrInsertCStr("element-count")->value.setInt(update.elementCount);
    args.findOrInsertCStr("is-replacing")->value.setTextCStr(update.replace ? "true" : "false");
    static const CString kParamChange("param-change");
    const bool outer = !m_raising;
    m_raising = true;
    CError* error = sendEvent(kParamChange, args, false);
    if (outer) m_raising = false;
    if (error) {
        CError::log(error);
        CError::destroy(error);
    }
}

// --- Conversions -------------------------------------------------------------------------------

// A number written with a decimal mark, as a user types one into a whole-number field: an
// optional minus, digits, and one '.' or ',' with or without digits after it ("-20.5", "-20,",
// ".5"); the minus sign U+2212 and the fullwidth digits, minus, point and comma read as their
// plain forms, blanks around it are ignored. Gives the text of the whole number nearest to it,
// halves away from zero; false when the text is no such number. The converters keep reading
// only whole numbers, as stored values and the host's texts need; the rounding is the field's.
static bool roundedWholeText(const CString& text, CString& whole) {
    const CString t = CString::initTrimmed(text);
    std::string plain;
    for (int32_t i = 0; i < t.length(); ++i) {
        const char32_t c = plainNumberChar(t.charAt(i));
        if (c > 127) return false;
        plain.push_back(char(c));
    }
    size_t at = !plain.empty() && plain[0] == '-' ? 1 : 0;
    const size_t intBegin = at;
    while (at < plain.size() && plain[at] >= '0' && plain[at] <= '9') ++at;
    size_t digits = at - intBegin;
    std::string number = plain.substr(0, at);
    if (at < plain.size() && (plain[at] == '.' || plain[at] == ',')) {
        const size_t fracBegin = ++at;
        while (at < plain.size() && plain[at] >= '0' && plain[at] <= '9') ++at;
        // A mark with no digits after it ("-20,") ends the number.
        if (at > fracBegin) {
            number.push_back('.');
            number.append(plain, fracBegin, at - fracBegin);
        }
        digits += at - fracBegin;
    }
    if (digits == 0 || at != plain.size()) return false;
    bool ok = false;
    const double read = parseReal(number.c_str(), &ok);
    // Beyond 32 bits no whole-number field holds it: the converter limits the nearest end.
    if (!ok || !std::isfinite(read)) return false;
    const double rounded = std::clamp(std::round(read), -2147483648.0, 2147483647.0);
    whole = CString::initFromCStr(std::to_string(int64_t(rounded)).c_str());
    return true;
}

static CAudioParamConverter* converterOf(const CAudioParamInfo* info, int32_t c) {
    if (!info || c < 0 || c >= info->converters.count()) return nullptr;
    return info->converters[c];
}

double CParamBridge::normToValue(int32_t c, double norm) const {
    CAudioParamConverter* cv = converterOf(m_info, c);
    return cv ? cv->normalizedToValue(*m_info, c, norm) : 0.0;
}
double CParamBridge::valueToNorm(int32_t c, double value) const {
    CAudioParamConverter* cv = converterOf(m_info, c);
    return cv ? cv->valueToNormalized(*m_info, c, value) : 0.0;
}
double CParamBridge::normToDisplay(int32_t c, double norm) const {
    CAudioParamConverter* cv = converterOf(m_info, c);
    return cv ? cv->normalizedToDisplay(*m_info, c, norm) : 0.0;
}
double CParamBridge::displayToNorm(int32_t c, double display) const {
    CAudioParamConverter* cv = converterOf(m_info, c);
    return cv ? cv->displayToNormalized(*m_info, c, display) : 0.0;
}
void CParamBridge::valueToText(CString& out, int32_t c, int32_t mode, double value) const {
    CAudioParamConverter* cv = converterOf(m_info, c);
    out = cv ? cv->valueToText(*m_info, c, &m_storage.items(), mode < 0 ? 0 : mode, value) : CString();
}
void CParamBridge::normToText(CString& out, int32_t c, int32_t mode, double norm) const {
    CAudioParamConverter* cv = converterOf(m_info, c);
    if (!cv) {
        out = CString();
        return;
    }
    valueToText(out, c, mode, cv->normalizedToValue(*m_info, c, norm));
}
double CParamBridge::textToValue(const CString& text, int32_t c) const {
    CAudioParamConverter* cv = converterOf(m_info, c);
    return cv ? cv->textToValue(*m_info, c, text, nullptr) : 0.0;
}

// --- Reading -----------------------------------------------------------------------------------

bool CParamBridge::isSingleGroup() const {
    return m_info && m_info->isSingleGroup;
}
int32_t CParamBridge::elementSize() const {
    return m_info ? m_info->elementSize : 0;
}

int32_t CParamBridge::resolveGroup(int32_t g) const {
    return isSingleGroup() ? 0 : g;
}

double CParamBridge::defaultOf(int32_t e, int32_t c) const {
    const int32_t size = m_storage.isFormatDefined() ? m_storage.elementSize() : elementSize();
    const int32_t rows = size > 0 ? m_storage.defaultCount() / size : 0;
    if (rows == 0) return 0.0;
    const int32_t row = e < rows ? e : 0;
    return m_storage.defaultValues()[row * size + c];
}

double CParamBridge::sourceValue(int32_t g, int32_t e, int32_t c) const {
    if (g >= 0 && g < m_storage.groupCount() && e >= 0 && e < m_storage.elementCount(g))
        return m_storage.value(g, e, c);
    return defaultOf(e, c);
}

int32_t CParamBridge::getElementCount(int32_t g) const {
    g = resolveGroup(g);
    if (g < 0 || g >= m_storage.groupCount()) return 0;
    return m_storage.elementCount(g);
}

void CParamBridge::getValues(int32_t g, int32_t e, double* out) const {
    g = resolveGroup(g);
    for (int32_t c = 0; c < elementSize(); ++c) out[c] = sourceValue(g, e, c);
}

void CParamBridge::getNormValues(int32_t g, int32_t e, double* out) const {
    g = resolveGroup(g);
    for (int32_t c = 0; c < elementSize(); ++c) out[c] = valueToNorm(c, sourceValue(g, e, c));
}

void CParamBridge::getValueText(int32_t g, int32_t e, int32_t c, CString& out, int32_t mode) const {
    if (c < 0 || c >= elementSize()) {
        out = CString();
        return;
    }
    valueToText(out, c, mode, sourceValue(resolveGroup(g), e, c));
}

const CByteBuffer& CParamBridge::getDataItem(int32_t g, int32_t e, int32_t c) const {
    if (c < 0 || c >= elementSize()) return emptyBuffer();
    const int32_t id = roundHalfAway(sourceValue(resolveGroup(g), e, c));
    const CAudioParamDataItem* item = m_storage.items().findItem(id);
    if (!item || item->getType() != CAudioParamDataItem::kTypeRaw) return emptyBuffer();
    return m_storage.items().getRaw(id);
}

double CParamBridge::getDefaultValue(int32_t e, int32_t c) const {
    return m_info ? defaultOf(e, c) : 0.0;
}
double CParamBridge::getDefaultNormValue(int32_t e, int32_t c) const {
    return m_info ? valueToNorm(c, defaultOf(e, c)) : 0.5;
}

// --- Writing -----------------------------------------------------------------------------------

void CParamBridge::clampInto(int32_t c, double& v) const {
    if (!m_info || c >= m_info->minValues.count() || c >= m_info->maxValues.count()) return;
    double lo = m_info->minValues[c];
    double hi = m_info->maxValues[c];
    if (lo > hi) std::swap(lo, hi); // a falling range
    if (v < lo) v = lo;
    if (v > hi) v = hi;
}

void CParamBridge::setValues(int32_t g, int32_t e, const double* values) {
    if (!m_info) return;
    changeValues(resolveGroup(g), e, 1, values, false, true);
}

void CParamBridge::setNormValues(int32_t g, int32_t e, const double* norms) {
    if (!m_info) return;
    const int32_t size = elementSize();
    CValueBuffer buffer(size);
    for (int32_t c = 0; c < size; ++c) buffer.data()[c] = normToValue(c, std::clamp(norms[c], 0.0, 1.0));
    changeValues(resolveGroup(g), e, 1, buffer.data(), false, true);
}

void CParamBridge::setNormValuesRange(int32_t g, int32_t first, int32_t count, const double* records,
                                      bool replacing) {
    if (!m_info || count < 0) return;
    const int32_t size = elementSize();
    CValueBuffer buffer(count * size);
    for (int32_t i = 0; i < count; ++i)
        for (int32_t c = 0; c < size; ++c)
            buffer.data()[i * size + c] = normToValue(c, std::clamp(records[i * 4 + c], 0.0, 1.0));
    changeValues(resolveGroup(g), first, count, buffer.data(), replacing, true);
}

void CParamBridge::setValueText(int32_t g, int32_t e, int32_t c, const CString& text) {
    if (!m_info || c < 0 || c >= elementSize()) return;
    g = resolveGroup(g);
    const int32_t size = elementSize();
    CValueBuffer buffer(size);
    for (int32_t k = 0; k < size; ++k) buffer.data()[k] = sourceValue(g, e, k);
    if (m_info->dataType == CAudioParamStorage::kDataString) {
        // Every text parameter holds a name (of the instance, a channel, a group, a band, a
        // spectrum): what the user types is cleaned as every name is, so the title bar, the lists
        // and the names published to other instances read the same.
        const CString clean = cleanPresetName(text);
        // The parameter keeps the text's beginning; what it keeps comes back to every view.
        if (!CAudioParamData::isTextWhole(clean)) CAudioParamData::logTextCut(getFullName(), clean.length());
        m_pending.clear();
        buffer.data()[c] = m_pending.addString(clean);
    } else if (m_info->dataType == CAudioParamStorage::kDataReal) {
        CAudioParamConverter* cv = converterOf(m_info, c);
        bool ok = false;
        double v = cv ? cv->textToValue(*m_info, c, text, &ok) : 0.0;
        // A whole-number field takes a number typed with a decimal mark at its nearest value.
        CString whole;
        if (!ok && dynamic_cast<CAudioParamConverterEnum*>(cv) && roundedWholeText(text, whole))
            v = cv->textToValue(*m_info, c, whole, &ok);
        if (!ok) return;
        buffer.data()[c] = v;
    } else {
        return;
    }
    changeValues(g, e, 1, buffer.data(), false, true);
}

void CParamBridge::setDataItem(int32_t g, int32_t e, int32_t c, CByteBuffer& bytes) {
    if (!m_info || m_info->dataType != CAudioParamStorage::kDataRaw || c < 0 || c >= elementSize()) return;
    g = resolveGroup(g);
    const int32_t size = elementSize();
    CValueBuffer buffer(size);
    for (int32_t k = 0; k < size; ++k) buffer.data()[k] = sourceValue(g, e, k);
    m_pending.clear();
    buffer.data()[c] = m_pending.addRaw(bytes);
    changeValues(g, e, 1, buffer.data(), false, true);
}

void CParamBridge::changeValues(int32_t g, int32_t first, int32_t count, const double* values, bool replacing,
                                bool applyLocally) {
    if (!m_info || g < 0 || first < 0 || count < 0) return;
    markChanged(g);
    const int32_t size = elementSize();
    const int32_t stored = (g < m_storage.groupCount()) ? m_storage.elementCount(g) : 0;
    const int32_t start = stored < first ? stored : first;
    const int32_t total = count + (first - start);
    CValueBuffer buffer(total * size);
    double* out = buffer.data();
    // The gap before the first written element gets its defaults, unclamped.
    for (int32_t i = start; i < first; ++i)
        for (int32_t c = 0; c < size; ++c) out[(i - start) * size + c] = defaultOf(i, c);
    for (int32_t i = 0; i < count * size; ++i) {
        double v = values[i];
        clampInto(i % size, v);
        out[(first - start) * size + i] = v;
    }
    // Data items travel in a table of the update's own (never the storage's): every id a value
    // names is cloned into it, the just-written items first.
    CAudioParamData items;
    if (m_info->dataType != CAudioParamStorage::kDataReal) {
        for (int32_t i = 0; i < total * size; ++i) {
            const int32_t id = CAudioParamStorage::toItemId(out[i]);
            const bool fresh = i >= (first - start) * size && m_pending.hasItem(id);
            out[i] = double(items.copyItem(fresh ? m_pending : m_storage.items(), id));
        }
        m_pending.clear();
    }
    CAudioParamUpdate update = formatUpdate(*m_info, this, size, g, start, total, replacing, out, &items);
    CParamInterfaceClient* c = m_client.get();
    if (c) c->changeParam(m_listenerId, update, m_undoId);
    if (applyLocally) onParamValues(update);
    if (c && c->connector()) {
        logAndDrop(c->connector()->pollBaseData());
    }
}

void CParamBridge::copyGroupValues(int32_t source, int32_t destination, int32_t undoId) {
    const int32_t size = elementSize();
    if (!m_info || m_info->isSingleGroup || source < 0 || destination < 0 || size < 1) return;
    // A group that was never edited holds no elements here and reads as the default rows
    // (sourceValue): those rows are what it copies, so that the destination reads as the source.
    const bool edited = source < m_storage.groupCount() && m_storage.elementCount(source) > 0;
    const int32_t count = edited ? m_storage.elementCount(source) : m_storage.defaultCount() / size;
    const double* values = edited ? m_storage.groupValues(source) : m_storage.defaultValues();
    CAudioParamData items;
    CValueBuffer buffer(count * size);
    double* out = buffer.data();
    for (int32_t i = 0; i < count * size; ++i) {
        out[i] = values[i];
        if (m_info->dataType != CAudioParamStorage::kDataReal)
            out[i] = double(items.copyItem(m_storage.items(), CAudioParamStorage::toItemId(out[i])));
    }
    CAudioParamUpdate update = formatUpdate(*m_info, this, size, destination, 0, count, true, out, &items);
    if (CParamInterfaceClient* c = m_client.get()) c->changeParam(m_listenerId, update, undoId);
}

void CParamBridge::resetParam(int32_t g, int32_t e, int32_t undoId, bool doCreateUndo, bool useFirstElement) {
    if (!m_info) return;
    CParamInterfaceClient* c = m_client.get();
    if (!c) return;
    const int32_t group = g == -1 ? -1 : (m_info->isSingleGroup ? 0 : g);
    // The reset item stands for the whole group's default: it applies to a reset of the group or
    // of its one element.
    const bool resetItem =
        m_resetItem.size() > 0 && m_info->dataType == CAudioParamStorage::kDataRaw && (e == -1 || e == 0);
    if (undoId != -1 || !doCreateUndo) {
        if (resetItem)
            writeResetItem(group, undoId);
        else
            c->resetParam(m_listenerId, group, e, undoId, useFirstElement);
        return;
    }
    int32_t id = m_undoId;
    bool created = false;
    if (id < 0) {
        CString title = m_info->visualName;
        if (group == -1 || m_info->isSingleGroup) {
            title.append(" reset");
        } else {
            title.append(" reset (");
            title.append(groupName(group));
            title.append(")");
        }
        id = c->createUndoData(title, false, -1);
        created = true;
    } else {
        markChanged(group);
    }
    if (resetItem)
        writeResetItem(group, id);
    else
        c->resetParam(m_listenerId, group, e, id, useFirstElement);
    if (created && id != -1) c->submitUndoData(id, CString::emptyString);
}

void CParamBridge::writeResetItem(int32_t g, int32_t undoId) {
    CParamInterfaceClient* c = m_client.get();
    const int32_t size = elementSize();
    if (!c || size < 1) return;
    int32_t first = g, last = g;
    if (g == -1) {
        first = 0;
        last = m_info->isSingleGroup ? 0 : m_storage.groupCount() - 1;
    }
    for (int32_t group = first; group <= last; ++group) {
        // One element: the item in the first component, the other components their defaults.
        CAudioParamData items;
        CValueBuffer buffer(size);
        double* out = buffer.data();
        for (int32_t k = 0; k < size; ++k) out[k] = defaultOf(0, k);
        CByteBuffer bytes(m_resetItem);
        out[0] = double(items.addRaw(bytes));
        for (int32_t k = 1; k < size; ++k)
            out[k] = double(items.copyItem(m_storage.items(), CAudioParamStorage::toItemId(out[k])));
        const CAudioParamUpdate update = formatUpdate(*m_info, this, size, group, 0, 1, true, out, &items);
        c->changeParam(m_listenerId, update, undoId);
    }
}

void CParamBridge::markChanged(int32_t g) {
    m_changed = true;
    if (std::find(m_changedGroups.begin(), m_changedGroups.end(), g) == m_changedGroups.end())
        m_changedGroups.push_back(g);
}

void CParamBridge::clearChanged() {
    m_changed = false;
    m_changedGroups.clear();
}

// --- Undo ----------------------------------------------------------------------------------------

CString CParamBridge::groupName(int32_t g) {
    // The editor's endpoint follows the group-names parameter; a plain parameter endpoint knows
    // no names, and the groups are numbered from 1.
    if (auto* client = dynamic_cast<CAudioInterfaceClient*>(m_client.get())) return client->getGroupName(g);
    return CString::fromInt(g + 1);
}

void CParamBridge::beginChange(int32_t g, bool merge, int32_t mergeId, const int32_t* groups,
                               int32_t groupCount, bool noUndo) {
    if (!m_info) return;
    if (!noUndo) {
        CParamInterfaceClient* c = m_client.get();
        if (c && m_undoId != -1) c->removeUndoData(m_undoId);
        m_undoId = -1;
        CString title = m_info->visualName;
        if (m_info->isSingleGroup) {
            title.append(" change");
        } else {
            title.append(" change (");
            if (groups && groupCount > 0) {
                for (int32_t i = 0; i < groupCount; ++i) {
                    if (i) title.append(", ");
                    title.append(groupName(groups[i]));
                }
            } else {
                title.append(groupName(g));
            }
            title.append(")");
        }
        if (c) m_undoId = c->createUndoData(title, merge, mergeId);
    } else if (m_undoId != -1) {
        // Attached to an entry owned elsewhere (an undo group): what earlier UI parameters of
        // the same gesture wrote into it stays recorded, so its title names every group.
        return;
    }
    clearChanged();
}

void CParamBridge::endChange() {
    if (m_undoId == -1) return;
    if (CParamInterfaceClient* c = m_client.get()) c->submitUndoData(m_undoId, CString::emptyString);
    m_undoId = -1;
}

void CParamBridge::setUndoId(int32_t id) {
    if (id == m_undoId) return;
    if (id == -1) {
        m_undoId = -1;
        return;
    }
    if (!m_info) return;
    if (m_undoId != -1)
        if (CParamInterfaceClient* c = m_client.get()) c->removeUndoData(m_undoId);
    m_undoId = id;
    clearChanged();
}

void CParamBridge::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setAttrHandler("param",
                          [](CObject* o, CAttrValue&) { return static_cast<CParamBridge*>(o)->attrParam(); });
    record.setEventParamHandler("reset", [](CObject* o, CAttrMap& parameters) {
        return static_cast<CParamBridge*>(o)->onReset(parameters);
    });
}

} // namespace kel
