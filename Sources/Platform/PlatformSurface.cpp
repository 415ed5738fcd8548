#include "Platform/PlatformSurface.h"

#include "Platform/CMainRunLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kel::platform {

namespace {
std::function<void(const std::string&)>& logSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}
} // namespace

void setPlatformLogSink(std::function<void(const std::string&)> sink) {
    logSink() = std::move(sink);
}

void platformLog(const std::string& line) {
    if (logSink())
        logSink()(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

CRectD unionRect(const CRectD& a, const CRectD& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return CRectD{x0, y0, x1 - x0, y1 - y0};
}

CSurface::CSurface(CDisplay& display, const CSurfaceDesc& desc) : m_display(display), m_desc(desc) {
    m_display.registerSurface(this);
}

CSurface::~CSurface() {
    m_display.unregisterSurface(this);
}

namespace {

// Points to pixels, held to what an int32_t counts: a frame a host asked to be absurdly large
// must come out too large, not wrapped round to a small or negative size.
int32_t toPixels(double points, double scale) {
    const double pixels = std::round(points * scale);
    if (!(pixels > 0.0)) return 0;
    return pixels >= double(INT32_MAX) ? INT32_MAX : int32_t(pixels);
}

} // namespace

int32_t CSurface::pixelWidth() const {
    return toPixels(frame().width, m_display.backingScale());
}

int32_t CSurface::pixelHeight() const {
    return toPixels(frame().height, m_display.backingScale());
}

void CSurface::invalidate(const CRectD& rect) {
    if (rect.empty() || m_gone) return;
    m_damage = m_damaged ? unionRect(m_damage, rect) : rect;
    m_damaged = true;
    m_display.requestPump();
}

bool CSurface::takeDamage(CRectD& rect) {
    if (!m_damaged) return false;
    rect = m_damage;
    m_damaged = false;
    m_damage = CRectD{};
    return true;
}

void CSurface::send(const char* name, const CEventParams& params) {
    if (m_desc.client && name) m_desc.client->surfaceEvent(name, params);
}

void CSurface::closeWindowObject() {
    if (!m_needDestroy) return;
    m_needDestroy = false;
    sendNoArgs("close-window");
}

void CSurface::markGone() {
    if (m_gone) return;
    m_gone = true;
    m_damaged = false;
    m_visible = false;
    closeWindowObject();
}

CDisplay::CDisplay() : m_scale(configuredBackingScale()) {}

CDisplay::~CDisplay() {
    *m_alive = false;
}

void CDisplay::attachToRunLoop(CMainRunLoop* loop) {
    m_loop = loop;
    m_pumpPosted = false;
}

void CDisplay::requestPump() {
    if (!m_loop || m_pumpPosted) return;
    m_pumpPosted = true;
    std::weak_ptr<bool> alive = m_alive;
    m_loop->post([this, alive] {
        if (alive.expired()) return;
        m_pumpPosted = false;
        pump();
    });
}

double CDisplay::configuredBackingScale() {
    const char* text = std::getenv("HALMIRA_BACKING_SCALE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != 0 || !(v >= 1.0 && v <= 4.0)) return 1.0;
    return v;
}

void CDisplay::setBackingScale(double scale) {
    if (!(scale >= 1.0 && scale <= 4.0) || scale == m_scale) return;
    m_scale = scale;
    // A copy: a window object may close a surface while handling the event.
    std::vector<CSurface*> surfaces = m_surfaces;
    for (CSurface* s : surfaces)
        if (std::find(m_surfaces.begin(), m_surfaces.end(), s) != m_surfaces.end() && !s->isGone())
            s->sendNoArgs("update-pixel-size");
}

void CDisplay::unregisterSurface(CSurface* s) {
    m_surfaces.erase(std::remove(m_surfaces.begin(), m_surfaces.end(), s), m_surfaces.end());
    if (m_focused == s) m_focused = nullptr;
}

CSurface* CDisplay::keyReceiver(CSurface& target) const {
    // The editor's keyboard holder speaks for the editor's windows only: a dialog window of its
    // own is typed into directly, or none of its keys would reach it.
    if (target.takesOwnKeys() || !m_holder) return &target;
    return m_holder();
}

void CDisplay::deliverKey(CSurface& target, const CKeyInput& key) {
    CSurface* receiver = keyReceiver(target);
    if (!receiver) {
        // Nothing of ours takes the key and the backend had no host window to hand it to (a
        // headless display, a window of our own): the harness stands in for the host.
        if (m_hostKey) m_hostKey(key);
        return;
    }
    std::vector<CEventParams> events;
    CInputTranslator::translateKey(key, events);
    // A key that closes its window ends the rest of its text there.
    for (const CEventParams& params : events) {
        if (receiver->isGone()) return;
        receiver->send("key-press", params);
    }
}

CRectD CSurface::screenFrame() const {
    CRectD r = frame();
    double x = 0.0, y = 0.0;
    if (m_desc.host && screenOrigin(x, y)) {
        r.x = x;
        r.y = y;
        return r;
    }
    const CSurface* host = m_desc.host ? m_desc.host->headless : nullptr;
    if (host && !host->isGone()) {
        const CRectD origin = host->screenFrame();
        r.x += origin.x;
        r.y += origin.y;
    }
    return r;
}

void CDisplay::deliverPointer(CSurface& target, const CPointerInput& input) {
    if (target.isGone()) return;
    CEventParams params;
    const char* name = target.translator().translatePointer(input, pointer(), m_scale, params);
    if (name) target.send(name, params);
}

void CDisplay::topLevelFocusChanged(unsigned long topLevel, bool in) {
    if (!topLevel) return;
    // A copy: a popup's window object may close surfaces while handling the event.
    std::vector<CSurface*> surfaces = m_surfaces;
    for (CSurface* s : surfaces) {
        if (std::find(m_surfaces.begin(), m_surfaces.end(), s) == m_surfaces.end()) continue;
        if (s->isGone() || s->kind() != CWindowKind::kPopup || s->isEmbedded()) continue;
        if (s->focusTopLevel() != topLevel || s->nativeId() == topLevel) continue;
        s->sendNoArgs(in ? "activate-window" : "deactivate-window");
    }
}

int32_t CDisplay::flushDamage() {
    int32_t sent = 0;
    std::vector<CSurface*> surfaces = m_surfaces;
    for (CSurface* s : surfaces) {
        if (std::find(m_surfaces.begin(), m_surfaces.end(), s) == m_surfaces.end()) continue;
        CRectD r;
        if (!s->takeDamage(r) || s->isGone()) continue;
        CEventParams params;
        params.addDouble("x", r.x);
        params.addDouble("y", r.y);
        params.addDouble("width", r.width);
        params.addDouble("height", r.height);
        s->send("paint", params);
        ++sent;
    }
    return sent;
}

} // namespace kel::platform
