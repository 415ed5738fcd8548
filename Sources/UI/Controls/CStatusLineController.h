// The status line: a frame at an edge of its window's status overlay that shows the hint of the
// control under the mouse and gets out of the mouse's way by jumping to the opposite edge
// whenever the mouse enters it. Type "ui:status-line-controller". Main thread only, except the
// frame's draw.
#pragma once

#include "UI/Controls/CFrame.h"

namespace kel {

class CStatusLineController : public CFrame {
public:
    CStatusLineController() = default;
    ~CStatusLineController() override = default;

    // The view's "mouse-enter" commands and "hover", then "placement" flips: "bottom" becomes
    // "top", anything else "bottom". [main thread]
    CError* onMouseEnter() override;
};

} // namespace kel
