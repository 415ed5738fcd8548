// The X11 backend's selections: the CLIPBOARD selection behind the clipboard interface (our text
// served to other clients, another owner's text read with a time-out) and the reading of another
// client's properties that selections and drops deliver. Main thread only.
#include "Platform/CX11Internal.h"

#ifdef HALMIRA_HAVE_X11

namespace kel::platform {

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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(x11::kSelectionTimeoutMs);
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
