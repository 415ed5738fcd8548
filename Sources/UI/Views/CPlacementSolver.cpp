#include "UI/Views/CPlacementSolver.h"

#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "UI/Views/CViewArea.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace kel {

namespace {

constexpr double kChangeEpsilon = 2.2204461e-16;
constexpr double kConstantTolerance = 0.0001;

// A new value counts only when it differs beyond the relative epsilon, so NaN and infinite
// results never replace a value.
inline bool isChange(double oldValue, double x) {
    return std::fabs(oldValue - x) > (std::fabs(x) + std::fabs(oldValue)) * kChangeEpsilon;
}

inline bool constantMatches(double c, double x) {
    return std::fabs(c - x) <= (std::fabs(c) + std::fabs(x)) * kConstantTolerance;
}

// Max and min of the programs: when either operand is NaN the top one (b) wins.
inline double maxOp(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return b;
    return a > b ? a : b;
}
inline double minOp(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return b;
    return a < b ? a : b;
}

// The count of a max-of-N instruction as the interpreter turns it into an integer; a count
// outside the int range is reported as -1 (refused).
inline int64_t maxOfNCount(double n) {
    const double r = roundAway(n);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return -1;
    return int64_t(r);
}

} // namespace

// --- Dependents lists -----------------------------------------------------------------------

namespace {
inline uint32_t hashIndex(int32_t v) {
    return uint32_t(v) * 2654435761u;
}
} // namespace

void CPlacementDependents::CSlots::add(int32_t v) {
    if (m_count == m_capacity) {
        const int32_t grown = arrayGrownCapacity(m_capacity, m_count + 1);
        int32_t* block = static_cast<int32_t*>(CMemoryPool::alloc(sizeof(int32_t) * size_t(grown)));
        if (!block) storageExhausted(sizeof(int32_t) * size_t(grown));
        const int32_t* old = data();
        for (int32_t k = 0; k < m_count; ++k) block[k] = old[k];
        if (m_heap) CMemoryPool::free(m_heap);
        m_heap = block;
        m_capacity = grown;
    }
    data()[m_count++] = v;
}

void CPlacementDependents::CSlots::removeAt(int32_t i) {
    KEL_ASSERT(i >= 0 && i < m_count);
    int32_t* d = data();
    for (int32_t k = i + 1; k < m_count; ++k) d[k - 1] = d[k];
    --m_count;
}

void CPlacementDependents::CSlots::reset() {
    if (m_heap) CMemoryPool::free(m_heap);
    m_heap = nullptr;
    m_count = 0;
    m_capacity = kInline;
}

CPlacementDependents::~CPlacementDependents() {
    reset();
}

void CPlacementDependents::reset() {
    m_items.reset();
    m_holes = 0;
    if (m_index) CMemoryPool::free(m_index);
    m_index = nullptr;
    m_indexSize = 0;
}

int32_t CPlacementDependents::find(int32_t variable) const {
    if (!m_index) {
        for (int32_t k = 0; k < m_items.count(); ++k)
            if (m_items[k] == variable) return k;
        return -1;
    }
    const uint32_t mask = uint32_t(m_indexSize - 1);
    for (uint32_t h = hashIndex(variable) & mask;; h = (h + 1) & mask) {
        const int32_t slot = m_index[h];
        if (slot < 0) return -1;
        if (m_items[slot] == variable) return slot;
    }
}

void CPlacementDependents::indexInsert(int32_t slot) {
    const uint32_t mask = uint32_t(m_indexSize - 1);
    uint32_t h = hashIndex(m_items[slot]) & mask;
    while (m_index[h] >= 0) h = (h + 1) & mask;
    m_index[h] = slot;
}

void CPlacementDependents::indexErase(int32_t variable) {
    // Linear probing with backward shift: the entries after the gap move up when their home
    // position allows it, so no tombstones are needed.
    const uint32_t mask = uint32_t(m_indexSize - 1);
    uint32_t h = hashIndex(variable) & mask;
    while (m_index[h] >= 0 && m_items[m_index[h]] != variable) h = (h + 1) & mask;
    if (m_index[h] < 0) return;
    uint32_t gap = h;
    for (uint32_t j = (gap + 1) & mask; m_index[j] >= 0; j = (j + 1) & mask) {
        const uint32_t home = hashIndex(m_items[m_index[j]]) & mask;
        // Move j into the gap unless its home lies cyclically in (gap, j].
        const bool homeInRange = gap <= j ? (home > gap && home <= j) : (home > gap || home <= j);
        if (!homeInRange) {
            m_index[gap] = m_index[j];
            gap = j;
        }
    }
    m_index[gap] = -1;
}

void CPlacementDependents::rebuildIndex() {
    // Closes the holes first (the order of the live entries stays), then indexes every slot.
    if (m_holes > 0) {
        int32_t w = 0;
        for (int32_t k = 0; k < m_items.count(); ++k)
            if (m_items[k] >= 0) m_items[w++] = m_items[k];
        m_items.setCount(w);
        m_holes = 0;
    }
    if (m_items.count() <= kIndexFrom) {
        if (m_index) CMemoryPool::free(m_index);
        m_index = nullptr;
        m_indexSize = 0;
        return;
    }
    int32_t size = 64;
    while (size < m_items.count() * 2) size *= 2;
    if (size != m_indexSize) {
        if (m_index) CMemoryPool::free(m_index);
        m_index = static_cast<int32_t*>(CMemoryPool::alloc(sizeof(int32_t) * size_t(size)));
        if (!m_index) storageExhausted(sizeof(int32_t) * size_t(size));
        m_indexSize = size;
    }
    for (int32_t h = 0; h < m_indexSize; ++h) m_index[h] = -1;
    for (int32_t k = 0; k < m_items.count(); ++k) indexInsert(k);
}

void CPlacementDependents::add(int32_t variable) {
    if (find(variable) >= 0) return;
    m_items.add(variable);
    if (!m_index) {
        if (m_items.count() > kIndexFrom) rebuildIndex();
    } else if (m_items.count() * 2 > m_indexSize) {
        rebuildIndex();
    } else {
        indexInsert(m_items.count() - 1);
    }
}

void CPlacementDependents::remove(int32_t variable) {
    const int32_t slot = find(variable);
    if (slot < 0) return;
    if (!m_index) {
        m_items.removeAt(slot);
        return;
    }
    indexErase(variable);
    m_items[slot] = -1;
    ++m_holes;
    if (m_holes > 32 && m_holes * 2 > m_items.count()) rebuildIndex();
}

// --- The solver -----------------------------------------------------------------------------

CPlacementSolver::CPlacementSolver() {
    m_stack.setCount(kBaseStackDepth);
    m_frames.setCount(kRefusedLevel + 1);
}

CPlacementSolver::~CPlacementSolver() {
    for (int32_t p = 0; p < m_pages.count(); ++p) {
        for (int32_t i = 0; i < kPageRecords; ++i) {
            CPlacementSlot& slot = m_pages[p][i];
            if (slot.fast.count == CPlacementFastCode::kLong)
                CMemoryPool::free(const_cast<int32_t*>(slot.fast.longWords()));
            slot.record.~CPlacementVariable();
        }
        CMemoryPool::free(m_pageBlocks[p]);
    }
    for (double* page : m_valuePages) CMemoryPool::free(page);
    for (int32_t p = 0; p < m_codePages.count(); ++p) {
        for (int32_t i = 0; i < kPageRecords; ++i) m_codePages[p][i].release();
        CMemoryPool::free(m_codeBlocks[p]);
    }
}

void CPlacementCode::assign(const int32_t* source, int32_t n) {
    if (n > capacity) {
        const int32_t grown = arrayGrownCapacity(capacity, n);
        int32_t* block = static_cast<int32_t*>(CMemoryPool::alloc(sizeof(int32_t) * size_t(grown)));
        if (!block) storageExhausted(sizeof(int32_t) * size_t(grown));
        if (heap) CMemoryPool::free(heap);
        heap = block;
        capacity = grown;
    }
    int32_t* target = heap ? heap : words;
    for (int32_t k = 0; k < n; ++k) target[k] = source[k];
    count = n;
}

void CPlacementCode::release() {
    if (heap) CMemoryPool::free(heap);
    heap = nullptr;
    capacity = kInlineWords;
    count = 0;
    stackDepth = 0;
}

void CPlacementSolver::addPage() {
    const size_t pageBytes = sizeof(CPlacementSlot) * kPageRecords + 128;
    void* block = CMemoryPool::alloc(pageBytes);
    if (!block) storageExhausted(pageBytes);
    CPlacementSlot* page =
        reinterpret_cast<CPlacementSlot*>((reinterpret_cast<uintptr_t>(block) + 127) & ~uintptr_t(127));
    double* values = static_cast<double*>(CMemoryPool::alloc(sizeof(double) * kPageRecords));
    if (!values) storageExhausted(sizeof(double) * kPageRecords);
    for (int32_t i = 0; i < kPageRecords; ++i) values[i] = 0.0;
    m_valuePages.add(values);
    const size_t codeBytes = sizeof(CPlacementCode) * kPageRecords + 64;
    void* codeBlock = CMemoryPool::alloc(codeBytes);
    if (!codeBlock) storageExhausted(codeBytes);
    CPlacementCode* codes =
        reinterpret_cast<CPlacementCode*>((reinterpret_cast<uintptr_t>(codeBlock) + 63) & ~uintptr_t(63));
    for (int32_t i = 0; i < kPageRecords; ++i) new (&codes[i]) CPlacementCode();
    m_codeBlocks.add(codeBlock);
    m_codePages.add(codes);
    const int32_t base = m_capacity;
    for (int32_t i = 0; i < kPageRecords; ++i) {
        new (&page[i].fast) CPlacementFastCode();
        new (&page[i].record) CPlacementVariable();
        page[i].record.nextFree = i + 1 < kPageRecords ? base + i + 1 : -1;
    }
    m_pages.add(page);
    m_pageBlocks.add(block);
    m_capacity = base + kPageRecords;
    m_freeHead = base;
}

int32_t CPlacementSolver::allocVariable(CViewArea* owner, double** valueOut) {
    if (m_freeHead < 0) addPage();
    const int32_t index = m_freeHead;
    CPlacementVariable& r = record(index);
    m_freeHead = r.nextFree;
    r.nextFree = -1;
    valueRef(index) = 0.0;
    mustRun(index);
    r.owner = owner;
    code(index).clear();
    clearCompiled(index);
    r.dependents.reset();
    r.inUse = true;
    if (valueOut) *valueOut = &valueRef(index);
    return index;
}

void CPlacementSolver::freeVariable(int32_t i) {
    if (!isInUse(i)) return;
    CPlacementVariable& r = record(i);
    // Dependents keep their values; the links their old programs left in other lists are
    // harmless, because an empty program evaluates to nothing.
    for (int32_t k = 0; k < r.dependents.slotCount(); ++k) {
        const int32_t d = r.dependents.slot(k);
        if (d >= 0 && d < m_capacity) {
            code(d).clear();
            clearCompiled(d);
        }
    }
    linkDependencies(i, true);
    code(i).release();
    clearCompiled(i);
    r.dependents.reset();
    valueRef(i) = 0.0;
    r.owner = nullptr;
    r.inUse = false;
    r.nextFree = m_freeHead;
    m_freeHead = i;
}

// --- Constants ------------------------------------------------------------------------------

int32_t CPlacementSolver::internLinear(double x) {
    for (int32_t i = 0; i < m_constants.count(); ++i)
        if (constantMatches(m_constants[i], x)) return i;
    return -1;
}

int32_t CPlacementSolver::internConstant(double x) {
    // The answer is the lowest index within the tolerance, as a search from index 0 gives. Finite
    // values are looked up in the ordered index: every constant within the tolerance of x lies
    // in a narrow band around x. Infinities match nearly everything under the tolerance rule, so
    // with one in the table (or x not finite, or x too close to zero for the band to be exact)
    // the plain search answers; such constants do not occur in real layouts.
    int32_t found = -1;
    const double ax = std::fabs(x);
    if (!std::isfinite(x) || m_firstInfinite >= 0 || (ax != 0.0 && ax < 1e-290)) {
        found = internLinear(x);
    } else {
        double lo, hi;
        if (x == 0.0) {
            lo = hi = 0.0;
        } else {
            const double band = ax * (4.0 * kConstantTolerance);
            lo = x - band;
            hi = x + band;
        }
        // First key with value >= lo.
        int32_t a = 0, b = m_constantIndex.count();
        while (a < b) {
            const int32_t m = (a + b) / 2;
            if (m_constantIndex[m].value < lo)
                a = m + 1;
            else
                b = m;
        }
        for (int32_t k = a; k < m_constantIndex.count() && m_constantIndex[k].value <= hi; ++k) {
            const CConstantKey& key = m_constantIndex[k];
            if (constantMatches(key.value, x) && (found < 0 || key.index < found)) found = key.index;
        }
    }
    if (found >= 0) return found;

    const int32_t index = m_constants.count();
    m_constants.add(x);
    if (std::isinf(x)) {
        if (m_firstInfinite < 0) m_firstInfinite = index;
    } else if (!std::isnan(x)) {
        int32_t a = 0, b = m_constantIndex.count();
        while (a < b) {
            const int32_t m = (a + b) / 2;
            if (m_constantIndex[m].value < x)
                a = m + 1;
            else
                b = m;
        }
        m_constantIndex.insertAt(a, CConstantKey{x, index});
    }
    return index;
}

// --- Programs -------------------------------------------------------------------------------

bool CPlacementSolver::checkProgram(const int32_t* w, int32_t length, int32_t& maxDepth) const {
    // Simulates the value stack. The count of a max-of-N must come straight from a push
    // constant, so that the number of items it pops is known here.
    int32_t depth = 0;
    maxDepth = 0;
    bool topIsConstant = false;
    double topConstant = 0.0;
    for (int32_t pc = 0; pc < length;) {
        const int32_t op = w[pc++];
        bool pushedConstant = false;
        switch (op) {
        case kPushConstant:
        case kPushVariable: {
            if (pc >= length) return false;
            const int32_t operand = w[pc++];
            if (op == kPushConstant) {
                if (operand < 0 || operand >= m_constants.count()) return false;
                pushedConstant = true;
                topConstant = m_constants[operand];
            } else if (!isInUse(operand)) {
                return false;
            }
            ++depth;
            break;
        }
        case kHalve:
        case kFloor:
        case kRound:
            if (depth < 1) return false;
            break;
        case kDivide:
        case kMax:
        case kMin:
        case kSubtract:
        case kMultiply:
        case kAdd:
            if (depth < 2) return false;
            --depth;
            break;
        case kSafeDivide:
        case kClamp:
            if (depth < 3) return false;
            depth -= 2;
            break;
        case kMaxOfN: {
            if (depth < 1 || !topIsConstant) return false;
            const int64_t n = maxOfNCount(topConstant);
            if (n < 0 || n > depth - 1) return false;
            if (n > 0) depth -= int32_t(n);
            break;
        }
        default:
            break; // skipped as a one-word instruction
        }
        topIsConstant = pushedConstant;
        if (depth > maxDepth) maxDepth = depth;
    }
    return true;
}

void CPlacementSolver::linkDependencies(int32_t i, bool unlink) {
    const CPlacementCode& c = code(i);
    const int32_t* w = c.data();
    const int32_t n = c.count;
    for (int32_t pc = 0; pc < n;) {
        const int32_t op = w[pc];
        if (op == kPushConstant || op == kPushVariable) {
            if (op == kPushVariable && pc + 1 < n) {
                const int32_t target = w[pc + 1];
                if (target >= 0 && target < m_capacity) {
                    CPlacementDependents& deps = record(target).dependents;
                    if (unlink)
                        deps.remove(i);
                    else
                        deps.add(i);
                }
            }
            pc += 2;
        } else {
            pc += 1;
        }
    }
}

bool CPlacementSolver::setProgram(int32_t i, const int32_t* words, int32_t length) {
    if (!isInUse(i)) return false;
    CPlacementCode& c = code(i);
    if (length > 0 && c.count == length) {
        bool same = true;
        for (int32_t k = 0; k < length && same; ++k) same = c[k] == words[k];
        if (same) return true;
    }
    int32_t depth = 0;
    if (length < 0 || (length > 0 && !checkProgram(words, length, depth))) {
        logLine("Placement program of variable %i refused: it could run past its stack or tables "
                "(%i words)",
                i, length);
        return false;
    }
    linkDependencies(i, true);
    c.assign(words, length);
    c.stackDepth = depth;
    if (depth > m_stack.count()) m_stack.setCount(depth);
    compile(i);
    linkDependencies(i, false);
    mustRun(i);
    evaluateAndStore(i, 0);
    return true;
}

void CPlacementSolver::setValue(int32_t i, double x) {
    if (!isInUse(i)) return;
    linkDependencies(i, true);
    code(i).clear();
    clearCompiled(i);
    if (!isChange(valueRef(i), x)) return;
    storeAndPropagate(i, 0, x);
}

void CPlacementSolver::clearProgram(int32_t i) {
    if (!isInUse(i)) return;
    linkDependencies(i, true);
    code(i).clear();
    clearCompiled(i);
}

bool CPlacementSolver::runProgram(const CPlacementCode& c, double& result) {
    ++m_stats.evaluations;
    const int32_t* w = c.data();
    const int32_t n = c.count;
    double* s = m_stack.data();
    const double* constants = m_constants.data();
    double* const* valuePages = m_valuePages.data();
    int32_t sp = 0; // number of values on the stack
    for (int32_t pc = 0; pc < n;) {
        const int32_t op = w[pc++];
        switch (op) {
        case kPushConstant:
            s[sp++] = constants[w[pc++]];
            break;
        case kPushVariable: {
            const int32_t v = w[pc++];
            s[sp++] = valuePages[v >> 11][v & (kPageRecords - 1)];
        } break;
        case kDivide:
            --sp;
            s[sp - 1] = s[sp - 1] / s[sp];
            break;
        case kSafeDivide: {
            const double c = s[sp - 1], b = s[sp - 2], a = s[sp - 3];
            sp -= 2;
            s[sp - 1] = std::fabs(b) > std::fabs(b) * 0.0001 ? a / b : c;
            break;
        }
        case kHalve:
            s[sp - 1] *= 0.5;
            break;
        case kFloor:
            s[sp - 1] = std::floor(s[sp - 1]);
            break;
        case kMax:
            --sp;
            s[sp - 1] = maxOp(s[sp - 1], s[sp]);
            break;
        case kMaxOfN: {
            const int64_t count = maxOfNCount(s[sp - 1]);
            if (count == 0) {
                s[sp - 1] = 0.0;
                break;
            }
            // The check at installation made sure of this; the constant cannot change since.
            if (count < 0 || count > sp - 1) return false;
            double best = -1e20;
            const int32_t first = sp - 1 - int32_t(count);
            for (int32_t k = first; k < sp - 1; ++k)
                if (s[k] > best) best = s[k];
            sp = first;
            s[sp++] = best;
            break;
        }
        case kMin:
            --sp;
            s[sp - 1] = minOp(s[sp - 1], s[sp]);
            break;
        case kClamp: {
            const double c = s[sp - 1], b = s[sp - 2], a = s[sp - 3];
            sp -= 2;
            s[sp - 1] = minOp(maxOp(a, b), c);
            break;
        }
        case kSubtract:
            --sp;
            s[sp - 1] = s[sp - 1] - s[sp];
            break;
        case kMultiply:
            --sp;
            s[sp - 1] = s[sp - 1] * s[sp];
            break;
        case kAdd:
            --sp;
            s[sp - 1] = s[sp - 1] + s[sp];
            break;
        case kRound:
            s[sp - 1] = roundAway(s[sp - 1]);
            break;
        default:
            break;
        }
    }
    if (sp != 1) return false;
    result = s[0];
    return true;
}

namespace {

// Operations of the compiled form. V: a variable operand, K: a constant operand; the plain forms
// take the deeper operand from the stack and the top from the accumulator.
enum EFastOp : int32_t {
    kLoadV,
    kLoadK,
    kPushV,
    kPushK,
    kLoadZero,
    kPushZero,
    kAddV,
    kSubV,
    kMulV,
    kDivV,
    kMaxV,
    kMinV,
    kAddK,
    kSubK,
    kMulK,
    kDivK,
    kMaxK,
    kMinK,
    kStackAdd,
    kStackSub,
    kStackMul,
    kStackDiv,
    kStackMax,
    kStackMin,
    kHalveTop,
    kFloorTop,
    kRoundTop,
    kSafeDiv,
    kClampTop,
    kMaxOfNTop,
    kEnd,
};
// Binary opcode -> offset of its operation among the six of a group (or -1).
inline int32_t binaryIndex(int32_t op) {
    switch (op) {
    case CPlacementSolver::kAdd:
        return 0;
    case CPlacementSolver::kSubtract:
        return 1;
    case CPlacementSolver::kMultiply:
        return 2;
    case CPlacementSolver::kDivide:
        return 3;
    case CPlacementSolver::kMax:
        return 4;
    case CPlacementSolver::kMin:
        return 5;
    default:
        return -1;
    }
}
constexpr int32_t kMaxFastOperand = (1 << 26) - 1;

} // namespace

void CPlacementSolver::clearCompiled(int32_t i) {
    CPlacementFastCode& f = fast(i);
    if (f.count == CPlacementFastCode::kLong) CMemoryPool::free(const_cast<int32_t*>(f.longWords()));
    f.count = 0;
}

void CPlacementSolver::compile(int32_t i) {
    const CPlacementCode& c = code(i);
    clearCompiled(i);
    CPlacementFastCode& f = fast(i);
    const int32_t* w = c.data();
    const int32_t n = c.count;
    if (n == 0) return;
    // One word per instruction at most, and the end mark.
    m_compiled.setCount(0);
    if (!m_compiled.setCapacity(n + 1)) storageExhausted(sizeof(int32_t) * size_t(n + 1));
    int32_t out = 0, depth = 0;                 // depth: values held in the accumulator and the stack
    int32_t pendingOp = -1, pendingOperand = 0; // a push not yet written, kPushConstant or kPushVariable
    bool fits = true;
    auto emit = [&](int32_t op, int32_t operand) {
        if (operand < 0 || operand > kMaxFastOperand) {
            fits = false;
            return;
        }
        m_compiled.add(int32_t((uint32_t(operand) << 5) | uint32_t(op)));
        ++out;
    };
    auto flush = [&]() {
        if (pendingOp < 0) return;
        const bool variable = pendingOp == kPushVariable;
        emit(depth == 0 ? (variable ? kLoadV : kLoadK) : (variable ? kPushV : kPushK), pendingOperand);
        ++depth;
        pendingOp = -1;
    };
    for (int32_t pc = 0; pc < n && fits;) {
        const int32_t op = w[pc++];
        if (op == kPushConstant || op == kPushVariable) {
            flush();
            pendingOp = op;
            pendingOperand = w[pc++];
            continue;
        }
        const int32_t b = binaryIndex(op);
        if (b >= 0) {
            if (pendingOp >= 0 && depth >= 1) {
                emit((pendingOp == kPushVariable ? kAddV : kAddK) + b, pendingOperand);
                pendingOp = -1;
            } else {
                flush();
                emit(kStackAdd + b, 0);
                --depth;
            }
            continue;
        }
        switch (op) {
        case kHalve:
        case kFloor:
        case kRound:
            flush();
            emit(op == kHalve ? kHalveTop : op == kFloor ? kFloorTop : kRoundTop, 0);
            break;
        case kSafeDivide:
        case kClamp:
            flush();
            emit(op == kSafeDivide ? kSafeDiv : kClampTop, 0);
            depth -= 2;
            break;
        case kMaxOfN: {
            // The check made sure the count is the constant pushed just before.
            if (pendingOp != kPushConstant) {
                fits = false;
                break;
            }
            const int64_t count = maxOfNCount(m_constants[pendingOperand]);
            pendingOp = -1;
            if (count == 0) {
                emit(depth == 0 ? kLoadZero : kPushZero, 0); // the count becomes 0.0
                ++depth;
            } else if (count > 0 && count <= depth) {
                emit(kMaxOfNTop, int32_t(count));
                depth -= int32_t(count) - 1;
            } else {
                fits = false;
            }
            break;
        }
        default:
            break; // skipped, as by the words
        }
    }
    flush();
    emit(kEnd, 0);
    if (!fits) {
        f.count = CPlacementFastCode::kUseWords;
    } else if (depth != 1) {
        f.count = CPlacementFastCode::kNoValue;
    } else if (out <= CPlacementFastCode::kWords) {
        for (int32_t k = 0; k < out; ++k) f.words[k] = m_compiled[k];
        f.count = out;
    } else {
        int32_t* block = static_cast<int32_t*>(CMemoryPool::alloc(sizeof(int32_t) * size_t(out)));
        if (!block) storageExhausted(sizeof(int32_t) * size_t(out));
        for (int32_t k = 0; k < out; ++k) block[k] = m_compiled[k];
        __builtin_memcpy(f.words, &block, sizeof(block));
        f.count = CPlacementFastCode::kLong;
    }
}

void CPlacementSolver::evaluateAndStore(int32_t i, int32_t level) {
    // A walk whose first frame holds only i, with no owner to queue when it ends: i is evaluated
    // as a dependent of that frame, and a change propagates from there.
    walk(&i, 1, level, nullptr, UINT64_MAX);
}

void CPlacementSolver::storeAndPropagate(int32_t i, int32_t level, double x) {
    valueRef(i) = x;
    const CPlacementVariable& r = record(i);
    walk(r.dependents.slots(), r.dependents.slotCount(), level, r.owner, ++m_clock);
}

void CPlacementSolver::walk(const int32_t* rootSlots, int32_t rootCount, int32_t rootLevel,
                            CViewArea* rootOwner, uint64_t rootChangedAt) {
    // The walk of the recursive form (evaluate each dependent in list order, store a change and
    // propagate it to the end of its chain, then queue the owner), kept in an explicit frame
    // list so that a deep chain costs no machine stack. Programs and dependents lists do not
    // change while it runs, so a frame keeps its variable's list and owner at hand.
    //
    // The compiled programs run here, in threaded dispatch: each operation jumps straight to the
    // next one, so the branch predictor learns the common sequences (a load, two adds, a round)
    // instead of one shared jump. A compiled program always ends with kEnd.
    static const void* const kTargets[32] = {
        &&loadV, &&loadK,    &&pushV,    &&pushK,    &&loadZero, &&pushZero, &&addV,     &&subV,
        &&mulV,  &&divV,     &&maxV,     &&minV,     &&addK,     &&subK,     &&mulK,     &&divK,
        &&maxK,  &&minK,     &&stackAdd, &&stackSub, &&stackMul, &&stackDiv, &&stackMax, &&stackMin,
        &&halve, &&floorTop, &&roundTop, &&safeDiv,  &&clampTop, &&maxOfN,   &&end,      &&end};
    const double* const constants = m_constants.data();
    double* const* const valuePages = m_valuePages.data();
    CPlacementSlot* const* const slotPages = m_pages.data();
    auto variable = [valuePages](uint32_t v) { return valuePages[v >> 11][v & (kPageRecords - 1)]; };
    auto fastOf = [slotPages](int32_t v) -> CPlacementFastCode& {
        return slotPages[v >> 11][v & (kPageRecords - 1)].fast;
    };
    CArray<CViewArea*>& updates = m_queues[kUpdateQueue];
    double line[CPlacementFastCode::kWords]; // the stack of a program of the line

    auto valueAt = [valuePages](int32_t v) -> double& { return valuePages[v >> 11][v & (kPageRecords - 1)]; };
    // Each frame below the first stored a value one level deeper, and no value is stored at the
    // refusal level, so the frames of a walk never outnumber the levels: the list is sized once.
    // Nothing a walk calls starts another walk.
    KEL_ASSERT(rootLevel >= 0 && m_frames.count() >= kRefusedLevel + 1);
    CFrame* const frames = m_frames.data();
    int32_t top = 0;
    frames[0] = CFrame{rootSlots, rootCount, 0, rootLevel, rootOwner, rootChangedAt};
    while (top >= 0) {
        CFrame& frame = frames[top];
        bool descended = false;
        while (frame.next < frame.count) {
            const int32_t d = frame.slots[frame.next++];
            if (frame.next < frame.count && frame.slots[frame.next] >= 0) {
                // The walk is bound by memory latency: the next sibling's slot (program and
                // record) is asked for while this one runs and its changes propagate.
                const int32_t ahead = frame.slots[frame.next];
                const char* slot =
                    reinterpret_cast<const char*>(&slotPages[ahead >> 11][ahead & (kPageRecords - 1)]);
                __builtin_prefetch(slot);
                __builtin_prefetch(slot + 64);
            }
            if (d < 0) continue; // a hole left by a removal
            CPlacementFastCode& f = fastOf(d);
            if (f.count == 0) continue;
            if (f.ranAt > frame.changedAt) { // ran since its operands changed: the same result again
                ++m_stats.passedBy;
                continue;
            }
            f.ranAt = ++m_clock;
            double value;
            if (f.count == CPlacementFastCode::kUseWords) {
                if (!runProgram(code(d), value)) continue;
            } else {
                ++m_stats.evaluations;
                if (f.count == CPlacementFastCode::kNoValue) continue;
                const int32_t* w = f.count > 0 ? f.words : f.longWords();
                // A long program has the shared stack, which the check sized for its depth.
                double* stack = f.count > 0 ? line : m_stack.data();
                int32_t sp = 0;
                double a = 0.0;
                uint32_t word, x;
#define KEL_NEXT                                                                                             \
    word = uint32_t(*w++);                                                                                   \
    x = word >> 5;                                                                                           \
    goto* kTargets[word & 31u]
                KEL_NEXT;
            loadV:
                a = variable(x);
                KEL_NEXT;
            loadK:
                a = constants[x];
                KEL_NEXT;
            pushV:
                stack[sp++] = a;
                a = variable(x);
                KEL_NEXT;
            pushK:
                stack[sp++] = a;
                a = constants[x];
                KEL_NEXT;
            loadZero:
                a = 0.0;
                KEL_NEXT;
            pushZero:
                stack[sp++] = a;
                a = 0.0;
                KEL_NEXT;
            addV:
                a = a + variable(x);
                KEL_NEXT;
            subV:
                a = a - variable(x);
                KEL_NEXT;
            mulV:
                a = a * variable(x);
                KEL_NEXT;
            divV:
                a = a / variable(x);
                KEL_NEXT;
            maxV:
                a = maxOp(a, variable(x));
                KEL_NEXT;
            minV:
                a = minOp(a, variable(x));
                KEL_NEXT;
            addK:
                a = a + constants[x];
                KEL_NEXT;
            subK:
                a = a - constants[x];
                KEL_NEXT;
            mulK:
                a = a * constants[x];
                KEL_NEXT;
            divK:
                a = a / constants[x];
                KEL_NEXT;
            maxK:
                a = maxOp(a, constants[x]);
                KEL_NEXT;
            minK:
                a = minOp(a, constants[x]);
                KEL_NEXT;
            stackAdd:
                a = stack[--sp] + a;
                KEL_NEXT;
            stackSub:
                a = stack[--sp] - a;
                KEL_NEXT;
            stackMul:
                a = stack[--sp] * a;
                KEL_NEXT;
            stackDiv:
                a = stack[--sp] / a;
                KEL_NEXT;
            stackMax:
                a = maxOp(stack[--sp], a);
                KEL_NEXT;
            stackMin:
                a = minOp(stack[--sp], a);
                KEL_NEXT;
            halve:
                a *= 0.5;
                KEL_NEXT;
            floorTop:
                a = std::floor(a);
                KEL_NEXT;
            roundTop:
                a = roundAway(a);
                KEL_NEXT;
            safeDiv : {
                const double b = stack[sp - 1], n = stack[sp - 2];
                sp -= 2;
                a = std::fabs(b) > std::fabs(b) * 0.0001 ? n / b : a;
                KEL_NEXT;
            }
            clampTop : {
                const double b = stack[sp - 1], n = stack[sp - 2];
                sp -= 2;
                a = minOp(maxOp(n, b), a);
                KEL_NEXT;
            }
            maxOfN : {
                // The items in their order on the stack, the deepest first, the accumulator last.
                double best = -1e20;
                const int32_t first = sp - int32_t(x) + 1;
                for (int32_t k = first; k < sp; ++k)
                    if (stack[k] > best) best = stack[k];
                if (a > best) best = a;
                sp = first;
                a = best;
                KEL_NEXT;
            }
#undef KEL_NEXT
            end:
                value = a;
            }
            double& stored = valueAt(d);
            if (!isChange(stored, value)) continue;
            const int32_t dependentLevel = frame.level + 1;
            if (dependentLevel >= kRefusedLevel) {
                refuse(d, dependentLevel);
                continue;
            }
            stored = value;
            const CPlacementVariable& r = slotPages[d >> 11][d & (kPageRecords - 1)].record;
            const int32_t* slots = r.dependents.slots();
            const int32_t n = r.dependents.slotCount();
            KEL_ASSERT(top + 1 < m_frames.count());
            frames[++top] =
                CFrame{slots, n, 0, dependentLevel, r.owner, ++m_clock}; // frame is not used after this
            descended = true;
            break;
        }
        if (descended) continue;
        CViewArea* owner = frame.owner;
        --top;
        // The same owner comes back many times in a row: its last entry or its queued bit answers
        // at once.
        if (owner &&
            ((!updates.isEmpty() && updates.last() == owner) || (owner->m_queuedBits & (1u << kUpdateQueue))))
            ++m_stats.queueOperations;
        else
            addAreaUpdate(owner);
    }
}

void CPlacementSolver::refuse(int32_t i, int32_t level) {
    // The result was not stored: the program must run again when it is next reached.
    mustRun(i);
    logLine("Too many recursions (level %i)", level);
    ++m_stats.refusals;
    // The variable keeps its old value, and so does everything after it in the chain: a row of
    // more than 200 inline children, whose positions follow each other, would keep stale
    // positions after a resize. Laying the owner's parent out again installs the programs anew,
    // each evaluated from level 0, which brings the chain up to date.
    CViewArea* owner = record(i).owner;
    if (!owner) return;
    CViewArea* target = owner->m_parent ? owner->m_parent : owner;
    target->queueSelf();
}

// --- Queues ---------------------------------------------------------------------------------

void CPlacementSolver::addToQueue(EQueue queue, CViewArea* area) {
    if (!area) return;
    ++m_stats.queueOperations;
    // Propagation queues the same owner many times in a row: the queue's last entry answers
    // without reading the area.
    CArray<CViewArea*>& q = m_queues[queue];
    if (!q.isEmpty() && q.last() == area) return;
    const uint8_t bit = uint8_t(1u << queue);
    if (area->m_queuedBits & bit) return;
    area->m_queuedBits |= bit;
    q.add(area);
}

void CPlacementSolver::removeArea(CViewArea* area) {
    for (int32_t q = 0; q < kQueueCount; ++q) {
        const uint8_t bit = uint8_t(1u << q);
        if (!(area->m_queuedBits & bit)) continue;
        const int32_t at = m_queues[q].indexOf(area);
        if (at >= 0) m_queues[q].removeAt(at);
        area->m_queuedBits &= uint8_t(~bit);
    }
}

CArray<CViewArea*> CPlacementSolver::detachQueue(EQueue queue) {
    CArray<CViewArea*> batch(static_cast<CArray<CViewArea*>&&>(m_queues[queue]));
    const uint8_t mask = uint8_t(~(1u << queue));
    for (CViewArea* area : batch) area->m_queuedBits &= mask;
    return batch;
}

} // namespace kel
