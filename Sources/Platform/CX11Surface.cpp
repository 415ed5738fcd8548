// The X11 backend's content surface: a window of ours (top-level, popup, or inside a host's X
// window), the tile blit through MIT-SHM or XPutImage, its window-manager hints and its death when
// the host destroys the view under it. Main thread only.
#include "Platform/CX11Internal.h"

#ifdef HALMIRA_HAVE_X11

namespace kel::platform {

bool CX11Surface::create(std::string* error) {
    Display* dpy = m_st.dpy;
    double b = m_display.backingScale();
    Window parent = m_desc.host ? Window(m_desc.host->xWindow) : m_st.root;
    XSetWindowAttributes attrs{};
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                       KeyReleaseMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                       StructureNotifyMask;
    attrs.override_redirect = m_desc.kind == CWindowKind::kPopup && !m_desc.host;
    attrs.background_pixel = BlackPixel(dpy, m_st.screen);
    m_frame = m_desc.frame;
    int32_t errorsBefore = m_st.errors;
    m_win =
        XCreateWindow(dpy, parent, int(std::lround(m_frame.x * b)), int(std::lround(m_frame.y * b)),
                      unsigned(std::max(1L, std::lround(m_frame.width * b))),
                      unsigned(std::max(1L, std::lround(m_frame.height * b))), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWEventMask | CWOverrideRedirect | CWBackPixel, &attrs);
    XSync(dpy, False);
    if (!m_win || m_st.errors != errorsBefore) {
        if (error) *error = "the X server refused the window (is the host view gone?)";
        m_win = 0;
        m_gone = true;
        return false;
    }
    m_nativeId = m_win;
    m_parent = parent;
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
    if (!m_desc.host) {
        decorate();
        pinFrame(int32_t(std::lround(m_frame.x * b)), int32_t(std::lround(m_frame.y * b)),
                 int32_t(std::max(1L, std::lround(m_frame.width * b))),
                 int32_t(std::max(1L, std::lround(m_frame.height * b))));
    }
    if (m_st.im)
        m_ic = XCreateIC(m_st.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, m_win,
                         XNFocusWindow, m_win, nullptr);
    if (m_display.isCursorHidden()) XDefineCursor(dpy, m_win, m_st.invisible);
    m_st.pumpIfQueued();
    return true;
}

bool CX11Surface::screenOrigin(double& x, double& y) const {
    if (!m_desc.host || !m_win || isGone() || m_deathPending) return false;
    int rootX = 0, rootY = 0;
    Window child = 0;
    if (m_st.pointerDelivering && m_st.pointerWindow == m_win) {
        rootX = m_st.pointerWindowX;
        rootY = m_st.pointerWindowY;
    } else if (!XTranslateCoordinates(m_st.dpy, m_win, m_st.root, 0, 0, &rootX, &rootY, &child)) {
        return false;
    }
    const double b = m_display.backingScale() > 0 ? m_display.backingScale() : 1.0;
    x = rootX / b;
    y = rootY / b;
    return true;
}

bool CX11Surface::outerMargins(double& right, double& bottom) const {
    if (!m_desc.host || !m_win || isGone() || m_deathPending) return false;
    // The outermost window below the root that holds ours: a window manager's frame, or the
    // host's window when nothing frames it.
    const Window outer = m_st.topLevelAncestor(m_win);
    XWindowAttributes own{}, around{};
    int x = 0, y = 0;
    Window child = 0;
    const bool read = XGetWindowAttributes(m_st.dpy, m_win, &own) &&
                      XGetWindowAttributes(m_st.dpy, outer, &around) &&
                      XTranslateCoordinates(m_st.dpy, m_win, m_st.root, 0, 0, &x, &y, &child);
    m_st.pumpIfQueued();
    if (!read) return false;
    const double b = m_display.backingScale() > 0 ? m_display.backingScale() : 1.0;
    right = std::max(0, around.x + around.width + 2 * around.border_width - (x + own.width)) / b;
    bottom = std::max(0, around.y + around.height + 2 * around.border_width - (y + own.height)) / b;
    return true;
}

CX11Surface::~CX11Surface() {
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

void CX11Surface::diedInErrorHandler() {
    m_gone = true;
    m_visible = false;
    m_deathPending = true;
}

void CX11Surface::finishDeath() {
    m_deathPending = false;
    m_gone = false; // markGone notifies only once, when it makes the surface gone
    markGone();
}

void CX11Surface::destroyedByServer() {
    m_gone = false;
    markGone();
}

void CX11Surface::configured(const XConfigureEvent& ev) {
    int x = ev.x, y = ev.y;
    // A window a window manager framed reports its place inside the frame (0, 0 or the frame's
    // border): its place on the screen is asked of the server. A window manager's own report
    // gives it on the root already, and an embedded surface keeps its place in the host's view.
    if (!m_desc.host && !ev.send_event && m_parent && m_parent != m_st.root) {
        Window child = 0;
        if (!XTranslateCoordinates(m_st.dpy, m_win, m_st.root, 0, 0, &x, &y, &child)) return;
        m_st.pumpIfQueued();
    }
    tookGeometry(x, y, ev.width, ev.height);
}

void CX11Surface::tookGeometry(int x, int y, int w, int h) {
    double b = m_display.backingScale();
    m_frame = CRectD{x / b, y / b, w / b, h / b};
    if (m_requestPending && x == m_requested[0] && y == m_requested[1] && w == m_requested[2] &&
        h == m_requested[3])
        m_requestPending = false;
    // Our windows are as large as what they show (a host's view as large as the editor in it):
    // a size made from outside, by a window manager that ignores the hints or by another client
    // (without a window manager the server applies any client's request), would clip the
    // content or show black beside it. The window asks for its own size back, once per such
    // size, and frame() follows when the server has made it.
    if (m_desc.host || m_gone || m_pinnedWidth < 1) return;
    if (w == m_pinnedWidth && h == m_pinnedHeight) {
        m_answeredWidth = m_answeredHeight = -1;
        return;
    }
    if (w == m_answeredWidth && h == m_answeredHeight) return;
    m_answeredWidth = w;
    m_answeredHeight = h;
    XResizeWindow(m_st.dpy, m_win, unsigned(m_pinnedWidth), unsigned(m_pinnedHeight));
    XFlush(m_st.dpy);
}

CRectD CX11Surface::frame() const {
    if (!m_requestPending || CClock::now() >= m_requestDeadline) return m_frame;
    const double b = m_display.backingScale();
    return CRectD{m_requested[0] / b, m_requested[1] / b, m_requested[2] / b, m_requested[3] / b};
}

bool CX11Surface::isRedirected() const {
    if (m_desc.host || m_desc.kind == CWindowKind::kPopup) return false;
    XWindowAttributes root{};
    const bool read = XGetWindowAttributes(m_st.dpy, m_st.root, &root);
    m_st.pumpIfQueued();
    return read && (root.all_event_masks & SubstructureRedirectMask);
}

void CX11Surface::pinFrame(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_pinnedWidth = width;
    m_pinnedHeight = height;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    hints->flags = PMinSize | PMaxSize | PPosition | USPosition | PWinGravity;
    hints->x = x;
    hints->y = y;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    // Static: the place asked is the window's own, wherever the window manager's frame around
    // it starts; otherwise each reopening at the stored place would move it by the frame.
    hints->win_gravity = StaticGravity;
    XSetWMNormalHints(m_st.dpy, m_win, hints);
    XFree(hints);
}

void CX11Surface::show() {
    if (m_gone) return;
    XMapRaised(m_st.dpy, m_win);
    XFlush(m_st.dpy);
    // The first paint does not wait for the server's Expose: a window shown while the
    // server's events sit unread would stay blank until some other event came.
    if (!m_visible) invalidate(CRectD{0.0, 0.0, m_frame.width, m_frame.height});
    m_visible = true;
}

void CX11Surface::hide() {
    if (m_gone) return;
    XUnmapWindow(m_st.dpy, m_win);
    XFlush(m_st.dpy);
    m_visible = false;
}

void CX11Surface::iconify() {
    if (m_gone) return;
    if (m_desc.host)
        XUnmapWindow(m_st.dpy, m_win);
    else
        XIconifyWindow(m_st.dpy, m_win, m_st.screen);
    XFlush(m_st.dpy);
    m_visible = false;
}

bool CX11Surface::setFrame(const CRectD& f, std::string*) {
    if (m_gone) return true;
    double b = m_display.backingScale();
    const long width = std::max(1L, std::lround(f.width * b)),
               height = std::max(1L, std::lround(f.height * b));
    const int x = int(std::lround(f.x * b)), y = int(std::lround(f.y * b));
    if (m_desc.host) {
        XMoveResizeWindow(m_st.dpy, m_win, x, y, unsigned(width), unsigned(height));
    } else {
        const CRectD now = frame();
        const bool moves = x != int(std::lround(now.x * b)) || y != int(std::lround(now.y * b));
        const bool sizes = width != std::lround(now.width * b) || height != std::lround(now.height * b);
        // The hints first: a window manager holds a window to the size its hints pin.
        pinFrame(x, y, int32_t(width), int32_t(height));
        // A window that keeps its place is only resized: a window manager may take any move
        // request as one of the frame, and a move to where the window stands would shift it.
        if (moves)
            XMoveResizeWindow(m_st.dpy, m_win, x, y, unsigned(width), unsigned(height));
        else if (sizes)
            XResizeWindow(m_st.dpy, m_win, unsigned(width), unsigned(height));
        if (isRedirected()) {
            // The window manager places it when it gets to it; it reports what it made.
            if (moves || sizes) {
                m_requestPending = true;
                m_requested[0] = x;
                m_requested[1] = y;
                m_requested[2] = int32_t(width);
                m_requested[3] = int32_t(height);
                m_requestDeadline = CClock::now() + std::chrono::seconds(2);
            }
            XFlush(m_st.dpy);
            m_st.pumpIfQueued();
            return true;
        }
    }
    XSync(m_st.dpy, False);
    // The frame we got: read back, as the server may have refused part of it.
    Window rootRet;
    int gx, gy;
    unsigned w, h, bw, depth;
    if (!m_gone && XGetGeometry(m_st.dpy, m_win, &rootRet, &gx, &gy, &w, &h, &bw, &depth)) {
        if (m_desc.host) {
            tookGeometry(gx, gy, int(w), int(h));
        } else {
            Window child = 0;
            if (XTranslateCoordinates(m_st.dpy, m_win, m_st.root, 0, 0, &gx, &gy, &child))
                tookGeometry(gx, gy, int(w), int(h));
        }
    }
    m_st.pumpIfQueued();
    return true;
}

bool CX11Surface::takeFocus() {
    if (m_gone) return false;
    if (!acceptsFocus()) {
        // A popup never takes the focus: the window it follows would lose it, and the popup with
        // it. A field in a popup still hears its keys through the editor's surface in the same
        // host window, which takes the focus for it without taking it from the host's window and
        // hands each key to the window that holds the keyboard.
        if (m_desc.kind != CWindowKind::kPopup || m_desc.host) return false;
        if (CX11Surface* embedded = m_st.embeddedBeside(*this, false)) embedded->takeFocus();
        return false;
    }
    // Where the focus comes from, unless from another surface of ours (the keyboard passed from
    // one of our windows to another): that is where it goes back when the editor lets go.
    Window focus = 0;
    int revert = RevertToParent;
    XGetInputFocus(m_st.dpy, &focus, &revert);
    if (!m_st.surfaceOf(focus)) {
        m_st.focusReturn = focus;
        m_st.focusReturnRevert = revert;
        m_st.focusReturnKnown = true;
    }
    m_st.focusReturnPending = false;
    XSetInputFocus(m_st.dpy, m_win, RevertToParent, CurrentTime);
    XFlush(m_st.dpy);
    m_st.pumpIfQueued();
    return true;
}

bool CX11Surface::releaseFocus() {
    if (!m_st.focusReturnKnown) return false;
    // On the next pump: keys already on their way to the window that held the keyboard are
    // handed on to the host first, and a field taking the keyboard over at once keeps it here.
    m_st.focusReturnPending = true;
    m_display.requestPump();
    return true;
}

bool CX11Surface::blit(const uint8_t* pixels, int32_t stride, int32_t bw, int32_t bh, const CPixelRect& src,
                       int32_t dx, int32_t dy) {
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
        uint32_t* d = reinterpret_cast<uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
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

XImage* CX11Surface::shmImage(int32_t w, int32_t h) {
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

XImage* CX11Surface::failShm() {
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

void CX11Surface::freeShm() {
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

XImage* CX11Surface::plainImage(int32_t w, int32_t h) {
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

void CX11Surface::decorate() {
    Display* dpy = m_st.dpy;
    // No title bar: the editor draws its own frame. A host's window has the usual ones.
    if (!m_desc.titleBar) {
        long motif[5] = {2 /* decorations given */, 0, 0, 0, 0};
        XChangeProperty(dpy, m_win, m_st.aMotifHints, m_st.aMotifHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(motif), 5);
    }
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

} // namespace kel::platform

#endif
