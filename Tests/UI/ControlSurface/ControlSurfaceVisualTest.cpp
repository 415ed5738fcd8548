// The control surface's drawing as layout records: where each point is drawn, in which frame,
// colour name and opacity, where it is hit, which label it carries and which draw commands the
// preparation queues — on test definitions (points placed by hand, anchors, slider mode) and on
// the product's equaliser curve.
#include "UI/Support/ControlSurfaceSupport.h"

#include "Core/Base/CError.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CValueList.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/ControlSurface/CControlSurfaceVisual.h"
#include "UI/Controls/CRuler.h"
#include "UI/Views/CViewArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace controlsurfacevisualtest {

namespace {

using namespace cstest;

const char* const kVisualSurfaces = R"(
    <template name="vis-points">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            image-set="shared::is.csurface" color-swatch="ui.color-swatch"
                            max-point-number-shown="5" max-point-number-shown-groups="2">
            <ui:control-surface-layer name="pts" color="2" base-point-num="A" is-editable="true">
                <ui:cs-point x="0.25" y="0.5"/>
                <ui:cs-point x="1.2" y="0.5" color="4"/>
                <ui:cs-point x="0.5" y="0.8" kind="anchor" is-fixed-y="true"/>
                <ui:cs-point x="0.75" y="0.25" kind="anchor"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>
    <template name="vis-noswatch">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            image-set="shared::is.csurface">
            <ui:control-surface-layer name="pts">
                <ui:cs-point x="0.5" y="0.5"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>
    <template name="vis-hiding">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            image-set="shared::is.csurface" color-swatch="ui.color-swatch"
                            is-band-hiding-enabled="true">
            <ui:control-surface-layer name="pts" is-editable="true">
                <ui:cs-point x="0.2" y="0.5"/>
                <ui:cs-point x="0.6" y="0.5"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>
    <template name="vis-num-label">
        <ui:caption width="12" height="12" placement="overlay" alignment-h="left" alignment-v="top"/>
    </template>
    <template name="vis-segments">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            image-set="shared::is.csurface" color-swatch="ui.color-swatch" is-draw-segments="true"
                            brush-size-segment="1.5" brush-size-hovered-segment="3" max-dist-to-segment="6"
                            min-dist-to-segment-vertex="11" max-point-number-shown="2"
                            max-point-number-shown-groups="1" point-num-tag="vis-num-label">
            <ui:control-surface-layer name="edit" is-editable="true" is-drag-segments="true">
                <ui:cs-point x="0" y="0.5"/>
                <ui:cs-point x="0.5" y="1"/>
                <ui:cs-point x="1" y="0.5"/>
            </ui:control-surface-layer>
            <ui:control-surface-layer name="other" is-drag-segments="true">
                <ui:cs-point x="0.25" y="0"/>
                <ui:cs-point x="0.75" y="0"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>
    <template name="vis-slider">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            image-set="shared::is.csurface" color-swatch="ui.color-swatch" is-slider-mode="true">
            <ui:control-surface-layer name="knobs" is-editable="true" is-vertical="true">
                <ui:cs-point x="0.2" y="0.5"/>
                <ui:cs-point x="0.8" y="0.25"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>
    <template name="vis-hairlines">
        <ui:view placement="overlay" alignment-h="left" alignment-v="top" width="{width}" height="100%"
                 is-click-through="true" min-max="{min-max}" ruler-stepping="{ruler-stepping}">
            <ui:ruler name="ruler1" placement="left" ruled-view="^" min-max="{min-max}"
                      ruler-stepping="{ruler-stepping}" hairline-lengths="2 3 4 5" ruler-size="4"
                      is-show-hairlines="true" is-show-labels="false"/>
            <ui:ruler name="ruler2" placement="right" ruled-view="^" min-max="{min-max}"
                      ruler-stepping="{ruler-stepping}" hairline-lengths="2 3 4 5" ruler-size="4"
                      is-show-hairlines="true" is-show-labels="false"/>
        </ui:view>
    </template>
    <template name="vis-slider-hairlines">
        <ui:control-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                            image-set="shared::is.csurface" color-swatch="ui.color-swatch" is-slider-mode="true"
                            hairlines-tag="vis-hairlines" min-max="ui.min-max-gain" ruler-stepping="1/3">
            <ui:control-surface-layer name="knobs" is-editable="true" is-vertical="true">
                <ui:cs-point x="0.2" y="0.5"/>
                <ui:cs-point x="0.5" y="0.75"/>
                <ui:cs-point x="0.8" y="0.25"/>
            </ui:control-surface-layer>
        </ui:control-surface>
    </template>)";

// The command that draws a frame at a window position, or null.
const CControlSurfaceDrawCommand* visFrameAt(const CControlSurfaceVisual* s, int32_t frame, int32_t x,
                                             int32_t y) {
    for (const CControlSurfaceDrawCommand& c : s->drawCommands())
        if (c.kind == CControlSurfaceDrawCommand::kImage && c.frame == frame && c.x == x && c.y == y)
            return &c;
    return nullptr;
}

// The frames drawn, in drawing order.
std::vector<int32_t> visFrames(const CControlSurfaceVisual* s) {
    std::vector<int32_t> out;
    for (const CControlSurfaceDrawCommand& c : s->drawCommands())
        if (c.kind == CControlSurfaceDrawCommand::kImage) out.push_back(c.frame);
    return out;
}

// The same as a sorted list.
std::vector<int32_t> visFrameSet(const CControlSurfaceVisual* s) {
    std::vector<int32_t> out = visFrames(s);
    std::sort(out.begin(), out.end());
    return out;
}

class ControlSurfaceVisual : public ControlSurfaceRig {
protected:
    CControlSurfaceVisual* make(const char* templ, const char* name) {
        addTemplates(kVisualSurfaces);
        auto* s = dynamic_cast<CControlSurfaceVisual*>(add(root, templ, name, {}));
        if (!s) return nullptr;
        EXPECT_EQ(takeMessage(root->updateLayout()), "");
        return s;
    }
    // The drawn record of a point, or null.
    static const CControlSurfaceDrawnPoint* drawn(const CControlSurfaceVisual* s, int32_t layer,
                                                  int32_t point) {
        for (const CControlSurfaceDrawnPoint& d : s->drawnPoints())
            if (d.id == CPointId{layer, point}) return &d;
        return nullptr;
    }
};

// x = 1.2 is drawn on the plot's last column at half opacity, and the pointer finds it there.
TEST_F(ControlSurfaceVisual, APointBeyondTheRightEdgeIsDrawnThereAtHalfOpacityAndHitThere) {
    CControlSurfaceVisual* s = make("vis-points", "vis1");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->prepareDraw());
    const CLayoutRect area = s->appliedTotalRect();
    ASSERT_EQ(area.width, 400);
    const CControlSurfaceDrawnPoint* inside = drawn(s, 0, 0);
    const CControlSurfaceDrawnPoint* beyond = drawn(s, 0, 1);
    ASSERT_NE(inside, nullptr);
    ASSERT_NE(beyond, nullptr);
    EXPECT_TRUE(inside->inRange);
    EXPECT_FALSE(beyond->inRange);
    EXPECT_DOUBLE_EQ(inside->position[0], 0.25 * 399);
    EXPECT_DOUBLE_EQ(beyond->position[0], 399.0);
    EXPECT_DOUBLE_EQ(beyond->position[1], 100.0);
    EXPECT_EQ(beyond->screen[0], int32_t(area.x) + 399);
    // The point's frame (14 units at scale 1, shrunk to 0.85) around the rounded centre.
    EXPECT_DOUBLE_EQ(beyond->hit[2], 14 * 0.85);
    EXPECT_DOUBLE_EQ(beyond->hit[0], 399 - 14 * 0.85 / 2);
    const CControlSurfaceDrawCommand* a = visFrameAt(s, 0, inside->screen[0], inside->screen[1]);
    const CControlSurfaceDrawCommand* b = visFrameAt(s, 0, beyond->screen[0], beyond->screen[1]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->opacity, 1.0);
    EXPECT_EQ(b->opacity, 0.5);
    EXPECT_EQ(str(b->colorName), "Custom5"); // the point's colour 4 in the product swatch
    const int32_t hit = s->findNearestPoint(false, false, false, 398.0, 101.0, 10.0);
    ASSERT_GE(hit, 0);
    EXPECT_EQ(s->hitMap().pointHits[size_t(hit)].id, (CPointId{0, 1}));
}

// An anchor fixed in y sits 15 pixels above the plot's bottom whatever its y, with a one-pixel
// line over the view's height drawn before it; an anchor free in y stays at its y.
TEST_F(ControlSurfaceVisual, AnAnchorFixedInYSitsFifteenPixelsAboveTheBottomWithALine) {
    CControlSurfaceVisual* s = make("vis-points", "vis2");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->prepareDraw());
    const CLayoutRect area = s->appliedTotalRect();
    const CControlSurfaceDrawnPoint* fixed = drawn(s, 0, 2);
    const CControlSurfaceDrawnPoint* free = drawn(s, 0, 3);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(fixed->frameBase, 30);
    EXPECT_TRUE(fixed->anchorLine);
    EXPECT_DOUBLE_EQ(fixed->position[1], 200.0 - 15.0);
    EXPECT_DOUBLE_EQ(free->position[1], 0.75 * 200);
    // Anchors are 0.7 of a shrunk point.
    EXPECT_DOUBLE_EQ(fixed->hit[3], 14 * 0.85 * 0.7);
    const auto& commands = s->drawCommands();
    size_t frameAt = commands.size();
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i].kind == CControlSurfaceDrawCommand::kImage && commands[i].frame == 30 &&
            commands[i].y == fixed->screen[1])
            frameAt = i;
    ASSERT_LT(frameAt, commands.size());
    ASSERT_GE(frameAt, 1u);
    const CControlSurfaceDrawCommand& line = commands[frameAt - 1];
    EXPECT_EQ(line.kind, CControlSurfaceDrawCommand::kFill);
    EXPECT_EQ(line.colorSlot, 5);
    const int32_t* own = s->drawRects()[line.drawRect]->own;
    EXPECT_EQ((std::vector<int32_t>{own[0], own[1], own[2], own[3]}),
              (std::vector<int32_t>{fixed->screen[0], int32_t(area.y), 1, int32_t(area.height)}));
}

// Selection lines: 10 at half opacity for a selected point, 20 at full opacity once it is the
// current point; the anchors' 40 and 70.
TEST_F(ControlSurfaceVisual, SelectionLinesChangeFrameAndOpacityWhenThePointBecomesCurrent) {
    CControlSurfaceVisual* s = make("vis-points", "vis3");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->selection(), nullptr);
    ASSERT_TRUE(s->prepareDraw());
    EXPECT_EQ(visFrameSet(s), (std::vector<int32_t>{0, 0, 30, 30})) << "no lines without a selection";
    s->selection()->add(CPointId{0, 0}, false);
    s->selection()->add(CPointId{0, 3}, false);
    ASSERT_TRUE(s->prepareDraw());
    const CControlSurfaceDrawnPoint* p = drawn(s, 0, 0);
    const CControlSurfaceDrawnPoint* anchor = drawn(s, 0, 3);
    const CControlSurfaceDrawCommand* line = visFrameAt(s, 10, p->screen[0], p->screen[1]);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->opacity, 0.5);
    EXPECT_EQ(str(line->colorName), "CSSelectLine");
    ASSERT_NE(visFrameAt(s, 40, anchor->screen[0], anchor->screen[1]), nullptr);

    fixtureModelState(s).currentPoint = CPointId{0, 0};
    ASSERT_TRUE(s->prepareDraw());
    EXPECT_EQ(visFrameAt(s, 10, p->screen[0], p->screen[1]), nullptr);
    line = visFrameAt(s, 20, p->screen[0], p->screen[1]);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->opacity, 1.0);
    fixtureModelState(s).currentPoint = CPointId{0, 3};
    ASSERT_TRUE(s->prepareDraw());
    line = visFrameAt(s, 70, anchor->screen[0], anchor->screen[1]);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->opacity, 1.0);
}

// With band hiding the highlighted point and its lines take the +300 frames; while a point is
// dragged the other bands and the lines are not drawn at all.
TEST_F(ControlSurfaceVisual, BandHidingShiftsFramesAndHidesTheOtherBandsDuringADrag) {
    CControlSurfaceVisual* s = make("vis-hiding", "vis4");
    ASSERT_NE(s, nullptr);
    s->selection()->add(CPointId{0, 1}, false);
    fixtureModelState(s).currentPoint = CPointId{0, 1};
    ASSERT_TRUE(s->prepareDraw());
    EXPECT_EQ(visFrameSet(s), (std::vector<int32_t>{0, 300, 320}));
    fixtureDrawState(s).pointDrag = true;
    ASSERT_TRUE(s->prepareDraw());
    EXPECT_EQ(visFrames(s), (std::vector<int32_t>{300}));
    // A rubber band ends the hiding.
    fixtureDrawState(s).rubberBand = true;
    fixtureDrawState(s).selectionArea[2] = 0;
    ASSERT_TRUE(s->prepareDraw());
    std::vector<int32_t> frames = visFrames(s);
    ASSERT_EQ(frames.size(), 7u);
    std::sort(frames.begin(), frames.begin() + 3);
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 300, 320, 50, 50, 60, 60}));
}

// A rubber band: its fill in slot 0, then the dashed edges tiled from its corners; points inside
// it (grown by 7 pixels) are highlighted.
TEST_F(ControlSurfaceVisual, ARubberBandFillsItsAreaDrawsItsEdgesAndHighlightsThePointsInIt) {
    CControlSurfaceVisual* s = make("vis-points", "vis5");
    ASSERT_NE(s, nullptr);
    fixtureDrawState(s).rubberBand = true;
    // Point 0 sits at (99.75, 100): the band ends 5 pixels before it.
    const double band[4] = {40, 60, 54.75, 80};
    std::copy(band, band + 4, fixtureDrawState(s).selectionArea);
    ASSERT_TRUE(s->prepareDraw());
    const CControlSurfaceDrawnPoint* p = drawn(s, 0, 0);
    EXPECT_TRUE(s->isPointHighlighted(*p));
    EXPECT_NE(visFrameAt(s, 10, p->screen[0], p->screen[1]), nullptr);
    const auto& commands = s->drawCommands();
    ASSERT_GE(commands.size(), 5u);
    // The fill lies under the points (drawn over them it would hide the bands it selects).
    size_t fill = commands.size(), firstPoint = commands.size();
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].kind == CControlSurfaceDrawCommand::kFill && commands[i].colorSlot == 0 &&
            fill == commands.size())
            fill = i;
        if (commands[i].kind == CControlSurfaceDrawCommand::kImage && commands[i].frame < 50 &&
            firstPoint == commands.size())
            firstPoint = i;
    }
    ASSERT_LT(fill, commands.size());
    EXPECT_EQ(commands[fill].drawRect, s->rubberBandRect());
    EXPECT_LT(fill, firstPoint);
    std::vector<std::vector<int32_t>> edges;
    for (size_t i = commands.size() - 4; i < commands.size(); ++i)
        edges.push_back(
            {commands[i].frame, commands[i].x, commands[i].y, commands[i].tileH, commands[i].tileV});
    const CLayoutRect area = s->appliedTotalRect();
    const int32_t x0 = int32_t(area.x) + 40, y0 = int32_t(area.y) + 60;
    const int32_t x1 = int32_t(std::round(area.x + 94.75)), y1 = int32_t(area.y) + 140;
    EXPECT_EQ(edges,
              (std::vector<std::vector<int32_t>>{
                  {50, x0, y0, 1, 0}, {50, x0, y1 - 1, 1, 0}, {60, x0, y0, 0, 1}, {60, x1 - 1, y0, 0, 1}}));
    // A zoom rectangle selects nothing.
    fixtureDrawState(s).zoomRect = true;
    EXPECT_FALSE(s->isPointHighlighted(*p));
}

// The crosshair's two lines and the rubber band each keep their own draw rect: a paint without a
// rubber band leaves the horizontal line where the readout put it.
TEST_F(ControlSurfaceVisual, TheCrosshairLinesAndTheRubberBandDrawInTheirOwnRects) {
    auto* s = dynamic_cast<CControlSurface*>(make("vis-points", "vis10"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(takeMessage(s->setAttr(CString("is-crosshair-shown"), CString("true"), true)), "");
    s->setDrawRect(s->crosshairRect(false), 120, 0, 1, 200);
    s->setDrawRect(s->crosshairRect(true), 0, 70, 400, 1);
    ASSERT_TRUE(s->prepareDraw());
    std::vector<std::pair<int32_t, int32_t>> fills; // draw rect, colour slot
    for (const CControlSurfaceDrawCommand& c : s->drawCommands())
        if (c.kind == CControlSurfaceDrawCommand::kFill && c.colorSlot != 5) // 5: anchor lines
            fills.emplace_back(c.drawRect, c.colorSlot);
    EXPECT_EQ(fills, (std::vector<std::pair<int32_t, int32_t>>{{s->crosshairRect(false), 4},
                                                               {s->crosshairRect(true), 4}}));
    EXPECT_EQ(s->drawRects()[s->crosshairRect(true)]->own[3], 1) << "the horizontal line survives the paint";
    EXPECT_EQ(s->drawRects()[s->crosshairRect(false)]->own[2], 1);

    fixtureDrawState(s).rubberBand = true;
    const double band[4] = {40, 60, 50, 80};
    std::copy(band, band + 4, fixtureDrawState(s).selectionArea);
    ASSERT_TRUE(s->prepareDraw());
    fills.clear();
    for (const CControlSurfaceDrawCommand& c : s->drawCommands())
        if (c.kind == CControlSurfaceDrawCommand::kFill && c.colorSlot != 5) // 5: anchor lines
            fills.emplace_back(c.drawRect, c.colorSlot);
    EXPECT_EQ(fills,
              (std::vector<std::pair<int32_t, int32_t>>{
                  {s->crosshairRect(false), 4}, {s->crosshairRect(true), 4}, {s->rubberBandRect(), 0}}));
    EXPECT_EQ(s->drawRects()[s->crosshairRect(true)]->own[2], 400);
    EXPECT_EQ(s->drawRects()[s->rubberBandRect()]->own[2], 50);
}

// Neither the layer nor the surface names a swatch: the layout says so and draws nothing.
TEST_F(ControlSurfaceVisual, WithoutAColourSwatchTheLayoutCannotPlaceThePoints) {
    CControlSurfaceVisual* s = make("vis-noswatch", "vis6");
    ASSERT_NE(s, nullptr);
    CError* error = s->layoutPoints();
    ASSERT_NE(error, nullptr);
    CString text;
    CError::takeText(error, text, true);
    const std::string message = str(text);
    EXPECT_EQ(message.find("Unable to locate color swatch"), 0u) << message;
    EXPECT_NE(message.find("UI/Controls/CControlSurfaceVisual"), std::string::npos) << message;
    EXPECT_TRUE(s->drawnPoints().empty());
}

// The product's curve: an "Off" band takes the swatch's colour 0 whatever its own; every band of
// the first two channel groups carries its number, any band of the third group none; the
// temporary sweep point is never drawn.
class ControlSurfaceVisualProduct : public ControlSurfaceVisual {
protected:
    void SetUp() override {
        ControlSurfaceVisual::SetUp();
        if (HasFatalFailure()) return;
        surface = product();
        ASSERT_NE(surface, nullptr);
        for (int32_t g = 0; g < 3; ++g) write("band-count", g, 0, 7);
        for (int32_t g = 0; g < 3; ++g)
            for (int32_t b = 0; b < 7; ++b) {
                write("freq", g, b, 50.0 * std::pow(2.0, b));
                write("mode", g, b, 1);
            }
        poll();
    }
    void write(const char* name, int32_t group, int32_t element, double value) {
        writeAudio(name, group, element, value);
    }
    void setGroup(int32_t g) {
        auto* groups = dynamic_cast<CParamGroupSelector*>(editor->findObject(CString("ui.groupsel")));
        ASSERT_NE(groups, nullptr);
        ASSERT_EQ(takeMessage(groups->setGroup(g)), "");
        poll();
    }
    std::vector<std::string> labels(int32_t count = 7) {
        std::vector<std::string> out;
        for (int32_t b = 0; b < count; ++b) {
            const CControlSurfaceDrawnPoint* d = drawn(surface, 0, b);
            out.push_back(d ? str(d->label) : "?");
        }
        return out;
    }
    CControlSurface* surface = nullptr;
};

TEST_F(ControlSurfaceVisualProduct, AnOffBandTakesTheSwatchsFirstColour) {
    write("mode", 0, 2, 0);
    poll();
    ASSERT_TRUE(surface->prepareDraw());
    const CControlSurfaceDrawnPoint* off = drawn(surface, 0, 2);
    const CControlSurfaceDrawnPoint* on = drawn(surface, 0, 3);
    ASSERT_NE(off, nullptr);
    ASSERT_NE(on, nullptr);
    EXPECT_TRUE(off->off);
    // The bands' swatch keeps its first colour for bands switched off: a muted grey, not one of
    // the band colours, so an Off band never looks like a working one.
    EXPECT_EQ(str(off->colorName), "CSPointOff");
    EXPECT_FALSE(on->off);
    EXPECT_EQ(str(on->colorName), "Custom2"); // the layer's colour 1
    const CControlSurfaceDrawCommand* c = visFrameAt(surface, 0, off->screen[0], off->screen[1]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(str(c->colorName), "CSPointOff");
    const CControlSurfaceDrawCommand* d = visFrameAt(surface, 0, on->screen[0], on->screen[1]);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(str(d->colorName), "Custom2");
}

// Every band of the first two groups carries its number, counted on in decimal past 9; the third
// group's bands carry none.
TEST_F(ControlSurfaceVisualProduct, EveryBandOfTheFirstTwoGroupsCarriesItsNumber) {
    for (int32_t g = 0; g < 3; ++g) {
        write("band-count", g, 0, 12);
        for (int32_t b = 0; b < 12; ++b) {
            write("freq", g, b, 40.0 * std::pow(1.8, b));
            write("mode", g, b, 1);
        }
    }
    poll();
    const std::vector<std::string> numbered{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    for (int32_t g : {0, 1, 2}) {
        setGroup(g);
        ASSERT_TRUE(surface->prepareDraw());
        EXPECT_EQ(labels(12), g < 2 ? numbered : std::vector<std::string>(12, "")) << g;
    }
}

// A running sweep's temporary band has no number and is not drawn; the bands stay numbered.
TEST_F(ControlSurfaceVisualProduct, TheSweepsTemporaryBandIsNeverDrawn) {
    setGroup(0);
    write("band-count", 0, 0, 3);
    poll();
    for (const char* name : {"label-units-x", "label-units-y"}) {
        CObject* caption = add(root, "ui:view", name, {{"title", "t"}});
        ASSERT_NE(caption, nullptr);
        ASSERT_EQ(takeMessage(surface->setAttr(CString(name), caption->getFullName(), true)), "");
    }
    // The groups that carry audio: the first only.
    auto* groups =
        dynamic_cast<CValueList*>(add(surface, "ui:value-list-manual", "temp-point-audio-groups", {}));
    ASSERT_NE(groups, nullptr);
    CStringArray items;
    items.addCStr("Main;1");
    ASSERT_EQ(takeMessage(groups->setItems(items)), "");
    ASSERT_TRUE(surface->prepareDraw());
    // Half-way across, in a gap between the bands (50, 100 and 200 Hz).
    const CLayoutRect area = surface->appliedTotalRect();
    ASSERT_EQ(takeMessage(surface->sweep().begin(0.5 * area.width, 0.5 * area.height)), "");
    poll();
    ASSERT_EQ(surface->sweep().currentSweepPoint(), (CPointId{0, 3}));
    ASSERT_TRUE(surface->prepareDraw());
    const CControlSurfaceDrawnPoint* sweep = drawn(surface, 0, 3);
    ASSERT_NE(sweep, nullptr);
    EXPECT_EQ(str(sweep->label), "");
    EXPECT_EQ(visFrameAt(surface, 0, sweep->screen[0], sweep->screen[1]), nullptr);
    EXPECT_EQ(labels()[0], "1");
    const CControlSurfaceDrawnPoint* first = drawn(surface, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(visFrameAt(surface, 0, first->screen[0], first->screen[1]), nullptr);
    ASSERT_EQ(takeMessage(surface->sweep().end()), "");
    poll();
    EXPECT_EQ(bandCount(), 3);
}

// Segments join consecutive points of a layer that drags them: slot 2 for an editable layer, 3
// for another, drawn as lines of the segment brush (the hovered one wider) and found by the
// pointer; the labels are views made from the template, hidden where a point has no number.
TEST_F(ControlSurfaceVisual, SegmentsJoinPointsAndLabelsFollowThem) {
    CControlSurfaceVisual* s = make("vis-segments", "vis7");
    ASSERT_NE(s, nullptr);
    fixtureHover(s).hoveredSegment = 1;
    ASSERT_TRUE(s->prepareDraw());
    const CLayoutRect area = s->appliedTotalRect();
    ASSERT_EQ(s->drawnSegments().size(), 3u);
    // The layers are laid out from the last: "other" first.
    const CControlSurfaceSegment& other = s->drawnSegments()[0];
    EXPECT_EQ(other.colorSlot, 3);
    EXPECT_EQ(other.from, (CPointId{1, 0}));
    const CControlSurfaceSegment& rising = s->drawnSegments()[1];
    EXPECT_EQ(rising.colorSlot, 2);
    EXPECT_EQ(rising.from, (CPointId{0, 0}));
    EXPECT_EQ(rising.to, (CPointId{0, 1}));
    EXPECT_EQ((std::vector<double>(rising.line, rising.line + 4)),
              (std::vector<double>{area.x, area.y + 100, area.x + 199.5, area.y}));
    std::vector<std::pair<int32_t, double>> lines;
    for (const CControlSurfaceDrawCommand& c : s->drawCommands())
        if (c.kind == CControlSurfaceDrawCommand::kPolyline) lines.push_back({c.colorSlot, c.brushWidth});
    EXPECT_EQ(lines, (std::vector<std::pair<int32_t, double>>{{3, 1.5}, {2, 3.0}, {2, 1.5}}));
    // Halfway up the rising segment, away from its ends.
    const int32_t found = s->findSegmentAt(true, 100.0, 50.0);
    ASSERT_GE(found, 0);
    EXPECT_EQ(s->hitMap().pointHits[size_t(s->hitMap().segments[size_t(found)].first)].id, (CPointId{0, 0}));

    std::vector<std::string> titles;
    for (size_t i = 0; i < s->drawnPoints().size(); ++i) {
        CView* label = s->labelView(int32_t(i));
        ASSERT_NE(label, nullptr) << i;
        titles.push_back(label->getAttrBool("is-hidden") ? "-" : str(label->getAttrString("title")));
    }
    // Points of "other" first; only the first two points of a layer carry numbers.
    EXPECT_EQ(titles, (std::vector<std::string>{"1", "2", "1", "2", "-"}));
}

// Slider mode: the knob frames set the plot's margins, each point of an editable layer gets a
// bar, and the pit's ends and middle are queued before the shadow and the knob.
TEST_F(ControlSurfaceVisual, SliderModeLaysOutBarsInsideTheKnobMargins) {
    CControlSurfaceVisual* s = make("vis-slider", "vis8");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->prepareDraw());
    // Knob 100 is 16 x 12 units: two points of a vertical layer give an x margin of 8 and, with a
    // point raising the height, a y margin of 6.
    EXPECT_DOUBLE_EQ(s->hitMap().plotOrigin[0], 8.0);
    EXPECT_DOUBLE_EQ(s->hitMap().plotOrigin[1], 6.0);
    EXPECT_DOUBLE_EQ(s->hitMap().plotSize[0], 400.0 - 16);
    EXPECT_DOUBLE_EQ(s->hitMap().plotSize[1], 200.0 - 12);
    ASSERT_EQ(s->sliderBars().size(), 2u);
    const CControlSurfaceDrawnPoint* p = drawn(s, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frameBase, 100);
    EXPECT_DOUBLE_EQ(p->position[0], 0.2 * (384 - 1) + 8);
    EXPECT_DOUBLE_EQ(p->position[1], 0.5 * 188 + 6);
    EXPECT_DOUBLE_EQ(p->hit[2], 16 * 0.65);
    const CControlSurfaceSliderBar& bar = s->sliderBars()[0];
    const CLayoutRect area = s->appliedTotalRect();
    EXPECT_EQ(bar.nearEnd[1], int32_t(area.y) + 6);
    EXPECT_EQ(bar.farEnd[1], int32_t(area.y) + 6 + 188);
    EXPECT_EQ(visFrames(s), (std::vector<int32_t>{102, 103, 104, 102, 103, 104, 105, 100, 105, 100}));
    s->selection()->add(CPointId{0, 1}, false);
    ASSERT_TRUE(s->prepareDraw());
    EXPECT_EQ(visFrames(s), (std::vector<int32_t>{102, 103, 104, 102, 103, 104, 105, 100, 101}));
}

// Slider mode with "hairlines-tag": one hairline view per bar over its pit, as wide as the pit, its
// two rulers laid along the plot between the knob margins; fewer bars release the surplus view
// and its rulers.
TEST_F(ControlSurfaceVisual, EachSliderBarGetsAHairlineViewOverItsPitWithRulersAlongThePlot) {
    CControlSurfaceVisual* s = make("vis-slider-hairlines", "vis11");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(layout(), "");
    ASSERT_EQ(s->sliderBars().size(), 3u);
    std::vector<CView*> views = s->hairlineViews();
    ASSERT_EQ(views.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CControlSurfaceSliderBar& bar = s->sliderBars()[i];
        ASSERT_NE(views[i], nullptr);
        EXPECT_EQ(views[i]->parent(), s);
        // Knob 100's pit end is the pit's width: the view stands on the pit.
        EXPECT_GT(bar.pit[2], 0.0);
        const CLayoutRect& v = views[i]->appliedTotalRect();
        EXPECT_NEAR(v.x, bar.knob[0] - bar.pit[2] / 2, 1e-9);
        EXPECT_NEAR(v.width, bar.pit[2], 1e-9);
        EXPECT_EQ(views[i]->getAttrString("min-max"), "ui.min-max-gain");
        for (const char* name : {"ruler1", "ruler2"}) {
            auto* ruler = dynamic_cast<CRuler*>(views[i]->findChild(CString(name)));
            ASSERT_NE(ruler, nullptr) << name;
            // The maximum at the top of the plot, the minimum at its bottom, inside the margins.
            EXPECT_TRUE(ruler->isVertical());
            EXPECT_DOUBLE_EQ(ruler->scale().startPosition, s->hitMap().plotOrigin[1]);
            EXPECT_DOUBLE_EQ(ruler->scale().endPosition,
                             s->hitMap().plotOrigin[1] + s->hitMap().plotSize[1] - 1);
            EXPECT_FALSE(ruler->tickLines().empty()) << name << " draws its hairlines";
        }
    }
    EXPECT_NE(views[0]->appliedTotalRect().x, views[1]->appliedTotalRect().x);

    // The layer hidden: no bars, and every hairline view goes with its rulers.
    CObject* knobs = s->findChild(CString("knobs"));
    ASSERT_NE(knobs, nullptr);
    ASSERT_EQ(takeMessage(knobs->setAttr(CString("is-hidden"), CString("true"), true)), "");
    ASSERT_EQ(layout(), "");
    run(0.1);
    EXPECT_TRUE(s->sliderBars().empty());
    EXPECT_TRUE(s->hairlineViews().empty());
    EXPECT_EQ(s->findChild(CString("hairlines")), nullptr) << "released and destroyed";
}

// In slider mode a band is hovered anywhere over its bar, not only over its knob.
TEST_F(ControlSurfaceVisual, ASliderMarkIsHoveredOverItsWholeBar) {
    CControlSurfaceVisual* s = make("vis-slider", "vis9");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(takeMessage(s->layoutPoints()), "");
    ASSERT_EQ(s->hover().sliderItems.size(), 2u);
    for (const CSliderMark& mark : s->hover().sliderItems) {
        const CControlSurfaceSliderBar* bar = nullptr;
        for (const CControlSurfaceSliderBar& b : s->sliderBars())
            if (b.id == mark.id) bar = &b;
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(std::vector<double>(mark.rect, mark.rect + 4), std::vector<double>(bar->pit, bar->pit + 4));
    }
    // Point 0 sits at x 0.2 and half height; its bar runs over the plot's whole height.
    const double x = 0.2 * (384 - 1) + 8;
    ASSERT_EQ(takeMessage(s->updateHover(true, x, 10.0)), "");
    EXPECT_TRUE(s->hover().hoveredPoints.empty()) << "far from the knob";
    EXPECT_EQ(s->hover().hoveredSliderMark, (CPointId{0, 0}));
    ASSERT_EQ(takeMessage(s->updateHover(true, 0.5 * 400, 10.0)), "");
    EXPECT_TRUE(s->hover().hoveredSliderMark.isNone());
}

} // namespace

} // namespace controlsurfacevisualtest
