// One undo step: a title, a merge flag and id, and per parameter (by full name) the snapshots of
// every group the step touched: the group's content before the first write of the step and after
// the last one. The write path records into it under the parameter's lock; the undo history
// merges, undoes and redoes whole steps. Built by one writer at a time; main thread or the host's
// automation thread, never the render thread.
#pragma once

#include "Audio/Params/CAudioParamData.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"

#include <compare>
#include <cstdint>
#include <memory>
#include <vector>

namespace kel {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamStorage;

// The recorded state of one group of one parameter. Values are copies; the items of string and
// raw elements are clones in the snapshot's own table, so later writes cannot invalidate them.
struct CAudioParamUndoSnapshot {
    int32_t group = 0;
    int32_t elementSize = 1;
    int32_t dataType = 0;
    bool isSingleGroup = false;
    bool isSingleElement = false;
    int32_t oldCount = 0;
    int32_t newCount = 0;
    std::vector<double> oldValues;
    std::vector<double> newValues;
    CAudioParamData items;
};

// One element of one group whose edit an editor has begun inside a step. Ordered by element, then
// group, so that edits end element by element; both numbers are kept whole, whatever their range.
struct CAudioParamEditKey {
    int32_t element = 0;
    int32_t group = 0;
    auto operator<=>(const CAudioParamEditKey&) const = default;
};

struct CAudioParamUndoEntry {
    std::vector<std::unique_ptr<CAudioParamUndoSnapshot>> snapshots;
    // The elements whose edit has begun → their parameter, filled by the editor channel while it
    // writes; the channel ends every one of them when the step is submitted or discarded.
    CMap<CAudioParamEditKey, CAudioParam*> touched;
};

class CAudioParamUndoData : public CCheckedObject {
public:
    // An untitled step without merge id. [any thread, not audio]
    CAudioParamUndoData() = default;
    // [any thread, not audio]
    CAudioParamUndoData(const CString& title, bool mergeFlag = false, int32_t mergeId = -1)
        : m_title(title), m_mergeFlag(mergeFlag), m_mergeId(mergeId) {}
    // [any thread, not audio]
    ~CAudioParamUndoData() override = default;
    CAudioParamUndoData(const CAudioParamUndoData&) = delete;
    CAudioParamUndoData& operator=(const CAudioParamUndoData&) = delete;

    // The group's values before a write (group 9999 records group 0, which a redefinition
    // rewrites). The first old state of a group within the step is kept. [any thread, not audio]
    virtual void recordOldValues(CAudioParam& param, int32_t group);
    // The group's values after the write; nothing when no old state was recorded or the format
    // changed since. [any thread, not audio]
    virtual void recordNewValues(CAudioParam& param, int32_t group);
    // Both records with an absent flag: absent records count 0 and no values (a group that did
    // not exist before, or no longer exists). [any thread, not audio]
    void recordOld(const CString& name, int32_t group, const CAudioParamStorage& storage, bool absent);
    void recordNew(const CString& name, int32_t group, const CAudioParamStorage& storage, bool absent);

    // Folds newer into this step when every parameter newer touched was touched here with the same
    // group records (this step may hold more): this step takes newer's new values of those. False,
    // and nothing changed, otherwise. [any thread, not audio]
    bool mergeNewValues(const CAudioParamUndoData& newer);
    // Writes every snapshot's old (undo) or new (redo) content through the write path, without
    // recording, and hands all copies to the render thread at once. [any thread, not audio]
    void applyOld(CAudioParamCollector& collector) { apply(collector, false); }
    void applyNew(CAudioParamCollector& collector) { apply(collector, true); }

    // A deep copy (title, merge data, snapshots; not the touched maps). [any thread, not audio]
    CAudioParamUndoData* clone() const;

    // The entry of a full name, made empty when absent. [any thread, not audio]
    CAudioParamUndoEntry& findOrAddEntry(const CString& name);
    // Snapshots recorded in all entries; 0 means the step wrote nothing. [any thread, not audio]
    int32_t snapshotCount() const;
    // Whether any snapshot's content after the step differs from its content before (element
    // counts, values bit for bit, texts and bytes of items). [any thread, not audio]
    bool hasChanges() const;
    // The entry of a name, or null. [any thread, not audio]
    const CAudioParamUndoEntry* findEntry(const CString& name) const;
    // Every entry, in order of the full names. [any thread, not audio]
    CMap<CString, CAudioParamUndoEntry>& entries() { return m_entries; }

    const CString& title() const { return m_title; }         // [any thread, not audio]
    void setTitle(const CString& title) { m_title = title; } // [any thread, not audio]
    bool mergeFlag() const { return m_mergeFlag; }           // [any thread, not audio]
    int32_t mergeId() const { return m_mergeId; }            // [any thread, not audio]

private:
    void apply(CAudioParamCollector& collector, bool useNew);

    CString m_title;
    bool m_mergeFlag = false;
    int32_t m_mergeId = -1;
    CMap<CString, CAudioParamUndoEntry> m_entries;
};

} // namespace kel
