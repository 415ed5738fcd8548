// The display on an X server through Xlib: top-level and embedded surfaces, Expose as paint, the
// tile blit (MIT-SHM when the server offers it, XPutImage otherwise), XRandR monitors and the
// work area, the pointer, an invisible cursor, focus, the CLIPBOARD selection and XDND drops.
// An X error is logged, never fatal: a window the host destroyed marks its surface gone, and the
// surface never sends a request for it again. Xlib is used only on the main thread (the thread
// that pumps the run loop); a watcher thread only polls the connection's descriptor.
#pragma once

#include "Platform/PlatformSurface.h"

#include <memory>
#include <string>

namespace kel::platform {

class CX11Display final : public CDisplay {
public:
    // Connects to the named display (null: $DISPLAY). Null with a message when there is none or
    // when this build has no X11 backend. [main thread]
    static std::unique_ptr<CX11Display> connect(const char* name, std::string* error);
    ~CX11Display() override;

    const char* backendName() const override { return "x11"; }
    std::unique_ptr<CSurface> createSurface(const CSurfaceDesc& desc, std::string* error) override;
    std::vector<CScreen> screens() override;
    CPointerState pointer() override;
    void warpPointer(double x, double y) override;
    void setCursorHidden(bool hidden) override;
    CPasteboard* pasteboard() override;
    int32_t pump() override;
    void attachToRunLoop(CMainRunLoop* loop) override;

    // The Xlib connection (a Display*), for tests and the harness. [main thread]
    void* nativeDisplay() const;
    // Whether blits go through MIT-SHM; off forces XPutImage (for comparison). [main thread]
    bool usesSharedMemory() const;
    void setUseSharedMemory(bool use);
    // Makes this display's CLIPBOARD selection the general clipboard until the display goes, when
    // the one it replaced comes back. [main thread]
    void installGeneralPasteboard();
    // X errors logged so far on this connection. [main thread]
    int32_t errorCount() const;
    // Waits for the server to have handled every request, then pumps. [main thread]
    int32_t sync();

    struct CState;

private:
    CX11Display();
    std::unique_ptr<CState> m_state;
};

} // namespace kel::platform
