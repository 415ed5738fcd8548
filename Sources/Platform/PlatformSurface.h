// The editor's windows as the platform sees them: content surfaces bound to one window object
// each, either embedded in a host view or inside a top-level window of ours, and the display they
// live on (screens, the pointer, the cursor, the keyboard focus, the clipboard). One interface,
// two backends: X11 for a real window, headless in memory for tests and for rendering editors to
// PNG. Everything above (window objects, paint, input dispatch) is written once against this.
//
// Units: points are X pixels divided by the display's backing scale b; surface pixels are X
// pixels. Coordinates are top-left throughout. Main thread only: the X connection is used by the
// thread that pumps the main run loop, workers touch only their tile bitmaps.
#pragma once

#include "Platform/PlatformInput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kel {
class CMainRunLoop;
}

namespace kel::platform {

class CDisplay;
class CPasteboard;
class CSurface;

struct CRectD {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    bool empty() const { return !(width > 0.0) || !(height > 0.0); }
    bool operator==(const CRectD&) const = default;
};

// Where the display's log lines go (X errors, keys handed to the host, a surface gone): standard
// error until a sink is set; the harness and tests set one. [main thread]
void setPlatformLogSink(std::function<void(const std::string&)> sink);
void platformLog(const std::string& line);

// The union of two rectangles; an empty one adds nothing. [any thread]
CRectD unionRect(const CRectD& a, const CRectD& b);

struct CPixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// A monitor: its frame and the part windows may use, in points, and its backing scale.
struct CScreen {
    CRectD frame;
    CRectD workArea;
    double scale = 1.0;
};

enum class CWindowKind : uint8_t {
    kMain,     // a normal top-level window without title bar
    kOther,    // the same, for the editor's other windows
    kPopup,    // override-redirect, never takes the focus
    kModal,    // modal for its owner
    kFloating, // stays above
};

class CHostViewProbe;

// What a host passes as the editor root's "ParentWindow": an X window with its display, or a
// headless surface. A top-level window of the harness stands in for the host's view.
//
// A host without a screen (the harness's headless runs) cannot hand over a surface of its own:
// the library's surfaces are not the host's. It sets standInHeadless instead, and the library
// opens a headless display of its own with a top-level surface of standInFrame standing for the
// host's window, which it puts in headless. The fields the library fills are mutable: the host
// hands the view over as a constant record.
struct CHostView {
    void* xDisplay = nullptr;             // the host's Display*, informative: we use our own connection
    unsigned long xWindow = 0;            // the X window to embed into
    mutable CSurface* headless = nullptr; // a headless surface to embed into
    bool standInHeadless = false;         // no screen: the library makes the headless surface
    CRectD standInFrame;                  // points, the stand-in window's frame
    // Set by the editor while its main window lives in this view, null before and after: what a
    // host without a screen reads back and drives (HostViewProbe.h).
    mutable CHostViewProbe* probe = nullptr;
};

struct CSurfaceDesc {
    CSurfaceClient* client = nullptr; // the window object; not owned
    const CHostView* host = nullptr;  // embedded in this view when set
    CWindowKind kind = CWindowKind::kMain;
    CSurface* owner = nullptr; // the window this one belongs to (transient for)
    bool takesFocus = true;    // false: never given the keyboard focus
    // A window of its own that is not the editor's (a modal dialog): the keys typed in it are its
    // own, whoever holds the editor's keyboard and whether anyone does.
    bool takesOwnKeys = false;
    bool acceptsDrops = false; // accepts dropped files (top-level windows only)
    // A popup: the surface (alive at creation) holding the view that opened it. A popup never
    // takes the focus, so it follows that surface's top-level window instead: when that window
    // loses the keyboard focus the popup hears "deactivate-window", when it regains it
    // "activate-window". Ignored for other kinds.
    CSurface* followsFocusOf = nullptr;
    CRectD frame; // points; for an embedded surface relative to the host view
    std::string title;
    // A top-level window the window manager frames as it frames any application's window (a
    // title bar to move and close it by): a host's own window. The editor's windows draw their
    // own title row and have none.
    bool titleBar = false;
};

// One content surface. Destroying the object destroys the platform window.
class CSurface {
public:
    virtual ~CSurface();
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    // Stops the surface from running "close-window" when it is destroyed: the window object calls
    // it before it closes the surface itself. [main thread]
    void setDontNeedDestroy() { m_needDestroy = false; }
    bool needsDestroy() const { return m_needDestroy; } // [main thread]

    virtual void show() = 0;                     // [main thread]
    virtual void hide() = 0;                     // [main thread]
    virtual void iconify() = 0;                  // [main thread]
    bool isVisible() const { return m_visible; } // [main thread]

    // Moves and sizes the surface (points); the frame that results may differ (a window manager
    // or a clamped headless display), read it back with frame(). False with a message when the
    // surface took the frame but has no pixels for it (a size past what the platform allows, or
    // memory it could not allocate): nothing it shows is drawn until a size that fits.
    // [main thread]
    virtual bool setFrame(const CRectD& frame, std::string* error = nullptr) = 0;
    virtual CRectD frame() const = 0; // [main thread]
    // The frame in screen points: for an embedded surface, where the platform says it is
    // (screenOrigin: an X host window's place is known to the server only, and moves with the
    // host's window), else its frame moved by the origin of the headless surface it is embedded
    // in; for a top-level surface the frame itself. [main thread]
    CRectD screenFrame() const;
    // The surface's top-left corner on the screen in points as the platform knows it: an X
    // surface embedded in a host's window asks the server, since only the server knows where the
    // host put its window. False when the platform knows no more than the frame. [main thread]
    virtual bool screenOrigin(double& x, double& y) const {
        (void)x;
        (void)y;
        return false;
    }
    // How far the screen's top-level window that holds an embedded surface reaches past the
    // surface's right and bottom edges, in points: the host's window around its view and a
    // window manager's frame around that. What the surface may grow into on the screen is the
    // work area less these. False when the platform knows of nothing around it. [main thread]
    virtual bool outerMargins(double& right, double& bottom) const {
        (void)right;
        (void)bottom;
        return false;
    }
    // The pixel size of the surface (frame size × scale, rounded). [main thread]
    int32_t pixelWidth() const;
    int32_t pixelHeight() const;

    // Marks a rectangle (points) for repainting; one "paint" with the union of what was marked
    // reaches the window object on the next loop turn. [main thread]
    void invalidate(const CRectD& rect);

    // Copies a rectangle of a 32-bit bitmap (bytes red, green, blue, ignored; rows stride bytes
    // apart) to (dstX, dstY) in surface pixels, clipped to both. False when the surface is gone
    // or the platform refused. [main thread]
    virtual bool blit(const uint8_t* pixels, int32_t stride, int32_t bitmapWidth, int32_t bitmapHeight,
                      const CPixelRect& source, int32_t dstX, int32_t dstY) = 0;

    // Gives this surface the keyboard focus; false for a surface that never takes it.
    // [main thread]
    virtual bool takeFocus() = 0;
    // The editor no longer holds the keyboard: the platform's focus goes back to the window that
    // had it before a surface of ours took it (the host's window), when it is still on one of our
    // surfaces; a focus the user has moved elsewhere meanwhile stays there. The return waits for
    // the display's next pump, so that the keyboard passed from one field straight to another
    // never leaves the editor. False when the platform has no such focus to give back.
    // [main thread]
    virtual bool releaseFocus() { return false; }

    // The surface's platform window died under us (the host destroyed its view): from now on no
    // call reaches the platform. [main thread]
    bool isGone() const { return m_gone; }

    CWindowKind kind() const { return m_desc.kind; }
    bool isEmbedded() const { return m_desc.host != nullptr; }
    bool takesOwnKeys() const { return m_desc.takesOwnKeys; }
    CSurfaceClient* client() const { return m_desc.client; }
    CDisplay& display() const { return m_display; }
    // The platform's handle (the X window id, or a headless serial number). [main thread]
    unsigned long nativeId() const { return m_nativeId; }
    // The top-level platform window whose keyboard focus this surface goes with: its own window
    // for a top-level surface, the top-level window around the host view for an embedded one
    // (a window of another client on X11), and for a popup that of the surface it follows.
    // Fixed at creation. [main thread]
    unsigned long focusTopLevel() const { return m_focusTopLevel; }

    // Sends an event to the window object (nothing without one). [main thread]
    void send(const char* name, const CEventParams& params);
    void sendNoArgs(const char* name) { send(name, CEventParams()); }

    // Backend side: the pointer translator of this surface, pending damage. [main thread]
    CInputTranslator& translator() { return m_translator; }
    bool takeDamage(CRectD& rect);

protected:
    CSurface(CDisplay& display, const CSurfaceDesc& desc);
    // Runs "close-window" once when still needed. Backends call it from their destructors.
    void closeWindowObject();
    // The platform window is gone: tell the window object once, never touch the window again.
    void markGone();

    CDisplay& m_display;
    CSurfaceDesc m_desc;
    unsigned long m_nativeId = 0;
    unsigned long m_focusTopLevel = 0;
    bool m_visible = false;
    bool m_gone = false;

private:
    bool m_needDestroy = true;
    bool m_damaged = false;
    CRectD m_damage;
    CInputTranslator m_translator;
};

// A display: the surfaces, screens, pointer, cursor, focus and clipboard of one connection.
class CDisplay {
public:
    virtual ~CDisplay();

    // The display the process uses: X11 when a display can be opened (and HALMIRA_HEADLESS is
    // not set), headless otherwise. Null on failure with a message. [main thread]
    static std::unique_ptr<CDisplay> open(std::string* error);

    virtual const char* backendName() const = 0;

    // A new surface for a window object; null with a message when the platform refused.
    // [main thread]
    virtual std::unique_ptr<CSurface> createSurface(const CSurfaceDesc& desc, std::string* error) = 0;

    // Monitors with frames and work areas in points; never empty. [main thread]
    virtual std::vector<CScreen> screens() = 0;

    // The live pointer: position in X pixels, buttons and modifiers. [main thread]
    virtual CPointerState pointer() = 0;
    // Moves the pointer to a global position in points; the jump is not reported as a move.
    // [main thread]
    virtual void warpPointer(double x, double y) = 0;
    // Hides or shows the cursor over our surfaces. [main thread]
    virtual void setCursorHidden(bool hidden) = 0;
    bool isCursorHidden() const { return m_cursorHidden; }

    // The surface holding the keyboard focus, or null. [main thread]
    virtual CSurface* focusedSurface() const { return m_focused; }

    // The clipboard of this display. [main thread]
    virtual CPasteboard* pasteboard() = 0;

    // The backing scale b (points to X pixels), from configuration: HALMIRA_BACKING_SCALE or the
    // harness option, default 1. Changing it raises "update-pixel-size" on every surface.
    // [main thread]
    double backingScale() const { return m_scale; }
    void setBackingScale(double scale);
    // The scale HALMIRA_BACKING_SCALE asks for, 1 without it or when it is not a number in
    // [1, 4]. [any thread, not audio]
    static double configuredBackingScale();

    // Reads and dispatches every pending platform event, then sends one "paint" to each damaged
    // surface; attached to a run loop, a backend may leave the events after an input event to a
    // later turn, once what that event posted has run (X11). Returns the number of events sent to
    // window objects. [main thread]
    virtual int32_t pump() = 0;

    // Whether the connection to the display server is lost (the server went away): every surface
    // was made gone, its window object told with "close-window", and the line "display
    // connection lost" logged; nothing reaches the platform any more. A run that waits for its
    // windows ends on it. [main thread]
    bool isConnectionLost() const { return m_connectionLost; }
    // Backend side: the connection is gone. [main thread]
    void markConnectionLost() { m_connectionLost = true; }

    // Joins the loop: every turn with something to do (a damaged surface, pending platform
    // events) runs pump() on it; null detaches. The display must outlive the attachment.
    // [main thread]
    virtual void attachToRunLoop(CMainRunLoop* loop);
    // A surface was damaged: a pump is posted once to the attached loop. [main thread]
    void requestPump();

    // Who holds the keyboard (the editor's key focus lock): a key typed in a surface goes to the
    // holder's surface; with a query installed and no holder, keys belong to the host: a display
    // server's backend hands them on to the host's window (X11: the window the editor is embedded
    // in), and the host handler hears of those it cannot hand on. With no query, and always for a
    // surface that takes its own keys (CSurfaceDesc::takesOwnKeys), a surface takes its own keys.
    // [main thread]
    void setKeyboardHolder(std::function<CSurface*()> query) { m_holder = std::move(query); }
    void setHostKeyHandler(std::function<void(const CKeyInput&)> handler) { m_hostKey = std::move(handler); }
    // The surface a key typed in target goes to: target itself when it takes its own keys or
    // without a query, else the holder's; null when a query is installed and no window holds the
    // keyboard. [main thread]
    CSurface* keyReceiver(CSurface& target) const;

    // Backend side. [main thread]
    void registerSurface(CSurface* s) { m_surfaces.push_back(s); }
    void unregisterSurface(CSurface* s);
    const std::vector<CSurface*>& surfaces() const { return m_surfaces; }
    // Delivers a key typed in target, honouring the keyboard holder.
    void deliverKey(CSurface& target, const CKeyInput& key);
    // Delivers pointer input to a surface with the live pointer.
    void deliverPointer(CSurface& target, const CPointerInput& input);
    // Sends the pending paints; returns how many.
    int32_t flushDamage();
    // The top-level window topLevel gained (in) or lost the keyboard focus: every popup that
    // follows it hears "activate-window" or "deactivate-window".
    void topLevelFocusChanged(unsigned long topLevel, bool in);

protected:
    CDisplay();
    CMainRunLoop* m_loop = nullptr;
    bool m_pumpPosted = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    void setFocused(CSurface* s) { m_focused = s; }
    double m_scale = 1.0;
    bool m_cursorHidden = false;
    bool m_connectionLost = false;

private:
    std::vector<CSurface*> m_surfaces;
    CSurface* m_focused = nullptr;
    std::function<CSurface*()> m_holder;
    std::function<void(const CKeyInput&)> m_hostKey;
};

} // namespace kel::platform
