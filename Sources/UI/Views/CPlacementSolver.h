// The numeric engine under a window's layout. It holds variables that are either constants or
// short postfix programs over constants and other variables; when a value changes, every program
// that reads it runs again at once, depth first, so all values stay consistent without a solving
// step. Each variable belongs to a view area, which is queued for an area update when the value
// changes. The solver also keeps the four work queues of the layout pass.
// A change of the window scale reaches nearly every variable, many of them once per scaled size
// above them, so the cost of one evaluation is what a scale change costs: programs run in a
// compiled form of one cache line beside their variable's record, and a dependent whose operands
// kept their values since it last ran is passed by (it would give the same value again). Values,
// the order of the update queue and refusals are exactly those of the plain recursive rules.
// Main thread only (the editor's layout); no locks. Memory comes from the pool.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"

#include <cstdint>

namespace kel {

class CViewArea;

// The dependents of a variable: variable indices in the order in which they were registered,
// each at most once. Short lists are searched; a long one (every size given in units depends on
// the window's scale variable) keeps a hash index, and removal leaves a hole (-1) that the next
// compaction closes, so linking and unlinking stay cheap however long the list grows. The order
// of the live entries is always the registration order.
class CPlacementDependents {
public:
    CPlacementDependents() = default;
    ~CPlacementDependents();
    CPlacementDependents(const CPlacementDependents&) = delete;
    CPlacementDependents& operator=(const CPlacementDependents&) = delete;

    // Live entries. [main thread]
    int32_t count() const { return m_items.count() - m_holes; }
    bool isEmpty() const { return count() == 0; }
    bool contains(int32_t variable) const { return find(variable) >= 0; }
    // Appends the variable unless present. [main thread]
    void add(int32_t variable);
    // Removes the variable when present. [main thread]
    void remove(int32_t variable);
    // Empties the list and releases its storage. [main thread]
    void reset();

    // Slots in order, holes (-1) included: walk 0 <= i < slotCount() and skip negative entries.
    // [main thread]
    int32_t slotCount() const { return m_items.count(); }
    int32_t slot(int32_t i) const { return m_items[i]; }
    const int32_t* slots() const { return m_items.data(); }

private:
    // The slots: four inline, the rest in a pool block, so that a variable record with its
    // owner and a short list fills one cache line.
    class CSlots {
    public:
        static constexpr int32_t kInline = 4;
        CSlots() = default;
        ~CSlots() { reset(); }
        CSlots(const CSlots&) = delete;
        CSlots& operator=(const CSlots&) = delete;
        int32_t count() const { return m_count; }
        int32_t* data() { return m_heap ? m_heap : m_inline; }
        const int32_t* data() const { return m_heap ? m_heap : m_inline; }
        int32_t& operator[](int32_t i) {
            KEL_ASSERT(i >= 0 && i < m_count);
            return data()[i];
        }
        int32_t operator[](int32_t i) const {
            KEL_ASSERT(i >= 0 && i < m_count);
            return data()[i];
        }
        void add(int32_t v);
        void removeAt(int32_t i);
        void setCount(int32_t n) {
            KEL_ASSERT(n >= 0 && n <= m_count);
            m_count = n;
        }
        void reset();

    private:
        int32_t* m_heap = nullptr;
        int32_t m_count = 0;
        int32_t m_capacity = kInline;
        int32_t m_inline[kInline];
    };

    static constexpr int32_t kIndexFrom = 16; // lists longer than this get the hash index
    int32_t find(int32_t variable) const;     // slot of the variable, or -1
    void rebuildIndex();
    void indexInsert(int32_t slot);
    void indexErase(int32_t variable);

    CSlots m_items;
    int32_t m_holes = 0;
    int32_t m_indexSize = 0;    // power of two
    int32_t* m_index = nullptr; // open addressing over slots, -1 empty; null for short lists
};

// The program of one variable, in a 128-byte slot of its own (two cache lines): the words of
// every program the layout builds fit inline, and propagation, which runs one program per
// dependent, reads nothing else of the variable unless the value changed.
struct alignas(64) CPlacementCode {
    static constexpr int32_t kInlineWords = 26;

    int32_t count = 0;
    int32_t capacity = kInlineWords;
    int32_t* heap = nullptr; // words beyond the inline room, from the pool
    int32_t stackDepth = 0;  // deepest value stack the program needs (known once it is checked)
    int32_t reserved = 0;
    int32_t words[kInlineWords];

    int32_t size() const { return count; }                      // [main thread]
    bool isEmpty() const { return count == 0; }                 // [main thread]
    const int32_t* data() const { return heap ? heap : words; } // [main thread]
    int32_t operator[](int32_t i) const {
        KEL_ASSERT(i >= 0 && i < count);
        return data()[i];
    }
    void clear() { // [main thread]
        count = 0;
        stackDepth = 0;
    }
    // Copies n words in (growing the heap room when they do not fit). [main thread]
    void assign(const int32_t* source, int32_t n);
    // Empties the program and returns its heap room. [main thread]
    void release();
};
static_assert(sizeof(CPlacementCode) == 128, "a program slot is two cache lines");

// The form in which propagation runs a program: the postfix words rewritten once, when the
// program is installed, for an accumulator that holds the top of the stack, with each push of a
// variable or constant folded into the operation that consumes it and the count of a max-of-N
// folded into the instruction. One word per instruction (operand << 5 | operation); the same
// operations in the same order as the words, so every result is the same to the bit. A program
// that does not fit falls back to the words; one that can leave no single value is marked so.
struct alignas(64) CPlacementFastCode {
    static constexpr int32_t kWords = 13;
    static constexpr int32_t kUseWords = -1; // an operand out of reach: run the postfix words
    static constexpr int32_t kNoValue = -2;  // leaves none or several values: never gives a result
    static constexpr int32_t kLong = -3;     // longer than the line: the words are in a pool block

    int32_t count = 0;     // 0: no program
    int32_t words[kWords]; // for a long program, the address of its pool block
    // The solver's clock when the program last ran; 0 when it must run when next reached (new,
    // or its result was refused). A program whose operands kept their values since it ran gives
    // the value it gave then, which the variable holds already or found to be no change: the
    // walk passes it by.
    uint64_t ranAt = 0;

    const int32_t* longWords() const { // [main thread]
        const int32_t* p;
        __builtin_memcpy(&p, words, sizeof(p));
        return p;
    }
};
static_assert(sizeof(CPlacementFastCode) == 64, "a compiled program is one cache line");

// One solver variable's other fields. Records live in fixed pages and never move; the values and
// the postfix words live apart, in dense pages of their own, so that running a program reads few
// cache lines. Areas keep pointers to their values and read them directly. A record is one cache
// line: propagation reads its owner and its dependents with one fetch.
struct alignas(64) CPlacementVariable {
    CViewArea* owner = nullptr;
    int32_t nextFree = -1; // free-list link while the record is free (-1 ends the list)
    bool inUse = false;
    CPlacementDependents dependents; // variables whose programs read this one
};
static_assert(sizeof(CPlacementVariable) == 64, "a variable record is one cache line");

// A variable's compiled program and its record side by side, 128-byte aligned: the processor
// fetches such pairs of lines together, so the walk, which marks a dependent in its program line
// and reads its record when its value changed, finds both in the cache.
struct alignas(128) CPlacementSlot {
    CPlacementFastCode fast;
    CPlacementVariable record;
};
static_assert(sizeof(CPlacementSlot) == 128, "a variable slot is two cache lines");

class CPlacementSolver : public CCheckedObject {
public:
    // Program opcodes; 0 and 13 take one operand word. Any other word is skipped.
    enum EOpcode : int32_t {
        kPushConstant = 0,
        kDivide = 1,
        kSafeDivide = 2, // pop c, b, a: a / b when |b| > |b| * 0.0001, else c
        kHalve = 3,
        kFloor = 4,
        kMax = 5,
        kMaxOfN = 6, // count on top (rounded), then N items; N = 0 turns the count into 0.0
        kMin = 7,
        kClamp = 8, // pop c, b, a: min(max(a, b), c)
        kSubtract = 9,
        kMultiply = 10,
        kAdd = 11,
        kRound = 12, // halves away from zero
        kPushVariable = 13,
    };

    // The four work queues of the layout pass.
    enum EQueue : int32_t {
        kDirtyQueue = 0,
        kCompactQueue = 1,
        kRedrawQueue = 2,
        kUpdateQueue = 3,
        kQueueCount = 4
    };

    static constexpr int32_t kPageRecords = 2048; // index >> 11 is the page, index & 2047 the slot
    // A value computed at this propagation level or deeper is refused and logged.
    static constexpr int32_t kRefusedLevel = 201;
    // Value stack that every solver has; a checked program that needs more grows it.
    static constexpr int32_t kBaseStackDepth = 256;

    // Counters for benchmarks and tests: programs run, queue appends (or refusals of duplicates)
    // and propagation steps refused for their depth.
    struct CStats {
        uint64_t evaluations = 0;
        uint64_t queueOperations = 0;
        uint64_t refusals = 0; // propagation steps refused at level 201
        uint64_t passedBy = 0; // dependents not run again: their operands kept their values
    };

    // Empty arrays, no pages, no queues, free-list head -1. [main thread]
    CPlacementSolver();
    // Releases every page and record storage, the queues and the constant table. [main thread]
    ~CPlacementSolver() override;
    CPlacementSolver(const CPlacementSolver&) = delete;
    CPlacementSolver& operator=(const CPlacementSolver&) = delete;

    // A fresh variable (value 0.0, owner set, no program, no dependents): the first has index 0,
    // fresh ones rise by one, freed ones are reused last freed first. The address of its value
    // (fixed for the variable's life) goes to *value when given. [main thread]
    int32_t allocVariable(CViewArea* owner, double** value = nullptr);
    // Releases variable i: its dependents lose their programs (keeping their values), its own
    // program is unlinked, its value becomes 0.0. An index that is not in use is ignored.
    // [main thread]
    void freeVariable(int32_t i);

    // Index of a constant equal to x within the relative tolerance 0.0001 (the lowest such
    // index), appending x when there is none. Constants are never removed. [main thread]
    int32_t internConstant(double x);

    // Installs a program for variable i and evaluates it. An identical non-empty program does
    // nothing; an empty one only removes the dependency links (the value stays). A program that
    // could run past its stack or tables (an operand index out of range or naming a free
    // variable, a stack underflow, a max-of-N count that is not a constant in 0..items below
    // it, an operand word missing) is refused with a log line: nothing changes. Returns whether
    // the program was taken. [main thread]
    bool setProgram(int32_t i, const int32_t* words, int32_t length);
    bool setProgram(int32_t i, const CArray<int32_t>& words) {
        return setProgram(i, words.data(), words.count());
    }
    // Makes variable i the constant x; a change propagates to its dependents and queues the
    // owner's area update. Propagation goes at most 200 levels deep: the step at level 201 is
    // refused with the log line "Too many recursions (level 201)", the variable and what follows
    // from it keep their values, and the area owning it has its parent queued for layout, which
    // installs the programs anew. [main thread]
    void setValue(int32_t i, double x);
    // Drops the program and its links; the value stays and nothing is evaluated. [main thread]
    void clearProgram(int32_t i);

    // The value, the program and the other fields of variable i (0 <= i < record capacity).
    // [main thread]
    double& valueRef(int32_t i) {
        KEL_ASSERT(i >= 0 && i < m_capacity);
        return m_valuePages[i >> 11][i & (kPageRecords - 1)];
    }
    const double& valueRef(int32_t i) const {
        KEL_ASSERT(i >= 0 && i < m_capacity);
        return m_valuePages[i >> 11][i & (kPageRecords - 1)];
    }
    CPlacementCode& code(int32_t i) {
        KEL_ASSERT(i >= 0 && i < m_capacity);
        return m_codePages[i >> 11][i & (kPageRecords - 1)];
    }
    const CPlacementCode& code(int32_t i) const {
        KEL_ASSERT(i >= 0 && i < m_capacity);
        return m_codePages[i >> 11][i & (kPageRecords - 1)];
    }
    CPlacementVariable& record(int32_t i) {
        KEL_ASSERT(i >= 0 && i < m_capacity);
        return m_pages[i >> 11][i & (kPageRecords - 1)].record;
    }
    const CPlacementVariable& record(int32_t i) const {
        KEL_ASSERT(i >= 0 && i < m_capacity);
        return m_pages[i >> 11][i & (kPageRecords - 1)].record;
    }
    double value(int32_t i) const { return valueRef(i); }                                 // [main thread]
    bool isInUse(int32_t i) const { return i >= 0 && i < m_capacity && record(i).inUse; } // [main thread]

    int32_t constantCount() const { return m_constants.count(); }       // [main thread]
    double constant(int32_t index) const { return m_constants[index]; } // [main thread]
    int32_t recordCapacity() const { return m_capacity; }               // [main thread]
    int32_t freeListHead() const { return m_freeHead; }                 // [main thread]

    // Queue operations: append the area unless the queue holds it already. Null is ignored.
    // [main thread]
    void addDirtyArea(CViewArea* area) { addToQueue(kDirtyQueue, area); }
    void addCompactSizeRequest(CViewArea* area) { addToQueue(kCompactQueue, area); }
    void addRedrawArea(CViewArea* area) { addToQueue(kRedrawQueue, area); }
    void addAreaUpdate(CViewArea* area) { addToQueue(kUpdateQueue, area); }
    void addToQueue(EQueue queue, CViewArea* area);
    // Removes the area from all four queues (its destruction). [main thread]
    void removeArea(CViewArea* area);

    // The areas waiting in a queue, in queueing order. [main thread]
    const CArray<CViewArea*>& queue(EQueue queue) const { return m_queues[queue]; }
    bool hasQueued(EQueue queue) const { return !m_queues[queue].isEmpty(); } // [main thread]
    // Hands the queue's areas over to the caller and leaves an empty queue behind, so that areas
    // queued while the caller works through them land in a fresh queue. [main thread]
    CArray<CViewArea*> detachQueue(EQueue queue);

    CStats& stats() { return m_stats; } // [main thread]

private:
    // The next program reaching i runs it.
    void mustRun(int32_t i) { fast(i).ranAt = 0; }
    bool checkProgram(const int32_t* words, int32_t length, int32_t& depth) const;
    // Rewrites variable i's checked program into its compiled form (or empties that form).
    void compile(int32_t i);
    void clearCompiled(int32_t i);
    CPlacementFastCode& fast(int32_t i) { return m_pages[i >> 11][i & (kPageRecords - 1)].fast; }
    void linkDependencies(int32_t i, bool unlink);
    // Runs variable i's program; true with the result when exactly one value remains.
    bool runProgram(const CPlacementCode& c, double& result);
    // Stores x computed for variable i at the given level (the value was a change and the level
    // is below the refusal level) and propagates it depth first.
    void storeAndPropagate(int32_t i, int32_t level, double x);
    // Evaluates i with the level its caller had and propagates the result.
    void evaluateAndStore(int32_t i, int32_t level);
    // The depth-first walk: evaluates the variables of the slots (holes skipped) with the level,
    // propagates each change, then queues the owner (when not null).
    // changedAt is the clock when the values the slots read changed (UINT64_MAX: run them all).
    void walk(const int32_t* slots, int32_t count, int32_t level, CViewArea* owner, uint64_t changedAt);
    void addPage();
    // Logs a propagation step refused at the level and queues the variable's owner's parent (or
    // the root itself) to be laid out again.
    void refuse(int32_t i, int32_t level);
    int32_t internLinear(double x);

    // Frame of the depth-first propagation walk: the dependents of the variable whose value was
    // stored, the next of them to evaluate, the level at which it was stored and its owner.
    struct CFrame {
        const int32_t* slots;
        int32_t count;
        int32_t next;
        int32_t level;
        CViewArea* owner;
        uint64_t changedAt; // the clock when the frame's variable stored its value
    };
    // An entry of the ordered index of finite constants.
    struct CConstantKey {
        double value;
        int32_t index;
    };

    CArray<double> m_constants;
    CArray<CConstantKey> m_constantIndex; // finite constants by value
    int32_t m_firstInfinite = -1;         // lowest index of an infinite constant, -1 when none
    int32_t m_freeHead = -1;
    CArray<CViewArea*> m_queues[kQueueCount];
    int32_t m_capacity = 0;
    CArray<CPlacementSlot*> m_pages; // aligned to 128 bytes inside the blocks below
    CArray<void*> m_pageBlocks;
    CArray<double*> m_valuePages;
    CArray<CPlacementCode*> m_codePages; // aligned to 64 bytes inside the blocks below
    CArray<void*> m_codeBlocks;
    CArray<double> m_stack;     // the value stack, sized by the deepest checked program
    CArray<int32_t> m_compiled; // scratch of compile
    CArray<CFrame> m_frames;    // the propagation walk
    CStats m_stats;
    // Ticks at every program run and every stored value of a walk. A dependent whose last run
    // is later than the change of the variable that reaches it has nothing new to read: every
    // operand that changed since then had its own frame, which ran it again (or refused it,
    // which clears its run time), and those frames are done before the walk comes back.
    uint64_t m_clock = 0;
};

} // namespace kel
