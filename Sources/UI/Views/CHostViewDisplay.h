// The display an editor inside a host's view opens for itself when nothing names one: the
// library's own X connection for a view that is an X window (a host's connection is not ours to
// use), or a headless display for a host without a screen, where a top-level surface of the
// frame the host asked for stands for the host's window. Opened on first use, attached to the
// process's main run loop, closed with the library. Main thread only.
#pragma once

#include "Platform/PlatformSurface.h"

namespace kel {

class CHostViewDisplay {
public:
    // The display for an editor in view: for a stand-in headless view the headless display, with
    // the stand-in surface made and put in view.headless; for an X window the X display. Null,
    // with the reason logged, when it cannot be opened. [main thread]
    static platform::CDisplay* forHostView(const platform::CHostView& view);
    // Closes the stand-in surfaces and the displays; the next editor opens them again. Only while
    // no editor lives in a host view (the library's finish). [main thread]
    static void releaseAll();
};

} // namespace kel
