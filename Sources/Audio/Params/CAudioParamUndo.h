// The undo history of an instance's parameters ("undo-count-max" steps at most): writers submit
// finished steps, which are dropped when empty, merged into the last applied step when both carry
// the same merge id, or appended after dropping the redo steps. Moving the position undoes or
// redoes whole steps. Registries park and swap whole histories for programs and A/B comparison.
// Main thread; the undo mutex is taken before any parameter lock.
#pragma once

#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kel {

class CAudioParamCollector;

// Steps and the position: steps before it are applied, steps from it on can be redone.
struct CAudioParamUndoHistory {
    std::vector<std::unique_ptr<CAudioParamUndoData>> steps;
    int32_t position = 0;

    // A deep copy of every step and the position. [main thread]
    CAudioParamUndoHistory* clone() const;
};

class CAudioParamUndo : public CObject {
public:
    // No history, no collector. [main thread]
    CAudioParamUndo() = default;
    // [main thread]
    ~CAudioParamUndo() override;

    // Base init, then the limit from "undo-count-max" (4 below 5). [main thread]
    CError* init() override;

    // Takes the step: empty steps and steps that changed no value are destroyed, a step with the
    // merge id of the last applied one is folded into it, any other is appended (the oldest
    // dropped at the limit). [main thread]
    void submitData(CAudioParamUndoData* step);
    // "Undo history start", then each step's title; position 0 without history. [main thread]
    void getHistory(CStringArray& titles, int32_t& position);
    // Undoes or redoes steps up to target; out-of-range targets are ignored. [main thread]
    void setHistoryPosition(int32_t target, bool notify);

    // Parks the active history in *outSlot (deleting what it held) and makes *inSlot's history
    // (or none) active; then onHistoryChanged. [main thread]
    void swapHistory(std::unique_ptr<CAudioParamUndoHistory>& outSlot,
                     std::unique_ptr<CAudioParamUndoHistory>& inSlot);
    // Deletes the active history; then onHistoryChanged. [main thread]
    void clearHistory();
    // Puts a deep copy of the active history (or none) into slot. [main thread]
    void copyHistoryTo(std::unique_ptr<CAudioParamUndoHistory>& slot);

    // Told after the history changed; empty here. [main thread]
    virtual void onHistoryChanged() {}

    // The collector that resolves the names of undone steps; set by the subclass. [main thread]
    void setCollector(CAudioParamCollector* collector) { m_collector = collector; }
    int32_t limit() const { return m_limit; } // [main thread]
    // Steps held (0 without history). [main thread]
    int32_t stepCount();
    // The step at index, or null. [main thread]
    const CAudioParamUndoData* step(int32_t index);

protected:
    // The undo mutex, which a derived endpoint also takes around its own pending steps and
    // listener tables (recursive: the history operations take it again inside). [main thread]
    std::recursive_mutex& undoMutex() { return m_mutex; }
    CAudioParamCollector* collector() const { return m_collector; } // [main thread]

private:
    std::recursive_mutex m_mutex;
    CAudioParamCollector* m_collector = nullptr;
    int32_t m_limit = 4;
    std::unique_ptr<CAudioParamUndoHistory> m_history;
};

} // namespace kel
