// The ruler in a window painted by its own pipeline. Its tick lines at scales 1 and 2: each line
// lies on its tick's row, starts g = 3 x scale pixels (plus one) left of the ruled view and is as
// long as its level's tick length x scale, every line ending on the outer edge of the end marks,
// or, with "is-hairline-inward", every line beginning at the same distance from the view. And the
// hover test of a maxed ruler against the pointer's window position.
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Support/SyntheticFont.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CRuler.h"
#include "UI/Support/GoldenImageSupport.h"
#include "UI/Support/ViewTestSupport.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include "Other/CColor.h"

#include <cmath>
#include <map>
#include <string>

namespace rulerdrawtest {

namespace {

using namespace kel;

std::string rulerDrawXml(bool inward, const std::string& more = "", const std::string& children = "") {
    return std::string(
               "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
               "<ui:dynamic-palette name=\"palette\"><ui:dynamic-color name=\"Tick\" palette=\"ui.palette\" "
               "brightness=\"0\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\" gradient-size=\"1\"/>"
               "</ui:dynamic-palette><ui:color-fill name=\"root\" is-root-view=\"true\" width=\"300\" "
               "height=\"260\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
               "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
               "<ui:min-max name=\"range\" min=\"-12\" max=\"12\"/>"
               "<ui:ruler name=\"ruler\" placement=\"left\" width=\"40\" height=\"100%\" "
               "ruled-view=\"^.graph\" "
               "min-max=\"^.range\" hairline-lengths=\"4 5 6 8\" ruler-size=\"40\" label-size=\"10\" "
               "ruler-stepping=\"0.5/1/3 1/3/6 3/6/12\" is-show-hairlines=\"true\" color=\"Tick\" "
               "is-hairline-inward=\"") +
           (inward ? "true" : "false") + "\" " + more + ">" + children +
           "</ui:ruler><ui:view name=\"graph\" placement=\"overlay\" alignment-h=\"left\" "
           "alignment-v=\"top\" "
           "width=\"200\" height=\"200\" outer-border=\"L40 "
           "T30\"/></ui:color-fill></ui:ui-event-bridge></editor>";
}

TEST(RulerDraw, TickLinesFollowTheRowsOfTheirPlacement) {
    for (bool inward : {false, true}) {
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(inward ? "inward " : "outer ") + std::to_string(scale));
            viewtest::CEditor editor;
            editor.buildOk(rulerDrawXml(inward));
            if (CColor* tick = editor.palette()->getColor(CString("Tick"), 0.0))
                tick->buildLinearRamp(250, 200, 40);
            CMainRunLoop loop;
            loop.bindToCurrentThread();
            static platform::CHeadlessDisplay display;
            auto* root = editor.find<CColorFill>("ui.root");
            auto* window = editor.find<CWindowRenderer>("ui.root.window");
            auto* ruler = editor.find<CRuler>("ui.root.ruler");
            ASSERT_TRUE(root && window && ruler);
            root->fillColor.buildLinearRamp(40, 60, 80);
            goldentest::prepareSceneWindow(root, window, display, scale, 300, 260);
            CAttrMap parameters;
            parameters.findOrInsert(CString("width"))->value.setDouble(300);
            parameters.findOrInsert(CString("height"))->value.setDouble(260);
            ASSERT_EQ(test::takeMessage(window->runEvent(CString("paint"), parameters)), "");
            const goldentest::RgbImage image = goldentest::rgbOf(
                display.framebuffer(*window->contentSurface()), window->contentSurface()->pixelWidth(),
                window->contentSurface()->pixelHeight());
            display.setBackingScale(1.0);
            auto pixel = [&](int x, int y) {
                const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * 3;
                return (int(image.rgb[at]) << 16) | (int(image.rgb[at + 1]) << 8) | int(image.rgb[at + 2]);
            };
            const int background = (40 << 16) | (60 << 8) | 80;

            // Every level has lines: end marks, major, medium and minor ticks.
            ASSERT_EQ(ruler->tickLines().size(), 4u);
            const int g = int(std::lround(3 * scale));
            const int l3 = int(std::lround(8 * scale));
            const int lengths[4] = {int(std::lround(4 * scale)), int(std::lround(5 * scale)),
                                    int(std::lround(6 * scale)), l3};
            // A value that two passes both reach has a line of each level on its row; the longer
            // one then covers the shorter one's surroundings.
            std::map<int, int> linesOnRow;
            for (const auto& [level, points] : ruler->tickLines())
                for (const auto& pt : points) ++linesOnRow[pt.y];
            int ink = -1;
            for (const auto& [level, points] : ruler->tickLines()) {
                const int d = inward ? 0 : l3 - lengths[level];
                for (const auto& pt : points) {
                    // A left ruler's line runs from x - g - 1 to x - length - g, moved d further out.
                    const int nearEnd = pt.x - g - 1 - d, farEnd = pt.x - lengths[level] - g - d;
                    if (ink < 0) ink = pixel(nearEnd, pt.y);
                    EXPECT_NE(ink, background);
                    for (int x = farEnd; x <= nearEnd; ++x)
                        EXPECT_EQ(pixel(x, pt.y), ink) << level << " " << x;
                    if (linesOnRow[pt.y] > 1) continue;
                    EXPECT_EQ(pixel(nearEnd + 1, pt.y), background)
                        << level << " near " << nearEnd + 1 << "," << pt.y;
                    EXPECT_EQ(pixel(farEnd - 1, pt.y), background)
                        << level << " far " << farEnd - 1 << "," << pt.y;
                }
            }
        }
    }
}

// A maxed ruler has no room to be hovered: its timer tests the pointer against its end readouts,
// each grown by the threshold (right and bottom edges excluded), and leaves the state alone while a
// button is held.
TEST(RulerDraw, MaxedRulerIsHoveredNearItsEndReadouts) {
    viewtest::CEditor editor;
    editor.buildOk(rulerDrawXml(
        false,
        "is-maxed=\"true\" is-show-labels=\"true\" readout-max=\".readout-max\" readout-min=\".readout-min\" "
        "hover-update-timer=\".hover\" maxed-readout-hover-threshold=\"4\"",
        "<ui:update-timer name=\"hover\"/>"
        "<ui:view name=\"readout-max\" placement=\"overlay\" width=\"30\" height=\"10\"/>"
        "<ui:view name=\"readout-min\" placement=\"overlay\" width=\"30\" height=\"10\"/>"));
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    static platform::CHeadlessDisplay display;
    auto* root = editor.find<CColorFill>("ui.root");
    auto* window = editor.find<CWindowRenderer>("ui.root.window");
    auto* ruler = editor.find<CRuler>("ui.root.ruler");
    ASSERT_TRUE(root && window && ruler);
    goldentest::prepareSceneWindow(root, window, display, 1.0, 300, 260);
    ASSERT_EQ(test::takeMessage(root->updateLayout()), "");
    CView* top = editor.view("ui.root.ruler.readout-max");
    ASSERT_NE(top, nullptr);
    const CLayoutRect r = top->area()->totalRect();
    const CWindowRenderer::COrigin origin = window->getWindowOrigin();
    CInputState& input = editor.find<CWindowSharedData>("ui.window-shared-data")->inputState();
    auto pointAt = [&](double x, double y) {
        input.x = origin.x + x;
        input.y = origin.y + y;
        return test::takeMessage(ruler->onHoverUpdateTimer());
    };
    struct Case {
        double x, y;
        bool pressed;
        bool hovered;
    };
    const Case cases[] = {
        {r.x + 5, r.y + 5, false, true},            // inside
        {r.x - 4, r.y - 4, false, true},            // the grown top-left corner is in
        {r.x + r.width + 4, r.y + 5, false, false}, // the grown right edge is out
        {r.x + 5, r.y + 5, true, false},            // a held button keeps the state
        {r.x + r.width + 20, r.y + r.height + 20, false, false},
    };
    for (const Case& c : cases) {
        input.isButtonL = c.pressed;
        ASSERT_EQ(pointAt(c.x, c.y), "");
        EXPECT_EQ(ruler->isHovered(), c.hovered) << c.x << "," << c.y << (c.pressed ? " pressed" : "");
    }
    input.isButtonL = false;
    // The timer's tick runs the same test.
    input.x = origin.x + r.x + 5;
    input.y = origin.y + r.y + 5;
    auto* timer = editor.find<CUpdateTimer>("ui.root.ruler.hover");
    ASSERT_NE(timer, nullptr);
    ASSERT_EQ(test::takeMessage(timer->tick()), "");
    EXPECT_TRUE(ruler->isHovered());
    ASSERT_EQ(pointAt(r.x + r.width + 20, r.y), "");
    // Mouse entry does nothing on a maxed ruler.
    ASSERT_EQ(test::takeMessage(ruler->onMouseEnter()), "");
    EXPECT_FALSE(ruler->isHovered());
}

} // namespace

} // namespace rulerdrawtest
