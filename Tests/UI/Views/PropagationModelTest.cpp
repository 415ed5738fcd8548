// The solver's propagation against a plain recursive model written here from the rules: values,
// the order in which owners enter the area-update queue and the refusals at level 201 must be
// the same after every operation of a random sequence (programs, values, clears, frees and
// reallocations, including the links a freed variable's dependents leave behind).
#include "UI/Support/LayoutTestSupport.h"
#include "UI/Views/CPlacementSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace propagationmodeltest {

using namespace kel;
using kel::test::CLogCapture;

namespace {

using Op = CPlacementSolver::EOpcode;

// The recursive form: evaluate, set a computed value and propagate, straight from the rules.
class CModel {
public:
    // A slot is reset on allocation and may then serve another owner. An empty program means the
    // value is set from outside, or kept from the last evaluation.
    struct Var {
        double value = 0;
        int owner = -1;
        std::vector<int32_t> program; // operands of push constant are constant values' indices
        // Variables whose programs push this one, each listed once. Their order decides the order
        // of evaluation, and so the order of owners in updates.
        std::vector<int32_t> dependents;
        bool inUse = false;
    };

    // The index freed last is handed out first. Callers pair the result with a solver index and
    // need not assume the two are equal.
    int32_t alloc(int owner) {
        int32_t i;
        if (!m_free.empty()) {
            i = m_free.back();
            m_free.pop_back();
        } else {
            i = int32_t(vars.size());
            vars.emplace_back();
        }
        vars[i] = Var{};
        vars[i].owner = owner;
        vars[i].inUse = true;
        return i;
    }
    void free(int32_t i) {
        // Dependents lose their program but are not unlinked from the other variables they read.
        // If d reads i and j, freeing i leaves d in j's list. Evaluating d then does nothing, and
        // a later program of d that reads j keeps the old place in that list.
        for (int32_t d : vars[i].dependents) vars[d].program.clear();
        link(i, true);
        vars[i].program.clear();
        vars[i].dependents.clear();
        vars[i].value = 0;
        vars[i].inUse = false;
        m_free.push_back(i);
    }
    void setProgram(int32_t i, const std::vector<int32_t>& words) {
        // An identical program is not evaluated again. An empty one goes on: it unlinks the old
        // reads and leaves the value as it was.
        if (!words.empty() && words == vars[i].program) return;
        // Unlinking walks the old words, so it must come before they are replaced.
        link(i, true);
        vars[i].program = words;
        link(i, false);
        evaluate(i, 0);
    }
    void setValue(int32_t i, double x) {
        link(i, true);
        vars[i].program.clear();
        // The program is gone even when the value stays the same, but then nothing is propagated
        // or queued.
        if (!changes(vars[i].value, x)) return;
        vars[i].value = x;
        // Dependents go before the variable's own owner. If c reads b and b reads a, setting a
        // queues the owners of c, b and a in that order.
        for (size_t k = 0; k < vars[i].dependents.size(); ++k) evaluate(vars[i].dependents[k], 0);
        queue(vars[i].owner);
    }
    void clearProgram(int32_t i) {
        link(i, true);
        vars[i].program.clear();
    }

    // The first constant within the relative tolerance, else a new one.
    int32_t intern(double x) {
        // The tolerance grows with both magnitudes: 1.0001 reuses 1, since 0.0001 is below about
        // 0.0002, while 0 matches only 0. That last match needs the comparison to include
        // equality.
        for (size_t k = 0; k < constants.size(); ++k)
            if (std::fabs(constants[k] - x) <= (std::fabs(constants[k]) + std::fabs(x)) * 0.0001)
                return int32_t(k);
        constants.push_back(x);
        return int32_t(constants.size() - 1);
    }

    std::vector<double> constants;
    std::vector<Var> vars;
    std::vector<int> updates; // owners in queueing order
    std::vector<std::string> log;

private:
    // The strict comparison makes 0 against 0 no change. It is also false when either side is NaN
    // or infinite, so such a result is never stored.
    static bool changes(double v, double x) {
        return std::fabs(v - x) > (std::fabs(x) + std::fabs(v)) * 2.2204461e-16;
    }
    // An owner already waiting keeps its first place.
    void queue(int owner) {
        if (std::find(updates.begin(), updates.end(), owner) == updates.end()) updates.push_back(owner);
    }
    void link(int32_t i, bool unlink) {
        const std::vector<int32_t>& w = vars[i].program;
        // A push takes two words. Stepping over its operand keeps an index from being read as an
        // opcode.
        for (size_t pc = 0; pc < w.size();
             pc += (w[pc] == Op::kPushConstant || w[pc] == Op::kPushVariable) ? 2 : 1) {
            if (w[pc] != Op::kPushVariable) continue;
            std::vector<int32_t>& deps = vars[w[pc + 1]].dependents;
            // The search handles a program that pushes the same variable twice: linking adds one
            // entry, and on unlinking the second push finds nothing to erase.
            auto it = std::find(deps.begin(), deps.end(), i);
            if (unlink && it != deps.end()) deps.erase(it);
            if (!unlink && it == deps.end()) deps.push_back(i);
        }
    }
    // The generator's programs use pushes and the two-operand operations only.
    void evaluate(int32_t i, int level) {
        const std::vector<int32_t>& w = vars[i].program;
        // Reached for dependents that lost their program when another variable they read was
        // freed.
        if (w.empty()) return;
        std::vector<double> stack;
        for (size_t pc = 0; pc < w.size();) {
            const int32_t op = w[pc++];
            if (op == Op::kPushConstant) {
                stack.push_back(constants[w[pc++]]);
            } else if (op == Op::kPushVariable) {
                stack.push_back(vars[w[pc++]].value);
            } else {
                // The top of the stack is the right operand, so pushing 5, then 3, then
                // subtracting leaves 2.
                const double b = stack.back();
                stack.pop_back();
                double& a = stack.back();
                if (op == Op::kAdd) a = a + b;
                if (op == Op::kSubtract) a = a - b;
                if (op == Op::kMultiply) a = a * b;
                // With a NaN on either side the right operand wins, so the result depends on
                // operand order.
                if (op == Op::kMax) a = (std::isnan(a) || std::isnan(b)) ? b : (a > b ? a : b);
            }
        }
        if (stack.size() == 1) setComputed(i, level + 1, stack[0]);
    }
    void setComputed(int32_t i, int level, double x) {
        if (!changes(vars[i].value, x)) return;
        // Tested after the change check, so an unchanged value logs nothing at any depth. Setting
        // chain[0] evaluates chain[k] at level k: chain[200] is still stored, chain[201] is
        // refused, and the rest of the chain keeps its values.
        if (level >= 201) {
            log.push_back("Too many recursions (level " + std::to_string(level) + ")");
            return;
        }
        vars[i].value = x;
        // Depth first, with no sorting: if d reads b and c, and both read a, a change of a can
        // evaluate d twice, first with the old c.
        for (size_t k = 0; k < vars[i].dependents.size(); ++k) evaluate(vars[i].dependents[k], level);
        queue(vars[i].owner);
    }
    std::vector<int32_t> m_free;
};

TEST(PropagationModel, RandomOperationsAgreeWithTheRecursiveForm) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        CViewArea root(nullptr, nullptr, false);
        CPlacementSolver& s = root.solver();
        s.detachQueue(CPlacementSolver::kUpdateQueue);
        constexpr int kOwners = 6;
        std::vector<std::unique_ptr<CViewArea>> owners;
        for (int k = 0; k < kOwners; ++k)
            owners.push_back(std::make_unique<CViewArea>(nullptr, &root, false));
        // The model starts with no updates, so anything queued while the owners were built must
        // go.
        s.detachQueue(CPlacementSolver::kUpdateQueue);

        CModel model; // its own indices, paired with the solver's below
        auto alloc = [&](int owner) {
            return std::make_pair(s.allocVariable(owners[owner].get()), model.alloc(owner));
        };
        std::vector<std::pair<int32_t, int32_t>> vars; // solver index, model index
        for (int k = 0; k < 24; ++k) vars.push_back(alloc(int(rng() % kOwners)));

        // A chain of 230 (each the previous plus one: refused at level 201) and a hub read by 40
        // variables (a long dependents list, thinned out by clears).
        auto install = [&](const std::pair<int32_t, int32_t>& target,
                           const std::pair<int32_t, int32_t>& source, double c) {
            // Variable and constant indices belong to one side only, so each side gets its own
            // words for the same program.
            const int32_t sw[] = {Op::kPushVariable, source.first, Op::kPushConstant, s.internConstant(c),
                                  Op::kAdd};
            ASSERT_TRUE(s.setProgram(target.first, sw, 5));
            model.setProgram(target.second, {Op::kPushVariable, source.second, Op::kPushConstant,
                                             model.intern(c), Op::kAdd});
        };
        std::vector<std::pair<int32_t, int32_t>> chain, hubReaders;
        for (int k = 0; k < 230; ++k) {
            chain.push_back(alloc(int(rng() % kOwners)));
            // chain[0] has no program and can be set freely. Each install evaluates only the new
            // end of the chain at level 1, leaving chain[k] at k without a refusal.
            if (k > 0) install(chain[k], chain[k - 1], 1);
        }
        const auto hub = alloc(0);
        for (int k = 0; k < 40; ++k) {
            hubReaders.push_back(alloc(int(rng() % kOwners)));
            install(hubReaders.back(), hub, k % 5);
        }

        CLogCapture log;
        for (int step = 0; step < 400; ++step) {
            const int pick = int(rng() % vars.size());
            // Of twelve equally likely actions, four install a program, four set a value, and one
            // each clears, frees and reallocates, sets chain and hub, or clears a hub reader.
            const int action = int(rng() % 12);
            if (action == 10) {
                const double x = double(int(rng() % 9));
                s.setValue(chain[0].first, x);
                model.setValue(chain[0].second, x);
                s.setValue(hub.first, x);
                model.setValue(hub.second, x);
            } else if (action == 11) {
                const auto& reader = hubReaders[rng() % hubReaders.size()];
                s.clearProgram(reader.first);
                model.clearProgram(reader.second);
            } else if (action < 4) {
                // A program over variables of lower position (chains, diamonds; no cycles).
                std::vector<int32_t> sw, mw;
                const int terms = 1 + int(rng() % 3);
                for (int t = 0; t < terms; ++t) {
                    const int source = int(rng() % 8);
                    if (source == 0 || source == 1) { // the chain and the hub: long dependents lists
                        // Chain and hub read nothing from vars, so using them cannot close a
                        // cycle. A variable reading chain[200] also meets the level limit.
                        const auto& src = source == 0 ? chain[rng() % chain.size()] : hub;
                        sw.insert(sw.end(), {Op::kPushVariable, src.first});
                        mw.insert(mw.end(), {Op::kPushVariable, src.second});
                    } else if (pick > 0 && source > 2) {
                        // The bound excludes pick itself and anything above it, which rules out
                        // cycles; pick must be above 0 for the remainder to be defined.
                        const auto& src = vars[rng() % pick];
                        sw.insert(sw.end(), {Op::kPushVariable, src.first});
                        mw.insert(mw.end(), {Op::kPushVariable, src.second});
                    } else {
                        const double c = double(int(rng() % 7) - 2);
                        sw.insert(sw.end(), {Op::kPushConstant, s.internConstant(c)});
                        mw.insert(mw.end(), {Op::kPushConstant, model.intern(c)});
                    }
                    // An operation after each term but the first brings the stack back to one
                    // value, as evaluate requires.
                    if (t > 0) {
                        static const int32_t ops[] = {Op::kAdd, Op::kSubtract, Op::kMultiply, Op::kMax};
                        const int32_t op = ops[rng() % 4];
                        sw.push_back(op);
                        mw.push_back(op);
                    }
                }
                ASSERT_TRUE(s.setProgram(vars[pick].first, sw.data(), int32_t(sw.size())));
                model.setProgram(vars[pick].second, mw);
            } else if (action < 8) {
                const double x = double(int(rng() % 9) - 4) * 0.5;
                s.setValue(vars[pick].first, x);
                model.setValue(vars[pick].second, x);
            } else if (action == 8) {
                s.clearProgram(vars[pick].first);
                model.clearProgram(vars[pick].second);
            } else {
                s.freeVariable(vars[pick].first);
                model.free(vars[pick].second);
                // The new variable takes the same position, so programs still read only lower
                // positions.
                vars[pick] = alloc(int(rng() % kOwners));
            }
            // Values are compared exactly, so both sides must do the same arithmetic in the same
            // order.
            for (const auto& group : {vars, chain, hubReaders})
                for (size_t k = 0; k < group.size(); ++k)
                    ASSERT_EQ(s.value(group[k].first), model.vars[group[k].second].value)
                        << "seed " << seed << " step " << step << " variable " << k;
            const CArray<CViewArea*>& q = s.queue(CPlacementSolver::kUpdateQueue);
            ASSERT_EQ(size_t(q.count()), model.updates.size()) << "seed " << seed << " step " << step;
            for (int32_t k = 0; k < q.count(); ++k)
                ASSERT_EQ(q[k], owners[model.updates[k]].get()) << "seed " << seed << " step " << step;
            // Emptying both queues only now and then lets owners pile up over several steps, which
            // tests that repeats keep their place.
            if (rng() % 5 == 0) {
                s.detachQueue(CPlacementSolver::kUpdateQueue);
                model.updates.clear();
            }
        }
        EXPECT_EQ(log.lines(), model.log);
        // Two empty logs would also be equal, so each seed must have reached the level limit at
        // least once.
        EXPECT_FALSE(model.log.empty());
        while (!owners.empty()) owners.pop_back();
    }
}

} // namespace

} // namespace propagationmodeltest
