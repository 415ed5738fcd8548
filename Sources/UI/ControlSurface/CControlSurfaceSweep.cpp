// The sweep's temporary points: collected groups, adding and removing through the surface, the
// captions and the graph's sweep display.
#include "UI/ControlSurface/CControlSurfaceSweep.h"

#include "Core/Base/CError.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/ControlSurface/CControlSurfaceBase.h"
#include "UI/ControlSurface/CGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

// Adds one temporary band per listed channel group when a sweep begins and takes those bands out
// again when it ends. The group list is rebuilt at each begin from the bound audio-groups list
// plus the current layer's group, and the map from group to point id records what has to be
// removed. begin and end work as a pair: begin saves the axis titles, and in simple-xy mode the
// current layer, and end puts them back. init has to run before either, since both work through
// the stored surface pointer. The bandwidth read in end outlives the sweep.
#define KEL_SOURCE "UI/Controls/CControlSurfaceSweep"

namespace kel {

namespace {

// A group number as the routing labels write it: decimal, or hexadecimal after '#', '$' or "0x";
// anything else is 0.
int32_t parseGroupNumber(const std::string& text) {
    // Only a text that is a number as a whole counts: " 12 " gives 12, "#1F" and "0x1F" give 31,
    // while "12a" or a lone "#" gives 0.
    std::string t = text;
    const size_t a = t.find_first_not_of(" \t");
    const size_t b = t.find_last_not_of(" \t");
    t = a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
    int base = 10;
    if (!t.empty() && (t[0] == '#' || t[0] == '$')) {
        t = t.substr(1);
        base = 16;
    } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t = t.substr(2);
        base = 16;
    }
    if (t.empty()) return 0;
    char* end = nullptr;
    const long value = std::strtol(t.c_str(), &end, base);
    if (end == t.c_str() || *end != '\0') return 0;
    // Clamping before the cast keeps a huge number from wrapping in int32_t, and leaves room for
    // the caller to subtract 1.
    return int32_t(std::clamp<long>(value, -1000000, 1000000));
}

} // namespace

CControlSurfaceSweep::~CControlSurfaceSweep() {
    m_audioGroups.reset();
}

void CControlSurfaceSweep::init(CControlSurfaceBase* surface) {
    m_surface = surface;
    m_filterMode = surface->getAttrInt("temp-point-filter-mode");
    // With mode -1 the list stays unbound, so collectGroups finds no groups and begin adds no
    // points.
    if (m_filterMode != -1) {
        m_audioGroups.init(surface, CString::emptyString, CString::emptyString, nullptr,
                           CString("temp-point-audio-groups"));
        m_audioGroupsBound = true;
    }
    const CString& name = surface->getAttrString("temp-point-layer-name");
    // The first layer with a matching name wins; without a match m_sweepLayer keeps its value, 0
    // by default.
    for (int32_t i = 0; i < surface->layerCount(); ++i) {
        if (surface->layer(i)->name == name) {
            m_sweepLayer = i;
            break;
        }
    }
}

bool CControlSurfaceSweep::isSweepPoint(const CPointId& id) const {
    for (const auto& [group, point] : m_pointsByGroup)
        if (point == id) return true;
    return false;
}

void CControlSurfaceSweep::collectGroups() {
    m_groups.clear();
    CValueList* list = m_audioGroupsBound ? m_audioGroups.resolve() : nullptr;
    if (!list) return;
    // Duplicates are dropped but first-seen order is kept, which is the order begin adds the
    // points in.
    auto append = [this](int32_t g) {
        if (std::find(m_groups.begin(), m_groups.end(), g) == m_groups.end()) m_groups.push_back(g);
    };
    const CStringArray& items = list->items();
    for (int32_t i = 0; i < items.count(); ++i) {
        const std::string text = CControlSurfaceBase::textOf(items[i]);
        // The last semicolon is the one that counts, so a label may hold others: "Bus;A;3" yields
        // 3, stored as group 2 because the labels count from 1.
        const size_t semicolon = text.rfind(';');
        if (semicolon == std::string::npos) continue;
        append(parseGroupNumber(text.substr(semicolon + 1)) - 1);
    }
    // This reads the layer that is current at the time of the call, so begin must switch to the
    // sweep layer before it collects groups.
    if (CControlSurfaceLayerSlot* slot = m_surface->layer(m_surface->modelState().currentLayer))
        if (CUIParam* count = slot->param(CControlSurfaceLayerSlot::kCount)) append(count->currentGroup());
}

CObject* CControlSurfaceSweep::findGraph() {
    const CString& path = m_surface->getAttrString("graph");
    return path.isEmpty() ? nullptr : dynamic_cast<CGraph*>(m_surface->findObject(path));
}

CError* CControlSurfaceSweep::findCaptions(CObject*& x, CObject*& y) {
    x = y = nullptr;
    KEL_TRY_IN(m_surface->findObjectByAttr(x, CString("label-units-x"), true), m_surface->getFullName());
    KEL_TRY_IN(m_surface->findObjectByAttr(y, CString("label-units-y"), true), m_surface->getFullName());
    return nullptr;
}

CError* CControlSurfaceSweep::setGraphFlags(int32_t value) {
    CObject* graph = findGraph();
    // A surface without a graph is no error; the sweep then runs without the graph's display
    // flags.
    if (!graph) return nullptr;
    KEL_TRY_IN(graph->setAttrInt(CString("is-sum-ignores-current-graph"), value, true),
               m_surface->getFullName());
    if (m_surface->isSimpleXYMode())
        KEL_TRY_IN(graph->setAttrInt(CString("is-sweep-mode"), value, true), m_surface->getFullName());
    return nullptr;
}

CError* CControlSurfaceSweep::begin(double x, double y) {
    CControlSurfaceBase& s = *m_surface;
    if (s.isSimpleXYMode()) {
        // The old layer is saved before the switch because collectGroups, getLayerGroup and
        // addPoint below all work on the current layer.
        m_savedLayer = s.modelState().currentLayer;
        s.m_state.currentLayer = m_sweepLayer;
    }
    // The ids held here are the only record of the temporary points, so a running sweep must be
    // ended before begin is called again; otherwise end could no longer remove them.
    m_pointsByGroup.clear();
    m_currentSweepPoint = CPointId();
    collectGroups();
    const int32_t own = s.getLayerGroup(s.modelState().currentLayer);
    // The surface adds each point as a temporary one: no undo step, this sweep's filter type and
    // bandwidth, and nothing added once the layer holds its maximum of bands.
    for (int32_t g : m_groups) {
        // The own group is left for after the loop so that its point is added last. With groups 2,
        // 0, 5 and own group 0 the order is 2, 5, 0.
        if (g == own) continue;
        if (CError* error = s.addPoint(s.modelState().currentLayer, true, g, x, y))
            return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), s.getFullName(), CString::emptyString);
        // After a refused add lastAddedPoint is none, so the group gets no entry and end has
        // nothing to remove for it.
        if (!s.modelState().lastAddedPoint.isNone()) m_pointsByGroup[g] = s.modelState().lastAddedPoint;
    }
    if (std::find(m_groups.begin(), m_groups.end(), own) != m_groups.end()) {
        if (CError* error = s.addPoint(s.modelState().currentLayer, true, own, x, y))
            return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), s.getFullName(), CString::emptyString);
        const CPointId added = s.modelState().lastAddedPoint;
        if (!added.isNone()) {
            m_pointsByGroup[own] = added;
            m_currentSweepPoint = added;
            if (CControlSurfaceSelection* selection = s.selection()) {
                // Passing false leaves the band-selection parameter as it is while the temporary
                // point replaces the selection.
                selection->clear(false);
                selection->add(added, true);
            }
        }
    }
    CObject *captionX = nullptr, *captionY = nullptr;
    if (CError* error = findCaptions(captionX, captionY))
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), s.getFullName(), CString::emptyString);
    // Both titles are read before either is overwritten, as end restores from these copies.
    m_savedCaptionX = captionX->getAttrString("title");
    m_savedCaptionY = captionY->getAttrString("title");
    KEL_TRY_IN(captionX->setAttr(CString("title"), CString("Hz"), true), s.getFullName());
    KEL_TRY_IN(captionY->setAttr(CString("title"), CString("dB"), true), s.getFullName());
    KEL_TRY_IN(setGraphFlags(1), s.getFullName());
    return nullptr;
}

CError* CControlSurfaceSweep::end() {
    CControlSurfaceBase& s = *m_surface;
    // One removal per distinct point, from every group that holds it.
    std::vector<std::pair<CPointId, std::vector<int32_t>>> removals;
    for (const auto& [group, id] : m_pointsByGroup) {
        // The bandwidth has to be read while the point still exists, hence before the removal
        // loop; it is taken from the current sweep point only.
        if (id == m_currentSweepPoint) {
            CControlSurfaceLayerSlot* slot = s.layer(id.layer);
            if (CUIParam* bw = slot ? slot->param(CControlSurfaceLayerSlot::kBw) : nullptr)
                m_bandwidth = bw->getValue(id.point).v[0];
        }
        const CPointId point = id; // a lambda may not capture a structured binding everywhere
        // Several groups can share one point id, and that id must be removed once for all of them.
        // Groups 0 and 2 on point (1, 4) and group 3 on (1, 5) give two records: (1, 4) with {0,
        // 2} and (1, 5) with {3}.
        auto found = std::find_if(removals.begin(), removals.end(),
                                  [&point](const auto& record) { return record.first == point; });
        if (found == removals.end()) {
            removals.push_back({id, {group}});
        } else {
            found->second.push_back(group);
        }
    }
    for (const auto& [id, groups] : removals) {
        // A failure returns before the map is cleared, so isRunning stays true and the captions
        // keep their sweep titles.
        if (CError* error = s.removePoint(id, true, -1, false, &groups))
            return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), s.getFullName(), CString::emptyString);
    }
    // Cleared only after the removals, so isSweepPoint still recognises the points while
    // removePoint runs.
    m_pointsByGroup.clear();
    m_currentSweepPoint = CPointId();
    CObject *captionX = nullptr, *captionY = nullptr;
    if (CError* error = findCaptions(captionX, captionY))
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), s.getFullName(), CString::emptyString);
    KEL_TRY_IN(captionX->setAttr(CString("title"), m_savedCaptionX, true), s.getFullName());
    KEL_TRY_IN(captionY->setAttr(CString("title"), m_savedCaptionY, true), s.getFullName());
    // The saved layer is used once and reset to -1, so a further end without a begin leaves the
    // current layer alone.
    if (s.isSimpleXYMode() && m_savedLayer >= 0) {
        s.m_state.currentLayer = m_savedLayer;
        m_savedLayer = -1;
    }
    KEL_TRY_IN(setGraphFlags(0), s.getFullName());
    return nullptr;
}

// ----- The surface's side ------------------------------------------------------------------------

CControlSurfaceSweep& CControlSurfaceBase::sweep() {
    // Created on first use and not yet initialised: init must be called on it before begin or end,
    // which dereference the surface pointer.
    if (!m_sweep) m_sweep = std::make_unique<CControlSurfaceSweep>();
    return *m_sweep;
}

} // namespace kel
