// The style object: every derived attribute from the three settings and the three switch
// colours, the switches' fallbacks when the palette lacks them, and the repaint of every open
// window (popups included) when a switch colour changes.
#include "UI/Support/PaletteTestSupport.h"
#include "UI/Support/ViewTestSupport.h"

#include "Core/Base/CArray.h"
#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CStyle.h"
#include "UI/Views/CViewArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace styletest {

namespace {

using kel::CArray;
using kel::CObject;
using kel::CPlacementSolver;
using kel::CString;
using kel::CView;
using kel::CViewArea;
using viewtest::CEditor;
using viewtest::CProbeWindow;

// Only name and brightness differ between the switch colours. The tests use the two ends of the
// editable range: 60 turns a switch on and -5 turns it off.
std::string switchColor(const char* name, const char* brightness) {
    return std::string("<ui:dynamic-color name=\"") + name +
           "\" palette=\"ui.palette\" editable-features=\"be\" editable-brightness-min=\"-5\" "
           "editable-brightness-max=\"60\" brightness=\"" +
           brightness + "\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\" gradient-size=\"1\"/>";
}

// An editor with the settings in "ui.global-data", a palette with the given colours, the style
// linked to the settings, and two windows (the main one and a popup) inside their root views.
std::string styleXml(const std::string& colors) {
    // The colours become children of the palette, which gives them paths such as
    // ui.palette.FlatPanels. The style takes its three settings through links to global-data, so a
    // test changes them there and sees the style follow.
    return "<editor><ui:ui-event-bridge name=\"ui\">"
           "<ui:window-shared-data name=\"window-shared-data\"/>"
           "<core:object name=\"global-data\" ui-shadows=\"true\" ui-spotlight=\"true\" "
           "ui-textures=\"true\"/>"
           "<ui:dynamic-palette name=\"palette\">" +
           colors +
           "</ui:dynamic-palette>"
           "<ui:style name=\"style\" ui-shadows=\"{*/ui.global-data ui-shadows}\" "
           "ui-spotlight=\"{*/ui.global-data ui-spotlight}\" ui-textures=\"{*/ui.global-data ui-textures}\"/>"
           "<ui:view name=\"root\" is-root-view=\"true\" window=\"ui.root.main-window\" width=\"400\" "
           "height=\"300\">"
           "<test:probe-window name=\"main-window\"/></ui:view>"
           "<ui:view name=\"popup\" is-root-view=\"true\" window=\"ui.popup.popup-window\" width=\"100\" "
           "height=\"80\"><test:probe-window name=\"popup-window\"/></ui:view>"
           "</ui:ui-event-bridge></editor>";
}

std::string allSwitches(const char* flat, const char* larger, const char* meter) {
    return switchColor("FlatPanels", flat) + switchColor("LargerPanelBorder", larger) +
           switchColor("MeterInnerBorder", meter);
}

using Derived = std::map<std::string, std::string>;

class Style : public ::testing::Test {
protected:
    // Called by each test instead of SetUp, since the switch colours have to be chosen before the
    // editor is built.
    void build(const std::string& colors) {
        e.buildOk(styleXml(colors));
        style = e.find<kel::CStyle>("ui.style");
        ASSERT_NE(style, nullptr);
    }
    // Collects the results under their names, so that one comparison covers them all and a failure
    // prints the whole set. The opacities are cut to two decimals, because values such as 0.33
    // would be fragile as exact doubles; the frame and meter values are compared as the text the
    // style wrote.
    Derived derived() {
        Derived out;
        for (const char* name :
             {"title-frame-spread", "title-frame-caption-border", "title-frame-spread-overlays",
              "meter-inner-border", "meter-inner-border-spread", "meter-inner-border-spread2", "panel-color",
              "panel-gradient-color"})
            out[name] = kel::test::text(style->getAttrString(name));
        for (const char* name : {"is-global-light-hidden", "is-shadow-hidden"})
            out[name] = std::to_string(style->getAttrInt(name));
        for (const char* name : {"overlay-gradient-opacity", "scroller-shadow-opacity",
                                 "overlay-texture-opacity", "overlay-texture-opacity-bg"}) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", style->getAttrDouble(name));
            out[name] = text;
        }
        return out;
    }
    // Writes to the settings object and not to the style, so each use also exercises the link
    // between them.
    void setting(const char* name, const char* value) {
        ASSERT_EQ(e.set(e.find<CObject>("ui.global-data"), name, value), "");
    }
    // Makes the palette's colours follow their edits, as the first application of its data does.
    void applyPalette() {
        ASSERT_EQ(kel::test::takeMessage(e.palette()->applyPaletteBytes(
                      palettetest::bufferFrom(palettetest::paletteData(1, {})))),
                  "");
    }

    CEditor e;
    // Points into the tree of e and is null until build() has run.
    kel::CStyle* style = nullptr;
};

TEST_F(Style, TheEditorsDefaults) {
    build(allSwitches("60", "-5", "-5"));
    // The flat look with every setting on: flat panels take the gradient overlay down to 0.00 and
    // the texture overlay to 0.75, while the two border switches stay off.
    EXPECT_EQ(derived(), (Derived{{"title-frame-spread", "1"},
                                  {"title-frame-caption-border", "B5.5"},
                                  {"title-frame-spread-overlays", "-1"},
                                  {"meter-inner-border", "0"},
                                  {"meter-inner-border-spread", "2"},
                                  {"meter-inner-border-spread2", "4"},
                                  {"is-global-light-hidden", "0"},
                                  {"is-shadow-hidden", "0"},
                                  {"overlay-gradient-opacity", "0.00"},
                                  {"scroller-shadow-opacity", "0.33"},
                                  {"overlay-texture-opacity", "0.75"},
                                  {"overlay-texture-opacity-bg", "1.00"},
                                  {"panel-color", "Panel"},
                                  {"panel-gradient-color", "PanelGradient"}}));
}

TEST_F(Style, EverythingOff) {
    build(allSwitches("-5", "-5", "-5"));
    for (const char* name : {"ui-shadows", "ui-spotlight", "ui-textures"}) setting(name, "false");
    // FlatPanels is off here as well, and that matters: without textures the panel colour becomes
    // RealisticPanel only when panels are not flat, and the texture overlay keeps 0.33 where flat
    // panels would bring it to 0.00.
    EXPECT_EQ(derived(), (Derived{{"title-frame-spread", "1"},
                                  {"title-frame-caption-border", "B5.5"},
                                  {"title-frame-spread-overlays", "-1"},
                                  {"meter-inner-border", "0"},
                                  {"meter-inner-border-spread", "2"},
                                  {"meter-inner-border-spread2", "4"},
                                  {"is-global-light-hidden", "1"},
                                  {"is-shadow-hidden", "1"},
                                  {"overlay-gradient-opacity", "1.00"},
                                  {"scroller-shadow-opacity", "0.00"},
                                  {"overlay-texture-opacity", "0.33"},
                                  {"overlay-texture-opacity-bg", "0.00"},
                                  {"panel-color", "RealisticPanel"},
                                  {"panel-gradient-color", "RealisticPanelGradient"}}));
}

TEST_F(Style, SpotlightAndFlatPanelsDecideTheGradientOpacity) {
    struct Case {
        const char* flat;
        const char* spotlight;
        const char* opacity;
    };
    // Flat panels win: at 60 the opacity is 0.00 whatever the spotlight does. Only at -5 does the
    // spotlight choose, 0.66 when on and 1.00 when off.
    for (const Case& c : {Case{"-5", "true", "0.66"}, Case{"-5", "false", "1.00"}, Case{"60", "true", "0.00"},
                          Case{"60", "false", "0.00"}}) {
        // An editor of its own for each case, because the FlatPanels brightness is part of the XML
        // and no earlier case may leave its spotlight setting behind.
        CEditor fresh;
        fresh.buildOk(styleXml(allSwitches(c.flat, "-5", "-5")));
        auto* s = fresh.find<kel::CStyle>("ui.style");
        ASSERT_EQ(fresh.set(fresh.find<CObject>("ui.global-data"), "ui-spotlight", c.spotlight), "");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", s->getAttrDouble("overlay-gradient-opacity"));
        EXPECT_EQ(std::string(text), c.opacity) << c.flat << " " << c.spotlight;
    }
}

TEST_F(Style, BorderSwitchesAndTexturesOffWithFlatPanels) {
    build(allSwitches("60", "60", "60"));
    Derived d = derived();
    // The dependent values move along with the switches. The overlay spread is the title spread
    // less 2, so 1 gives -1 and 0.25 gives -1.75; the two meter spreads are the inner border plus
    // 2 and plus 4, so 0 gives 2 and 4, and 1 gives 3 and 5.
    EXPECT_EQ(d["title-frame-spread"], "0.25");
    EXPECT_EQ(d["title-frame-caption-border"], "B4");
    EXPECT_EQ(d["title-frame-spread-overlays"], "-1.75");
    EXPECT_EQ(d["meter-inner-border"], "1");
    EXPECT_EQ(d["meter-inner-border-spread"], "3");
    EXPECT_EQ(d["meter-inner-border-spread2"], "5");
    setting("ui-textures", "false");
    d = derived();
    // The two colours part ways here: with flat panels the panel colour stays Panel even without
    // textures, while the gradient colour follows the textures setting alone in this case.
    EXPECT_EQ(d["panel-color"], "Panel");
    EXPECT_EQ(d["panel-gradient-color"], "RealisticPanelGradient");
    EXPECT_EQ(d["overlay-texture-opacity"], "0.00");
}

TEST_F(Style, APaletteWithoutTheSwitchColoursMeansFlatPanelsAndNoBorders) {
    // The palette object exists but is empty. The fallbacks differ: a missing FlatPanels counts as
    // on, the two missing border switches count as off.
    build("");
    Derived d = derived();
    EXPECT_EQ(d["overlay-gradient-opacity"], "0.00"); // flat panels
    EXPECT_EQ(d["overlay-texture-opacity"], "0.75");
    EXPECT_EQ(d["title-frame-spread"], "1");
    EXPECT_EQ(d["meter-inner-border"], "0");
}

TEST_F(Style, FlatPanelsSettingReRunsWithTheSameResults) {
    build(allSwitches("-5", "60", "-5"));
    const Derived before = derived();
    // LargerPanelBorder is on, so the true value is 0.25, and 7 can only disappear if the style
    // derives its attributes again.
    ASSERT_EQ(e.set(style, "title-frame-spread", "7"), ""); // spoiled, so that a re-run shows
    ASSERT_EQ(e.set(style, "ui-flat-panels", "true"), "");
    // Flatness comes from the palette colour, not from the value written. Had "true" been obeyed,
    // the gradient opacity would have dropped from 0.66 to 0.00 and the comparison would fail.
    EXPECT_EQ(derived(), before);
    ASSERT_EQ(e.set(style, "title-frame-spread", "7"), "");
    ASSERT_EQ(e.set(style, "ui-flat-panels", "0"), "");
    EXPECT_EQ(derived(), before);
}

TEST_F(Style, ASwitchColourEditRepaintsEveryOpenWindow) {
    build(allSwitches("60", "-5", "-5"));
    auto* shared = e.shared();
    auto* mainWindow = e.find<CProbeWindow>("ui.root.main-window");
    auto* popupWindow = e.find<CProbeWindow>("ui.popup.popup-window");
    ASSERT_TRUE(shared && mainWindow && popupWindow);
    // The style finds the windows to repaint through this shared list, so a window has to be
    // registered before it can count as open.
    ASSERT_EQ(kel::test::takeMessage(shared->registerWindow(mainWindow)), "");
    ASSERT_EQ(kel::test::takeMessage(shared->registerWindow(popupWindow)), "");
    applyPalette();
    CView* roots[] = {e.view("ui.root"), e.view("ui.popup")};
    // Brings both roots back to a state with nothing pending: it empties the redraw queue and also
    // clears the requests noted on the views themselves. The cast relies on every queued area here
    // belonging to a view.
    auto drain = [&] {
        for (CView* root : roots) {
            CArray<CViewArea*> queued = root->area()->solver().detachQueue(CPlacementSolver::kRedrawQueue);
            for (CViewArea* area : queued) static_cast<CView*>(area->owner())->clearRedrawRequests();
        }
    };
    // Counts only the root's own area, so a queued child view does not pass for a repaint of the
    // window. Expecting exactly 1 also rules out a double entry.
    auto queued = [&](CView* root) {
        const CArray<CViewArea*>& q = root->area()->solver().queue(CPlacementSolver::kRedrawQueue);
        return int(std::count(q.begin(), q.end(), root->area()));
    };
    // Building, registering and applying the palette may all have queued redraws; without this
    // they could be taken for the effect of the edit.
    drain();
    EXPECT_EQ(derived()["overlay-texture-opacity"], "0.75");

    ASSERT_EQ(e.set(e.find<CObject>("ui.palette.FlatPanels"), "brightness", "-5"), "");
    // Flat panels are off now, which lifts the texture overlay from 0.75 to 1.00 and proves that
    // the style itself saw the edit, apart from the repaint.
    EXPECT_EQ(derived()["overlay-texture-opacity"], "1.00");
    EXPECT_EQ(queued(roots[0]), 1);
    EXPECT_EQ(queued(roots[1]), 1);
    EXPECT_TRUE(roots[0]->isFullRedrawPending());
    EXPECT_TRUE(roots[1]->isFullRedrawPending());

    // The style's own repaint, apart from the palette's event (which every view hears): a
    // setting change reaches the open windows only, and a window that closed is left alone.
    ASSERT_EQ(kel::test::takeMessage(shared->unregisterWindow(popupWindow)), "");
    // Comes after the unregistering, so that anything this queued is gone and a 0 for the popup
    // really speaks for the setting change.
    drain();
    setting("ui-shadows", "false");
    EXPECT_EQ(derived()["is-shadow-hidden"], "1");
    EXPECT_EQ(queued(roots[0]), 1);
    EXPECT_EQ(queued(roots[1]), 0);
    drain();
    ASSERT_EQ(kel::test::takeMessage(shared->registerWindow(popupWindow)), "");
    // Drained a second time, because registering the popup may itself ask for a redraw, which
    // would hide a missing one below.
    drain();
    // The setting goes back to its first value, which is again a change, and the popup takes part
    // once more now that it is registered.
    setting("ui-shadows", "true");
    EXPECT_EQ(queued(roots[0]), 1);
    EXPECT_EQ(queued(roots[1]), 1);
}

} // namespace

} // namespace styletest
