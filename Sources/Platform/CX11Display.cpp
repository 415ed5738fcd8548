#include "Platform/CX11Display.h"

#include "Platform/CMainRunLoop.h"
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
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace kel::platform {

namespace {

class CX11Surface;

// Bytes we read from one property of another client: more is refused, not truncated.
constexpr long kMaxPropertyLongs = long(kMaxSelectionBytes / 4);
// How long a read of another client's selection may take.
constexpr int kSelectionTimeoutMs = 1000;

// Connections of ours, for the error handler (which Xlib calls with only the Display).
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::vector<CX11Display::CState*>& registry() {
    static std::vector<CX11Display::CState*> r;
    return r;
}

int shiftOfMask(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

} // namespace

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
    Atom aClipboard, aTargets, aUtf8, aSelProp, aMotifHints, aWmState, aWmStateModal, aWmStateAbove,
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

    CX11Surface* surfaceOf(Window w);
    // The child of the root window that holds w (w itself when it is one, or when the tree
    // cannot be read).
    Window topLevelAncestor(Window w);
    // Asks the server for the focus changes of a window (a host's, another client's), keeping
    // whatever else we already listen to there.
    void watchFocus(Window w);
    void handleEvent(XEvent& ev);
    // A focus change of a top-level window that popups may follow.
    void topLevelFocus(const XFocusChangeEvent& ev);
    void handleKey(CX11Surface& s, XKeyEvent& ev);
    void handleClientMessage(CX11Surface& s, XClientMessageEvent& ev);
    void handleSelectionRequest(XSelectionRequestEvent& ev);
    void handleDropData(CX11Surface& s, XSelectionEvent& ev);
    void sendDnd(Window to, Atom type, long l0, long l1, long l2, long l3, long l4);
    bool readProperty(Window w, Atom property, std::vector<uint8_t>& bytes, Atom& type);
    void stopWatching();
    // A round trip on the main thread reads every event the server sent meanwhile into Xlib's
    // queue, where the watcher cannot see it (the descriptor has nothing more to read): such
    // events are pumped on the next turn, or an Expose of a window just mapped would wait for
    // the next unrelated event.
    void pumpIfQueued() {
        if (XQLength(dpy) > 0) owner->requestPump();
    }
};

namespace {

class CX11Surface final : public CSurface {
public:
    CX11Surface(CX11Display& display, CX11Display::CState& st, const CSurfaceDesc& desc)
        : CSurface(display, desc), m_st(st) {}

    bool create(std::string* error) {
        Display* dpy = m_st.dpy;
        double b = m_display.backingScale();
        Window parent = m_desc.host ? Window(m_desc.host->xWindow) : m_st.root;
        XSetWindowAttributes attrs{};
        attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                           KeyPressMask | KeyReleaseMask | EnterWindowMask | LeaveWindowMask |
                           FocusChangeMask | StructureNotifyMask;
        attrs.override_redirect = m_desc.kind == CWindowKind::kPopup && !m_desc.host;
        attrs.background_pixel = BlackPixel(dpy, m_st.screen);
        m_frame = m_desc.frame;
        int32_t errorsBefore = m_st.errors;
        m_win = XCreateWindow(dpy, parent, int(std::lround(m_frame.x * b)), int(std::lround(m_frame.y * b)),
                              unsigned(std::max(1L, std::lround(m_frame.width * b))),
                              unsigned(std::max(1L, std::lround(m_frame.height * b))), 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWEventMask | CWOverrideRedirect | CWBackPixel,
                              &attrs);
        XSync(dpy, False);
        if (!m_win || m_st.errors != errorsBefore) {
            if (error) *error = "the X server refused the window (is the host view gone?)";
            m_win = 0;
            m_gone = true;
            return false;
        }
        m_nativeId = m_win;
        // The top-level window whose focus this surface goes with; for an embedded one that is
        // the host's window, which tells us about its focus only when asked.
        m_focusTopLevel = m_win;
        if (m_desc.host) {
            m_focusTopLevel = m_st.topLevelAncestor(parent);
            m_st.watchFocus(Window(m_focusTopLevel));
        } else if (m_desc.kind == CWindowKind::kPopup && m_desc.followsFocusOf) {
            m_focusTopLevel = m_desc.followsFocusOf->focusTopLevel();
        }
        m_gc = XCreateGC(dpy, m_win, 0, nullptr);
        if (!m_desc.host) decorate();
        if (m_st.im)
            m_ic = XCreateIC(m_st.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                             m_win, XNFocusWindow, m_win, nullptr);
        if (m_display.isCursorHidden()) XDefineCursor(dpy, m_win, m_st.invisible);
        m_st.pumpIfQueued();
        return true;
    }

    ~CX11Surface() override {
        closeWindowObject();
        Display* dpy = m_st.dpy;
        if (m_ic) XDestroyIC(m_ic);
        freeShm();
        if (m_plain) {
            m_plain->data = nullptr; // our vector's memory
            XDestroyImage(m_plain);
        }
        if (m_gc) XFreeGC(dpy, m_gc);
        // A window that died under us is never named in a request again.
        if (m_win && !m_gone) XDestroyWindow(dpy, m_win);
        XFlush(dpy);
    }

    Window window() const { return m_win; }
    XIC inputContext() const { return m_ic; }
    bool acceptsFocus() const { return m_desc.takesFocus && m_desc.kind != CWindowKind::kPopup; }
    bool acceptsDrops() const { return m_desc.acceptsDrops && !m_desc.host; }

    // The error handler saw the window die: no request from now on; the window object hears
    // about it on the next pump (the handler may not run our code).
    void diedInErrorHandler() {
        m_gone = true;
        m_visible = false;
        m_deathPending = true;
    }
    void finishDeath() {
        m_deathPending = false;
        m_gone = false; // markGone notifies only once, when it makes the surface gone
        markGone();
    }
    bool deathPending() const { return m_deathPending; }
    void destroyedByServer() {
        m_gone = false;
        markGone();
    }
    void configured(int x, int y, int w, int h) {
        double b = m_display.backingScale();
        m_frame = CRectD{x / b, y / b, w / b, h / b};
    }

    void show() override {
        if (m_gone) return;
        XMapRaised(m_st.dpy, m_win);
        XFlush(m_st.dpy);
        // The first paint does not wait for the server's Expose: a window shown while the
        // server's events sit unread would stay blank until some other event came.
        if (!m_visible) invalidate(CRectD{0.0, 0.0, m_frame.width, m_frame.height});
        m_visible = true;
    }
    void hide() override {
        if (m_gone) return;
        XUnmapWindow(m_st.dpy, m_win);
        XFlush(m_st.dpy);
        m_visible = false;
    }
    void iconify() override {
        if (m_gone) return;
        if (m_desc.host)
            XUnmapWindow(m_st.dpy, m_win);
        else
            XIconifyWindow(m_st.dpy, m_win, m_st.screen);
        XFlush(m_st.dpy);
        m_visible = false;
    }
    void setFrame(const CRectD& f) override {
        if (m_gone) return;
        double b = m_display.backingScale();
        XMoveResizeWindow(m_st.dpy, m_win, int(std::lround(f.x * b)), int(std::lround(f.y * b)),
                          unsigned(std::max(1L, std::lround(f.width * b))),
                          unsigned(std::max(1L, std::lround(f.height * b))));
        XSync(m_st.dpy, False);
        // The frame we got: read back, as a window manager may have changed it.
        Window rootRet;
        int x, y;
        unsigned w, h, bw, depth;
        if (!m_gone && XGetGeometry(m_st.dpy, m_win, &rootRet, &x, &y, &w, &h, &bw, &depth))
            configured(x, y, int(w), int(h));
        m_st.pumpIfQueued();
    }
    CRectD frame() const override { return m_frame; }

    bool takeFocus() override {
        if (m_gone || !acceptsFocus()) return false;
        XSetInputFocus(m_st.dpy, m_win, RevertToParent, CurrentTime);
        XFlush(m_st.dpy);
        return true;
    }

    bool blit(const uint8_t* pixels, int32_t stride, int32_t bw, int32_t bh, const CPixelRect& src,
              int32_t dx, int32_t dy) override {
        if (m_gone || !pixels) return false;
        int32_t sx = std::max(src.x, 0), sy = std::max(src.y, 0);
        int32_t ex = std::min(src.x + src.width, bw), ey = std::min(src.y + src.height, bh);
        dx += sx - src.x;
        dy += sy - src.y;
        if (dx < 0) sx -= dx, dx = 0;
        if (dy < 0) sy -= dy, dy = 0;
        int32_t w = ex - sx, h = ey - sy;
        if (w <= 0 || h <= 0) return true;
        if (m_st.depth != 24 && m_st.depth != 32) return false;
        XImage* image = m_st.useShm ? shmImage(w, h) : nullptr;
        bool shm = image != nullptr;
        if (!image) image = plainImage(w, h);
        if (!image) return false;
        // R, G, B swizzled into the visual's masks; the fourth byte is not shown.
        const int rs = m_st.rShift, gs = m_st.gShift, bs = m_st.bShift;
        const bool usual = image->byte_order == LSBFirst && rs == 16 && gs == 8 && bs == 0;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* s = pixels + size_t(sy + y) * size_t(stride) + size_t(sx) * 4;
            uint32_t* d =
                reinterpret_cast<uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
            if (usual) {
                // The usual visual: the first and third byte of every pixel swap places, written
                // as whole words so that the compiler vectorises the loop.
                for (int32_t x = 0; x < w; ++x) {
                    uint32_t v;
                    std::memcpy(&v, s + size_t(x) * 4, 4);
                    d[x] = ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
                }
                continue;
            }
            for (int32_t x = 0; x < w; ++x, s += 4)
                d[x] = (uint32_t(s[0]) << rs) | (uint32_t(s[1]) << gs) | (uint32_t(s[2]) << bs);
        }
        if (shm) {
            XShmPutImage(m_st.dpy, m_win, m_gc, image, 0, 0, dx, dy, unsigned(w), unsigned(h), False);
            // The segment is ours again only when the server has read it.
            XSync(m_st.dpy, False);
        } else {
            image->width = w;
            image->height = h;
            XPutImage(m_st.dpy, m_win, m_gc, image, 0, 0, dx, dy, unsigned(w), unsigned(h));
            XFlush(m_st.dpy);
        }
        if (XQLength(m_st.dpy) > 0) m_display.requestPump();
        return !m_gone;
    }

private:
    XImage* shmImage(int32_t w, int32_t h) {
        if (m_shmImage && m_shmImage->width >= w && m_shmImage->height >= h) {
            return m_shmImage;
        }
        freeShm();
        Display* dpy = m_st.dpy;
        int32_t aw = std::max(w, pixelWidth()), ah = std::max(h, pixelHeight());
        m_shmImage = XShmCreateImage(dpy, m_st.visual, unsigned(m_st.depth), ZPixmap, nullptr, &m_shm,
                                     unsigned(aw), unsigned(ah));
        if (!m_shmImage) return nullptr;
        m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_shmImage->bytes_per_line) * size_t(ah), IPC_CREAT | 0600);
        if (m_shm.shmid < 0) return failShm();
        m_shm.shmaddr = m_shmImage->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        if (m_shm.shmaddr == reinterpret_cast<char*>(-1)) {
            m_shm.shmaddr = nullptr;
            return failShm();
        }
        m_shm.readOnly = False;
        int32_t before = m_st.errors;
        XShmAttach(dpy, &m_shm);
        XSync(dpy, False);
        // Marked for removal at once: it goes when both sides have detached, also if we crash.
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
        if (m_st.errors != before) {
            // A server that cannot reach our memory (another machine): plain images from now on.
            m_st.useShm = false;
            m_st.shmFailed = true;
            shmdt(m_shm.shmaddr);
            m_shm.shmaddr = nullptr;
            return failShm();
        }
        m_attached = true;
        return m_shmImage;
    }
    XImage* failShm() {
        if (m_shm.shmid >= 0 && !m_shm.shmaddr) shmctl(m_shm.shmid, IPC_RMID, nullptr);
        if (m_shmImage) {
            m_shmImage->data = nullptr;
            XDestroyImage(m_shmImage);
            m_shmImage = nullptr;
        }
        m_shm = XShmSegmentInfo{};
        m_shm.shmid = -1;
        return nullptr;
    }
    void freeShm() {
        if (!m_shmImage) return;
        if (m_attached) XShmDetach(m_st.dpy, &m_shm);
        m_attached = false;
        XSync(m_st.dpy, False);
        shmdt(m_shm.shmaddr);
        m_shmImage->data = nullptr;
        XDestroyImage(m_shmImage);
        m_shmImage = nullptr;
        m_shm = XShmSegmentInfo{};
        m_shm.shmid = -1;
    }
    XImage* plainImage(int32_t w, int32_t h) {
        size_t need = size_t(w) * size_t(h);
        if (m_plainPixels.size() < need) m_plainPixels.resize(need);
        if (m_plain) {
            m_plain->data = nullptr;
            XDestroyImage(m_plain);
        }
        m_plain =
            XCreateImage(m_st.dpy, m_st.visual, unsigned(m_st.depth), ZPixmap, 0,
                         reinterpret_cast<char*>(m_plainPixels.data()), unsigned(w), unsigned(h), 32, w * 4);
        return m_plain;
    }

    void decorate() {
        Display* dpy = m_st.dpy;
        // No title bar: the editor draws its own frame.
        long motif[5] = {2 /* decorations given */, 0, 0, 0, 0};
        XChangeProperty(dpy, m_win, m_st.aMotifHints, m_st.aMotifHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(motif), 5);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = acceptsFocus() ? True : False;
        XSetWMHints(dpy, m_win, &hints);
        if (m_desc.owner && m_desc.owner->nativeId())
            XSetTransientForHint(dpy, m_win, Window(m_desc.owner->nativeId()));
        Atom state[1];
        int n = 0;
        if (m_desc.kind == CWindowKind::kModal) state[n++] = m_st.aWmStateModal;
        if (m_desc.kind == CWindowKind::kFloating) state[n++] = m_st.aWmStateAbove;
        if (n)
            XChangeProperty(dpy, m_win, m_st.aWmState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(state), n);
        if (!m_desc.title.empty()) XStoreName(dpy, m_win, m_desc.title.c_str());
        // The window manager's close button asks the window object rather than killing us.
        Atom protocols[1] = {m_st.aWmDeleteWindow};
        XSetWMProtocols(dpy, m_win, protocols, 1);
        if (m_desc.acceptsDrops) {
            Atom version = 5;
            XChangeProperty(dpy, m_win, m_st.aXdndAware, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&version), 1);
        }
    }

    CX11Display::CState& m_st;
    Window m_win = 0;
    GC m_gc = nullptr;
    XIC m_ic = nullptr;
    CRectD m_frame;
    bool m_deathPending = false;
    XShmSegmentInfo m_shm{0, -1, nullptr, False};
    XImage* m_shmImage = nullptr;
    bool m_attached = false;
    XImage* m_plain = nullptr;
    std::vector<uint32_t> m_plainPixels;
};

// The CLIPBOARD selection behind the clipboard interface: our text is served to other clients
// (TARGETS and UTF8_STRING); another owner's text is read on synchronize, with a time-out.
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
    CX11Display::CState& m_st;
    CInProcessPasteboard m_cache;
    std::string m_text;
};

bool CX11Pasteboard::synchronize() {
    Display* dpy = m_st.dpy;
    Window owner = XGetSelectionOwner(dpy, m_st.aClipboard);
    if (owner == m_st.helper) return true;
    m_cache.clear();
    m_text.clear();
    if (owner == None) return true;
    XDeleteProperty(dpy, m_st.helper, m_st.aSelProp);
    XConvertSelection(dpy, m_st.aClipboard, m_st.aUtf8, m_st.aSelProp, m_st.helper, CurrentTime);
    XFlush(dpy);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSelectionTimeoutMs);
    XEvent ev;
    for (;;) {
        if (XCheckTypedWindowEvent(dpy, m_st.helper, SelectionNotify, &ev)) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            platformLog("clipboard: the selection owner did not answer in time");
            return false;
        }
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, int(std::min<long long>(left.count(), 50)));
        XPending(dpy);
    }
    if (ev.xselection.property == None) return true; // no text on the clipboard
    std::vector<uint8_t> bytes;
    Atom type = None;
    if (!m_st.readProperty(m_st.helper, m_st.aSelProp, bytes, type)) {
        platformLog("clipboard: the selection data could not be read");
        return false;
    }
    std::optional<std::string> text;
    if (type == m_st.aUtf8)
        text = decodeSelectionText(bytes.data(), bytes.size(), CSelectionEncoding::kUtf8);
    else if (type == XA_STRING)
        text = decodeSelectionText(bytes.data(), bytes.size(), CSelectionEncoding::kLatin1);
    if (!text) {
        platformLog("clipboard: the selection's text was refused (not text, or malformed)");
        return false;
    }
    m_cache.putItemFlavor(1, kFlavorUTF8PlainText, reinterpret_cast<const uint8_t*>(text->data()),
                          text->size());
    return true;
}

int errorHandler(Display* dpy, XErrorEvent* e) {
    char text[256] = {};
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    std::lock_guard<std::mutex> lock(registryMutex());
    for (CX11Display::CState* st : registry()) {
        if (st->dpy != dpy) continue;
        ++st->errors;
        // Only a window that no longer exists marks a surface gone; other errors are logged.
        if (e->error_code == BadWindow || e->error_code == BadDrawable)
            st->deadResources.push_back(e->resourceid);
    }
    char line[400];
    std::snprintf(line, sizeof line, "X error: %s (request %d.%d, resource 0x%lx)", text,
                  int(e->request_code), int(e->minor_code), e->resourceid);
    platformLog(line);
    return 0;
}

} // namespace

CX11Surface* CX11Display::CState::surfaceOf(Window w) {
    for (CSurface* s : owner->surfaces())
        if (static_cast<CX11Surface*>(s)->window() == w) return static_cast<CX11Surface*>(s);
    return nullptr;
}

Window CX11Display::CState::topLevelAncestor(Window w) {
    for (int depth = 0; depth < 64; ++depth) {
        Window rootRet = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        const bool read = XQueryTree(dpy, w, &rootRet, &parent, &children, &count);
        pumpIfQueued();
        if (!read) return w;
        if (children) XFree(children);
        if (!parent || parent == rootRet) return w;
        w = parent;
    }
    return w;
}

void CX11Display::CState::watchFocus(Window w) {
    XWindowAttributes attributes{};
    const bool read = XGetWindowAttributes(dpy, w, &attributes);
    pumpIfQueued();
    if (!read || (attributes.your_event_mask & FocusChangeMask)) return;
    XSelectInput(dpy, w, attributes.your_event_mask | FocusChangeMask);
    XFlush(dpy);
}

bool CX11Display::CState::readProperty(Window w, Atom property, std::vector<uint8_t>& bytes, Atom& type) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, kMaxPropertyLongs, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success)
        return false;
    bool ok = data && format == 8 && after == 0;
    if (ok) bytes.assign(data, data + count);
    if (data) XFree(data);
    return ok;
}

void CX11Display::CState::sendDnd(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, to, False, NoEventMask, &ev);
}

void CX11Display::CState::handleKey(CX11Surface& s, XKeyEvent& key) {
    // The text of the key with Control cleared: Control+A reads 'a', not the control character.
    XKeyEvent copy = key;
    copy.state &= ~unsigned(ControlMask);
    char buf[64];
    KeySym keysym = NoSymbol;
    CKeyInput in;
    if (s.inputContext()) {
        Status status = 0;
        int n = Xutf8LookupString(s.inputContext(), &copy, buf, sizeof buf - 1, &keysym, &status);
        if (status == XLookupChars || status == XLookupBoth) in.text.assign(buf, size_t(std::max(n, 0)));
        if (status != XLookupKeySym && status != XLookupBoth) keysym = NoSymbol;
        if (keysym == NoSymbol) keysym = XLookupKeysym(&copy, 0);
    } else {
        int n = XLookupString(&copy, buf, sizeof buf - 1, &keysym, nullptr);
        auto text = decodeSelectionText(reinterpret_cast<const uint8_t*>(buf), size_t(std::max(n, 0)),
                                        CSelectionEncoding::kLatin1);
        if (text) in.text = *text;
    }
    in.keysym = uint32_t(keysym);
    in.state = key.state;
    owner->deliverKey(s, in);
}

void CX11Display::CState::handleClientMessage(CX11Surface& s, XClientMessageEvent& ev) {
    // A close request: the window object decides (the surface stays until it is destroyed).
    if (ev.format == 32 && ev.message_type == aWmProtocols && Atom(ev.data.l[0]) == aWmDeleteWindow) {
        s.send("close-window", CEventParams());
        return;
    }
    // Drag messages only reach a surface that announced XdndAware; any other is ignored.
    if (ev.format != 32 || !s.acceptsDrops()) return;
    if (ev.message_type == aXdndEnter) {
        dnd = {};
        dnd.source = Window(ev.data.l[0]);
        dnd.target = s.window();
        if (ev.data.l[1] & 1) {
            Atom type;
            int format;
            unsigned long count = 0, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy, dnd.source, aXdndTypeList, 0, 64, False, XA_ATOM, &type, &format,
                                   &count, &after, &data) == Success &&
                data && format == 32) {
                const long* atoms = reinterpret_cast<const long*>(data);
                for (unsigned long i = 0; i < count; ++i)
                    if (Atom(atoms[i]) == aUriList) dnd.offersUris = true;
            }
            if (data) XFree(data);
        } else {
            for (int i = 2; i < 5; ++i)
                if (Atom(ev.data.l[i]) == aUriList) dnd.offersUris = true;
        }
    } else if (ev.message_type == aXdndPosition) {
        if (Window(ev.data.l[0]) != dnd.source) return;
        dnd.x = int((ev.data.l[2] >> 16) & 0xFFFF);
        dnd.y = int(ev.data.l[2] & 0xFFFF);
        bool accept = dnd.offersUris;
        sendDnd(dnd.source, aXdndStatus, long(s.window()), accept ? 1 : 0, 0, 0,
                accept ? long(aXdndActionCopy) : 0);
    } else if (ev.message_type == aXdndLeave) {
        dnd = {};
    } else if (ev.message_type == aXdndDrop) {
        if (Window(ev.data.l[0]) != dnd.source) return;
        if (!dnd.offersUris) {
            // A drag without file names is refused.
            sendDnd(dnd.source, aXdndFinished, long(s.window()), 0, 0, 0, 0);
            dnd = {};
            return;
        }
        dnd.waitingForData = true;
        XConvertSelection(dpy, aXdndSelection, aUriList, aDndProp, s.window(), Time(ev.data.l[2]));
    }
    XFlush(dpy);
}

void CX11Display::CState::handleDropData(CX11Surface& s, XSelectionEvent& ev) {
    if (!dnd.waitingForData || dnd.target != s.window()) return;
    Window source = dnd.source;
    bool accepted = false;
    std::vector<uint8_t> bytes;
    Atom type = None;
    if (ev.property != None && readProperty(s.window(), ev.property, bytes, type)) {
        std::optional<std::vector<std::string>> files = parseUriList(bytes.data(), bytes.size());
        if (files) {
            CPointerState at = owner->pointer();
            at.rootX = dnd.x;
            at.rootY = dnd.y;
            CEventParams params;
            const char* name = CInputTranslator::translateDrop(*files, at, owner->backingScale(), params);
            if (name) {
                s.send(name, params);
                accepted = true;
            }
        } else {
            platformLog("drop refused: the uri-list is not a list of local files");
        }
    }
    dnd = {};
    sendDnd(source, aXdndFinished, long(s.window()), accepted ? 1 : 0, accepted ? long(aXdndActionCopy) : 0,
            0, 0);
    XFlush(dpy);
}

void CX11Display::CState::handleSelectionRequest(XSelectionRequestEvent& req) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    reply.xselection.property = None;
    Atom property = req.property != None ? req.property : req.target; // obsolete clients
    auto* board = static_cast<CX11Pasteboard*>(pasteboard.get());
    if (req.selection == aClipboard && req.owner == helper && board) {
        if (req.target == aTargets) {
            Atom targets[2] = {aTargets, aUtf8};
            XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 2);
            reply.xselection.property = property;
        } else if (req.target == aUtf8) {
            const std::string& text = board->text();
            XChangeProperty(dpy, req.requestor, property, aUtf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
            reply.xselection.property = property;
        }
    }
    XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

void CX11Display::CState::topLevelFocus(const XFocusChangeEvent& ev) {
    // Focus moving between the window and its inferiors leaves it inside the window; the
    // pointer's share of the focus and the root's own events say nothing about it. A keyboard
    // grab (a menu of the host, the window manager's switcher) only borrows the keyboard: the
    // focus itself moves with a normal or while-grabbed event.
    if (ev.detail == NotifyInferior || ev.detail == NotifyPointer || ev.detail == NotifyPointerRoot ||
        ev.detail == NotifyDetailNone)
        return;
    if (ev.mode == NotifyGrab || ev.mode == NotifyUngrab) return;
    owner->topLevelFocusChanged(ev.window, ev.type == FocusIn);
}

void CX11Display::CState::handleEvent(XEvent& ev) {
    if (ev.type == SelectionRequest) {
        handleSelectionRequest(ev.xselectionrequest);
        return;
    }
    if (XFilterEvent(&ev, None)) return; // the input method took it (compose)
    if (ev.type == FocusIn || ev.type == FocusOut) topLevelFocus(ev.xfocus);
    CX11Surface* s = surfaceOf(ev.xany.window);
    if (!s) return;
    if (ev.type == DestroyNotify) {
        if (ev.xdestroywindow.window == s->window() && !s->isGone()) {
            platformLog("window 0x" + [&] {
                char b[32];
                std::snprintf(b, sizeof b, "%lx", s->window());
                return std::string(b);
            }() + " was destroyed by its host");
            if (owner->focusedSurface() == s) owner->setFocused(nullptr);
            s->destroyedByServer();
        }
        return;
    }
    if (s->isGone()) return;
    double b = owner->backingScale();
    switch (ev.type) {
    case Expose: {
        const XExposeEvent& e = ev.xexpose;
        s->invalidate(CRectD{e.x / b, e.y / b, e.width / b, e.height / b});
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        const XButtonEvent& e = ev.xbutton;
        CPointerInput in;
        in.type = ev.type == ButtonPress ? CPointerInput::kPress : CPointerInput::kRelease;
        in.button = int32_t(e.button);
        in.rootX = e.x_root;
        in.rootY = e.y_root;
        in.state = e.state;
        in.timeMs = double(e.time);
        owner->deliverPointer(*s, in);
        break;
    }
    case MotionNotify: {
        const XMotionEvent& e = ev.xmotion;
        if (warpPending) {
            warpPending = false;
            if (e.x_root == warpX && e.y_root == warpY) break; // our own warp, not a move
        }
        CPointerInput in;
        in.type = CPointerInput::kMotion;
        in.rootX = e.x_root;
        in.rootY = e.y_root;
        in.state = e.state;
        in.timeMs = double(e.time);
        owner->deliverPointer(*s, in);
        break;
    }
    case LeaveNotify:
        if (ev.xcrossing.mode == NotifyNormal && ev.xcrossing.detail != NotifyInferior)
            s->sendNoArgs("mouse-exit");
        break;
    case KeyPress:
        handleKey(*s, ev.xkey);
        break;
    case FocusIn:
        if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) break;
        if (s->inputContext()) XSetICFocus(s->inputContext());
        if (owner->focusedSurface() != s) {
            CSurface* old = owner->focusedSurface();
            owner->setFocused(s);
            if (old && !old->isGone()) old->sendNoArgs("deactivate-window");
            s->sendNoArgs("activate-window");
        }
        break;
    case FocusOut:
        if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) break;
        if (s->inputContext()) XUnsetICFocus(s->inputContext());
        if (owner->focusedSurface() == s) {
            owner->setFocused(nullptr);
            s->sendNoArgs("deactivate-window");
        }
        break;
    case ConfigureNotify:
        s->configured(ev.xconfigure.x, ev.xconfigure.y, ev.xconfigure.width, ev.xconfigure.height);
        break;
    case ClientMessage:
        handleClientMessage(*s, ev.xclient);
        break;
    case SelectionNotify:
        if (ev.xselection.property == aDndProp || ev.xselection.property == None)
            handleDropData(*s, ev.xselection);
        break;
    default:
        break;
    }
}

void CX11Display::CState::stopWatching() {
    if (!watcher.joinable()) return;
    stopWatcher = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        watchCv.notify_all();
    }
    watcher.join();
    stopWatcher = false;
}

CX11Display::CX11Display() : m_state(std::make_unique<CState>()) {}

std::unique_ptr<CX11Display> CX11Display::connect(const char* name, std::string* error) {
    XInitThreads(); // the watcher only polls the descriptor, but other libraries may share Xlib
    Display* dpy = XOpenDisplay(name);
    if (!dpy) {
        if (error) *error = std::string("cannot open the X display ") + (name ? name : "$DISPLAY");
        return nullptr;
    }
    std::unique_ptr<CX11Display> d(new CX11Display());
    CState& st = *d->m_state;
    st.owner = d.get();
    st.dpy = dpy;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        registry().push_back(&st);
    }
    XSetErrorHandler(errorHandler);
    st.screen = DefaultScreen(dpy);
    st.root = RootWindow(dpy, st.screen);
    st.visual = DefaultVisual(dpy, st.screen);
    st.depth = DefaultDepth(dpy, st.screen);
    st.rShift = shiftOfMask(st.visual->red_mask);
    st.gShift = shiftOfMask(st.visual->green_mask);
    st.bShift = shiftOfMask(st.visual->blue_mask);
    int major, minor;
    Bool pixmaps;
    st.shmAvailable = XShmQueryVersion(dpy, &major, &minor, &pixmaps) == True;
    st.useShm = st.shmAvailable;
    auto atom = [&](const char* n) { return XInternAtom(dpy, n, False); };
    st.aClipboard = atom("CLIPBOARD");
    st.aTargets = atom("TARGETS");
    st.aUtf8 = atom("UTF8_STRING");
    st.aSelProp = atom("HALMIRA_SELECTION");
    st.aMotifHints = atom("_MOTIF_WM_HINTS");
    st.aWmState = atom("_NET_WM_STATE");
    st.aWmStateModal = atom("_NET_WM_STATE_MODAL");
    st.aWmStateAbove = atom("_NET_WM_STATE_ABOVE");
    st.aWorkArea = atom("_NET_WORKAREA");
    st.aXdndAware = atom("XdndAware");
    st.aXdndEnter = atom("XdndEnter");
    st.aWmProtocols = atom("WM_PROTOCOLS");
    st.aWmDeleteWindow = atom("WM_DELETE_WINDOW");
    st.aXdndPosition = atom("XdndPosition");
    st.aXdndStatus = atom("XdndStatus");
    st.aXdndLeave = atom("XdndLeave");
    st.aXdndDrop = atom("XdndDrop");
    st.aXdndFinished = atom("XdndFinished");
    st.aXdndSelection = atom("XdndSelection");
    st.aXdndTypeList = atom("XdndTypeList");
    st.aXdndActionCopy = atom("XdndActionCopy");
    st.aUriList = atom("text/uri-list");
    st.aDndProp = atom("HALMIRA_DROP");
    // An all-transparent cursor: hiding the cursor over our windows.
    char zero[8] = {};
    Pixmap blank = XCreateBitmapFromData(dpy, st.root, zero, 8, 8);
    XColor black{};
    st.invisible = XCreatePixmapCursor(dpy, blank, blank, &black, &black, 0, 0);
    XFreePixmap(dpy, blank);
    st.helper = XCreateSimpleWindow(dpy, st.root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(dpy, st.helper, PropertyChangeMask);
    st.im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    st.pasteboard = std::make_unique<CX11Pasteboard>(st);
    st.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    XSync(dpy, False);
    return d;
}

CX11Display::~CX11Display() {
    CState& st = *m_state;
    st.stopWatching();
    if (st.wakeFd >= 0) close(st.wakeFd);
    if (st.pasteboardInstalled && generalPasteboard() == st.pasteboard.get())
        setGeneralPasteboard(st.replacedPasteboard);
    st.pasteboard.reset();
    if (st.im) XCloseIM(st.im);
    if (st.invisible) XFreeCursor(st.dpy, st.invisible);
    if (st.helper) XDestroyWindow(st.dpy, st.helper);
    XCloseDisplay(st.dpy);
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(std::remove(registry().begin(), registry().end(), &st), registry().end());
}

std::unique_ptr<CSurface> CX11Display::createSurface(const CSurfaceDesc& desc, std::string* error) {
    if (desc.host && !desc.host->xWindow) {
        if (error) *error = "the host view has no X window";
        return nullptr;
    }
    auto s = std::make_unique<CX11Surface>(*this, *m_state, desc);
    if (!s->create(error)) {
        s->setDontNeedDestroy();
        return nullptr;
    }
    return s;
}

std::vector<CScreen> CX11Display::screens() {
    CState& st = *m_state;
    double b = m_scale;
    std::vector<CScreen> out;
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(st.dpy, st.root, True, &n);
    for (int i = 0; monitors && i < n; ++i) {
        CRectD f{monitors[i].x / b, monitors[i].y / b, monitors[i].width / b, monitors[i].height / b};
        out.push_back(CScreen{f, f, b});
    }
    if (monitors) XRRFreeMonitors(monitors);
    if (out.empty()) {
        CRectD f{0, 0, DisplayWidth(st.dpy, st.screen) / b, DisplayHeight(st.dpy, st.screen) / b};
        out.push_back(CScreen{f, f, b});
    }
    // The window manager's work area (of the first desktop), within each monitor.
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(st.dpy, st.root, st.aWorkArea, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 4) {
        const long* v = reinterpret_cast<const long*>(data);
        CRectD wa{v[0] / b, v[1] / b, v[2] / b, v[3] / b};
        for (CScreen& s : out) {
            double x0 = std::max(s.frame.x, wa.x), y0 = std::max(s.frame.y, wa.y);
            double x1 = std::min(s.frame.x + s.frame.width, wa.x + wa.width);
            double y1 = std::min(s.frame.y + s.frame.height, wa.y + wa.height);
            if (x1 > x0 && y1 > y0) s.workArea = CRectD{x0, y0, x1 - x0, y1 - y0};
        }
    }
    if (data) XFree(data);
    st.pumpIfQueued();
    return out;
}

CPointerState CX11Display::pointer() {
    CState& st = *m_state;
    Window rootRet, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask = 0;
    XQueryPointer(st.dpy, st.root, &rootRet, &child, &rx, &ry, &wx, &wy, &mask);
    st.pumpIfQueued();
    return CPointerState{double(rx), double(ry), mask};
}

void CX11Display::warpPointer(double x, double y) {
    CState& st = *m_state;
    st.warpX = int(std::lround(x * m_scale));
    st.warpY = int(std::lround(y * m_scale));
    st.warpPending = true;
    XWarpPointer(st.dpy, None, st.root, 0, 0, 0, 0, st.warpX, st.warpY);
    XFlush(st.dpy);
}

void CX11Display::setCursorHidden(bool hidden) {
    CState& st = *m_state;
    m_cursorHidden = hidden;
    for (CSurface* s : surfaces()) {
        if (s->isGone()) continue;
        Window w = static_cast<CX11Surface*>(s)->window();
        if (hidden)
            XDefineCursor(st.dpy, w, st.invisible);
        else
            XUndefineCursor(st.dpy, w);
    }
    XFlush(st.dpy);
}

CPasteboard* CX11Display::pasteboard() {
    return m_state->pasteboard.get();
}

int32_t CX11Display::pump() {
    CState& st = *m_state;
    int32_t handled = 0;
    XFlush(st.dpy);
    while (XPending(st.dpy) > 0) {
        XEvent ev;
        XNextEvent(st.dpy, &ev);
        st.handleEvent(ev);
        ++handled;
    }
    // Windows the error handler found dead: their objects hear about it here, outside Xlib.
    std::vector<unsigned long> dead;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        dead.swap(st.deadResources);
    }
    for (unsigned long id : dead) {
        CX11Surface* s = st.surfaceOf(Window(id));
        if (s && !s->isGone()) s->diedInErrorHandler();
    }
    for (CSurface* s : std::vector<CSurface*>(surfaces())) {
        auto* xs = static_cast<CX11Surface*>(s);
        if (xs->deathPending()) {
            if (focusedSurface() == xs) setFocused(nullptr);
            xs->finishDeath();
        }
    }
    return handled + flushDamage();
}

int32_t CX11Display::sync() {
    XSync(m_state->dpy, False);
    return pump();
}

void CX11Display::attachToRunLoop(CMainRunLoop* loop) {
    CState& st = *m_state;
    st.stopWatching();
    CDisplay::attachToRunLoop(loop);
    if (!loop) return;
    // The connection's descriptor joins the loop's wait: a thread of ours polls it (no Xlib
    // call there) and posts one pump at a time to the loop.
    int fd = ConnectionNumber(st.dpy);
    std::weak_ptr<bool> alive = m_alive;
    st.watcher = std::thread([this, &st, fd, loop, alive] {
        while (!st.stopWatcher) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {st.wakeFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (st.stopWatcher) break;
            if (fds[1].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] ssize_t n = read(st.wakeFd, &v, sizeof v);
                continue;
            }
            if (fds[0].revents & (POLLHUP | POLLERR)) break;
            std::unique_lock<std::mutex> lock(st.watchMutex);
            st.pumpQueued = true;
            loop->post([this, &st, alive] {
                if (alive.expired()) return;
                pump();
                std::lock_guard<std::mutex> l(st.watchMutex);
                st.pumpQueued = false;
                st.watchCv.notify_all();
            });
            st.watchCv.wait(lock, [&] { return !st.pumpQueued || st.stopWatcher; });
        }
    });
}

void* CX11Display::nativeDisplay() const {
    return m_state->dpy;
}

bool CX11Display::usesSharedMemory() const {
    return m_state->useShm;
}

void CX11Display::setUseSharedMemory(bool use) {
    m_state->useShm = use && m_state->shmAvailable && !m_state->shmFailed;
}

void CX11Display::installGeneralPasteboard() {
    if (m_state->pasteboardInstalled) return;
    m_state->replacedPasteboard = setGeneralPasteboard(m_state->pasteboard.get());
    m_state->pasteboardInstalled = true;
}

int32_t CX11Display::errorCount() const {
    std::lock_guard<std::mutex> lock(registryMutex());
    return m_state->errors;
}

} // namespace kel::platform

#else // no X11 in this build

namespace kel::platform {

struct CX11Display::CState {};

std::unique_ptr<CX11Display> CX11Display::connect(const char*, std::string* error) {
    if (error) *error = "this build has no X11 backend";
    return nullptr;
}

// Never made (connect refuses), but the class must still link.
CX11Display::CX11Display() = default;
CX11Display::~CX11Display() = default;
std::unique_ptr<CSurface> CX11Display::createSurface(const CSurfaceDesc&, std::string* error) {
    if (error) *error = "this build has no X11 backend";
    return nullptr;
}
std::vector<CScreen> CX11Display::screens() {
    return {CScreen{CRectD{0, 0, 1440, 900}, CRectD{0, 0, 1440, 900}, 1.0}};
}
CPointerState CX11Display::pointer() {
    return {};
}
void CX11Display::warpPointer(double, double) {}
void CX11Display::setCursorHidden(bool hidden) {
    m_cursorHidden = hidden;
}
CPasteboard* CX11Display::pasteboard() {
    return nullptr;
}
int32_t CX11Display::pump() {
    return flushDamage();
}
void CX11Display::attachToRunLoop(CMainRunLoop* loop) {
    CDisplay::attachToRunLoop(loop);
}
void* CX11Display::nativeDisplay() const {
    return nullptr;
}
bool CX11Display::usesSharedMemory() const {
    return false;
}
void CX11Display::setUseSharedMemory(bool) {}
int32_t CX11Display::errorCount() const {
    return 0;
}
int32_t CX11Display::sync() {
    return pump();
}
void CX11Display::installGeneralPasteboard() {}

} // namespace kel::platform

#endif
