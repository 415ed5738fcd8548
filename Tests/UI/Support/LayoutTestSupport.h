// Area trees for the layout tests: each node is a recording update handler that owns its area,
// so tests build a window's layout without views. The tree destroys its nodes children first.
#pragma once

#include "Support/KelTestSupport.h"
#include "UI/Views/CViewArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace layouttest {

using kel::CError;
using kel::CLayoutRect;
using kel::CViewArea;

class CNode;

// One delivered area update.
struct CReport {
    CNode* node;
    CLayoutRect total;
    CLayoutRect clip;
};

class CNode : public kel::CViewAreaUpdateHandler {
public:
    CNode(std::vector<CReport>* journal, CNode* parent, bool scrollable, const std::string& name)
        : m_journal(journal), m_parentNode(parent) {
        setName(kel::CString(name.c_str()));
        area = new CViewArea(this, parent ? parent->area : nullptr, scrollable);
    }
    ~CNode() override { delete area; }

    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override {
        m_journal->push_back(CReport{this, total, clip});
        lastTotal = total;
        lastClip = clip;
        ++reports;
        if (onUpdate) return onUpdate();
        return kel::CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip);
    }
    CError* updateCompactSize() override {
        ++compactRequests;
        if (onCompact) return onCompact();
        return nullptr;
    }

    CNode* parentNode() const { return m_parentNode; }
    double x() const { return area->value(CViewArea::kX); }
    double y() const { return area->value(CViewArea::kY); }
    double width() const { return area->value(CViewArea::kWidth); }
    double height() const { return area->value(CViewArea::kHeight); }

    CViewArea* area = nullptr;
    CLayoutRect lastTotal, lastClip;
    int reports = 0;
    int compactRequests = 0;
    std::function<CError*()> onUpdate;
    std::function<CError*()> onCompact;

private:
    std::vector<CReport>* m_journal;
    CNode* m_parentNode;
};

class CTree {
public:
    // A root area of a window with a fixed size in pixels at the given scales.
    explicit CTree(double width, double height, double total = 1.0, double pixel = 1.0) {
        root = node(nullptr, kel::CViewArea::kPlacementNone);
        root->area->setScaleVariables(total, pixel);
        root->area->setFixedWidth(width);
        root->area->setFixedHeight(height);
    }
    ~CTree() {
        while (!m_nodes.empty()) m_nodes.pop_back();
    }
    CTree(const CTree&) = delete;
    CTree& operator=(const CTree&) = delete;

    // A child with a placement (none for the root) and optional fixed size (a negative size sets
    // nothing).
    CNode* node(CNode* parent, int32_t placement, double width = -1, double height = -1,
                bool scrollable = false) {
        char name[32];
        std::snprintf(name, sizeof name, "n%zu", m_nodes.size());
        m_nodes.push_back(std::make_unique<CNode>(&journal, parent, scrollable, name));
        CNode* n = m_nodes.back().get();
        if (parent) n->area->setPlacement(placement);
        if (width >= 0) n->area->setFixedWidth(width);
        if (height >= 0) n->area->setFixedHeight(height);
        return n;
    }
    // Destroys a node without children.
    void destroy(CNode* n) {
        auto it = std::find_if(m_nodes.begin(), m_nodes.end(), [n](const auto& p) { return p.get() == n; });
        ASSERT_NE(it, m_nodes.end());
        m_nodes.erase(it);
    }
    // One layout pass; fails the test on an error.
    void layout() {
        CError* error = root->area->update();
        ASSERT_EQ(error, nullptr) << kel::CError::getText(error).narrowData();
    }

    CNode* root = nullptr;
    std::vector<CReport> journal;

private:
    std::vector<std::unique_ptr<CNode>> m_nodes;
};

inline void expectRect(const CLayoutRect& r, double x, double y, double w, double h,
                       const std::string& what = {}) {
    EXPECT_DOUBLE_EQ(r.x, x) << what;
    EXPECT_DOUBLE_EQ(r.y, y) << what;
    EXPECT_DOUBLE_EQ(r.width, w) << what;
    EXPECT_DOUBLE_EQ(r.height, h) << what;
}

// An error made by a test handler: its message and one location line.
inline CError* testError(const char* message) {
    return kel::chainError(nullptr, KEL_LOC("Test/Handler", 1), kel::CString(), kel::CString(message));
}

} // namespace layouttest
