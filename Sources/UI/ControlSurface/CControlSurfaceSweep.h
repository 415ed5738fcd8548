// The sweep of the control surface: while the user holds the mouse button with Ctrl, a narrow
// temporary band follows the pointer in every channel group that carries audio, so that the user
// hears what that frequency region holds; on release the temporary bands go again. The sweep
// adds and removes those bands through the surface, keeps their bandwidth from one sweep to the
// next, and switches the axis captions and the response graph into sweep display while it runs.
// A plain member of its surface; main thread only.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/ControlSurface/CControlSurfaceStructs.h"

#include <map>
#include <vector>

namespace kel {

class CControlSurfaceBase;
class CError;
class CObject;
class CValueList;

class CControlSurfaceSweep {
public:
    CControlSurfaceSweep() = default; // [main thread]
    ~CControlSurfaceSweep();          // [main thread]
    CControlSurfaceSweep(const CControlSurfaceSweep&) = delete;
    CControlSurfaceSweep& operator=(const CControlSurfaceSweep&) = delete;

    // Keeps the surface, reads "temp-point-filter-mode" (0 when absent or no number), binds the
    // list named by "temp-point-audio-groups" unless the mode is -1, and finds the layer named by
    // "temp-point-layer-name". [main thread]
    void init(CControlSurfaceBase* surface);
    // The groups that receive a temporary point: the group numbers after the last ';' of each item
    // of the audio-groups list (counted from 1; items without ';' are skipped; each group once),
    // then the current layer's own group. Empty while the list does not resolve. [main thread]
    void collectGroups();
    // Adds the temporary points at (x, y) (view pixels) in every listed group, the current group
    // last (its point becomes the current sweep point and the selection), then shows "Hz" and
    // "dB" in the two axis captions and puts the graph into sweep display. A failing step returns
    // its error; what was added stays recorded, so that end removes it. [main thread]
    CError* begin(double x, double y);
    // Keeps the current group's bandwidth for the next sweep, removes the temporary points, and
    // gives the captions and the graph back their own state. [main thread]
    CError* end();

    // True while temporary points exist. [main thread]
    bool isRunning() const { return !m_pointsByGroup.empty(); }
    // True when id is the temporary point of some group. [main thread]
    bool isSweepPoint(const CPointId& id) const;

    // The bandwidth (octaves) the next temporary points get; end() keeps the last sweep's.
    double bandwidth() const { return m_bandwidth; }                                     // [main thread]
    void setBandwidth(double octaves) { m_bandwidth = octaves; }                         // [main thread]
    int32_t filterMode() const { return m_filterMode; }                                  // [main thread]
    int32_t sweepLayer() const { return m_sweepLayer; }                                  // [main thread]
    const CPointId& currentSweepPoint() const { return m_currentSweepPoint; }            // [main thread]
    const std::vector<int32_t>& groups() const { return m_groups; }                      // [main thread]
    const std::map<int32_t, CPointId>& pointsByGroup() const { return m_pointsByGroup; } // [main thread]
    bool isAudioGroupsBound() const { return m_audioGroupsBound; }                       // [main thread]

private:
    CObject* findGraph();
    CError* findCaptions(CObject*& x, CObject*& y);
    CError* setGraphFlags(int32_t value);

    double m_bandwidth = 0.5;
    int32_t m_filterMode = -1;
    int32_t m_sweepLayer = 0;
    std::map<int32_t, CPointId> m_pointsByGroup;
    CPointId m_currentSweepPoint;
    std::vector<int32_t> m_groups;
    CTarget<CValueList*> m_audioGroups;
    bool m_audioGroupsBound = false;
    int32_t m_savedLayer = -1;
    CString m_savedCaptionX, m_savedCaptionY;
    CControlSurfaceBase* m_surface = nullptr; // owner, not owned
};

} // namespace kel
