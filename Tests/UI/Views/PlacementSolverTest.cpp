// The placement solver: the interpreter as a table of programs with results worked out by hand,
// the checks that refuse programs which would run past the stack or the tables, propagation
// (depth first, bounded at 200 levels), variable allocation order, constant interning against a
// plain search written here, and the queues.
#include "UI/Support/LayoutTestSupport.h"
#include "UI/Views/CPlacementSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace placementsolvertest {

using namespace kel;
using kel::test::CLogCapture;

namespace {

using Op = CPlacementSolver::EOpcode;

// A program written as items: a number is a pushed constant, an opcode name the opcode.
struct Item {
    enum Kind { Constant, Opcode, Raw } kind;
    double value;
};
Item K(double v) {
    return Item{Item::Constant, v};
}
// An opcode travels as a double because Item has one value field. A double holds each int32_t
// exactly, so the cast back in compile returns the same number, also for made-up ones such as 99
// or -7.
Item O(int32_t op) {
    return Item{Item::Opcode, double(op)};
}

// Turns the items into the solver's word stream: a constant takes two words, the push opcode and
// its table index, and an opcode takes one. {K(10), K(4), O(kDivide)} becomes five words: push,
// index of 10, push, index of 4, divide. The indexes belong to the constant table of s, so the
// words must run on that same solver.
std::vector<int32_t> compile(CPlacementSolver& s, const std::vector<Item>& items) {
    std::vector<int32_t> words;
    for (const Item& it : items) {
        if (it.kind == Item::Constant) {
            words.push_back(Op::kPushConstant);
            // The word is an index, not the number. Interning may return an earlier constant that
            // lies within the tolerance, so two constants of one program must differ by more than
            // about 0.02 % to stay distinct.
            words.push_back(s.internConstant(it.value));
        } else {
            words.push_back(int32_t(it.value));
        }
    }
    return words;
}

struct ProgramCase {
    std::string name;
    std::vector<Item> program;
    double expected; // the sentinel 777 when the variable must keep its value
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the case by
// name in a failure, instead of dumping the bytes of the struct.
void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

// No program in the table yields 777 as its result, so reading it back proves that nothing was
// stored. It has to be an ordinary number: NaN would not compare equal to itself in EXPECT_EQ.
constexpr double kKept = 777;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class SolverProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(SolverProgram, Result) {
    const ProgramCase& c = GetParam();
    CPlacementSolver s;
    const int32_t v = s.allocVariable(nullptr);
    // The sentinel goes in before the program, because setProgram evaluates at once and the value
    // is read right after it.
    s.setValue(v, kKept);
    const std::vector<int32_t> words = compile(s, c.program);
    // Acceptance depends on the shape of the program, not on its result: 1 / 0 or two leftover
    // values still return true here, and the variable simply keeps 777.
    EXPECT_TRUE(s.setProgram(v, words.data(), int32_t(words.size())));
    EXPECT_EQ(s.value(v), c.expected);
}

// Operands are pushed in reading order. Safe divide takes a, b, c and gives a / b, or c when b is
// 0 or NaN. Max-of-N takes its count from the top: {5, 1, 8, 2} compares 1 and 8, leaves 5 below,
// and the add gives 13. Its search starts at -1e20, which wins over three smaller items, yet a
// count of 0 gives 0. A count of 1.5 rounds to 2. Max and min fall back to the top operand when a
// NaN spoils the comparison, so min of 4 and NaN is NaN, and that is not stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, SolverProgram,
    ::testing::Values(
        ProgramCase{"SafeDivideByZeroPushesC", {K(6), K(0), K(42), O(Op::kSafeDivide)}, 42},
        ProgramCase{"SafeDivideByHalf", {K(6), K(0.5), K(42), O(Op::kSafeDivide)}, 12},
        ProgramCase{"SafeDivideByNaNPushesC", {K(6), K(kNaN), K(42), O(Op::kSafeDivide)}, 42},
        ProgramCase{"MaxOfZeroItems", {K(0), O(Op::kMaxOfN)}, 0.0},
        ProgramCase{"MaxOfThree", {K(2), K(9), K(4), K(3), O(Op::kMaxOfN)}, 9},
        ProgramCase{"MaxOfThreeBelowFloor", {K(-3e20), K(-5e20), K(-2e20), K(3), O(Op::kMaxOfN)}, -1e20},
        ProgramCase{"MaxOfNLeavesValuesBelow", {K(5), K(1), K(8), K(2), O(Op::kMaxOfN), O(Op::kAdd)}, 13},
        ProgramCase{"MaxOfNCountRoundedHalfAway", {K(1), K(4), K(1.5), O(Op::kMaxOfN)}, 4},
        ProgramCase{"RoundHalfUp", {K(2.5), O(Op::kRound)}, 3},
        ProgramCase{"RoundHalfDown", {K(-2.5), O(Op::kRound)}, -3},
        ProgramCase{"RoundBelowHalf", {K(-2.4), O(Op::kRound)}, -2},
        ProgramCase{"DivideOrder", {K(10), K(4), O(Op::kDivide)}, 2.5},
        ProgramCase{"SubtractOrder", {K(10), K(4), O(Op::kSubtract)}, 6},
        ProgramCase{"Halve", {K(7), O(Op::kHalve)}, 3.5}, ProgramCase{"Floor", {K(-1.5), O(Op::kFloor)}, -2},
        ProgramCase{"ClampUpperWins", {K(5), K(10), K(3), O(Op::kClamp)}, 3},
        ProgramCase{"ClampInside", {K(5), K(1), K(9), O(Op::kClamp)}, 5},
        ProgramCase{"MaxWithNaNTakesTop", {K(kNaN), K(4), O(Op::kMax)}, 4},
        ProgramCase{"MinWithNaNTakesTop", {K(4), K(kNaN), O(Op::kMin)}, kKept},
        ProgramCase{"UnknownOpcodeSkipped", {K(3), O(99), O(-7)}, 3},
        ProgramCase{"DivisionByZeroKeepsValue", {K(1), K(0), O(Op::kDivide)}, kKept},
        ProgramCase{"NaNKeepsValue", {K(0), K(0), O(Op::kDivide)}, kKept},
        ProgramCase{"TwoResultsKeepValue", {K(1), K(2)}, kKept},
        ProgramCase{"NoResultKeepsValue", {O(99)}, kKept}));

// Programs that would read past the stack or the tables are refused whole: the old program,
// its links and the value stay.
struct BadCase {
    std::string name;
    // A function instead of a fixed word list, because the bad operands depend on the solver of
    // the running test: the size of its constant table, its record capacity and the index that was
    // freed.
    std::function<std::vector<int32_t>(CPlacementSolver&, int32_t freed)> words;
};
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class SolverRefusal : public ::testing::TestWithParam<BadCase> {};

TEST_P(SolverRefusal, KeepsVariable) {
    CPlacementSolver s;
    const int32_t source = s.allocVariable(nullptr);
    const int32_t v = s.allocVariable(nullptr);
    const int32_t freed = s.allocVariable(nullptr);
    // The index is given out first and then freed, so it lies inside the record range. The
    // FreedVariable case therefore has to be refused by the in-use check and not by the bounds
    // check.
    s.freeVariable(freed);
    s.setValue(source, 10);
    // source + 1, so 10 gives 11. This working program is what a refusal must leave in place.
    const int32_t good[] = {Op::kPushVariable, source, Op::kPushConstant, s.internConstant(1), Op::kAdd};
    ASSERT_TRUE(s.setProgram(v, good, 5));
    ASSERT_EQ(s.value(v), 11);

    // The capture starts after the good program is installed, so the single line expected below
    // belongs to the refused one.
    CLogCapture log;
    // The words are built on the same solver that will check them, so the constants they intern
    // are in its table and just the intended defect remains.
    const std::vector<int32_t> bad = GetParam().words(s, freed);
    EXPECT_FALSE(s.setProgram(v, bad.data(), int32_t(bad.size())));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("refused"), std::string::npos) << log.lines()[0];
    EXPECT_EQ(s.value(v), 11);
    // The old program still runs.
    s.setValue(source, 20);
    // 20 + 1. The new value arrives through the dependents list of source, so this shows that the
    // link survived the refusal as well as the code.
    EXPECT_EQ(s.value(v), 21);
}

// Pushes the constants 1 to n, leaving n on top. Neighbours stay separate table entries while
// their distance of 1 exceeds the interning tolerance: for 999 and 1000 that is 1999 x 0.0001 =
// 0.2. From about 5,000 on, neighbours would begin to share an index.
std::vector<int32_t> pushes(CPlacementSolver& s, int n) {
    std::vector<int32_t> w;
    for (int i = 0; i < n; ++i) {
        w.push_back(Op::kPushConstant);
        w.push_back(s.internConstant(i + 1));
    }
    return w;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolverRefusal,
    ::testing::Values(BadCase{"ConstantIndexPastTable",
                              [](CPlacementSolver& s, int32_t) {
                                  // Valid indexes run from 0 to constantCount() - 1, so the count
                                  // itself is the first one outside the table.
                                  return std::vector<int32_t>{Op::kPushConstant, s.constantCount()};
                              }},
                      BadCase{"NegativeConstantIndex",
                              [](CPlacementSolver&, int32_t) {
                                  return std::vector<int32_t>{Op::kPushConstant, -1};
                              }},
                      BadCase{"VariableIndexPastRecords",
                              [](CPlacementSolver& s, int32_t) {
                                  // The capacity counts the records of whole pages, used or not,
                                  // so this is the first index with no record behind it.
                                  return std::vector<int32_t>{Op::kPushVariable, s.recordCapacity()};
                              }},
                      BadCase{"FreedVariable",
                              [](CPlacementSolver&, int32_t freed) {
                                  return std::vector<int32_t>{Op::kPushVariable, freed};
                              }},
                      BadCase{
                          "OperandMissing",
                          [](CPlacementSolver&, int32_t) { return std::vector<int32_t>{Op::kPushConstant}; }},
                      BadCase{"StackUnderflow",
                              [](CPlacementSolver& s, int32_t) {
                                  // One value where the add needs two.
                                  auto w = pushes(s, 1);
                                  w.push_back(Op::kAdd);
                                  return w;
                              }},
                      BadCase{"ClampUnderflow",
                              [](CPlacementSolver& s, int32_t) {
                                  // Clamp needs three operands: the value, the lower and the upper
                                  // bound.
                                  auto w = pushes(s, 2);
                                  w.push_back(Op::kClamp);
                                  return w;
                              }},
                      BadCase{"MaxOfNCountAboveItems",
                              [](CPlacementSolver& s, int32_t) {
                                  auto w = pushes(s, 2);
                                  w.push_back(Op::kPushConstant);
                                  // Once the count of 5 is taken off, two items are left for
                                  // max-of-N to read.
                                  w.push_back(s.internConstant(5));
                                  w.push_back(Op::kMaxOfN);
                                  return w;
                              }},
                      BadCase{"MaxOfNNegativeCount",
                              [](CPlacementSolver& s, int32_t) {
                                  auto w = pushes(s, 2);
                                  w.push_back(Op::kPushConstant);
                                  w.push_back(s.internConstant(-1));
                                  w.push_back(Op::kMaxOfN);
                                  return w;
                              }},
                      BadCase{"MaxOfNComputedCount", [](CPlacementSolver& s, int32_t) {
                                  auto w = pushes(s, 3);
                                  w.push_back(Op::kAdd); // the count is a sum: its item count is unknown here
                                  w.push_back(Op::kMaxOfN);
                                  return w;
                              }}));

TEST(PlacementSolver, DeepProgramsGetTheStackTheyNeed) {
    // 1,000 items under one max-of-N, far beyond the 256 entries every solver has.
    CPlacementSolver s;
    const int32_t v = s.allocVariable(nullptr);
    // The stack peaks at 1,001 entries: the 1,000 items and then the count on top of them.
    std::vector<int32_t> w = pushes(s, 1000);
    w.push_back(Op::kPushConstant);
    w.push_back(s.internConstant(1000));
    w.push_back(Op::kMaxOfN);
    ASSERT_TRUE(s.setProgram(v, w.data(), int32_t(w.size())));
    // The items are 1 to 1,000, so the largest is the one pushed last, directly below the count. A
    // stack cut short at 256 would lose it.
    EXPECT_EQ(s.value(v), 1000);
}

TEST(PlacementSolver, AllocationOrder) {
    CPlacementSolver s;
    EXPECT_EQ(s.allocVariable(nullptr), 0);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(s.allocVariable(nullptr), i);
    // Freed indexes are reused before new ones, the last freed first: after 5 and then 7 are
    // freed, the next two allocations return 7 and 5, and the third continues with 10.
    s.freeVariable(5);
    s.freeVariable(7);
    EXPECT_EQ(s.allocVariable(nullptr), 7);
    EXPECT_EQ(s.allocVariable(nullptr), 5);
    EXPECT_EQ(s.allocVariable(nullptr), 10);
    // A second page continues the numbering; records and values of the first page do not move.
    CPlacementVariable* first = &s.record(0);
    double* firstValue = &s.valueRef(0);
    // Runs up to index kPageRecords + 4, so five records land on the second page. The two
    // addresses taken above must still hold, since callers may keep references across allocations.
    for (int i = 11; i < CPlacementSolver::kPageRecords + 5; ++i) EXPECT_EQ(s.allocVariable(nullptr), i);
    EXPECT_EQ(&s.record(0), first);
    EXPECT_EQ(&s.valueRef(0), firstValue);
    EXPECT_EQ(s.recordCapacity(), 2 * CPlacementSolver::kPageRecords);
}

TEST(PlacementSolver, FreeingDropsDependentProgramsButKeepsValues) {
    CPlacementSolver s;
    const int32_t a = s.allocVariable(nullptr);
    const int32_t b = s.allocVariable(nullptr);
    s.setValue(a, 4);
    // a x 2, so 4 gives 8.
    const int32_t prog[] = {Op::kPushVariable, a, Op::kPushConstant, s.internConstant(2), Op::kMultiply};
    ASSERT_TRUE(s.setProgram(b, prog, 5));
    EXPECT_EQ(s.value(b), 8);
    // The program of b names a by index, and that index can be handed out again. Freeing a must
    // therefore drop the program, or b would start to follow an unrelated variable.
    s.freeVariable(a);
    EXPECT_TRUE(s.code(b).isEmpty());
    EXPECT_EQ(s.value(b), 8);
    EXPECT_FALSE(s.isInUse(a));
    // The freed record comes back clean.
    EXPECT_EQ(s.allocVariable(nullptr), a);
    // The 4 stored before the free is gone, and the empty dependents list means that changes by
    // the new holder do not reach b.
    EXPECT_EQ(s.value(a), 0.0);
    EXPECT_TRUE(s.record(a).dependents.isEmpty());
}

TEST(PlacementSolver, IdenticalProgramDoesNothingAndEmptyOnlyUnlinks) {
    CPlacementSolver s;
    const int32_t a = s.allocVariable(nullptr);
    const int32_t b = s.allocVariable(nullptr);
    s.setValue(a, 3);
    const int32_t prog[] = {Op::kPushVariable, a, Op::kPushConstant, s.internConstant(1), Op::kAdd};
    ASSERT_TRUE(s.setProgram(b, prog, 5));
    const uint64_t evaluations = s.stats().evaluations;
    // The same words again are recognised: there is no new evaluation, and a still lists b once
    // instead of twice.
    ASSERT_TRUE(s.setProgram(b, prog, 5));
    EXPECT_EQ(s.stats().evaluations, evaluations);
    EXPECT_EQ(s.record(a).dependents.count(), 1);

    // A null pointer is accepted with a length of 0. The link to a goes, while b keeps 3 + 1 = 4;
    // with the link still there, the change of a to 10 would make it 11.
    ASSERT_TRUE(s.setProgram(b, nullptr, 0));
    EXPECT_EQ(s.value(b), 4);
    EXPECT_TRUE(s.record(a).dependents.isEmpty());
    s.setValue(a, 10);
    EXPECT_EQ(s.value(b), 4);
}

TEST(PlacementSolver, SameValueEvaluatesNothingAndQueuesNothing) {
    CViewArea root(nullptr, nullptr, false);
    CPlacementSolver& s = root.solver();
    const int32_t a = s.allocVariable(&root);
    const int32_t b = s.allocVariable(&root);
    s.setValue(a, 5);
    const int32_t prog[] = {Op::kPushVariable, a};
    ASSERT_TRUE(s.setProgram(b, prog, 2));
    // Setting up the variables may have queued the area, so the queue is emptied first. Without
    // this the check for an empty queue would say nothing about the repeated values.
    s.detachQueue(CPlacementSolver::kUpdateQueue);
    const uint64_t evaluations = s.stats().evaluations;
    s.setValue(a, 5);
    s.setValue(a, 5 + 5 * 1e-17); // within the relative epsilon: no change
    EXPECT_EQ(s.stats().evaluations, evaluations);
    EXPECT_FALSE(s.hasQueued(CPlacementSolver::kUpdateQueue));
    s.setValue(a, 6);
    EXPECT_EQ(s.value(b), 6);
    // Both a and b changed, but root owns both and a queue holds an area once.
    EXPECT_EQ(s.queue(CPlacementSolver::kUpdateQueue).count(), 1);
}

TEST(PlacementSolver, PropagationStopsAtLevel201) {
    CPlacementSolver s;
    std::vector<int32_t> chain;
    for (int i = 0; i < 250; ++i) chain.push_back(s.allocVariable(nullptr));
    const int32_t one = s.internConstant(1);
    // The chain is built from front to back, so each variable has no dependents when its program
    // is set and building never recurses deeply. Each adds 1 to its predecessor, which makes the
    // value of entry i equal to i.
    for (int i = 1; i < 250; ++i) {
        const int32_t prog[] = {Op::kPushVariable, chain[i - 1], Op::kPushConstant, one, Op::kAdd};
        ASSERT_TRUE(s.setProgram(chain[i], prog, 5));
        ASSERT_EQ(s.value(chain[i]), i);
    }
    CLogCapture log;
    // The changed variable is level 0 and entry i is reached at level i. Entry 200 still becomes
    // 1200, while entry 201 and everything behind it keep their old values.
    s.setValue(chain[0], 1000);
    for (int i = 0; i <= 200; ++i) EXPECT_EQ(s.value(chain[i]), 1000 + i) << i;
    for (int i = 201; i < 250; ++i) EXPECT_EQ(s.value(chain[i]), i) << i;
    // One line and not 49: the walk ends at the first level past the bound, so the entries behind
    // it are not visited at all.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Too many recursions (level 201)"});
}

TEST(PlacementSolver, PropagationIsDepthFirstAndQueuesOwnersAfterTheirDependents) {
    // a feeds b and c; b feeds d. Depth first: b, d, then c; an owner is queued once everything
    // that depends on its variable is done, so the order of the update queue is d, b, c, a.
    CViewArea root(nullptr, nullptr, false);
    // Each variable has an area of its own, so every queue entry identifies one variable. With a
    // shared owner, the single entry per area would hide the order.
    CViewArea A(nullptr, &root, false), B(nullptr, &root, false), C(nullptr, &root, false),
        D(nullptr, &root, false);
    CPlacementSolver& s = root.solver();
    const int32_t a = s.allocVariable(&A), b = s.allocVariable(&B), c = s.allocVariable(&C),
                  d = s.allocVariable(&D);
    const int32_t fromA[] = {Op::kPushVariable, a};
    const int32_t fromB[] = {Op::kPushVariable, b};
    ASSERT_TRUE(s.setProgram(b, fromA, 2));
    // Dependents are visited in the order they registered, so setting b before c is what puts b
    // and its subtree first.
    ASSERT_TRUE(s.setProgram(c, fromA, 2));
    ASSERT_TRUE(s.setProgram(d, fromB, 2));
    s.detachQueue(CPlacementSolver::kUpdateQueue);
    s.setValue(a, 1);
    const CArray<CViewArea*>& q = s.queue(CPlacementSolver::kUpdateQueue);
    ASSERT_EQ(q.count(), 4);
    EXPECT_EQ(q[0], &D);
    EXPECT_EQ(q[1], &B);
    EXPECT_EQ(q[2], &C);
    EXPECT_EQ(q[3], &A);
}

TEST(PlacementDependents, LongListsKeepRegistrationOrderAndUniqueness) {
    // Random adds and removes against a plain ordered list: the live entries and their order
    // must match at every step, through the switch to the hash index and its compactions.
    std::mt19937 rng(5);
    // With 401 possible values, many adds meet a value already present and many removes meet an
    // absent one. Both must change nothing.
    std::uniform_int_distribution<int> value(0, 400);
    std::uniform_int_distribution<int> action(0, 9);
    CPlacementDependents deps;
    std::vector<int32_t> reference;
    for (int step = 0; step < 20000; ++step) {
        const int32_t v = value(rng);
        // Adds make up 70 % of the first 8,000 steps and 40 % afterwards, so the list levels off
        // near 0.7 x 401 = 281 entries and then shrinks towards 160. That exercises both growth
        // and the clearing out of removed slots.
        const bool grow = step < 8000 ? action(rng) < 7 : action(rng) < 4;
        auto it = std::find(reference.begin(), reference.end(), v);
        if (grow) {
            deps.add(v);
            // A repeated add keeps the old position, while a value added again after its removal
            // goes to the end.
            if (it == reference.end()) reference.push_back(v);
        } else {
            deps.remove(v);
            if (it != reference.end()) reference.erase(it);
        }
        ASSERT_EQ(deps.count(), int32_t(reference.size())) << step;
        ASSERT_EQ(deps.contains(v), grow) << step;
        // Count and membership are checked at every step, the whole order at every 97th to keep
        // the run short. Removed entries leave negative slots behind, so slotCount() may exceed
        // count() and those slots have to be skipped.
        if (step % 97 == 0) {
            std::vector<int32_t> live;
            for (int32_t k = 0; k < deps.slotCount(); ++k)
                if (deps.slot(k) >= 0) live.push_back(deps.slot(k));
            ASSERT_EQ(live, reference) << step;
        }
    }
}

TEST(PlacementSolver, PropagationSkipsRemovedDependentsOfALongList) {
    // 100 variables read one source; every other one drops its program. A change of the source
    // reaches the remaining 50 in registration order.
    CViewArea root(nullptr, nullptr, false);
    CPlacementSolver& s = root.solver();
    // The source has no owner, so its own change queues no area and the update queue holds the
    // readers' areas alone.
    const int32_t source = s.allocVariable(nullptr);
    std::vector<int32_t> readers;
    // Declared after root, so the areas are destroyed before it even when an ASSERT leaves the
    // test early.
    std::vector<std::unique_ptr<CViewArea>> owners;
    for (int i = 0; i < 100; ++i) {
        owners.push_back(std::make_unique<CViewArea>(nullptr, &root, false));
        readers.push_back(s.allocVariable(owners.back().get()));
        const int32_t prog[] = {Op::kPushVariable, source, Op::kPushConstant, s.internConstant(i), Op::kAdd};
        ASSERT_TRUE(s.setProgram(readers.back(), prog, 5));
    }
    for (int i = 0; i < 100; i += 2) s.clearProgram(readers[i]);
    EXPECT_EQ(s.record(source).dependents.count(), 50);
    s.detachQueue(CPlacementSolver::kUpdateQueue);
    s.setValue(source, 1000);
    const CArray<CViewArea*>& q = s.queue(CPlacementSolver::kUpdateQueue);
    ASSERT_EQ(q.count(), 50);
    for (int i = 0; i < 100; ++i) {
        // The even readers lost their program and keep source + i from the time the source was 0,
        // which is i. The odd ones follow to 1000 + i.
        EXPECT_EQ(s.value(readers[i]), i % 2 ? 1000 + i : i) << i;
        if (i % 2) {
            // The odd readers close up in the queue: reader 1 is at 0, reader 3 at 1, reader 99 at
            // 49.
            EXPECT_EQ(q[i / 2], owners[i].get()) << i;
        }
    }
    while (!owners.empty()) owners.pop_back();
}

// The rule of the constant table, written plainly: the first constant within the tolerance.
int32_t referenceIntern(std::vector<double>& table, double x) {
    // Scanning from index 0 makes the lowest match win. The tolerance is relative to both numbers:
    // 100 and 100.01 differ by 0.01, within 0.020001, while 100 and 100.1 differ by 0.1 and stay
    // apart. Zero matches nothing but zero, since |x| <= |x| x 0.0001 fails for any other number.
    for (size_t i = 0; i < table.size(); ++i)
        if (std::fabs(table[i] - x) <= (std::fabs(table[i]) + std::fabs(x)) * 0.0001) return int32_t(i);
    table.push_back(x);
    return int32_t(table.size() - 1);
}

TEST(PlacementSolver, InterningMatchesTheTolerance) {
    CPlacementSolver s;
    const int32_t hundred = s.internConstant(100);
    EXPECT_EQ(s.internConstant(100.01), hundred);
    const int32_t appended = s.internConstant(100.1);
    EXPECT_EQ(appended, s.constantCount() - 1);
    EXPECT_NE(appended, hundred);
    // Two constants within the tolerance of x: the lower index wins, not the closer or smaller.
    CPlacementSolver t;
    // 100.03 and 100 are 0.03 apart, beyond their tolerance of 0.020003, so they get two entries.
    // 100.015 is 0.015 from each and matches both, and the entry made first has to win.
    const int32_t high = t.internConstant(100.03);
    const int32_t low = t.internConstant(100);
    ASSERT_NE(high, low);
    EXPECT_EQ(t.internConstant(100.015), high);
    EXPECT_EQ(t.internConstant(0.0), t.internConstant(-0.0));
}

TEST(PlacementSolver, InterningAgreesWithAPlainSearch) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> base(-40, 40);
    std::uniform_real_distribution<double> jitter(-0.0004, 0.0004);
    std::uniform_int_distribution<int> kind(0, 9);
    CPlacementSolver s;
    std::vector<double> table;
    for (int i = 0; i < 20000; ++i) {
        // Multiples of 12.5 from -500 to 500, moved by up to 0.04 %. That is about twice the
        // tolerance, so the values around one multiple spread over several entries with
        // overlapping ranges, where the choice of the lowest index matters.
        double x = base(rng) * 12.5 * (1 + jitter(rng));
        const int k = kind(rng);
        if (k == 0) x = 0.0;
        // Small values between -0.04 and 0.04, to show that the tolerance shrinks with the numbers
        // and does not merge them with zero.
        if (k == 1) x = base(rng) * 1e-3;
        // Against the finite entry at index 0 both the difference and the tolerance are infinite,
        // so the comparison holds: infinity gets index 0 and is not appended.
        if (i == 15000) x = std::numeric_limits<double>::infinity(); // the plain search's odd corner
        // Indexes are compared, not values, so a single constant appended too often or too rarely
        // shows up here or at a later step.
        ASSERT_EQ(s.internConstant(x), referenceIntern(table, x)) << i << " " << x;
    }
    ASSERT_EQ(s.constantCount(), int32_t(table.size()));
}

TEST(PlacementSolver, QueuesHoldAnAreaOnceAndDetachStartsAFreshQueue) {
    CViewArea root(nullptr, nullptr, false);
    CViewArea child(nullptr, &root, false);
    CPlacementSolver& s = root.solver();
    // Empties all queues first, since creating the areas may already have queued them.
    for (int q = 0; q < CPlacementSolver::kQueueCount; ++q) s.detachQueue(CPlacementSolver::EQueue(q));
    s.addRedrawArea(&child);
    s.addRedrawArea(&root);
    s.addRedrawArea(&child);
    ASSERT_EQ(s.queue(CPlacementSolver::kRedrawQueue).count(), 2);
    // Detaching hands the batch to the caller and leaves the solver an empty queue, so areas added
    // during the work do not alter the list being walked.
    CArray<CViewArea*> batch = s.detachQueue(CPlacementSolver::kRedrawQueue);
    EXPECT_EQ(batch.count(), 2);
    EXPECT_FALSE(s.hasQueued(CPlacementSolver::kRedrawQueue));
    s.addRedrawArea(&child); // queued again while the detached batch is worked through
    ASSERT_EQ(s.queue(CPlacementSolver::kRedrawQueue).count(), 1);
    EXPECT_EQ(s.queue(CPlacementSolver::kRedrawQueue)[0], &child);
    s.addDirtyArea(&child);
    // Takes the area out of both queues it waits in, so no queue is left with a pointer to an area
    // that is going away.
    s.removeArea(&child);
    EXPECT_FALSE(s.hasQueued(CPlacementSolver::kRedrawQueue));
    EXPECT_FALSE(s.hasQueued(CPlacementSolver::kDirtyQueue));
    // Removal also has to forget that the area was queued; otherwise this add would be dropped as
    // a duplicate.
    s.addDirtyArea(&child);
    EXPECT_EQ(s.queue(CPlacementSolver::kDirtyQueue).count(), 1);
}

} // namespace

} // namespace placementsolvertest
