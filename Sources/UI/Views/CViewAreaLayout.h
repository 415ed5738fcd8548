// Internal to the view areas: the program builder of the area setters and the steps of the layout
// pass (placing children, inline rows, automatic compact sizes, the rectangles handed to owners).
// Every function here: [main thread], inside the layout pass or an area setter.
#pragma once

#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CViewArea.h"

namespace kel {

using Op = CPlacementSolver::EOpcode;

// Builds a postfix program left to right: operands in the order written, each operation after its
// last operand. Constants are interned in the solver.
class CPlacementProgram {
public:
    explicit CPlacementProgram(CPlacementSolver& solver) : m_solver(solver) {}
    CPlacementProgram& k(double x) {
        m_words.add(Op::kPushConstant);
        m_words.add(m_solver.internConstant(x));
        return *this;
    }
    CPlacementProgram& v(int32_t index) {
        m_words.add(Op::kPushVariable);
        m_words.add(index);
        return *this;
    }
    CPlacementProgram& op(int32_t code) {
        m_words.add(code);
        return *this;
    }
    CPlacementProgram& append(const CArray<int32_t>& words) {
        for (int32_t w : words) m_words.add(w);
        return *this;
    }
    CPlacementProgram& assign(const CArray<int32_t>& words) {
        m_words = words;
        return *this;
    }
    void clear() { m_words.clear(); }
    CArray<int32_t>& words() { return m_words; }
    const CArray<int32_t>& words() const { return m_words; }

private:
    CPlacementSolver& m_solver;
    CArray<int32_t> m_words;
};

class CViewAreaLayout {
public:
    // Rebuilds the placement programs of the area's children.
    static void layoutArea(CViewArea* area);
    // Computes, stores and reports the rectangles of one area of the area-update batch.
    static CError* updateArea(CViewArea* area);
    // The cycles of the layout pass, entered through any area of the window.
    static CError* updateViewAreas(CViewArea* entry);

private:
    static void buildContentRect(CViewArea* a, bool withInnerBorders);
    static void resetChildPlacements(CViewArea* a);
    static void placeEdgeChildren(CViewArea* a);
    static void placeOverlayChildren(CViewArea* a);
    static void buildInlineRows(CViewArea* a);
    static void buildInlineRow(CViewArea* a, int32_t first, int32_t last);
    static void alignInlineRows(CViewArea* a);
    static void placeInlineRows(CViewArea* a);
    static void buildCompactSize(CViewArea* a, int32_t axis);
    static bool sumInlineRows(CViewArea* a, CPlacementProgram& p, int32_t selector);
    static bool maxInlineRows(CViewArea* a, CPlacementProgram& p, int32_t selector);
    static CError* clipByAncestors(CViewArea* a, CLayoutRect& r, int32_t level, bool& ancestorUpdated);
    static CError* clipByScrollingAncestors(CViewArea* a, CLayoutRect& r, bool& ancestorUpdated);
};

} // namespace kel
