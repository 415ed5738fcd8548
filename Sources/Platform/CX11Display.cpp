// The X11 display: the connection, its events (input, focus, drops, the window manager's close),
// the monitors, the pointer and cursor, and the thread that wakes the run loop when the server has
// something to say. The surfaces are in CX11Surface.cpp, the selections in CX11Selection.cpp.
#include "Platform/CX11Display.h"

#include "Platform/CMainRunLoop.h"
#include "Platform/CX11Internal.h"
#include "Platform/PlatformClipboard.h"

#include <vector>

#ifdef HALMIRA_HAVE_X11

namespace kel::platform {

namespace {

// Xlib calls it with the connection only: the registry finds our state.
int errorHandler(Display* dpy, XErrorEvent* e) {
    char text[256] = {};
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    std::lock_guard<std::mutex> lock(x11::registryMutex());
    for (CX11Display::CState* st : x11::registry()) {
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

// Xlib's own I/O error handler ends the process. Ours returns, and each connection of ours has an
// exit handler that notes the loss, so that the run loop ends the run with a message instead;
// Xlib then treats the connection as dead and its calls return at once. A connection not ours
// still ends the process through Xlib's default exit handler. The handler is process-wide while a
// copy of this code elsewhere in the process (the harness beside the plug-in library) has its own
// connections: it says nothing, each side reports its own loss.
int ioErrorHandler(Display*) {
    return 0;
}

void ioErrorExit(Display*, void* state) {
    static_cast<CX11Display::CState*>(state)->ioFailed = true;
}

// The handlers replaced while a connection of ours is open: given back when the last one closes,
// so that no handler in this code stays installed once it is unloaded. Guarded by
// registryMutex().
XErrorHandler g_replacedErrorHandler = nullptr;
XIOErrorHandler g_replacedIOErrorHandler = nullptr;

void installHandlers() {
    if (!x11::registry().empty()) return;
    g_replacedErrorHandler = XSetErrorHandler(errorHandler);
    g_replacedIOErrorHandler = XSetIOErrorHandler(ioErrorHandler);
}

// Only a handler that is still ours is replaced: one installed after ours stays.
void restoreHandlers() {
    if (!x11::registry().empty()) return;
    if (XErrorHandler current = XSetErrorHandler(g_replacedErrorHandler); current != errorHandler)
        XSetErrorHandler(current);
    if (XIOErrorHandler current = XSetIOErrorHandler(g_replacedIOErrorHandler); current != ioErrorHandler)
        XSetIOErrorHandler(current);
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
        std::vector<char> text(sizeof buf);
        int n =
            Xutf8LookupString(s.inputContext(), &copy, text.data(), int(text.size()) - 1, &keysym, &status);
        if (status == XBufferOverflow && n > 0) {
            // An input method's commit longer than the buffer: asked again with room for it all.
            text.assign(size_t(n) + 1, 0);
            n = Xutf8LookupString(s.inputContext(), &copy, text.data(), n, &keysym, &status);
        }
        if ((status == XLookupChars || status == XLookupBoth) && n > 0 &&
            isValidUtf8(reinterpret_cast<const uint8_t*>(text.data()), size_t(n)))
            in.text.assign(text.data(), size_t(n));
        if (status != XLookupKeySym && status != XLookupBoth) keysym = NoSymbol;
        // A committed text stands on its own; the key under it (often Return or Space, which
        // confirm a word) must not replace it through the key table.
        const bool isCommit = status == XLookupChars && !in.text.empty();
        if (keysym == NoSymbol && !isCommit) keysym = XLookupKeysym(&copy, 0);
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

bool CX11Display::CState::routeKey(CX11Surface& s, XKeyEvent& key) {
    const size_t code = size_t(key.keycode) & 0xFF;
    if (key.type == KeyRelease) {
        // A release goes where its press went; one whose press we never saw goes with the
        // keyboard as it is now.
        if (keysTaken.test(code)) {
            keysTaken.reset(code);
            return false;
        }
        if (owner->keyReceiver(s)) return false;
        return forwardKeyToHost(s, key);
    }
    if (owner->keyReceiver(s)) {
        keysTaken.set(code);
        return false;
    }
    keysTaken.reset(code);
    return forwardKeyToHost(s, key);
}

CX11Surface* CX11Display::CState::embeddedBeside(const CX11Surface& s, bool orAny) {
    CX11Surface* any = nullptr;
    for (CSurface* other : owner->surfaces()) {
        auto* embedded = static_cast<CX11Surface*>(other);
        if (embedded == &s || !embedded->hostWindow() || embedded->isGone()) continue;
        if (embedded->focusTopLevel() == s.focusTopLevel()) return embedded;
        if (orAny && !any) any = embedded;
    }
    return any;
}

Window CX11Display::CState::hostWindowFor(const CX11Surface& s) {
    if (s.hostWindow()) return s.hostWindow();
    const CX11Surface* embedded = embeddedBeside(s, true);
    return embedded ? embedded->hostWindow() : 0;
}

bool CX11Display::CState::forwardKeyToHost(const CX11Surface& s, const XKeyEvent& key) {
    const Window host = hostWindowFor(s);
    if (!host) return false;
    // As the server reports a key that propagates from our window to the host's: relative to the
    // host's window, with the child of it that holds the pointer.
    XEvent ev{};
    ev.xkey = key;
    ev.xkey.window = host;
    int x = 0, y = 0;
    Window child = 0;
    if (XTranslateCoordinates(dpy, root, host, key.x_root, key.y_root, &x, &y, &child)) {
        ev.xkey.x = x;
        ev.xkey.y = y;
        ev.xkey.subwindow = child;
    }
    XSendEvent(dpy, host, True, key.type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    XFlush(dpy);
    pumpIfQueued();
    return true;
}

void CX11Display::CState::returnFocus() {
    focusReturnPending = false;
    if (!focusReturnKnown) return;
    focusReturnKnown = false;
    Window focus = 0;
    int revert = RevertToParent;
    XGetInputFocus(dpy, &focus, &revert);
    // The user gave the focus to another window meanwhile: it stays there.
    if (!surfaceOf(focus)) {
        pumpIfQueued();
        return;
    }
    Window back = focusReturn;
    if (back != PointerRoot && back != None) {
        // A window that went or was hidden meanwhile cannot take it: the focus follows the
        // pointer then, as it does without a window manager.
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(dpy, back, &attributes) || attributes.map_state != IsViewable)
            back = PointerRoot;
    } else {
        back = PointerRoot;
    }
    XSetInputFocus(dpy, back, back == PointerRoot ? RevertToPointerRoot : focusReturnRevert, CurrentTime);
    XFlush(dpy);
    pumpIfQueued();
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

void CX11Display::CState::topLevelFocus(const XFocusChangeEvent& ev) {
    // Without a window manager the focus usually follows the pointer (PointerRoot) and no window
    // of ours or the host's ever holds it: another application that takes it on a click moves it
    // from the root, which is all we hear of it.
    if (ev.window == root) {
        if (ev.type == FocusOut && (ev.detail == NotifyPointerRoot || ev.detail == NotifyDetailNone) &&
            ev.mode != NotifyGrab && ev.mode != NotifyUngrab)
            focusLeftRoot();
        return;
    }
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

void CX11Display::CState::focusLeftRoot() {
    Window focus = 0;
    int revert = RevertToParent;
    XGetInputFocus(dpy, &focus, &revert);
    pumpIfQueued();
    if (focus == None || focus == PointerRoot || surfaceOf(focus)) return;
    // A window of the host's (its top-level window holds ours) is the editor's application too;
    // it hears of the focus itself.
    const Window top = topLevelAncestor(focus);
    std::vector<unsigned long> followed;
    for (CSurface* s : owner->surfaces()) {
        if (s->isGone()) continue;
        if (s->focusTopLevel() == top) return;
        if (s->kind() == CWindowKind::kPopup && !s->isEmbedded() &&
            std::find(followed.begin(), followed.end(), s->focusTopLevel()) == followed.end())
            followed.push_back(s->focusTopLevel());
    }
    // Another application has the focus: every popup is left as when the window it follows
    // loses it.
    for (unsigned long topLevel : followed) owner->topLevelFocusChanged(topLevel, false);
}

void CX11Display::CState::deliverPointerAt(CSurface& s, const CPointerInput& in, Window window, int x,
                                           int y, int localX, int localY, unsigned state) {
    pointerDelivering = true;
    pointerX = x;
    pointerY = y;
    pointerState = state;
    pointerWindow = window;
    pointerWindowX = x - localX;
    pointerWindowY = y - localY;
    owner->deliverPointer(s, in);
    pointerDelivering = false;
    pointerWindow = 0;
}

Window CX11Display::CState::pressHeirOf(const CX11Surface& s) {
    const std::vector<CSurface*>& all = owner->surfaces();
    for (const CSurface* candidate : {s.followedSurface(), s.ownerSurface()}) {
        if (!candidate || std::find(all.begin(), all.end(), candidate) == all.end() || candidate->isGone())
            continue;
        return static_cast<const CX11Surface*>(candidate)->window();
    }
    return 0;
}

CX11Surface* CX11Display::CState::releaseTarget(CX11Surface* s, const XButtonEvent& release) {
    CX11Surface* target = s;
    if ((!s || s->isGone()) && release.window == pressWindow && pressHeir) {
        CX11Surface* heir = surfaceOf(pressHeir);
        if (heir && !heir->isGone()) target = heir;
    }
    // The last button up ends the press.
    const unsigned buttons = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
    const unsigned own =
        release.button >= 1 && release.button <= 5 ? (Button1Mask << (release.button - 1)) : 0u;
    if (!(release.state & buttons & ~own)) pressWindow = pressHeir = 0;
    return target;
}

void CX11Display::CState::holdInput() {
    inputHeld = true;
    inputYields = 0;
    const uint64_t ticket = ++holdTicket;
    std::weak_ptr<bool> alive = owner->m_alive;
    owner->m_loop->post([this, alive, ticket] {
        if (!alive.expired()) resumeInput(ticket);
    });
}

void CX11Display::CState::resumeInput(uint64_t ticket) {
    if (!inputHeld || ticket != holdTicket) return;
    CMainRunLoop* loop = owner->m_loop;
    // Calls posted after this one (by the calls it was posted behind, by other threads) run
    // first: the loop goes idle between two events, as the headless display's scripts let it.
    if (loop && loop->pendingCallCount() > 0 && inputYields < x11::kMaxInputYields) {
        ++inputYields;
        std::weak_ptr<bool> alive = owner->m_alive;
        loop->post([this, alive, ticket] {
            if (!alive.expired()) resumeInput(ticket);
        });
        return;
    }
    inputHeld = false;
    owner->pump();
}

void CX11Display::CState::handleEvent(XEvent& ev) {
    if (ev.type == SelectionRequest) {
        handleSelectionRequest(ev.xselectionrequest);
        return;
    }
    // A key the editor does not take is the host's: handed on before an input method could
    // take it as part of a word of ours.
    if (ev.type == KeyPress || ev.type == KeyRelease) {
        CX11Surface* target = surfaceOf(ev.xkey.window);
        if (target && !target->isGone() && routeKey(*target, ev.xkey)) return;
    }
    if (XFilterEvent(&ev, None)) return; // the input method took it (compose)
    if (ev.type == FocusIn || ev.type == FocusOut) topLevelFocus(ev.xfocus);
    CX11Surface* s = surfaceOf(ev.xany.window);
    if (ev.type == ButtonRelease) s = releaseTarget(s, ev.xbutton);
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
        // X gives the buttons as they were before the event: the press's own button is down
        // after it, the release's up.
        const unsigned button = e.button >= 1 && e.button <= 5 ? (Button1Mask << (e.button - 1)) : 0u;
        // Wheel steps come as presses too, with no release that matters.
        if (ev.type == ButtonPress && (e.button < 4 || e.button > 7)) {
            pressWindow = s->window();
            pressHeir = pressHeirOf(*s);
        }
        deliverPointerAt(*s, in, e.window, e.x_root, e.y_root, e.x, e.y,
                         ev.type == ButtonPress ? e.state | button : e.state & ~button);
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
        deliverPointerAt(*s, in, e.window, e.x_root, e.y_root, e.x, e.y, e.state);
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
        s->configured(ev.xconfigure);
        break;
    case ReparentNotify:
        if (ev.xreparent.window == s->window()) s->reparented(ev.xreparent.parent);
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

void CX11Display::CState::connectionLost() {
    if (lossHandled) return;
    lossHandled = true;
    ioFailed = true; // nothing is read from the connection again
    owner->markConnectionLost();
    platformLog("display connection lost");
    // A window object may close other surfaces while it hears of its own: each is looked up
    // again before it is told.
    const std::vector<CSurface*> before = owner->surfaces();
    for (CSurface* s : before) {
        const auto& now = owner->surfaces();
        if (std::find(now.begin(), now.end(), s) == now.end()) continue;
        auto* xs = static_cast<CX11Surface*>(s);
        if (!xs->isGone()) xs->destroyedByServer();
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
        std::lock_guard<std::mutex> lock(x11::registryMutex());
        installHandlers();
        x11::registry().push_back(&st);
    }
    XSetIOErrorExitHandler(dpy, ioErrorExit, &st);
    st.screen = DefaultScreen(dpy);
    st.root = RootWindow(dpy, st.screen);
    st.visual = DefaultVisual(dpy, st.screen);
    st.depth = DefaultDepth(dpy, st.screen);
    st.rShift = x11::shiftOfMask(st.visual->red_mask);
    st.gShift = x11::shiftOfMask(st.visual->green_mask);
    st.bShift = x11::shiftOfMask(st.visual->blue_mask);
    int major, minor;
    Bool pixmaps;
    st.shmAvailable = XShmQueryVersion(dpy, &major, &minor, &pixmaps) == True;
    st.useShm = st.shmAvailable;
    auto atom = [&](const char* n) { return XInternAtom(dpy, n, False); };
    st.aClipboard = atom("CLIPBOARD");
    st.aTargets = atom("TARGETS");
    st.aUtf8 = atom("UTF8_STRING");
    st.aSelProp = atom("HALMIRA_SELECTION");
    st.aIncr = atom("INCR");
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
    // The focus leaving the root for another application's window (see topLevelFocus).
    st.watchFocus(st.root);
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
    std::lock_guard<std::mutex> lock(x11::registryMutex());
    x11::registry().erase(std::remove(x11::registry().begin(), x11::registry().end(), &st),
                          x11::registry().end());
    if (x11::registry().empty()) x11::registry().shrink_to_fit();
    restoreHandlers();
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
    if (st.pointerDelivering) return CPointerState{double(st.pointerX), double(st.pointerY), st.pointerState};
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

int32_t CX11Display::pump() {
    CState& st = *m_state;
    if (st.lossHandled) return 0;
    int32_t handled = 0;
    if (!st.hungUp) {
        XFlush(st.dpy);
        if (st.inputHeld) {
            // The next event waits for its turn; what the server sent meanwhile is read into the
            // queue, so that the watcher does not wake the loop again for it.
            XEventsQueued(st.dpy, QueuedAfterReading);
        } else {
            while (!st.ioFailed && XPending(st.dpy) > 0) {
                XEvent ev;
                XNextEvent(st.dpy, &ev);
                st.handleEvent(ev);
                ++handled;
                if (m_loop && x11::isUserInput(ev.type) && !st.ioFailed && XPending(st.dpy) > 0) {
                    st.holdInput();
                    break;
                }
            }
        }
    }
    if (st.hungUp || st.ioFailed) {
        st.connectionLost();
        return handled;
    }
    // Windows the error handler found dead: their objects hear about it here, outside Xlib.
    std::vector<unsigned long> dead;
    {
        std::lock_guard<std::mutex> lock(x11::registryMutex());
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
    // The editor let the keyboard go during the events above (or since the last pump).
    if (st.focusReturnPending) st.returnFocus();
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
    // Held input is not left waiting for a resumption posted to the loop it leaves.
    st.inputHeld = false;
    ++st.holdTicket;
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
            // The server went away: the main thread hears of it through one more pump.
            const bool hungUp = fds[0].revents & (POLLHUP | POLLERR | POLLNVAL);
            if (hungUp) st.hungUp = true;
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
            // A dead connection stays readable (its end): no more pumps for it.
            if (hungUp || st.ioFailed) break;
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

int32_t CX11Display::errorCount() const {
    std::lock_guard<std::mutex> lock(x11::registryMutex());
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
