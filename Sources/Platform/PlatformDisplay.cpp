#include "Platform/CHeadlessDisplay.h"
#include "Platform/CX11Display.h"
#include "Platform/PlatformClipboard.h"

#include <cstdlib>

namespace kel::platform {

std::unique_ptr<CDisplay> CDisplay::open(std::string* error) {
    const char* headless = std::getenv("HALMIRA_HEADLESS");
    if (!(headless && *headless && std::string(headless) != "0")) {
        std::string why;
        if (std::unique_ptr<CX11Display> x = CX11Display::connect(nullptr, &why)) {
            // With a display, the clipboard is the CLIPBOARD selection (given back when the
            // display goes).
            x->installGeneralPasteboard();
            return x;
        }
        platformLog("no X display (" + why + "): the editor runs headless");
    }
    (void)error;
    return std::make_unique<CHeadlessDisplay>();
}

} // namespace kel::platform
