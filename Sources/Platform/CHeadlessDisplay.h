// The display in memory: surfaces with framebuffers, events injected by tests and scripts, a
// virtual pointer and cursor, configurable monitors and the in-process clipboard. The editor runs
// on it exactly as on X11 (same translator, same damage and focus rules), so window code is tested
// here and editors can be rendered to PNG without a server: a surface that is shown is exposed
// whole (one "paint"), the focus of a top-level surface goes with the surfaces embedded in it and
// the popups that follow it. Main thread only.
#pragma once

#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformSurface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kel::platform {

class CHeadlessDisplay final : public CDisplay {
public:
    // One 1440 × 900 screen with work area (0, 25, 1440, 875). [main thread]
    CHeadlessDisplay();

    const char* backendName() const override { return "headless"; }
    std::unique_ptr<CSurface> createSurface(const CSurfaceDesc& desc, std::string* error) override;
    std::vector<CScreen> screens() override { return m_screens; }
    CPointerState pointer() override { return m_pointer; }
    void warpPointer(double x, double y) override;
    void setCursorHidden(bool hidden) override { m_cursorHidden = hidden; }
    CPasteboard* pasteboard() override { return &m_pasteboard; }
    int32_t pump() override { return flushDamage(); }

    // Replaces the monitors; an empty list is ignored. [main thread]
    void setScreens(std::vector<CScreen> screens);
    // Frames wider or higher than this (points; 0 for no limit) come back clamped, as a window
    // manager may do. [main thread]
    void setFrameClamp(double maxWidth, double maxHeight);

    // --- Injection (tests and the harness's scripts) ---------------------------------------------
    // Pointer input on a surface; moves the virtual pointer to the event's position and keeps
    // its button bits (a press sets, a release clears) before the event is translated.
    void injectPointer(CSurface& surface, const CPointerInput& input);
    void injectKey(CSurface& surface, const CKeyInput& key);
    // A drag of data in a type dropped at a root position (X pixels). False when refused: the
    // surface takes no drops, the type is not "text/uri-list" or the list is not sound.
    bool injectDrop(CSurface& surface, const std::string& type, const std::string& data, double rootX,
                    double rootY);
    // Focus in or out; a surface that never takes the focus ignores focus in.
    void injectFocus(CSurface& surface, bool in);
    // The pointer left the surface ("mouse-exit"); entering raises nothing.
    void injectLeave(CSurface& surface);
    // The surface's platform window is destroyed behind our back (the host closed its view).
    void injectDestroyed(CSurface& surface);

    // The surface's pixels: pixelWidth × pixelHeight, 4 bytes each (R, G, B, 255); empty when
    // they could not be allocated. [main thread]
    const std::vector<uint8_t>& framebuffer(const CSurface& surface) const;
    // Writes the surface's pixels as a PNG; false with a message, also when the surface has no
    // pixels. [main thread]
    bool snapshotPng(const CSurface& surface, const std::string& path, std::string* error) const;

    // Backend side: frames pass through the clamp.
    CRectD clampFrame(const CRectD& frame) const;
    void focusSurface(CSurface* surface);

private:
    std::vector<CScreen> m_screens;
    CPointerState m_pointer;
    const CSurface* m_pointerIn = nullptr; // the surface the last motion was inside; compared, never read
    CInProcessPasteboard m_pasteboard;
    double m_clampWidth = 0.0;
    double m_clampHeight = 0.0;
    unsigned long m_nextId = 1;
};

} // namespace kel::platform
