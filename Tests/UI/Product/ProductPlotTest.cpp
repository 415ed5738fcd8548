// The product's plot as an engineer meets it: nothing that takes a click lies over the curve's
// points at any window size, a band at the top or bottom of the range is grabbed where it is
// drawn, the spectra lie under the curve and its points, and a band's filter-type list opens at
// the pointer, or above it near the screen's bottom, with the band's type marked. Pointer events go in at the
// headless display's surfaces, so what the definitions put in the pointer's way is part of what is tested.
#include "ProductEditorHost.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Platform/PlatformInput.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace productplottest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

const char* const kSurface = "ui.main-window.display-panel.control-surface";
const char* const kBands = "plugin.modMain.modHalmira.eq-params.";

struct Size {
    double width, height;
};
// The smallest size, the default and a large one (as large as the headless screen takes).
const Size kSizes[] = {{790, 450}, {790, 630}, {1100, 700}};

class ProductPlot : public test::ProductEditorHost {
protected:
    CControlSurface* surface() { return find<CControlSurface>(kSurface); }
    CWindowRenderer* window() { return surface() ? surface()->getWindow() : nullptr; }
    double stored(const std::string& name, int32_t element) {
        return param(name)->values().value(0, element);
    }
    // Writes as the host makes them; the editor hears them on its poll.
    void write(const std::string& name, int32_t element, std::vector<double> values, bool replace = false) {
        CAudioParamUpdate update;
        update.group = 0;
        update.firstElement = element;
        update.elementCount = int32_t(values.size());
        update.elementSize = 1;
        update.replace = replace;
        update.isSingleGroup = param(name)->info()->isSingleGroup;
        update.isSingleElement = param(name)->info()->isSingleElement;
        update.values = values.data();
        param(name)->applyUpdate(update, nullptr, CAudioParamChangeContext());
        poll();
        run(0.1);
    }
    void resize(const Size& s) {
        write("plugin.modMain.main-window-size", 0, {s.width, s.height}, true);
        run(0.2);
        CView* root = find<CView>("ui.main-window");
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->area()->totalRect().width, s.width);
        ASSERT_EQ(root->area()->totalRect().height, s.height);
    }
    // One band of group 0, peaking, at f Hz and g dB.
    void band(int32_t b, double f, double g) {
        write(std::string(kBands) + "freq", b, {f});
        write(std::string(kBands) + "gain", b, {std::pow(10.0, g / 20.0)});
        write(std::string(kBands) + "mode", b, {1.0});
        run(0.1);
    }
    const CControlSurfaceDrawnPoint* drawn(int32_t b) {
        surface()->prepareDraw();
        for (const CControlSurfaceDrawnPoint& d : surface()->drawnPoints())
            if (d.id == CPointId{0, b}) return &d;
        return nullptr;
    }
    // The pointer at a point of the main window (window pixels), as the display sends it.
    void inject(platform::CPointerInput::Type type, int32_t button, double x, double y) {
        CWindowRenderer* w = window();
        ASSERT_NE(w, nullptr);
        const double e = w->pixelScale() > 0.0 ? w->pixelScale() : 1.0;
        const platform::CRectD frame = w->contentSurface()->screenFrame();
        platform::CPointerInput p;
        p.type = type;
        p.button = button;
        p.rootX = frame.x + x / e;
        p.rootY = frame.y + y / e;
        p.state = display.pointer().state;
        p.timeMs = loop.now() * 1000.0;
        display.injectPointer(*w->contentSurface(), p);
        loop.runUntilIdle();
        run(0.05);
    }
    int32_t shownGroup() { return find<CParamGroupSelector>("ui.groupsel")->getGroup(); }
};

} // namespace

// Wherever a band can be drawn, the pointer reaches the curve: every pixel of the plot, its edges
// included, hits the control surface (or a view of its own), at the smallest, the default and a
// large window size. Chips, mode selectors or a scroll bar over the plot would take the click.
TEST_F(ProductPlot, NothingThatTakesAClickLiesOverThePlot) {
    for (const Size& s : kSizes) {
        SCOPED_TRACE(std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)));
        resize(s);
        CControlSurface* cs = surface();
        ASSERT_NE(cs, nullptr);
        const CLayoutRect plot = cs->area()->clipRect();
        ASSERT_GT(plot.width, 100);
        ASSERT_GT(plot.height, 100);
        int32_t covered = 0;
        std::string first;
        for (double y = plot.y + 0.5; y < plot.y + plot.height; y += 3.0)
            for (double x = plot.x + 0.5; x < plot.x + plot.width; x += 3.0) {
                CView* hit = window()->sectorMap()->hitTest(x, y, false, true);
                bool ours = false;
                for (CObject* o = hit; o && !ours; o = o->parent()) ours = o == cs;
                if (!ours) {
                    if (first.empty())
                        first = (hit ? str(hit->getFullName()) : std::string("nothing")) + " at " +
                                std::to_string(int(x)) + "," + std::to_string(int(y));
                    ++covered;
                }
            }
        EXPECT_EQ(covered, 0) << "first: " << first;
    }
}

// A +9 dB band at 100 Hz and bands clamped at the top and the bottom of the range are grabbed
// where they are drawn at 790 x 450: a press and a drag move the band's gain and leave the shown
// channel group as it was.
TEST_F(ProductPlot, ABandNearTheEdgesIsGrabbedWhereItIsDrawn) {
    resize(kSizes[0]);
    const struct {
        double freq, gain; // Hz, dB
        double dy;         // the drag, window pixels
    } cases[] = {{100, 9, 20}, {120, 24, 30}, {1000, -24, -30}, {10000, 9, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.freq)) + " Hz " + std::to_string(int(c.gain)) + " dB");
        write(std::string(kBands) + "mode", 0, {0.0}); // the defaults' first band, out of the way
        band(1, c.freq, c.gain);
        const CControlSurfaceDrawnPoint* d = drawn(1);
        ASSERT_NE(d, nullptr);
        // A band clamped at the bottom is centred on the plot's edge, its upper half drawn: the
        // press goes where it shows.
        const CLayoutRect plot = surface()->area()->clipRect();
        const double x = d->screen[0], y = std::min<double>(d->screen[1], plot.y + plot.height - 3);
        const double before = stored(std::string(kBands) + "gain", 1);
        ASSERT_EQ(shownGroup(), 0);
        inject(platform::CPointerInput::kMotion, 0, x, y);
        inject(platform::CPointerInput::kPress, 1, x, y);
        inject(platform::CPointerInput::kMotion, 0, x, y + c.dy / 2);
        inject(platform::CPointerInput::kMotion, 0, x, y + c.dy);
        inject(platform::CPointerInput::kRelease, 1, x, y + c.dy);
        poll();
        run(0.2);
        EXPECT_EQ(shownGroup(), 0) << "the click reached a group selector";
        const double after = stored(std::string(kBands) + "gain", 1);
        if (c.dy > 0)
            EXPECT_LT(after, before) << "the drag went down: the band's gain falls";
        else
            EXPECT_GT(after, before) << "the drag went up: the band's gain rises";
    }
}

// The live spectrum is drawn under the curves and their points: both lie above every spectrum the
// container holds, so a moving spectrum never covers a band.
TEST_F(ProductPlot, TheSpectraLieUnderTheCurvesAndThePoints) {
    auto* graph = find<CView>("ui.main-window.display-panel.graph");
    auto* container = find<CView>("ui.main-window.display-panel.spectrum-container");
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(container, nullptr);
    int32_t spectra = 0;
    for (CObject* o : container->children())
        if (auto* s = dynamic_cast<CSpectrum*>(o)) {
            ++spectra;
            EXPECT_GT(graph->zIndex(), s->zIndex()) << str(s->getFullName());
            EXPECT_GT(surface()->zIndex(), s->zIndex()) << str(s->getFullName());
        }
    EXPECT_GT(spectra, 0);
    EXPECT_GT(surface()->zIndex(), graph->zIndex()) << "the points over the curves";
}

// A right click on a band opens its filter-type list inside the editor at its smallest size,
// wherever in the plot the band lies, with the band's own type marked.
TEST_F(ProductPlot, TheFilterTypeListOpensAtThePointerAndMarksTheType) {
    resize(kSizes[0]);
    const struct {
        double freq, gain;
        int32_t mode; // the band's type: "Off" is 0, "Hi-shelf" 6, "Notch" 11
    } cases[] = {{200, 11, 6}, {200, -11, 11}, {2000, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        band(1, c.freq, c.gain);
        write(std::string(kBands) + "mode", 1, {double(c.mode)});
        const CControlSurfaceDrawnPoint* d = drawn(1);
        ASSERT_NE(d, nullptr);
        inject(platform::CPointerInput::kMotion, 0, d->screen[0], d->screen[1]);
        inject(platform::CPointerInput::kPress, 3, d->screen[0], d->screen[1]);
        inject(platform::CPointerInput::kRelease, 3, d->screen[0], d->screen[1]);
        run(0.3);
        const std::string popup =
            std::string(kSurface) + ".popup-" +
            std::to_string(find<CWindowSharedData>("ui.window-shared-data")->popupCounter());
        auto* list = find<CTextView>(popup + ".list");
        ASSERT_NE(list, nullptr) << popup;
        // "Remove filter" and a separator come before the types.
        EXPECT_EQ(list->getAttrInt("selected-paragraph"), 2 + c.mode);
        auto* popupWindow = find<CWindowRenderer>(popup + ".window-renderer");
        ASSERT_NE(popupWindow, nullptr);
        const platform::CRectD editor = window()->contentSurface()->screenFrame();
        const platform::CRectD own = popupWindow->contentSurface()->screenFrame();
        // Its top-left corner at the pointer; above the pointer, its bottom there, when below it
        // the list would come within 50 points of the work area's bottom and above it keeps 50
        // points from the work area's top.
        const double e = window()->pixelScale() > 0.0 ? window()->pixelScale() : 1.0;
        const double px = editor.x + d->screen[0] / e, py = editor.y + d->screen[1] / e;
        const platform::CRectD work = display.screens().at(0).workArea;
        const bool above = py + own.height > work.y + work.height - 50 && py - own.height >= work.y + 50;
        EXPECT_EQ(own.x, px);
        EXPECT_EQ(own.y, above ? py - own.height : py);
        CAttrMap none;
        ASSERT_EQ(takeMessage(find<CObject>(popup)->runEvent(CString("close-window"), none)), "");
        run(0.3);
    }
}

} // namespace productplottest
