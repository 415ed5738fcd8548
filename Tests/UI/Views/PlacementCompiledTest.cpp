// The solver runs programs in a compiled form and passes by a dependent whose operands kept their
// values. Both must leave every value, every queued area and every refusal as the plain postfix
// rules give them: random programs over every opcode against a stack machine written here from
// the opcode table (results compared to the bit), and small graphs that pin the order of the
// update queue where a dependent is passed by, refused, or reached again.
#include "UI/Support/LayoutTestSupport.h"
#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CViewArea.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace placementcompiledtest {

using namespace kel;
using kel::test::CLogCapture;

namespace {

using Op = CPlacementSolver::EOpcode;

double roundHalfAway(double x) {
    return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}
double maxRule(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return b;
    return a > b ? a : b;
}
double minRule(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return b;
    return a < b ? a : b;
}
bool isChange(double v, double x) {
    return std::fabs(v - x) > (std::fabs(x) + std::fabs(v)) * 2.2204461e-16;
}

// The opcode table, one instruction at a time on a plain vector; true with the result when
// exactly one value remains.
bool runReference(const CPlacementSolver& s, const std::vector<int32_t>& w, double& result) {
    std::vector<double> st;
    auto pop = [&st]() {
        const double v = st.back();
        st.pop_back();
        return v;
    };
    for (size_t pc = 0; pc < w.size();) {
        const int32_t op = w[pc++];
        switch (op) {
        case Op::kPushConstant:
            st.push_back(s.constant(w[pc++]));
            break;
        case Op::kPushVariable:
            st.push_back(s.value(w[pc++]));
            break;
        case Op::kDivide: {
            const double b = pop(), a = pop();
            st.push_back(a / b);
            break;
        }
        case Op::kSafeDivide: {
            const double c = pop(), b = pop(), a = pop();
            st.push_back(std::fabs(b) > std::fabs(b) * 0.0001 ? a / b : c);
            break;
        }
        case Op::kHalve:
            st.back() = st.back() * 0.5;
            break;
        case Op::kFloor:
            st.back() = std::floor(st.back());
            break;
        case Op::kMax: {
            const double b = pop(), a = pop();
            st.push_back(maxRule(a, b));
            break;
        }
        case Op::kMaxOfN: {
            const int64_t n = int64_t(roundHalfAway(st.back()));
            if (n == 0) {
                st.back() = 0.0;
                break;
            }
            pop();
            double best = -1e20;
            const size_t first = st.size() - size_t(n);
            for (size_t k = first; k < st.size(); ++k)
                if (st[k] > best) best = st[k];
            st.resize(first);
            st.push_back(best);
            break;
        }
        case Op::kMin: {
            const double b = pop(), a = pop();
            st.push_back(minRule(a, b));
            break;
        }
        case Op::kClamp: {
            const double c = pop(), b = pop(), a = pop();
            st.push_back(minRule(maxRule(a, b), c));
            break;
        }
        case Op::kSubtract: {
            const double b = pop(), a = pop();
            st.push_back(a - b);
            break;
        }
        case Op::kMultiply: {
            const double b = pop(), a = pop();
            st.push_back(a * b);
            break;
        }
        case Op::kAdd: {
            const double b = pop(), a = pop();
            st.push_back(a + b);
            break;
        }
        case Op::kRound:
            st.back() = roundHalfAway(st.back());
            break;
        default:
            break; // skipped
        }
    }
    if (st.size() != 1) return false;
    result = st[0];
    return true;
}

TEST(PlacementCompiled, RandomProgramsGiveThePostfixResultsToTheBit) {
    const double inf = std::numeric_limits<double>::infinity();
    const double constants[] = {
        0.0,  -0.0, 1,    -1,    2.5,    -2.5, 0.5,  3,
        7.25, 100,  1e-5, 1e300, -1e300, inf,  -inf, std::numeric_limits<double>::quiet_NaN(),
        0.4,  14,   -1e21};
    const double variables[] = {-0.0, 1, -3.5, 2.5, 1e10, -7, 0.125, 1e-300, 42, -1e25};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        CPlacementSolver s;
        std::vector<int32_t> sources;
        for (double v : variables) {
            sources.push_back(s.allocVariable(nullptr));
            s.setValue(sources.back(), v);
        }
        for (int trial = 0; trial < 3000; ++trial) {
            std::vector<int32_t> w;
            int depth = 0;
            const int length = 1 + int(rng() % (trial % 4 == 0 ? 60 : 16));
            auto push = [&]() {
                if (rng() % 2) {
                    w.insert(w.end(),
                             {Op::kPushConstant, s.internConstant(constants[rng() % std::size(constants)])});
                } else {
                    w.insert(w.end(), {Op::kPushVariable, sources[rng() % sources.size()]});
                }
                ++depth;
            };
            for (int k = 0; k < length; ++k) {
                const int pick = int(rng() % 16);
                if (depth == 0 || pick < 5) {
                    push();
                } else if (pick < 7) {
                    static const int32_t unary[] = {Op::kHalve, Op::kFloor, Op::kRound};
                    w.push_back(unary[rng() % 3]);
                } else if (pick < 11 && depth >= 2) {
                    static const int32_t binary[] = {Op::kDivide,   Op::kMax,      Op::kMin,
                                                     Op::kSubtract, Op::kMultiply, Op::kAdd};
                    w.push_back(binary[rng() % 6]);
                    --depth;
                } else if (pick < 13 && depth >= 3) {
                    w.push_back(rng() % 2 ? Op::kSafeDivide : Op::kClamp);
                    depth -= 2;
                } else if (pick < 15) {
                    // A count of 0 up to every value on the stack; a count that rounds to it.
                    const int n = int(rng() % (depth + 1));
                    const double count = n + (rng() % 2 ? 0.0 : 0.25);
                    w.insert(w.end(), {Op::kPushConstant, s.internConstant(count), Op::kMaxOfN});
                    depth += n == 0 ? 1 : 1 - n;
                } else {
                    w.push_back(rng() % 2 ? 99 : -4); // skipped as one word
                }
            }
            // Most programs end with one value; some leave none or several on purpose.
            if (trial % 7 != 0) {
                while (depth > 1) {
                    w.push_back(Op::kAdd);
                    --depth;
                }
            }
            const int32_t v = s.allocVariable(nullptr);
            ASSERT_TRUE(s.setProgram(v, w.data(), int32_t(w.size())))
                << "seed " << seed << " trial " << trial;
            double r = 0;
            const double expected = runReference(s, w, r) && isChange(0.0, r) ? r : 0.0;
            ASSERT_EQ(std::bit_cast<uint64_t>(s.value(v)), std::bit_cast<uint64_t>(expected))
                << "seed " << seed << " trial " << trial << ": " << s.value(v) << " instead of " << expected;
            s.freeVariable(v);
        }
    }
}

// Four areas and a variable each, as owners whose queueing order shows the walk.
struct Fixture {
    CViewArea root{nullptr, nullptr, false};
    CViewArea A{nullptr, &root, false}, B{nullptr, &root, false}, C{nullptr, &root, false};
    CPlacementSolver& s = root.solver();
    int32_t a = s.allocVariable(&A), b = s.allocVariable(&B), c = s.allocVariable(&C);

    void install(int32_t target, std::vector<int32_t> sourcesPlusOne) {
        std::vector<int32_t> w;
        for (size_t k = 0; k < sourcesPlusOne.size(); ++k) {
            w.insert(w.end(), {Op::kPushVariable, sourcesPlusOne[k]});
            if (k > 0) w.push_back(Op::kAdd);
        }
        w.insert(w.end(), {Op::kPushConstant, s.internConstant(1), Op::kAdd});
        ASSERT_TRUE(s.setProgram(target, w.data(), int32_t(w.size())));
    }
    std::vector<CViewArea*> updates() {
        const CArray<CViewArea*>& q = s.queue(CPlacementSolver::kUpdateQueue);
        return std::vector<CViewArea*>(q.begin(), q.end());
    }
};

TEST(PlacementCompiled, DiamondRunsItsSharedDependentOnceAndQueuesAsTheRecursion) {
    // a feeds b and c, b feeds c: depth first, c runs below b with both operands new; reached
    // again from a's list it would give the same value, so it is passed by. The queue is c, b, a.
    Fixture f;
    f.install(f.b, {f.a});
    f.install(f.c, {f.a, f.b});
    f.s.detachQueue(CPlacementSolver::kUpdateQueue);
    const uint64_t before = f.s.stats().evaluations, passedBefore = f.s.stats().passedBy;
    f.s.setValue(f.a, 10);
    EXPECT_EQ(f.s.value(f.b), 11);
    EXPECT_EQ(f.s.value(f.c), 22);
    EXPECT_EQ(f.s.stats().evaluations - before, 2u);
    EXPECT_EQ(f.s.stats().passedBy - passedBefore, 1u);
    EXPECT_EQ(f.updates(), (std::vector<CViewArea*>{&f.C, &f.B, &f.A}));
}

TEST(PlacementCompiled, DependentReachedFirstRunsAgainWhenAnotherOperandChanges) {
    // The list order the other way round: a feeds c first, then b, and b feeds c. c runs with the
    // new a and the old b, then again below b: both runs store, and c's area enters the queue at
    // its first change, before b's.
    Fixture f;
    f.install(f.c, {f.a, f.b}); // c enters a's list before b
    f.install(f.b, {f.a});
    f.s.detachQueue(CPlacementSolver::kUpdateQueue);
    const uint64_t before = f.s.stats().evaluations;
    f.s.setValue(f.a, 10);
    EXPECT_EQ(f.s.value(f.c), 22);
    EXPECT_EQ(f.s.stats().evaluations - before, 3u);
    EXPECT_EQ(f.updates(), (std::vector<CViewArea*>{&f.C, &f.B, &f.A}));
}

TEST(PlacementCompiled, InstalledProgramQueuesItsDependentsBeforeItsOwner) {
    Fixture f;
    f.install(f.c, {f.b});
    f.s.detachQueue(CPlacementSolver::kUpdateQueue);
    f.install(f.b, {f.a}); // b becomes 1, c follows with 2
    EXPECT_EQ(f.s.value(f.c), 2);
    EXPECT_EQ(f.updates(), (std::vector<CViewArea*>{&f.C, &f.B}));
}

TEST(PlacementCompiled, ResultRefusedDeepRunsAgainWhenReachedHigherUp) {
    // a feeds a chain of 200 variables and, after it, d; d reads the chain's end and a. The
    // change of a reaches d first at the end of the chain, at level 201: refused. Reached again
    // from a's own list at level 1, with no operand changed since, d must run again and store.
    CPlacementSolver s;
    const int32_t a = s.allocVariable(nullptr);
    const int32_t one = s.internConstant(1);
    std::vector<int32_t> chain{a};
    for (int k = 0; k < 200; ++k) {
        chain.push_back(s.allocVariable(nullptr));
        const int32_t w[] = {Op::kPushVariable, chain[chain.size() - 2], Op::kPushConstant, one, Op::kAdd};
        ASSERT_TRUE(s.setProgram(chain.back(), w, 5));
    }
    const int32_t d = s.allocVariable(nullptr);
    const int32_t w[] = {Op::kPushVariable, chain.back(), Op::kPushVariable, a, Op::kAdd};
    ASSERT_TRUE(s.setProgram(d, w, 5));
    ASSERT_EQ(s.value(d), 200);
    CLogCapture log;
    s.setValue(a, 1000);
    EXPECT_EQ(s.value(chain.back()), 1200);
    EXPECT_EQ(s.value(d), 2200);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Too many recursions (level 201)"});
}

TEST(PlacementCompiled, FreedVariableLeavesNoCompiledProgramBehind) {
    // b reads a; freeing a takes b's program, and with it the compiled form: when a's index
    // comes back and changes, b keeps its value.
    Fixture f;
    f.install(f.b, {f.a});
    f.s.setValue(f.a, 5);
    ASSERT_EQ(f.s.value(f.b), 6);
    f.s.freeVariable(f.a);
    const int32_t again = f.s.allocVariable(&f.A);
    ASSERT_EQ(again, f.a);
    f.s.setValue(again, 50);
    EXPECT_EQ(f.s.value(f.b), 6);
    // A long program (beyond one line) replaced by a short one and then cleared.
    std::vector<int32_t> longWords;
    for (int k = 0; k < 30; ++k) {
        longWords.insert(longWords.end(), {Op::kPushVariable, again});
        if (k > 0) longWords.push_back(Op::kAdd);
    }
    ASSERT_TRUE(f.s.setProgram(f.c, longWords.data(), int32_t(longWords.size())));
    EXPECT_EQ(f.s.value(f.c), 1500);
    f.install(f.c, {again});
    EXPECT_EQ(f.s.value(f.c), 51);
    f.s.clearProgram(f.c);
    f.s.setValue(again, 60);
    EXPECT_EQ(f.s.value(f.c), 51);
}

} // namespace

} // namespace placementcompiledtest
