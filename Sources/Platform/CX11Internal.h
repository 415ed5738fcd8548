// The X11 backend's shared parts: the connection's state, and the surface and clipboard classes
// that the display, surface and selection files share. Included only by CX11Display.cpp,
// CX11Surface.cpp and CX11Selection.cpp, in builds with X11. Every function here: [main thread].
#pragma once

#include "Platform/CX11Display.h"
#include "Platform/PlatformClipboard.h"

#ifdef HALMIRA_HAVE_X11

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace kel::platform {

class CX11Surface;

namespace x11 {

// Bytes we read from one property of another client: more is refused, not truncated. A text
// handed over in pieces (INCR) is bounded as a whole by kMaxSelectionBytes.
constexpr long kMaxPropertyLongs = long(kMaxSelectionBytes / 4);
// How long another client may take to answer a request for its selection, and to hand over each
// next piece of a text it hands over in pieces: a several-megabyte text takes many pieces, each
// of them quick.
constexpr int kSelectionTimeoutMs = 1000;

// Connections of ours, for the error handler (which Xlib calls with only the Display).
inline std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// The registry outlives every display: a library's last display may go in the library's own
// finalisation, after the function-local statics made later than it were destroyed. It lives in
// static storage that is never destroyed, and gives its heap back whenever it empties (see
// ~CX11Display), so an unloaded library leaves nothing behind.
inline std::vector<CX11Display::CState*>& registry() {
    using CList = std::vector<CX11Display::CState*>;
    alignas(CList) static unsigned char storage[sizeof(CList)];
    static CList* const r = new (storage) CList();
    return *r;
}

// Events that reach a window object as the user's hand: the buttons, the pointer, the keys, the
// pointer crossing a window and the keyboard focus moving.
inline bool isUserInput(int type) {
    switch (type) {
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case KeyPress:
    case KeyRelease:
    case EnterNotify:
    case LeaveNotify:
    case FocusIn:
    case FocusOut:
        return true;
    default:
        return false;
    }
}

// Turns of the run loop that a held input event lets pass for calls posted behind it; a loop
// that never goes idle (other threads posting all along) still hands the next event out then.
constexpr int kMaxInputYields = 64;

inline int shiftOfMask(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

} // namespace x11

struct CX11Display::CState {
    CX11Display* owner = nullptr;
    Display* dpy = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    int rShift = 16, gShift = 8, bShift = 0;
    bool shmAvailable = false;
    bool useShm = false;
    Cursor invisible = 0;
    XIM im = nullptr;
    Window helper = 0; // unmapped: owns the clipboard, receives selection data
    int32_t errors = 0;
    bool shmFailed = false;
    std::vector<unsigned long> deadResources; // reported by the error handler, handled by pump
    bool warpPending = false;
    int warpX = 0, warpY = 0;
    // While a pointer event (a move, a press, a release) is delivered, the pointer is where that
    // event says, with the buttons as it leaves them, not where the server's pointer is by now: on
    // a busy machine a press is often read after the hand has moved on or let go, and must still
    // land on the view it was made on (a grip's drag starts there), and a move that arrives after
    // the pointer has left must still be seen inside the window it happened in.
    // The same holds for where the event's window stood: a host moves its window while our
    // events wait to be read, and a position taken from the event's root coordinates must be
    // measured from where the window stood when it was made, not from where it stands now.
    bool pointerDelivering = false;
    int pointerX = 0, pointerY = 0;
    unsigned pointerState = 0;
    Window pointerWindow = 0;
    int pointerWindowX = 0, pointerWindowY = 0;
    // With a run loop attached, the user's input is handed out one event a turn, as a window
    // system's run loop hands out its events: what a press, a release or a key posted while it was
    // handled (a closed popup's window object let go, a close answered later) has run before the
    // next event is read, however many the server sent at once, so that a click on a list's
    // button right after a click that closed the list opens it again. While inputHeld, pumps
    // read the connection but handle no event; resumeInput, posted behind those calls (ticket
    // tells it from one posted before a detach), lets the loop run them and pumps again.
    bool inputHeld = false;
    uint64_t holdTicket = 0;
    int inputYields = 0;
    // Where the keyboard focus was before a surface of ours took it (the host's window, or
    // PointerRoot), to give it back when the editor lets the keyboard go; the return waits for
    // the next pump (focusReturnPending), and a surface taking the focus first cancels it.
    bool focusReturnKnown = false;
    bool focusReturnPending = false;
    Window focusReturn = 0;
    int focusReturnRevert = RevertToParent;
    // Keys whose press went to a window of ours: their release is not the host's either.
    std::bitset<256> keysTaken;
    // The window of ours the last button press went to, while a button is down, and the window
    // of ours that inherits its release when the pressed one goes during the press (a list closed
    // by a press on its own edge). The server sends the release to the window the press went to
    // even when the release was made before that window went: lost with it, the release would
    // leave the editor waiting for it, deaf to every other button.
    Window pressWindow = 0;
    Window pressHeir = 0;
    Atom aClipboard, aTargets, aUtf8, aSelProp, aIncr, aMotifHints, aWmState, aWmStateModal, aWmStateAbove,
        aWorkArea, aXdndAware, aXdndEnter, aXdndPosition, aXdndStatus, aXdndLeave, aXdndDrop, aXdndFinished,
        aXdndSelection, aXdndTypeList, aXdndActionCopy, aUriList, aDndProp, aWmProtocols, aWmDeleteWindow;
    // The drag in progress over one of our surfaces.
    struct {
        Window source = 0;
        Window target = 0;
        bool offersUris = false;
        int x = 0, y = 0;
        bool waitingForData = false;
    } dnd;
    std::unique_ptr<CPasteboard> pasteboard;
    bool pasteboardInstalled = false;
    CPasteboard* replacedPasteboard = nullptr;
    // Run loop watcher.
    std::thread watcher;
    int wakeFd = -1;
    std::atomic<bool> stopWatcher{false};
    std::mutex watchMutex;
    std::condition_variable watchCv;
    bool pumpQueued = false; // guarded by watchMutex
    // The connection is gone: the watcher saw the descriptor hang up, or Xlib met an I/O error
    // (its exit handler, which returns instead of ending the process, notes it). The main thread
    // then tells the surfaces once (connectionLost).
    std::atomic<bool> hungUp{false};
    std::atomic<bool> ioFailed{false};
    bool lossHandled = false;

    CX11Surface* surfaceOf(Window w);
    // The child of the root window that holds w (w itself when it is one, or when the tree
    // cannot be read).
    Window topLevelAncestor(Window w);
    // Asks the server for the focus changes of a window (a host's, another client's), keeping
    // whatever else we already listen to there.
    void watchFocus(Window w);
    void handleEvent(XEvent& ev);
    // Holds the events after the one just handled until the calls it posted have run.
    void holdInput();
    void resumeInput(uint64_t ticket);
    // Delivers a pointer event with the pointer at (x, y) on the root and the given button and
    // modifier state, whatever the server's pointer does meanwhile.
    // (x, y): the event's root position; (localX, localY): the same in `window`, the one it came
    // to (not s's when a release goes on to the press's heir).
    void deliverPointerAt(CSurface& s, const CPointerInput& in, Window window, int x, int y, int localX,
                          int localY, unsigned state);
    // The surface of ours that stands in for s when a release comes for a window gone during its
    // press: the surface s follows (a popup's editor), else the one it belongs to; 0 for none.
    Window pressHeirOf(const CX11Surface& s);
    // The surface a button release addressed to s (null when no surface of ours has the window)
    // goes to: s itself while it lives, else the heir of the press it ends.
    CX11Surface* releaseTarget(CX11Surface* s, const XButtonEvent& release);
    // A focus change of a top-level window that popups may follow.
    void topLevelFocus(const XFocusChangeEvent& ev);
    // The focus moved from the root (PointerRoot or None) to a window: when that is another
    // application's, every popup hears "deactivate-window" as when the window it follows loses
    // the focus.
    void focusLeftRoot();
    void handleKey(CX11Surface& s, XKeyEvent& ev);
    // A key event that reached a surface of ours while no window of ours holds the keyboard goes
    // on to the host's window, as a key the plug-in does not use goes on to its host: true when
    // it was handed on (or is a release whose press was), false when it is ours to handle.
    bool routeKey(CX11Surface& s, XKeyEvent& ev);
    // The host's window for keys typed in s: the window s is embedded in, else the one the
    // embedded surface of s's top-level window lives in (a popup of the editor), else that of
    // any embedded surface of ours (a tool window); 0 when there is none.
    Window hostWindowFor(const CX11Surface& s);
    // The surface of ours embedded in a host's window that shares s's top-level window (the
    // editor a popup belongs to), other than s; with orAny, else any embedded surface of ours;
    // null when there is none.
    CX11Surface* embeddedBeside(const CX11Surface& s, bool orAny);
    // Sends the key event to the host's window as the server would have reported it there; false
    // without a host window.
    bool forwardKeyToHost(const CX11Surface& s, const XKeyEvent& ev);
    // The focus goes back where it was before a surface of ours took it, when it is still on one
    // of ours.
    void returnFocus();
    void handleClientMessage(CX11Surface& s, XClientMessageEvent& ev);
    void handleSelectionRequest(XSelectionRequestEvent& ev);
    void handleDropData(CX11Surface& s, XSelectionEvent& ev);
    void sendDnd(Window to, Atom type, long l0, long l1, long l2, long l3, long l4);
    bool readProperty(Window w, Atom property, std::vector<uint8_t>& bytes, Atom& type);
    void stopWatching();
    // Every surface is gone with the connection: each window object hears "close-window" once,
    // the display says so, and no request is sent again.
    void connectionLost();
    // A round trip on the main thread reads every event the server sent meanwhile into Xlib's
    // queue, where the watcher cannot see it (the descriptor has nothing more to read): such
    // events are pumped on the next turn, or an Expose of a window just mapped would wait for
    // the next unrelated event.
    void pumpIfQueued() {
        if (XQLength(dpy) > 0) owner->requestPump();
    }
};

class CX11Surface final : public CSurface {
public:
    CX11Surface(CX11Display& display, CX11Display::CState& st, const CSurfaceDesc& desc)
        : CSurface(display, desc), m_st(st) {}

    bool create(std::string* error);

    ~CX11Surface() override;

    Window window() const { return m_win; }
    XIC inputContext() const { return m_ic; }
    bool acceptsFocus() const { return m_desc.takesFocus && m_desc.kind != CWindowKind::kPopup; }
    bool acceptsDrops() const { return m_desc.acceptsDrops && !m_desc.host; }
    // The host's X window this surface is embedded in, 0 for a top-level one.
    Window hostWindow() const { return m_desc.host ? Window(m_desc.host->xWindow) : 0; }
    // The surface a popup follows and the one a window belongs to, as given at creation (either
    // may be gone since). [main thread]
    const CSurface* followedSurface() const { return m_desc.followsFocusOf; }
    const CSurface* ownerSurface() const { return m_desc.owner; }

    // The error handler saw the window die: no request from now on; the window object hears
    // about it on the next pump (the handler may not run our code).
    void diedInErrorHandler();
    void finishDeath();
    bool deathPending() const { return m_deathPending; }
    void destroyedByServer();
    // The server's or the window manager's ConfigureNotify: its geometry as the event gives it,
    // the position relative to the window's parent unless the event is the window manager's own
    // (synthetic), which gives it on the root.
    void configured(const XConfigureEvent& ev);
    // The window was given a new parent: a window manager's frame, or the root again.
    void reparented(Window parent) { m_parent = parent; }

    void show() override;
    void hide() override;
    void iconify() override;
    bool setFrame(const CRectD& f, std::string* error) override;
    CRectD frame() const override;
    // An embedded surface: its window's position on the root window, from the server.
    bool screenOrigin(double& x, double& y) const override;
    // An embedded surface: the host's window and a window manager's frame around it, from the
    // server.
    bool outerMargins(double& right, double& bottom) const override;

    bool takeFocus() override;
    bool releaseFocus() override;

    bool blit(const uint8_t* pixels, int32_t stride, int32_t bw, int32_t bh, const CPixelRect& src,
              int32_t dx, int32_t dy) override;

private:
    XImage* shmImage(int32_t w, int32_t h);
    XImage* failShm();
    void freeShm();
    XImage* plainImage(int32_t w, int32_t h);

    void decorate();
    // A top-level window keeps the size the program gave it: the size hints pin it (minimum =
    // maximum), and a size made from outside all the same is asked back once. The hints also
    // give its place (x, y, X pixels on the root) as the program's and the user's choice, to be
    // taken as the window's own top-left corner, not its frame's, so that a window manager puts
    // it there instead of placing it by its own policy.
    void pinFrame(int32_t x, int32_t y, int32_t width, int32_t height);
    // Takes a geometry the server or the window manager reports: x, y on the root, X pixels.
    void tookGeometry(int x, int y, int w, int h);
    // A window manager holds the requests that place our top-level windows (it selected
    // SubstructureRedirect on the root): it applies them later, or not as asked.
    bool isRedirected() const;

    using CClock = std::chrono::steady_clock;

    CX11Display::CState& m_st;
    Window m_win = 0;
    GC m_gc = nullptr;
    XIC m_ic = nullptr;
    CRectD m_frame;
    // A top-level window's own size in X pixels, as the program set it last; the last size made
    // from outside that was asked back (-1 for none), so that a window manager that keeps
    // refusing is not asked again and again.
    int32_t m_pinnedWidth = 0, m_pinnedHeight = 0;
    int32_t m_answeredWidth = -1, m_answeredHeight = -1;
    // The window's parent: the root or the host's window at first, a window manager's frame
    // while one manages the window.
    Window m_parent = 0;
    // A place and size asked of a window manager that it has not yet reported (X pixels): until
    // it does, frame() is what was asked, as it is at once without one, so that what the editor
    // reads back and asks next starts from where it put the window and not from where a
    // report still on its way says it was. Given up at the deadline (a window manager that
    // placed it elsewhere and said nothing more).
    bool m_requestPending = false;
    int32_t m_requested[4] = {0, 0, 0, 0};
    CClock::time_point m_requestDeadline;
    bool m_deathPending = false;
    XShmSegmentInfo m_shm{0, -1, nullptr, False};
    XImage* m_shmImage = nullptr;
    bool m_attached = false;
    XImage* m_plain = nullptr;
    std::vector<uint32_t> m_plainPixels;
};

// The CLIPBOARD selection behind the clipboard interface: our text is served to other clients
// (TARGETS and UTF8_STRING); another owner's text is read on synchronize, with a time-out, whole
// or handed over in pieces (INCR).
class CX11Pasteboard final : public CPasteboard {
public:
    explicit CX11Pasteboard(CX11Display::CState& st) : m_st(st) {}
    bool synchronize() override;
    bool getItemCount(int32_t& count) override { return m_cache.getItemCount(count); }
    bool getItemIdentifier(int32_t index, ItemId& item) override {
        return m_cache.getItemIdentifier(index, item);
    }
    bool copyItemFlavors(ItemId item, std::vector<std::string>& flavors) override {
        return m_cache.copyItemFlavors(item, flavors);
    }
    bool copyItemFlavorData(ItemId item, const std::string& flavor, std::vector<uint8_t>& data) override {
        return m_cache.copyItemFlavorData(item, flavor, data);
    }
    bool conformsTo(const std::string& flavor, const char* type) override {
        return typeConformsTo(flavor, type);
    }
    bool clear() override {
        m_cache.clear();
        m_text.clear();
        return true;
    }
    bool putItemFlavor(ItemId item, const std::string& flavor, const uint8_t* data, size_t size) override {
        m_cache.putItemFlavor(item, flavor, data, size);
        if (flavor != kFlavorUTF8PlainText) return true;
        auto text = decodeSelectionText(data, size, CSelectionEncoding::kUtf8);
        if (!text) return false;
        m_text = *text;
        XSetSelectionOwner(m_st.dpy, m_st.aClipboard, m_st.helper, CurrentTime);
        XFlush(m_st.dpy);
        return XGetSelectionOwner(m_st.dpy, m_st.aClipboard) == m_st.helper;
    }
    const std::string& text() const { return m_text; }

private:
    // Waits for the owner's answer to the request just sent and reads its bytes and their type
    // (None: the owner has no text); false, logged, when the owner did not answer in time or
    // stopped handing over its text, or the text cannot be read or exceeds kMaxSelectionBytes.
    bool receive(std::vector<uint8_t>& bytes, Atom& type);

    CX11Display::CState& m_st;
    CInProcessPasteboard m_cache;
    std::string m_text;
};

} // namespace kel::platform

#endif
