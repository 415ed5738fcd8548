#include "Platform/CHeadlessDisplay.h"

#include "Platform/PngFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel::platform {

namespace {

// What a display server would take at most: no side past X's coordinate range, and no more pixels
// than a 16384-pixel square (1 GiB). A larger request is refused like a failed allocation, since
// a framebuffer that large may be granted by the system and then not be there when it is filled.
constexpr int32_t kMaxHeadlessSide = 32767;
constexpr int64_t kMaxHeadlessPixels = int64_t(16384) * 16384;

class CHeadlessSurface final : public CSurface {
public:
    CHeadlessSurface(CHeadlessDisplay& display, const CSurfaceDesc& desc, unsigned long id)
        : CSurface(display, desc), m_headless(display) {
        m_nativeId = id;
        // Focus goes with the top-level surface: the host's for an embedded surface, the
        // followed surface's for a popup, its own otherwise.
        m_focusTopLevel = id;
        if (desc.host && desc.host->headless)
            m_focusTopLevel = desc.host->headless->focusTopLevel();
        else if (desc.kind == CWindowKind::kPopup && desc.followsFocusOf)
            m_focusTopLevel = desc.followsFocusOf->focusTopLevel();
        m_frame = display.clampFrame(desc.frame);
        resizeBuffer();
    }
    ~CHeadlessSurface() override { closeWindowObject(); }

    void show() override {
        if (m_gone || m_visible) return;
        m_visible = true;
        // A window coming onto the screen is exposed whole, as a display server does.
        invalidate(CRectD{0.0, 0.0, m_frame.width, m_frame.height});
    }
    void hide() override { m_visible = false; }
    void iconify() override { m_visible = false; }
    bool setFrame(const CRectD& frame, std::string* error) override {
        if (m_gone) return true;
        m_frame = m_headless.clampFrame(frame);
        if (resizeBuffer()) return true;
        if (error) *error = m_pixelFailure;
        return false;
    }
    CRectD frame() const override { return m_frame; }

    bool blit(const uint8_t* pixels, int32_t stride, int32_t bw, int32_t bh, const CPixelRect& src,
              int32_t dx, int32_t dy) override {
        if (m_gone || !pixels || !resizeBuffer()) return false;
        // Clip the source to the bitmap, then the destination to the surface.
        int32_t sx = std::max(src.x, 0), sy = std::max(src.y, 0);
        int32_t ex = std::min(src.x + src.width, bw), ey = std::min(src.y + src.height, bh);
        dx += sx - src.x;
        dy += sy - src.y;
        if (dx < 0) sx -= dx, dx = 0;
        if (dy < 0) sy -= dy, dy = 0;
        ex = std::min(ex, sx + (m_width - dx));
        ey = std::min(ey, sy + (m_height - dy));
        static constexpr uint8_t kAlphaBytes[4] = {0, 0, 0, 255};
        uint32_t alpha;
        std::memcpy(&alpha, kAlphaBytes, 4);
        for (int32_t y = sy; y < ey; ++y) {
            const uint8_t* s = pixels + size_t(y) * size_t(stride) + size_t(sx) * 4;
            uint8_t* d = m_pixels.data() + (size_t(dy + y - sy) * size_t(m_width) + size_t(dx)) * 4;
            // The fourth byte set (memory order, so endian-free). This loop runs for every pixel
            // a paint shows, into a framebuffer that nothing reads back while painting: four
            // pixels a step with stores that bypass the cache, so the memory is written without
            // being read in first and the tiles' pixels are not pushed out of the cache.
            const int32_t n = ex - sx;
            int32_t x = 0;
#if defined(__SSE2__)
            for (; x < n && (reinterpret_cast<uintptr_t>(d) & 15) != 0; ++x, s += 4, d += 4) copyPixel(s, d);
            const __m128i alphas = _mm_set1_epi32(int32_t(alpha));
            for (; x + 4 <= n; x += 4, s += 16, d += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(d),
                                 _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), alphas));
#else
            for (; x + 4 <= n; x += 4, s += 16, d += 16) {
                uint32_t block[4];
                std::memcpy(block, s, 16);
                for (uint32_t& pixel : block) pixel |= alpha;
                std::memcpy(d, block, 16);
            }
#endif
            for (; x < n; ++x, s += 4, d += 4) copyPixel(s, d);
        }
#if defined(__SSE2__)
        // The streamed stores are ordered before whatever reads the framebuffer next.
        _mm_sfence();
#endif
        return true;
    }

    // One pixel with its fourth byte set.
    static void copyPixel(const uint8_t* s, uint8_t* d) {
        uint8_t pixel[4];
        std::memcpy(pixel, s, 4);
        pixel[3] = 255;
        std::memcpy(d, pixel, 4);
    }

    bool takeFocus() override {
        if (m_gone || !acceptsFocus()) return false;
        m_headless.focusSurface(this);
        return true;
    }

    bool acceptsFocus() const {
        return m_desc.takesFocus && m_desc.kind != CWindowKind::kPopup;
    }
    bool acceptsDrops() const {
        return m_desc.acceptsDrops && !m_desc.host;
    }
    void destroyedBehindOurBack() {
        markGone();
    }

    // Sizes the pixels to the frame at the display's scale; false, with no pixels and the reason
    // kept, when a display server would refuse the size or the memory is not there. Such a
    // surface keeps its frame and takes a later size that fits.
    bool resizeBuffer() {
        const int32_t w = std::max(0, pixelWidth()), h = std::max(0, pixelHeight());
        if (w == m_width && h == m_height) return m_pixelFailure.empty();
        m_width = w;
        m_height = h;
        m_pixelFailure.clear();
        const bool fits =
            w <= kMaxHeadlessSide && h <= kMaxHeadlessSide && int64_t(w) * int64_t(h) <= kMaxHeadlessPixels;
        if (fits) {
            try {
                m_pixels.assign(size_t(w) * size_t(h) * 4, 0);
                for (size_t i = 3; i < m_pixels.size(); i += 4) m_pixels[i] = 255;
                return true;
            } catch (const std::bad_alloc&) {
            }
        }
        std::vector<uint8_t>().swap(m_pixels);
        m_pixelFailure =
            "the surface's " + std::to_string(w) + " x " + std::to_string(h) + " pixels cannot be allocated";
        return false;
    }

    std::vector<uint8_t> m_pixels;
    int32_t m_width = -1;
    int32_t m_height = -1;
    std::string m_pixelFailure; // why the surface has no pixels; empty when it has them

private:
    CHeadlessDisplay& m_headless;
    CRectD m_frame;
};

CHeadlessSurface& headless(CSurface& s) {
    return static_cast<CHeadlessSurface&>(s);
}
const CHeadlessSurface& headless(const CSurface& s) {
    return static_cast<const CHeadlessSurface&>(s);
}

} // namespace

CHeadlessDisplay::CHeadlessDisplay() {
    m_screens.push_back(CScreen{CRectD{0, 0, 1440, 900}, CRectD{0, 25, 1440, 875}, 1.0});
}

std::unique_ptr<CSurface> CHeadlessDisplay::createSurface(const CSurfaceDesc& desc, std::string* error) {
    if (desc.host && desc.host->headless && desc.host->headless->isGone()) {
        if (error) *error = "the host view is gone";
        return nullptr;
    }
    if (desc.host && !desc.host->headless) {
        if (error) *error = "a headless display embeds only into a headless surface";
        return nullptr;
    }
    auto surface = std::make_unique<CHeadlessSurface>(*this, desc, m_nextId++);
    if (!surface->m_pixelFailure.empty()) {
        if (error) *error = surface->m_pixelFailure;
        surface->setDontNeedDestroy();
        return nullptr;
    }
    return surface;
}

void CHeadlessDisplay::warpPointer(double x, double y) {
    // Only the position moves: a warp is not a motion, so no event is sent.
    m_pointer.rootX = x * m_scale;
    m_pointer.rootY = y * m_scale;
}

void CHeadlessDisplay::setScreens(std::vector<CScreen> screens) {
    if (!screens.empty()) m_screens = std::move(screens);
}

void CHeadlessDisplay::setFrameClamp(double maxWidth, double maxHeight) {
    m_clampWidth = maxWidth;
    m_clampHeight = maxHeight;
}

CRectD CHeadlessDisplay::clampFrame(const CRectD& frame) const {
    CRectD f = frame;
    if (m_clampWidth > 0.0) f.width = std::min(f.width, m_clampWidth);
    if (m_clampHeight > 0.0) f.height = std::min(f.height, m_clampHeight);
    return f;
}

void CHeadlessDisplay::focusSurface(CSurface* surface) {
    CSurface* old = focusedSurface();
    if (old == surface) return;
    // Read before any event runs: a window object may close its surface while handling one.
    const unsigned long oldTop = old ? old->focusTopLevel() : 0;
    const unsigned long newTop = surface ? surface->focusTopLevel() : 0;
    setFocused(surface);
    if (old && !old->isGone()) old->sendNoArgs("deactivate-window");
    if (surface && focusedSurface() == surface && !surface->isGone()) surface->sendNoArgs("activate-window");
    // The focus moved within one top-level window (the host's window and the editor embedded
    // in it): its popups stay as they are.
    if (oldTop == newTop) return;
    topLevelFocusChanged(oldTop, false);
    topLevelFocusChanged(newTop, true);
}

void CHeadlessDisplay::injectPointer(CSurface& surface, const CPointerInput& input) {
    m_pointer.rootX = input.rootX;
    m_pointer.rootY = input.rootY;
    uint32_t bit = 0;
    if (input.button == 1) bit = kStateButton1;
    if (input.button == 2) bit = kStateButton2;
    if (input.button == 3) bit = kStateButton3;
    if (input.type == CPointerInput::kPress) m_pointer.state |= bit;
    if (input.type == CPointerInput::kRelease) m_pointer.state &= ~bit;
    uint32_t modifiers = kStateShift | kStateLock | kStateControl | kStateAlt;
    m_pointer.state = (m_pointer.state & ~modifiers) | (input.state & modifiers);
    if (input.type == CPointerInput::kMotion && !surface.isGone()) {
        // As a window system does: the pointer crossing out of a window is a leave, and a window
        // sees motion outside itself only while a button holds the pointer.
        const double scale = backingScale() > 0.0 ? backingScale() : 1.0;
        const CRectD f = surface.screenFrame();
        const double x = input.rootX / scale, y = input.rootY / scale;
        const bool inside = x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height;
        const bool held = (m_pointer.state & (kStateButton1 | kStateButton2 | kStateButton3)) != 0;
        if (!inside) {
            if (m_pointerIn == &surface) {
                m_pointerIn = nullptr;
                surface.sendNoArgs("mouse-exit");
            }
            if (!held || surface.isGone()) return;
            deliverPointer(surface, input);
            return;
        }
        m_pointerIn = &surface;
    }
    deliverPointer(surface, input);
}

void CHeadlessDisplay::injectKey(CSurface& surface, const CKeyInput& key) {
    deliverKey(surface, key);
}

bool CHeadlessDisplay::injectDrop(CSurface& surface, const std::string& type, const std::string& data,
                                  double rootX, double rootY) {
    if (surface.isGone() || !headless(surface).acceptsDrops() || type != "text/uri-list") return false;
    std::optional<std::vector<std::string>> files =
        parseUriList(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (!files) return false;
    m_pointer.rootX = rootX;
    m_pointer.rootY = rootY;
    CEventParams params;
    const char* name = CInputTranslator::translateDrop(*files, m_pointer, m_scale, params);
    if (!name) return false;
    surface.send(name, params);
    return true;
}

void CHeadlessDisplay::injectFocus(CSurface& surface, bool in) {
    if (surface.isGone()) return;
    if (in) {
        if (headless(surface).acceptsFocus()) focusSurface(&surface);
    } else if (focusedSurface() == &surface) {
        focusSurface(nullptr);
    }
}

void CHeadlessDisplay::injectLeave(CSurface& surface) {
    if (m_pointerIn == &surface) m_pointerIn = nullptr;
    if (!surface.isGone()) surface.sendNoArgs("mouse-exit");
}

void CHeadlessDisplay::injectDestroyed(CSurface& surface) {
    if (m_pointerIn == &surface) m_pointerIn = nullptr;
    if (focusedSurface() == &surface) setFocused(nullptr);
    headless(surface).destroyedBehindOurBack();
}

const std::vector<uint8_t>& CHeadlessDisplay::framebuffer(const CSurface& surface) const {
    CHeadlessSurface& s = const_cast<CHeadlessSurface&>(headless(surface));
    s.resizeBuffer();
    return s.m_pixels;
}

bool CHeadlessDisplay::snapshotPng(const CSurface& surface, const std::string& path,
                                   std::string* error) const {
    const std::vector<uint8_t>& pixels = framebuffer(surface);
    const CHeadlessSurface& s = headless(surface);
    if (!s.m_pixelFailure.empty()) {
        if (error) *error = s.m_pixelFailure;
        return false;
    }
    return writePngFile(path, pixels.data(), s.m_width, s.m_height, s.m_width * 4, error);
}

} // namespace kel::platform
