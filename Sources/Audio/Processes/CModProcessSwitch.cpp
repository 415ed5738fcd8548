#include "Audio/Processes/CModProcessSwitch.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"

#include <cmath>

namespace kel {

namespace {
constexpr const char* kSource = "Audio/CModProcessSwitch";

const char* logName(const CString& name) {
    return name.isWide() ? "?" : name.narrowData();
}

// The switch builds only once a producer has told it its input format.
bool hasInputFormat(const CAudioProcessBase& process) {
    return process.connectionList()[0] != nullptr;
}

// Writes a creation error line by line through the render-thread log queue and drops it: writing
// the log itself would wait for its mutex.
void queueError(const CString& processName, CError* error) {
    if (!error) return;
    for (const CString& line : error->lines())
        CAudioLogQueue::global().push("Process %s: %s", logName(processName), logName(line));
    CError::destroy(error);
}

} // namespace

// --- CModProcessSwitchDef ---------------------------------------------------------------------

CError* CModProcessSwitchDef::initChilds() {
    KEL_TRY_IN(CAudioProcessDefBaseInit::initChilds(), getFullName());
    m_defaultChildName = getAttrString("def-child-name");
    m_defaultIndex = getAttrInt("def-index");
    m_isAllpassBank = getAttrBool("is-allpass-bank");

    CStringArray items;
    getAttrString("process-list").split(U';', items, true, true);
    for (int32_t number = 0; number < items.count(); ++number) {
        const CString& item = items[number];
        const int32_t colon = item.find(":");
        if (colon < 0)
            return chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(),
                              CString("@kelstr_CModProcessSwitchDef_init_NoIndex No index delimiter ':' "
                                      "found in item #%1."),
                              CString::fromInt(number));
        const CString indexText = CString::substring(item, 0, colon);
        bool ok = false;
        const int32_t index = indexText.toInt(0, &ok);
        if (!ok || index < 0)
            return chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(),
                              CString("@kelstr_CModProcessSwitchDef_init_IndexError Invalid index value "
                                      "'%1' in item #%2."),
                              indexText, CString::fromInt(number));
        if (m_entries.find(index))
            return chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(),
                              CString("@kelstr_CModProcessSwitchDef_init_IndexDupeError Duplicate index "
                                      "value '%1' used in item #%2."),
                              indexText, CString::fromInt(number));

        CString path = CString::substring(item, colon + 1);
        CString childName;
        const int32_t equals = path.find("=");
        if (equals >= 0) {
            childName = CString::substring(path, equals + 1);
            path = CString::substring(path, 0, equals);
        }
        if (childName.isEmpty()) childName = m_defaultChildName;
        CAudioProcessDefBase* definition = nullptr;
        KEL_TRY_IN(findObjectChecked(definition, path), getFullName());
        CEntry& entry = m_entries.findOrInsert(index)->value;
        entry.childName = childName;
        entry.definition = definition;
    }
    return nullptr;
}

CAudioProcessBase* CModProcessSwitchDef::newProcess() const {
    return new CModProcessSwitch();
}

const CModProcessSwitchDef::CEntry* CModProcessSwitchDef::selectEntry(int32_t index) const {
    if (const auto* node = m_entries.find(index)) return &node->value;
    if (const auto* node = m_entries.find(m_defaultIndex)) return &node->value;
    return nullptr;
}

// --- CModProcessSwitch ------------------------------------------------------------------------

CModProcessSwitch::CModProcessSwitch() {
    m_isLeaf = false;
}

CModProcessSwitch::~CModProcessSwitch() {
    destroyChildren();
}

int32_t CModProcessSwitch::roundedValue(const CAudioParamStorage* storage, int32_t group, int32_t element) {
    if (!storage || !storage->isFormatDefined()) return 0;
    const int32_t g = storage->isSingleGroup() ? 0 : group;
    const int32_t e = storage->isSingleElement() ? 0 : element;
    double value = 0.0;
    if (g >= 0 && g < storage->groupCount() && e >= 0 && e < storage->elementCount(g)) {
        value = storage->value(g, e);
    } else {
        const int32_t size = storage->elementSize() > 0 ? storage->elementSize() : 1;
        const int32_t rows = storage->defaultCount() / size;
        if (rows == 0) return 0;
        const int32_t row = e >= 0 && e < rows ? e : 0;
        value = storage->defaultValues()[size_t(row) * size_t(size)];
    }
    if (!std::isfinite(value)) return 0;
    // Out-of-range values are held at the ends rather than wrapped by the conversion.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(std::lround(value));
}

void CModProcessSwitch::reset() {
    CAudioProcessBase::reset();
    for (CAudioProcessBase* child : m_children) child->reset();
}

void CModProcessSwitch::process() {
    prepareBlock();
    finishBlock();
    for (CAudioProcessBase* child : m_children) child->process();
}

void CModProcessSwitch::disconnectAll() {
    for (CAudioProcessBase* child : m_children) child->disconnectAll();
    CAudioProcessBase::disconnectAll();
    // The forward links to child 0 went with the base's.
    m_linkedPorts.clear();
}

void CModProcessSwitch::bindParams() {
    bindParam(0, &m_indexValue, &m_indexChanged);
    bindParam(1, &m_countValue, &m_countChanged);
}

void CModProcessSwitch::syncExtraPorts() {
    CAudioProcessBase* first = m_children[0];
    for (int32_t i = 0; i < m_linkedPorts.count();) {
        const int32_t key = m_linkedPorts[i];
        // A port whose producers are gone is kept alive only by its link to child 0: letting go of
        // the link lets the next rebuild drop the port.
        const CAudioProcessPort* port = findPort(key);
        if (port && !port->connections.isEmpty()) {
            ++i;
            continue;
        }
        disconnectPort(key, first, key);
        m_linkedPorts.removeAt(i);
    }
    for (int32_t p = 0; p < portCount(); ++p) {
        const CAudioProcessPort* port = portAt(p);
        if (port->number < 1 || port->connections.isEmpty() || m_linkedPorts.indexOf(port->number) >= 0)
            continue;
        const int32_t key = port->number;
        connectPort(key, first, key);
        m_linkedPorts.add(key);
    }
}

void CModProcessSwitch::update() {
    if (!hasInputFormat(*this)) return;
    if (!m_children.isEmpty()) syncExtraPorts();

    const bool retry = m_retryDue != 0;
    m_retryDue = 0;
    if (!m_indexChanged && !m_countChanged && !retry && m_currentIndex != kNoIndex) return;
    const int32_t index = roundedValue(m_indexValue, group(), elementIndex());
    const int32_t count = roundedValue(m_countValue, group(), elementIndex());
    if (index == m_currentIndex && count == m_currentCount && !retry) return;
    m_currentIndex = index;
    m_currentCount = count;

    destroyChildren();

    const auto* definition = dynamic_cast<const CModProcessSwitchDef*>(this->definition());
    const CModProcessSwitchDef::CEntry* entry = definition ? definition->selectEntry(index) : nullptr;
    if (!entry || !entry->definition) return;
    buildChildren(*definition, *entry);
}

void CModProcessSwitch::destroyChildren() {
    if (m_children.isEmpty()) return;
    CAudioProcessBase* first = m_children[0];
    disconnectPort(0, first, 0);
    for (int32_t key : m_linkedPorts) disconnectPort(key, first, key);
    m_linkedPorts.clear();
    for (int32_t k = 0; k + 1 < m_children.count(); ++k) m_children[k]->removeInput(m_children[k + 1], 0, 0);
    removeEntryProcess(m_children.last());
    for (CAudioProcessBase* child : m_children) child->disconnectAll();
    for (CAudioProcessBase* child : m_children) delete child;
    m_children.clear();
}

void CModProcessSwitch::buildChildren(const CModProcessSwitchDef& definition,
                                      const CModProcessSwitchDef::CEntry& entry) {
    const bool bank = definition.isAllpassBank();
    const int32_t n = bank ? m_currentCount - 1 - elementIndex() : 1;
    if (n < 1) return;

    // The children keep a pointer to this name: it changes only while there are none.
    m_childName = name();
    if (!entry.childName.isEmpty()) {
        m_childName.append(".");
        m_childName.append(entry.childName);
    }

    for (int32_t k = 0; k < n; ++k) {
        CAudioProcessBase* child = nullptr;
        bool retryLater = false;
        CError* error = entry.definition->createProcess(child, &m_childName, context(), group(),
                                                        k + elementIndex() + (bank ? 1 : 0), bufferPool(),
                                                        false, false, &retryLater);
        if (retryLater) {
            // The parameters were in use: no half-built chain; the whole selection is made again
            // at the next block.
            CError::destroy(error);
            if (child) {
                child->disconnectAll();
                delete child;
            }
            for (CAudioProcessBase* made : m_children) {
                made->disconnectAll();
                delete made;
            }
            m_children.clear();
            m_currentIndex = kNoIndex;
            m_currentCount = -1;
            addTimer(0.0, &m_retryDue);
            return;
        }
        if (error) {
            queueError(name(), error);
            // A process whose init failed is not wired: the chain goes on without it.
            if (child) {
                child->disconnectAll();
                delete child;
            }
            continue;
        }
        if (child) m_children.add(child);
    }
    if (m_children.isEmpty()) return;

    CAudioProcessBase* first = m_children[0];
    connectPort(0, first, 0);
    for (int32_t p = 0; p < portCount(); ++p) {
        const CAudioProcessPort* port = portAt(p);
        if (port->number < 1 || port->connections.isEmpty()) continue;
        connectPort(port->number, first, port->number);
        m_linkedPorts.add(port->number);
    }
    for (int32_t k = 0; k + 1 < m_children.count(); ++k) m_children[k]->addInput(m_children[k + 1], 0, 0);
    addEntryProcess(m_children.last());
}

} // namespace kel
