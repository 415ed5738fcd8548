#include "Audio/Processes/CModProcessSwitch.h"

#include "Audio/Env/CAudioBuildBudget.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/HalmBandBankExecutor.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Base/KelLog.h"

#include <cmath>
#include <numbers>
#include <utility>

#define KEL_SOURCE "Audio/CModProcessSwitch"

namespace kel {

namespace {

// The switch builds only once a producer has told it its input format.
bool hasInputFormat(const CAudioProcessBase& process) {
    return process.connectionList()[0] != nullptr;
}

// Writes a creation error line by line through the render-thread log queue and drops it: writing
// the log itself would wait for its mutex.
void modProcessSwitchQueueError(const CString& processName, CError* error) {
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
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                              CString("@kelstr_CModProcessSwitchDef_init_NoIndex No index delimiter ':' "
                                      "found in item #%1."),
                              CString::fromInt(number));
        const CString indexText = CString::substring(item, 0, colon);
        bool ok = false;
        const int32_t index = indexText.toInt(0, &ok);
        if (!ok || index < 0)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                              CString("@kelstr_CModProcessSwitchDef_init_IndexError Invalid index value "
                                      "'%1' in item #%2."),
                              indexText, CString::fromInt(number));
        if (m_entries.find(index))
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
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
        entry.fadeSeconds = xfadeLength();
        if (!(entry.fadeSeconds > 0.0)) entry.fadeSeconds = definition->xfadeLength();
        if (!(entry.fadeSeconds > 0.0)) {
            entry.fadeSeconds = 0.0;
            for (const CObject* child : definition->children())
                if (const auto* process = dynamic_cast<const CAudioProcessDefBase*>(child))
                    if (process->xfadeLength() > entry.fadeSeconds)
                        entry.fadeSeconds = process->xfadeLength();
        }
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

// --- CModSwitchFade ---------------------------------------------------------------------------

void CModSwitchFade::start(int32_t frames, int32_t warmFrames) {
    const int32_t h = frames > 0 ? frames : 1;
    m_remaining = h;
    m_warmRemaining = warmFrames > 0 ? warmFrames : 0;
    // The weights 0.5 +- 0.5 cos(k pi / h) by the two-term recurrence, as the terminals fade.
    m_state = 0.5;
    m_previous = 0.5 * std::cos(std::numbers::pi / double(h));
    m_coefficient = 2.0 * std::cos(std::numbers::pi / double(h));
}

void CModSwitchFade::update() {
    if (!connectionList()[0]) return;
    const CAudioProcessPort& port = *port0();
    CAudioChannelDesc outputs[kAudioMaxDescriptors];
    for (int32_t i = 0; i < port.channelCount; ++i)
        outputs[i] = CAudioChannelDesc{port.records[i].code, port.records[i].group, inputLatency()};
    setOutputFormat(outputs, port.channelCount, inputRate());
}

void CModSwitchFade::process() {
    prepareBlock();
    const CAudioProcessPort& port = *port0();
    const CAudioProcessPort* oldPort = findPort(1);
    const int32_t n = blockLength() > 0 ? blockLength() : 0;
    // The first samples of a warming fade are the old content's alone.
    const int32_t warm = m_warmRemaining < n ? m_warmRemaining : n;
    const int32_t rest = n - warm;
    const int32_t span = m_remaining < rest ? m_remaining : rest;
    const int32_t links = destinationCount();
    double e = m_state;
    double previous = m_previous;
    bool advanced = false;
    for (int32_t i = 0; i < port.channelCount; ++i) {
        double* to = port.channels[i] ? port.channels[i]->buffer : nullptr;
        const double* from = nullptr;
        for (int32_t k = 0; oldPort && k < oldPort->channelCount && !from; ++k)
            if (oldPort->records[k].code == port.records[i].code && oldPort->channels[k])
                from = oldPort->channels[k]->buffer;
        double* out = to;
        if (to && from && (span > 0 || warm > 0)) {
            out = bufferPool()->acquire(n * int32_t(sizeof(double)));
            e = m_state;
            previous = m_previous;
            int32_t j = 0;
            for (; j < warm; ++j) out[j] = from[j];
            for (; j < warm + span; ++j) {
                out[j] = (e + 0.5) * from[j] + (0.5 - e) * to[j];
                const double next = m_coefficient * e - previous;
                previous = e;
                e = next;
            }
            for (; j < n; ++j) out[j] = to[j];
            advanced = true;
        } else if (out) {
            CBlockBufferPool::addRef(out);
        }
        if (!out) continue;
        // One reference per link: the one taken above goes to the first.
        for (int32_t k = 0; k < links; ++k) {
            if (k > 0) CBlockBufferPool::addRef(out);
            destinationConnection(k)->deliver(port.records[i].code, out);
        }
        if (links == 0) CBlockBufferPool::release(out);
    }
    if (span > 0) {
        // Every channel ran the same weights: the oscillator moves on once.
        if (!advanced) {
            for (int32_t j = 0; j < span; ++j) {
                const double next = m_coefficient * e - previous;
                previous = e;
                e = next;
            }
        }
        m_state = e;
        m_previous = previous;
        m_remaining -= span;
    }
    m_warmRemaining -= warm;
    for (int32_t k = 0; k < links; ++k) destinationConnection(k)->blockLength = blockLength();
    finishBlock();
}

// --- CModProcessSwitch ------------------------------------------------------------------------

CModProcessSwitch::CModProcessSwitch() {
    m_isLeaf = false;
}

CModProcessSwitch::~CModProcessSwitch() {
    if (m_fading) finishFade();
    destroyChildren();
    if (m_fade) {
        m_fade->disconnectAll();
        delete m_fade;
    }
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
    // Nothing plays between a reset and the next block: the new content takes over at once.
    if (m_fading) finishFade();
    m_playedSinceReset = false;
    m_bandPlan.armed = false;
    for (CAudioProcessBase* child : m_children) child->reset();
}

void CModProcessSwitch::process() {
    prepareBlock();
    m_playedSinceReset = true;
    // A dynamic band may hold its modules' work back for the stack's band bank. The bank takes
    // only a single container of modules; what the content is was settled when it was wired, so
    // a block asks no type question.
    CAudioBandQueue* bands = m_fading || !m_bankContent ? nullptr : CAudioBandQueue::active();
    if (bands && halmBandBankTakesContainer(*this)) {
        // A steady band queues its block whole, as it queued it item by item before.
        if (halmBandReplay(m_bandPlan, *bands, *this, *m_children[0])) {
            finishBlock();
            return;
        }
        double* input[2] = {};
        for (int32_t i = 0; i < 2; ++i)
            input[i] = port0()->channels[i] ? port0()->channels[i]->buffer : nullptr;
        finishBlock();
        bands->openBand(runHalmBandRecords);
        const int32_t record = bands->bandCount() - 1;
        m_children[0]->process();
        bands->closeBand();
        halmBandTakePlan(m_bandPlan, *bands, record, *this, *m_children[0], input);
        return;
    }
    m_bandPlan.armed = false;
    finishBlock();
    for (CAudioProcessBase* child : m_children) child->process();
    if (!m_fading) return;
    for (CAudioProcessBase* child : m_oldChildren) child->process();
    m_fade->process();
    // The old content goes at the start of the next block, when no buffer is in flight.
    if (m_fade->isDone() && !m_fadeDue) addTimer(0.0, &m_fadeDue);
}

void CModProcessSwitch::prepareAtRest() {
    // The walk clears the changes by which a band's plan would see that its processes or modules
    // were brought up to date: the band runs through them at the next block and takes a new one.
    m_bandPlan.armed = false;
    m_atRest = true;
    prepareOwnAtRest();
    m_atRest = false;
    for (CAudioProcessBase* child : m_children) child->prepareAtRest();
    if (!m_fading) return;
    for (CAudioProcessBase* child : m_oldChildren) child->prepareAtRest();
    m_fade->prepareAtRest();
}

void CModProcessSwitch::disconnectAll() {
    for (CAudioProcessBase* child : m_children) child->disconnectAll();
    for (CAudioProcessBase* child : m_oldChildren) child->disconnectAll();
    if (m_fade) m_fade->disconnectAll();
    CAudioProcessBase::disconnectAll();
    // The forward links to child 0 went with the base's.
    m_linkedPorts.clear();
    m_oldLinkedPorts.clear();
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
    if (m_retireDue) {
        m_retireDue = 0;
        collectRetired();
    }
    if (!hasInputFormat(*this)) return;
    bool recheck = false;
    if (m_fadeDue) {
        m_fadeDue = 0;
        if (m_fading) finishFade();
        // A selection made during the fade is taken now.
        recheck = true;
    }
    if (!m_children.isEmpty()) syncExtraPorts();

    const bool retry = m_retryDue != 0;
    m_retryDue = 0;
    if (m_forceDue) {
        m_forceDue = 0;
        recheck = true;
    }
    if (!m_indexChanged && !m_countChanged && !retry && !recheck && m_currentIndex != kNoIndex) return;
    if (m_fading) return; // taken when the fade ends
    int32_t index = 0;
    int32_t count = 0;
    readSelection(index, count);
    if (m_forcedIndex != kNoIndex) index = m_forcedIndex;
    if (index == m_currentIndex && count == m_currentCount && !retry) return;

    const CModProcessSwitchDef::CEntry* entry = entryFor(index);
    if (entry && !entry->definition) entry = nullptr;
    const bool built = m_currentIndex != kNoIndex;
    if (built && !retry && count == m_currentCount && entryFor(m_currentIndex) == entry) {
        // The same content: the children read the new value themselves (and fade where their
        // definitions say so); taking them down would restart the band from silence.
        m_currentIndex = index;
        return;
    }

    // Under a build budget that is spent, the old content plays on and the new one is made at
    // the next block.
    if (!CAudioBuildBudget::take()) {
        addTimer(0.0, &m_retryDue);
        return;
    }
    CArray<CAudioProcessBase*> made;
    // A forced selection fades as a heard change would, so that a rehearsal holds both contents.
    const bool heard = m_playedSinceReset || m_forcedIndex != kNoIndex;
    const bool fade = built && heard && entry && entry->fadeSeconds > 0.0 && !m_children.isEmpty();
    if (fade) {
        // The old children keep their name while they fade out.
        CString kept(std::move(m_childName));
        m_childName = std::move(m_oldChildName);
        m_oldChildName = std::move(kept);
    } else if (m_atRest && CAudioBuildBudget::isOpen() && entry && !m_children.isEmpty()) {
        // While the graph rests (a program being built), the old content goes first. The new one
        // is made in the same block when the budget pays for a second part, else at the next, as
        // if nothing had been there: no one hears the switch meanwhile, and the content made is
        // the one a single step makes.
        destroyChildren();
        if (!CAudioBuildBudget::take()) {
            m_currentIndex = kNoIndex;
            m_currentCount = -1;
            addTimer(0.0, &m_retryDue);
            return;
        }
    } else {
        destroyChildren();
    }
    if (entry && !makeChildren(*entry, index, count, m_childName, made)) {
        // Parameters in use: the whole selection is made again at the next block, the old
        // content playing on meanwhile.
        if (fade) {
            CString kept(std::move(m_childName));
            m_childName = std::move(m_oldChildName);
            m_oldChildName = std::move(kept);
        } else {
            m_currentIndex = kNoIndex;
            m_currentCount = -1;
        }
        addTimer(0.0, &m_retryDue);
        return;
    }
    m_currentIndex = index;
    m_currentCount = count;
    if (fade) startFade(int32_t(std::lround(inputRate() * entry->fadeSeconds)));
    for (CAudioProcessBase* child : made) m_children.add(child);
    wireChildren();
}

void CModProcessSwitch::destroyChain(CArray<CAudioProcessBase*>& chain, CArray<int32_t>& ports) {
    if (chain.isEmpty()) return;
    CAudioProcessBase* first = chain[0];
    disconnectPort(0, first, 0);
    for (int32_t key : ports) disconnectPort(key, first, key);
    ports.clear();
    for (int32_t k = 0; k + 1 < chain.count(); ++k) chain[k]->removeInput(chain[k + 1], 0, 0);
    removeEntryProcess(chain.last());
    for (CAudioProcessBase* child : chain) child->disconnectAll();
    for (CAudioProcessBase* child : chain) m_retired.add(child);
    chain.clear();
    collectRetired();
}

void CModProcessSwitch::collectRetired() {
    if (!m_retired.collect() && !m_retireDue) addTimer(0.0, &m_retireDue);
}

CAudioProcessBase* CModProcessSwitch::takeOwnedChild() {
    if (CAudioProcessBase* retired = m_retired.takeOne()) return retired;
    for (CArray<CAudioProcessBase*>* list : {&m_oldChildren, &m_children}) {
        if (list->isEmpty()) continue;
        CAudioProcessBase* child = list->last();
        list->removeAt(list->count() - 1);
        return child;
    }
    return nullptr;
}

void CModProcessSwitch::destroyChildren() {
    m_bankContent = false;
    m_bandPlan.armed = false;
    destroyChain(m_children, m_linkedPorts);
}

void CModProcessSwitch::startFade(int32_t frames) {
    if (!m_fade) {
        m_fade = new CModSwitchFade();
        m_fade->setCreationFields(&name(), nullptr, context(), group(), elementIndex(), bufferPool());
    }
    m_oldChildren.clear();
    for (CAudioProcessBase* child : m_children) m_oldChildren.add(child);
    m_children.clear();
    m_bankContent = false;
    m_bandPlan.armed = false;
    m_oldLinkedPorts.clear();
    for (int32_t key : m_linkedPorts) m_oldLinkedPorts.add(key);
    m_linkedPorts.clear();
    // The old chain's output moves from the consumers to the fade, which serves them instead.
    CAudioProcessBase* oldLast = m_oldChildren.last();
    removeEntryProcess(oldLast);
    addEntryProcess(m_fade);
    oldLast->addInput(m_fade, 1, 0);
    m_fade->start(frames, warmFrames());
    m_fading = true;
}

void CModProcessSwitch::finishFade() {
    m_fading = false;
    removeEntryProcess(m_fade);
    if (!m_oldChildren.isEmpty()) m_oldChildren.last()->removeInput(m_fade, 1, 0);
    if (!m_children.isEmpty()) {
        m_children.last()->removeInput(m_fade, 0, 0);
        addEntryProcess(m_children.last());
    } else {
        disconnectPort(0, m_fade, 0);
    }
    destroyChain(m_oldChildren, m_oldLinkedPorts);
    m_fade->disconnectAll();
}

void CModProcessSwitch::forceSelection(int32_t index) {
    m_forcedIndex = index;
    addTimer(0.0, &m_forceDue);
}

int32_t CModProcessSwitch::lastSelectableIndex() const {
    const auto* definition = dynamic_cast<const CModProcessSwitchDef*>(this->definition());
    int32_t last = -1;
    if (definition)
        for (const auto& node : definition->entries())
            if (node.key > last) last = node.key;
    return last;
}

void CModProcessSwitch::readSelection(int32_t& index, int32_t& count) const {
    index = roundedValue(m_indexValue, group(), elementIndex());
    count = roundedValue(m_countValue, group(), elementIndex());
}

const CModProcessSwitchDef::CEntry* CModProcessSwitch::entryFor(int32_t index) const {
    const auto* definition = dynamic_cast<const CModProcessSwitchDef*>(this->definition());
    return definition ? definition->selectEntry(index) : nullptr;
}

bool CModProcessSwitch::makeChildren(const CModProcessSwitchDef::CEntry& entry, int32_t, int32_t count,
                                     CString& childName, CArray<CAudioProcessBase*>& made) {
    const auto* definition = dynamic_cast<const CModProcessSwitchDef*>(this->definition());
    const bool bank = definition && definition->isAllpassBank();
    const int32_t n = bank ? count - 1 - elementIndex() : 1;
    if (n < 1) return true;

    // The children keep a pointer to this name: it changes only while none uses it.
    childName = name();
    if (!entry.childName.isEmpty()) {
        childName.append(".");
        childName.append(entry.childName);
    }

    for (int32_t k = 0; k < n; ++k) {
        CAudioProcessBase* child = nullptr;
        bool retryLater = false;
        CError* error = entry.definition->createProcess(child, &childName, context(), group(),
                                                        k + elementIndex() + (bank ? 1 : 0), bufferPool(),
                                                        false, false, &retryLater);
        if (retryLater) {
            // The parameters were in use: no half-built chain.
            CError::destroy(error);
            if (child) {
                child->disconnectAll();
                delete child;
            }
            for (CAudioProcessBase* part : made) {
                part->disconnectAll();
                delete part;
            }
            made.clear();
            return false;
        }
        if (error) {
            modProcessSwitchQueueError(name(), error);
            // A process whose init failed is not wired: the chain goes on without it.
            if (child) {
                child->disconnectAll();
                delete child;
            }
            continue;
        }
        if (child) made.add(child);
    }
    return true;
}

void CModProcessSwitch::wireChildren() {
    m_bankContent = m_children.count() == 1 && halmBandBankContent(*m_children[0]);
    m_bandPlan.armed = false;
    if (m_children.isEmpty()) {
        // Nothing selected: while fading, the input itself is the new content.
        if (m_fading) connectPort(0, m_fade, 0);
        return;
    }
    CAudioProcessBase* first = m_children[0];
    connectPort(0, first, 0);
    for (int32_t p = 0; p < portCount(); ++p) {
        const CAudioProcessPort* port = portAt(p);
        if (port->number < 1 || port->connections.isEmpty()) continue;
        connectPort(port->number, first, port->number);
        m_linkedPorts.add(port->number);
    }
    for (int32_t k = 0; k + 1 < m_children.count(); ++k) m_children[k]->addInput(m_children[k + 1], 0, 0);
    if (m_fading)
        m_children.last()->addInput(m_fade, 0, 0);
    else
        addEntryProcess(m_children.last());
}

} // namespace kel
