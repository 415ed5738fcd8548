// The grip in the main window's bottom-right corner: dragging it asks the window resizer for the
// root view's size at the press plus the pointer's movement; the resizer applies it on its ticks
// and stores it. Type "ui:win-resize-handle" (a picture). Main thread only, except the draw.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CPicture.h"
#include "UI/Views/CDragInfo.h"

namespace kel {

class CWindowResizer;

class CWinResizeHandle : public CPicture {
public:
    CWinResizeHandle() = default;
    // Releases the resizer reference; the drag record ends a running drag. [main thread]
    ~CWinResizeHandle() override;

    // The picture's init, then the resizer ("window-resizer"). [main thread]
    CError* init() override;
    // The window sends it the mouse while dragging; the drag starts at the root view's size.
    // [main thread]
    CError* onMousePress(CAttrMap& parameters) override;
    // While dragging: the size at the press plus the movement, waiting for the resizer's tick
    // and written back after it. [main thread]
    CError* onMouseMove(CAttrMap& parameters) override;
    // The size follows the release's position too; the window forgets the grip as its drag
    // view; the drag ends. [main thread]
    CError* onMouseRelease(CAttrMap& parameters) override;

    bool isDragging() const { return m_isDragging; } // [main thread]
    CDragInfo& drag() { return m_drag; }             // [main thread]

private:
    // While dragging: asks the resizer for the size at the press plus the movement so far.
    CError* followPointer();

    CDragInfo m_drag;
    bool m_isDragging = false;
    double m_startWidth = 0.0;
    double m_startHeight = 0.0;
    CTarget<CWindowResizer*> m_resizer;
};

} // namespace kel
