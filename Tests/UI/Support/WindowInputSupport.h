// Editors whose windows take input on a headless display: views that record every input event
// they hear (with its "x", "y", "keycode" and "delta"), a stand-in text view, and a fixture that
// gives each window a content surface and a laid-out tile grid, so that input is injected at the
// platform's door (the surface) and goes through the translator, the surface client and the
// window's handlers. Test code only.
#pragma once

#include "PaintTestSupport.h"
#include "Platform/CHeadlessDisplay.h"
#include "UI/Views/CKeyFocusLock.h"
#include "UI/Views/CTextViewKind.h"
#include "UI/Views/CViewArea.h"
#include "WindowTestSupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace inputtest {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CView;
using kel::CWindowRenderer;
namespace platform = kel::platform;

// One event a view heard.
struct CHeard {
    std::string event;
    std::string view; // full name without "ui."
    double x = 0.0, y = 0.0;
    int32_t keycode = 0, delta = 0, button = 0;
    bool hasPosition = false;
};
inline std::vector<CHeard>& heard() {
    static std::vector<CHeard> events;
    return events;
}
// "event view" lines of what was heard, in order.
inline std::vector<std::string> heardLines() {
    std::vector<std::string> lines;
    for (const CHeard& h : heard()) lines.push_back(h.event + " " + h.view);
    return lines;
}

inline void record(CObject* view, const char* event, CAttrMap* parameters) {
    CHeard h;
    h.event = event;
    h.view = kel::test::text(view->getFullName());
    if (h.view.rfind("ui.", 0) == 0) h.view = h.view.substr(3);
    if (parameters) {
        auto readD = [&](const char* name, double& out) {
            auto* node = parameters->findCStr(name);
            return node && node->value.readDouble(out);
        };
        auto readI = [&](const char* name, int32_t& out) {
            if (auto* node = parameters->findCStr(name)) node->value.readInt(out);
        };
        h.hasPosition = readD("x", h.x) && readD("y", h.y);
        readI("keycode", h.keycode);
        readI("delta", h.delta);
        readI("button", h.button);
    }
    heard().push_back(h);
}

// Records every input event and the error popup's requests; with "fail-drop" its "drop-files"
// fails.
class CInputView : public CView {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& r) {
        CView::registerTypeEvents(r);
        r.setEventHandler("close-window", [](CObject* o) -> CError* {
            record(o, "close-window", nullptr);
            return nullptr;
        });
        r.setEventHandler("take-screenshot", [](CObject* o) -> CError* {
            record(o, "take-screenshot", nullptr);
            return nullptr;
        });
        r.setEventParamHandler("auto-click", [](CObject* o, CAttrMap& p) -> CError* {
            record(o, "auto-click", &p);
            return nullptr;
        });
        // The error popup's request, as "popup-toggle <title-message>".
        r.setEventParamHandler("popup-toggle", [](CObject* o, CAttrMap& p) -> CError* {
            std::string event("popup-toggle");
            if (auto* node = p.findCStr("title-message"))
                if (const CString* text = node->value.readText()) {
                    event += ' ';
                    event += kel::test::text(*text);
                }
            record(o, event.c_str(), nullptr);
            return nullptr;
        });
        r.setEventParamHandler("drop-files", [](CObject* o, CAttrMap& p) -> CError* {
            record(o, "drop-files", &p);
            if (o->getAttrBool("fail-drop"))
                return kel::chainError(nullptr, KEL_LOC("Test/Drop", 1), o->getFullName(),
                                       CString("Unable to read the dropped preset."));
            return nullptr;
        });
    }
    CError* onBlur() override { return log("blur", nullptr); }
    CError* onFocus(CAttrMap& p) override { return log("focus", &p); }
    CError* onKeyPress(CAttrMap& p) override { return log("key-press", &p); }
    CError* onKeyRelease(CAttrMap& p) override { return log("key-release", &p); }
    CError* onMouseCancel() override { return log("mouse-cancel", nullptr); }
    CError* onMouseCancelR() override { return log("mouse-cancel-r", nullptr); }
    CError* onMouseMove(CAttrMap& p) override { return log("mouse-move", &p); }
    CError* onMousePress(CAttrMap& p) override { return log("mouse-press", &p); }
    CError* onMousePressR(CAttrMap& p) override { return log("mouse-press-r", &p); }
    CError* onMouseRelease(CAttrMap& p) override { return log("mouse-release", &p); }
    CError* onMouseReleaseR(CAttrMap& p) override { return log("mouse-release-r", &p); }
    CError* onMouseWheel(CAttrMap& p) override { return log("mouse-wheel", &p); }
    CError* onMouseXButtonPress(CAttrMap& p) override { return log("mouse-xbutton-press", &p); }
    CError* onMouseXButtonRelease(CAttrMap& p) override { return log("mouse-xbutton-release", &p); }

private:
    CError* log(const char* event, CAttrMap* p) {
        record(this, event, p);
        return nullptr;
    }
};

// Stands in for the text views of the text engine: the window layer's one test says yes.
class CTextStandIn : public CInputView, public kel::CTextViewKind {};

inline void registerTypes() {
    wintest::registerTypes();
    if (kel::CObjectTypeRegistry::findCreator(CString("test:input-view"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"test:input-view", kel::createObjectOf<CInputView>, CInputView::registerTypeEvents},
        {"test:text-view", kel::createObjectOf<CTextStandIn>, CInputView::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

inline const char* const kTimers = "<ui:update-timer name=\"render-timer\" order-asc=\"1000\"/>"
                                   "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>";

// A root view "ui.<name>" at a screen position, with its window and the views given.
inline std::string rootXml(const std::string& name, int x, int y, int width, int height,
                           const std::string& views, const std::string& attrs = "",
                           const std::string& windowChildren = "") {
    return "<test:input-view name=\"" + name + "\" is-root-view=\"true\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" window-x=\"" + std::to_string(x) + "\" window-y=\"" +
           std::to_string(y) + "\" " + attrs + ">" + views + "<ui:window-renderer name=\"window\">" +
           kTimers + windowChildren + "</ui:window-renderer></test:input-view>";
}

// A view placed at (left, top) of its parent, width x height view units.
inline std::string at(const std::string& name, int left, int top, int width, int height,
                      const std::string& attrs = "", const std::string& children = "",
                      const std::string& type = "test:input-view") {
    return "<" + type + " name=\"" + name +
           "\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" " + "width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" outer-border=\"L" +
           std::to_string(left) + " T" + std::to_string(top) + "\" " + attrs + ">" + children + "</" + type +
           ">";
}

inline std::string editorXml(const std::string& roots) {
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\"/>" +
           roots + "</ui:ui-event-bridge></editor>";
}

class InputFixture : public wintest::WindowFixture {
protected:
    void SetUp() override {
        wintest::WindowFixture::SetUp();
        registerTypes();
        heard().clear();
        display = std::make_unique<platform::CHeadlessDisplay>();
    }
    void TearDown() override {
        for (auto& p : painters) p.reset();
        wintest::WindowFixture::TearDown();
        display.reset();
    }

    // Builds the editor, gives every window named a content surface and lays it out.
    void open(const std::string& roots, const std::vector<std::string>& windows) {
        editor.buildOk(editorXml(roots));
        showWindows(windows);
    }
    // Gives every window named (by its root view) a content surface, a first paint and its actual
    // position.
    void showWindows(const std::vector<std::string>& windows) {
        for (const std::string& w : windows) {
            CWindowRenderer* renderer = window(w);
            ASSERT_NE(renderer, nullptr) << w;
            ASSERT_EQ(kel::test::takeMessage(
                          renderer->createContentSurface(*display, nullptr, platform::CWindowKind::kMain)),
                      "");
            painters.push_back(std::make_unique<painttest::CPainter>(renderer->rootView()));
            painters.back()->paint();
            ASSERT_EQ(kel::test::takeMessage(renderer->updateActualPosition(false)), "");
        }
    }
    CWindowRenderer* window(const std::string& rootName) {
        return find<CWindowRenderer>(("ui." + rootName + ".window").c_str());
    }
    CView* view(const std::string& path) { return editor.view(("ui." + path).c_str()); }
    platform::CSurface& surface(const std::string& rootName) { return *window(rootName)->contentSurface(); }

    // The global point (points) at window pixels (px, py) of a view's top-left corner.
    struct CPoint {
        double x, y;
    };
    CPoint pointIn(const std::string& path, double px = 5, double py = 5) {
        CView* v = view(path);
        CWindowRenderer* w = v->getWindow();
        const double scale = w->pixelScale() > 0 ? w->pixelScale() : 1.0;
        const CWindowRenderer::COrigin origin = w->getWindowOrigin();
        return {origin.x + (v->area()->totalRect().x + px) / scale,
                origin.y + (v->area()->totalRect().y + py) / scale};
    }

    void pointer(const std::string& surfaceOf, platform::CPointerInput::Type type, CPoint p, int button = 0,
                 uint32_t state = 0) {
        platform::CPointerInput in;
        in.type = type;
        in.button = button;
        in.rootX = p.x * display->backingScale();
        in.rootY = p.y * display->backingScale();
        in.state = state;
        in.timeMs = (m_time += 1000.0); // never a double click unless a test asks
        display->injectPointer(surface(surfaceOf), in);
    }
    void move(const std::string& surfaceOf, CPoint p) {
        pointer(surfaceOf, platform::CPointerInput::kMotion, p);
    }
    void press(const std::string& surfaceOf, CPoint p, int button = 1, uint32_t state = 0) {
        pointer(surfaceOf, platform::CPointerInput::kPress, p, button, state);
    }
    void release(const std::string& surfaceOf, CPoint p, int button = 1, uint32_t state = 0) {
        pointer(surfaceOf, platform::CPointerInput::kRelease, p, button, state);
    }
    void wheel(const std::string& surfaceOf, CPoint p, double steps) {
        platform::CPointerInput in;
        in.type = platform::CPointerInput::kScroll;
        in.rootX = p.x * display->backingScale();
        in.rootY = p.y * display->backingScale();
        in.scrollY = steps;
        display->injectPointer(surface(surfaceOf), in);
    }
    std::vector<std::string> hoverChain() {
        std::vector<std::string> chain;
        for (int32_t i = 0; i < shared()->hoverChain().count(); ++i)
            chain.push_back(kel::test::text(shared()->hoverChain()[i]).substr(3));
        return chain;
    }
    std::string focused() {
        const std::string name = kel::test::text(shared()->keyFocusViewName());
        return name.empty() ? "" : name.substr(3);
    }

    std::unique_ptr<platform::CHeadlessDisplay> display;
    std::vector<std::unique_ptr<painttest::CPainter>> painters;
    double m_time = 0.0;
};

} // namespace inputtest
