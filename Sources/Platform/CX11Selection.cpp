// The X11 backend's selections: the CLIPBOARD selection behind the clipboard interface (our text
// served to other clients, another owner's text read with a time-out) and the reading of another
// client's properties that selections and drops deliver. Main thread only.
#include "Platform/CX11Internal.h"

#ifdef HALMIRA_HAVE_X11

namespace kel::platform {

namespace {

// Waits for the next event of the given type to the helper window that `wanted` accepts; the
// helper's other events of that type are taken off the queue on the way, so that nothing of an
// earlier exchange is mistaken for an answer. False when timeoutMs passed first. The main pump
// does not run meanwhile: the events of other windows stay queued for it.
bool waitForHelperEvent(Display* dpy, Window helper, int type, int timeoutMs,
                        const std::function<bool(const XEvent&)>& wanted, XEvent& ev) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (XCheckTypedWindowEvent(dpy, helper, type, &ev))
            if (wanted(ev)) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, int(std::min<long long>(left.count(), 50)));
        XPending(dpy);
    }
}

} // namespace

bool CX11Pasteboard::synchronize() {
    Display* dpy = m_st.dpy;
    Window owner = XGetSelectionOwner(dpy, m_st.aClipboard);
    if (owner == m_st.helper) return true;
    m_cache.clear();
    m_text.clear();
    if (owner == None) return true;
    XDeleteProperty(dpy, m_st.helper, m_st.aSelProp);
    // What an earlier exchange left queued for the helper is no part of this one.
    XSync(dpy, False);
    XEvent stale;
    while (XCheckTypedWindowEvent(dpy, m_st.helper, PropertyNotify, &stale)) {
    }
    XConvertSelection(dpy, m_st.aClipboard, m_st.aUtf8, m_st.aSelProp, m_st.helper, CurrentTime);
    XFlush(dpy);
    std::vector<uint8_t> bytes;
    Atom type = None;
    const bool ok = receive(bytes, type);
    m_st.pumpIfQueued();
    if (!ok) return false;
    if (type == None) return true; // no text on the clipboard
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

bool CX11Pasteboard::receive(std::vector<uint8_t>& bytes, Atom& type) {
    Display* dpy = m_st.dpy;
    const Window helper = m_st.helper;
    const Atom property = m_st.aSelProp;
    XEvent ev;
    const bool answered = waitForHelperEvent(
        dpy, helper, SelectionNotify, x11::kSelectionTimeoutMs, [](const XEvent&) { return true; }, ev);
    if (!answered) {
        platformLog("clipboard: the selection owner did not answer in time");
        return false;
    }
    type = None;
    if (ev.xselection.property == None) return true;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, helper, property, 0, x11::kMaxPropertyLongs, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success) {
        platformLog("clipboard: the selection data could not be read");
        return false;
    }
    const bool incremental = type == m_st.aIncr;
    const bool whole = data && format == 8 && after == 0;
    if (whole) bytes.assign(data, data + count);
    if (data) XFree(data);
    if (!incremental) {
        if (whole) return true;
        type = None;
        platformLog(after ? "clipboard: the selection's text is too large: refused"
                          : "clipboard: the selection data could not be read");
        return false;
    }
    // The owner hands the text over in pieces (INCR): reading the INCR property deleted it, which
    // asks for the first piece; each piece read (and so deleted) asks for the next, and an empty
    // piece ends the text. Every piece has its own time-out, so a long text takes as long as it
    // needs while an owner that stops answering is given up after one.
    bytes.clear();
    type = None;
    // The owner's writing of the INCR property was reported before the answer: only what follows
    // our own deletion of it is a piece.
    if (!waitForHelperEvent(
            dpy, helper, PropertyNotify, x11::kSelectionTimeoutMs,
            [property](const XEvent& e) {
                return e.xproperty.atom == property && e.xproperty.state == PropertyDelete;
            },
            ev)) {
        platformLog("clipboard: the selection data could not be read");
        return false;
    }
    Atom pieceType = None;
    for (;;) {
        const bool arrived = waitForHelperEvent(
            dpy, helper, PropertyNotify, x11::kSelectionTimeoutMs,
            [property](const XEvent& e) {
                return e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            },
            ev);
        if (!arrived) {
            platformLog("clipboard: the selection owner stopped handing over its text");
            return false;
        }
        // Reading a piece deletes it, which asks for the next.
        std::vector<uint8_t> piece;
        Atom chunkType = None;
        if (!m_st.readProperty(helper, property, piece, chunkType) ||
            (pieceType != None && chunkType != pieceType)) {
            bytes.clear();
            platformLog("clipboard: the selection data could not be read");
            return false;
        }
        if (bytes.size() + piece.size() > kMaxSelectionBytes) {
            // Refused whole: a text cut at some byte is not what the user copied.
            bytes.clear();
            platformLog("clipboard: the selection's text is too large: refused");
            return false;
        }
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        if (pieceType == None) pieceType = chunkType;
        if (piece.empty()) break;
    }
    type = pieceType;
    return true;
}

bool CX11Display::CState::readProperty(Window w, Atom property, std::vector<uint8_t>& bytes, Atom& type) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, x11::kMaxPropertyLongs, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success)
        return false;
    bool ok = data && format == 8 && after == 0;
    if (ok) bytes.assign(data, data + count);
    if (data) XFree(data);
    return ok;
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

CPasteboard* CX11Display::pasteboard() {
    return m_state->pasteboard.get();
}

void CX11Display::installGeneralPasteboard() {
    if (m_state->pasteboardInstalled) return;
    m_state->replacedPasteboard = setGeneralPasteboard(m_state->pasteboard.get());
    m_state->pasteboardInstalled = true;
}

} // namespace kel::platform

#endif
