#include "Audio/Params/CAudioParamUndo.h"

#include "Audio/Params/CAudioParamCollector.h"

#define KEL_SOURCE "Audio/CAudioParamUndo"

namespace kel {

CAudioParamUndoHistory* CAudioParamUndoHistory::clone() const {
    auto* copy = new CAudioParamUndoHistory();
    for (const auto& s : steps) copy->steps.emplace_back(s->clone());
    copy->position = position;
    return copy;
}

CAudioParamUndo::~CAudioParamUndo() {
    if (m_history)
        while (!m_history->steps.empty()) m_history->steps.pop_back();
}

CError* CAudioParamUndo::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    const int32_t n = getAttrInt("undo-count-max");
    m_limit = n >= 5 ? n : 4;
    return nullptr;
}

void CAudioParamUndo::submitData(CAudioParamUndoData* stepIn) {
    std::unique_ptr<CAudioParamUndoData> step(stepIn);
    if (!step) return;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // A step that wrote values equal to those it found (a restore of the state as it is, a
    // rename to the same text) would be an undo that does nothing: it is dropped like an empty one.
    if (step->snapshotCount() == 0 || !step->hasChanges()) return;
    if (!m_history) m_history = std::make_unique<CAudioParamUndoHistory>();
    auto& h = *m_history;
    if (h.position > 0 && step->mergeFlag()) {
        CAudioParamUndoData& previous = *h.steps[size_t(h.position - 1)];
        if (previous.mergeFlag() && previous.mergeId() == step->mergeId() && previous.mergeNewValues(*step))
            return;
    }
    while (int32_t(h.steps.size()) > h.position) h.steps.pop_back();
    if (int32_t(h.steps.size()) >= m_limit) {
        h.steps.erase(h.steps.begin());
        h.position = int32_t(h.steps.size());
    }
    h.steps.push_back(std::move(step));
    h.position = int32_t(h.steps.size());
    onHistoryChanged();
}

void CAudioParamUndo::getHistory(CStringArray& titles, int32_t& position) {
    titles.clear();
    titles.add(CString("Undo history start"));
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    position = 0;
    if (!m_history) return;
    for (const auto& s : m_history->steps) titles.add(s->title());
    position = m_history->position;
}

void CAudioParamUndo::setHistoryPosition(int32_t target, bool notify) {
    // What the writes queue (host notifications, a program rename that takes a registry's mutex)
    // runs once the history's mutex is let go: a registry takes its mutex before this one.
    CAudioParamBatch batch(m_collector);
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (target < 0 || !m_history || target > int32_t(m_history->steps.size()) ||
        target == m_history->position)
        return;
    auto& h = *m_history;
    // Without a collector there is nothing to resolve the names with: the position still moves.
    while (h.position < target) {
        if (m_collector) h.steps[size_t(h.position)]->applyNew(*m_collector);
        ++h.position;
    }
    while (h.position > target) {
        --h.position;
        if (m_collector) h.steps[size_t(h.position)]->applyOld(*m_collector);
    }
    if (notify) onHistoryChanged();
}

void CAudioParamUndo::swapHistory(std::unique_ptr<CAudioParamUndoHistory>& outSlot,
                                  std::unique_ptr<CAudioParamUndoHistory>& inSlot) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    std::unique_ptr<CAudioParamUndoHistory> active = std::move(m_history);
    outSlot = std::move(active);
    m_history = std::move(inSlot);
    onHistoryChanged();
}

void CAudioParamUndo::clearHistory() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_history.reset();
    onHistoryChanged();
}

void CAudioParamUndo::copyHistoryTo(std::unique_ptr<CAudioParamUndoHistory>& slot) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    slot.reset(m_history ? m_history->clone() : nullptr);
}

int32_t CAudioParamUndo::stepCount() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_history ? int32_t(m_history->steps.size()) : 0;
}

const CAudioParamUndoData* CAudioParamUndo::step(int32_t index) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (!m_history || index < 0 || index >= int32_t(m_history->steps.size())) return nullptr;
    return m_history->steps[size_t(index)].get();
}

} // namespace kel
