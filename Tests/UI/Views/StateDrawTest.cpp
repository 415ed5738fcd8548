// A view whose state switches its colour state, painted tile by tile on the window clock: the
// look on screen, the blend of both looks while the state fades, then the new look, with the
// colour states chosen on the main thread while several render threads draw the view.
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/StateTestSupport.h"

#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CColorFill.h"

#include <array>

namespace statedrawtest {

namespace {

using namespace statetest;
using Pixel = std::array<int, 4>;

// d + ((s - d) x a + 16384) >> 15 with a = opacity x 32768 rounded; below 129 nothing, a copy
// from 32640 on.
int blend(int s, int d, double opacity) {
    const int a = int(opacity * 32768 + 0.5);
    if (a < 129) return d;
    if (a >= 32640) return s;
    return d + (((s - d) * a + 16384) >> 15);
}

// Fills its paint rectangle by the colour state the tile names: red for "panel", blue for
// "panel_x", green for anything else (a look that should never be drawn).
class CStateColourView : public CView {
public:
    void draw(kel::CSectorMap::CTile* tile) override {
        const kel::CStringArray& states = colorTable()->colorStates();
        const int32_t s = tile->colorState;
        const bool valid = s >= 0 && s < states.count();
        const kel::CColor& colour = !valid                        ? green()
                                    : states[s].equals("panel")   ? painttest::CLookView::red()
                                    : states[s].equals("panel_x") ? painttest::CLookView::blue()
                                                                  : green();
        tile->target->fillRect(tile->paintRect, colour, 255, 1.0);
    }
    static const kel::CColor& green() {
        static const kel::CColor c = [] {
            kel::CColor g;
            g.buildLinearRamp(0, 255, 0);
            return g;
        }();
        return c;
    }
};

void registerStateColourView() {
    painttest::registerTestViews();
    if (kel::CObjectTypeRegistry::findCreator(CString("test:state-colour-view"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"test:state-colour-view", kel::createObjectOf<CStateColourView>, CView::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

// A white background and the view v over 20..320 x 10..210, so that it reaches four tiles.
const char* const kViews =
    "<ui:color-fill name=\"bg\" placement=\"overlay\" width=\"100%\" height=\"100%\"/>"
    "<test:state-colour-view name=\"v\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
    "width=\"300\" height=\"200\" outer-border=\"L20 T10\" color-state=\"panel\">"
    "<ui:view-state name=\"sa\" state-name=\"a\" state-attrs=\"color-state\" color-state=\"_x\" "
    "morph-duration=\"0.2\"/>"
    "</test:state-colour-view>";

class StateDrawTest : public StateFixture {
protected:
    void SetUp() override {
        registerStateColourView();
        StateFixture::SetUp();
    }
    void TearDown() override {
        painter.reset();
        StateFixture::TearDown();
    }
    void buildScene() {
        build(kViews);
        editor.find<kel::CColorFill>("ui.root.bg")->fillColor.buildLinearRamp(255, 255, 255);
        painter = std::make_unique<painttest::CPainter>(view("ui.root"));
        painter->paint(4);
    }
    // Paints the dirty tiles on four threads and reads one pixel in each of the view's tiles.
    std::array<Pixel, 2> paintAndRead() {
        painter->paint(4);
        painter->composite(image);
        std::array<Pixel, 2> out;
        const int points[2][2] = {{100, 100}, {300, 180}};
        for (int i = 0; i < 2; ++i) {
            const uint8_t* p = image.pixelAt(points[i][0], points[i][1]);
            out[i] = {p[0], p[1], p[2], p[3]};
        }
        return out;
    }

    std::unique_ptr<painttest::CPainter> painter;
    kel::CLinearBitmap image;
};

TEST_F(StateDrawTest, AColourStateChangeCrossFadesOnScreen) {
    buildScene();
    CView* v = view("ui.root.v");
    kel::CViewStateInfo* s = v->stateInfo();
    ASSERT_NE(s, nullptr);
    const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    for (const Pixel& p : paintAndRead()) EXPECT_EQ(p, red);

    const double start = now();
    ASSERT_EQ(message(v->setState(CString("a"), false)), "");
    // The fade starts at weight 0: only the look on screen.
    for (const Pixel& p : paintAndRead()) EXPECT_EQ(p, red);
    // Both colour states are in the table now, chosen while preparing on this thread; the
    // render threads add none.
    const kel::CStringArray& states = v->colorTable()->colorStates();
    const int32_t stateCount = states.count();
    bool hasFrom = false, hasTo = false;
    for (int32_t i = 0; i < stateCount; ++i) {
        hasFrom = hasFrom || states[i].equals("panel");
        hasTo = hasTo || states[i].equals("panel_x");
    }
    EXPECT_TRUE(hasFrom && hasTo);

    for (int k = 1; k <= 6; ++k) {
        tick();
        const double w = eased((now() - start) / 0.2);
        ASSERT_NEAR(s->morphProgress, w, 1e-12) << k;
        if (k == 2) {
            EXPECT_NEAR(w, (1.0 - std::cos(M_PI / 4)) / 2, 1e-9);
        }
        // Red over white at 1 - w, then blue over that at w.
        const int r = blend(0, blend(255, 255, 1 - w), w), g = blend(0, blend(0, 255, 1 - w), w),
                  b = blend(255, blend(0, 255, 1 - w), w);
        for (const Pixel& p : paintAndRead()) EXPECT_EQ(p, (Pixel{r, g, b, 255})) << "tick " << k;
    }
    // About 0.171 s in, the new look is the one on screen.
    tick();
    EXPECT_EQ(str(s->fromLook.colorState), "panel_x");
    for (const Pixel& p : paintAndRead()) EXPECT_EQ(p, blue);
    tick();
    EXPECT_FALSE(s->isStateMorphRunning);
    for (const Pixel& p : paintAndRead()) EXPECT_EQ(p, blue);
    EXPECT_EQ(states.count(), stateCount);
    EXPECT_EQ(str(v->colorTable()->colorStates()[v->colorTable()->currentState()]), "panel_x");

    // Back to the plain look, at once.
    ASSERT_EQ(message(v->unsetState(CString("a"), true)), "");
    for (const Pixel& p : paintAndRead()) EXPECT_EQ(p, red);
}

// The record's looks are what the drawing reads; a view without a record draws its plain look.
TEST_F(StateDrawTest, DrawLooksFollowTheStateRecord) {
    buildScene();
    CView* v = view("ui.root.v");
    kel::CViewDrawLooks looks;
    view("ui.root.bg")->getDrawLooks(looks);
    EXPECT_FALSE(looks.hasStateInfo);
    EXPECT_TRUE(looks.fromColorState.isEmpty());

    v->getDrawLooks(looks);
    EXPECT_TRUE(looks.hasStateInfo);
    EXPECT_FALSE(looks.isMorphRunning);
    EXPECT_EQ(str(looks.fromColorState), "panel");

    ASSERT_EQ(message(v->setState(CString("a"), false)), "");
    tick();
    v->getDrawLooks(looks);
    EXPECT_TRUE(looks.isMorphRunning);
    EXPECT_EQ(looks.morphProgress, v->stateInfo()->morphProgress);
    EXPECT_GT(looks.morphProgress, 0.0);
    EXPECT_EQ(str(looks.fromColorState), "panel");
    EXPECT_EQ(str(looks.toColorState), "panel_x");
}

} // namespace

} // namespace statedrawtest
