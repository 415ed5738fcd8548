// Copies of parameter writes on their way to the render thread. The collector keeps one pending
// list that writers append to (or merge into) under the audio environment's hand-over lock and
// that the render thread detaches whole at the start of a render call; an operation that writes
// several parameters (a preset, an undo step) fills a deferred list of its own, without a lock,
// and hands it over in one piece. Each node owns its copy of the update's values and items, so
// the writer's buffers may go as soon as the post returns.
#pragma once

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"

#include <cstdint>

namespace kel {

class CAudioParam;

// One pending write: the parameter and an own copy of the update.
struct CAudioParamUpdateNode {
    CAudioParam* param = nullptr;
    CAudioParamUpdate update; // values and items point into the two fields below
    CArray<double> values;    // 8 inline
    CAudioParamData items;
    CAudioParamUpdateNode* next = nullptr;

    // A node holding a copy of update for param: count * element size values (none for a count
    // below 1); for string and raw data each id rounded half away from zero and its item cloned
    // into the node's own table under a new id. [audio thread]
    static CAudioParamUpdateNode* make(CAudioParam* param, const CAudioParamUpdate& update);
    // Points the update at the node's own values and items again (after they changed). [audio thread]
    void repoint() {
        update.values = values.data();
        update.items = &items;
    }
};

class CAudioParamUpdateList {
public:
    // Empty. [audio thread]
    CAudioParamUpdateList() = default;
    // Frees every node. [audio thread]
    ~CAudioParamUpdateList() { clear(); }
    CAudioParamUpdateList(const CAudioParamUpdateList&) = delete;
    CAudioParamUpdateList& operator=(const CAudioParamUpdateList&) = delete;

    // Appends a copy of update for param (a deferred list, owned by one operation: no lock).
    // [any thread, not audio]
    void appendCopy(CAudioParam* param, const CAudioParamUpdate& update) {
        append(CAudioParamUpdateNode::make(param, update));
    }
    // Links node at the tail and makes it the merge candidate of its parameter and group (a
    // format write clears its parameter's candidates). [any thread, not audio]
    void append(CAudioParamUpdateNode* node);
    // Merges update into the candidate of its parameter and group when that node accepts it
    // (same format, no gap; never a format write); false when the update must be appended.
    // [any thread, not audio]
    bool tryMerge(CAudioParam* param, const CAudioParamUpdate& update);
    // Moves every node of other to the tail of this list, in order; other is left empty.
    // When merge is set, each node is first merged into this list's candidate and freed when
    // that succeeds. The list carries a program change when either did. [any thread, not audio]
    void takeAll(CAudioParamUpdateList& other, bool merge);

    // Whether the list carries a whole program's values (a preset, a restored state): the render
    // thread fades the output out, applies it in the silence and fades in, since linking parts
    // of the graph in or out under filters that hold state would click. [audio thread]
    bool isProgramChange() const { return m_programChange; }
    void setProgramChange(bool on) { m_programChange = on; }

    // Frees every node and the merge index; the list is empty. [audio thread]
    void clear();

    CAudioParamUpdateNode* head() const { return m_head; } // [audio thread]
    bool isEmpty() const { return m_head == nullptr; }     // [audio thread]
    // Nodes in the list (a walk). [audio thread]
    int32_t count() const;

    // Merges u into node s, both of one parameter and group, when s can describe what applying s
    // and then u leaves: same format and no gap between the two runs. [audio thread]
    static bool mergeInto(CAudioParamUpdateNode& s, const CAudioParamUpdate& u);

private:
    CAudioParamUpdateNode* m_head = nullptr;
    CAudioParamUpdateNode* m_tail = nullptr;
    bool m_programChange = false;
    // Per parameter, per group, the last node of that group after the parameter's last format
    // write: the node a new write of the group may merge into. Kept on every append, so that a
    // merge costs a lookup instead of a walk of the list.
    CMap<const CAudioParam*, CMap<int32_t, CAudioParamUpdateNode*>> m_candidates;
};

} // namespace kel
