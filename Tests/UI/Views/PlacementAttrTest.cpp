// The placement attributes of views, one table over all 32 handlers: each case builds a view
// "v" under a 400 x 300 root, sets one attribute at run time and checks what reached the view's
// area (modes and values read back from the area, sizes after a layout pass), the error message
// or the log line. Then the z-index rule and the handler pairs whose order matters.
#include "UI/Support/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace placementattrtest {

using namespace kel;
using namespace viewtest;
using kel::test::CLogCapture;

namespace {

using A = CViewArea;

// One row of the table. The test builds a view with `viewAttrs`, applies `scale`, sets `attribute`
// to `text`, compares the returned message with `error` and then runs `check`. A row may have both
// an error and a check: a refused "placement" of "match" must return its message and also leave
// the area at kTop.
struct AttrCase {
    const char* attribute;
    const char* text;
    const char* viewAttrs; // the view's definition attributes
    // Applied after the build, so the attributes in `viewAttrs` are handled before it and the text
    // under test after it.
    double scale;          // total scale when the attribute is set
    std::string error;     // expected message, empty for success
    // Null when the message is all there is to test.
    std::function<void(CView* v)> check;
};

// Reads what the handler stored in the area, with no layout pass. Lengths are already scaled
// there: a compact height of "30" at scale 2 reads back as 60.
double val(CView* v, int32_t variable) {
    return v->area()->value(variable);
}

// Lays the window out and gives the view's total rectangle.
CLayoutRect laidOut(CView* v) {
    // A null result means the pass succeeded. This is an EXPECT because gtest's ASSERT macros
    // return without a value and so cannot be used in a function that returns a rectangle.
    EXPECT_EQ(v->rootView()->updateLayout(), nullptr);
    return v->area()->totalRect();
}

// The stored attribute text, which is a separate thing from the area's placement mode. Width and
// height handlers may rewrite this text, so several rows check both.
std::string placementText(CView* v) {
    return test::text(v->getAttrString("placement"));
}

// Sides are passed as left, top, right, bottom, but `first` must be the bottom variable of the
// group (kInnerBottom or kOuterBottom), because the other three are reached by offset from it. For
// "LR5 *L2" the left side, 5 + 2 = 7, is read at first + 1 and the right side, 5, at first + 2.
void expectBorder(CView* v, int32_t first, double l, double t, double r, double b) {
    // Variable order: bottom, left, right, top.
    EXPECT_DOUBLE_EQ(val(v, first + 1), l);
    EXPECT_DOUBLE_EQ(val(v, first + 3), t);
    EXPECT_DOUBLE_EQ(val(v, first + 2), r);
    EXPECT_DOUBLE_EQ(val(v, first + 0), b);
}

// The usual starting view: a row across the whole root, 40 high. Its placement is not inline, so
// size handlers have no reason to rewrite it.
const char* const kTop = "placement=\"top\" width=\"100%\" height=\"40\"";
// For the size forms that move a view out of inline placement; the starting text has to be
// "inline" for the rewrite to show.
const char* const kInline = "placement=\"inline\" width=\"100\" height=\"40\"";
// For the ratio, offset and scroller rows. The view is made scrollable in its definition, before
// the attribute under test is set.
const char* const kScroll = "placement=\"top\" width=\"100%\" height=\"40\" is-scrollable=\"true\"";

// Each row gets its own editor, so rows are independent and can be added or moved freely. Rows
// that test a fallback start from a value other than the fallback: "draw-opacity" begins at 0.5,
// so reading 1.0 after "x" proves that the handler wrote it.
TEST(PlacementAttributes, EveryHandler) {
    const AttrCase cases[] = {
        // Alignments: exact keywords, anything else an error.
        {"alignment-h", "right", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->area()->alignmentH(), 1); }},
        {"alignment-h", "Right", kTop, 1, "Invalid alignment-h 'Right'.", nullptr},
        {"alignment-h", "", kTop, 1, "Invalid alignment-h ''.", nullptr},
        {"alignment-v", "top", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->area()->alignmentV(), -1); }},
        {"alignment-v", "middle", kTop, 1, "Invalid alignment-v 'middle'.", nullptr},
        {"inline-alignment-h", "left", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->area()->inlineAlignmentH(), -1); }},
        {"inline-alignment-h", "x", kTop, 1, "Invalid inline-alignment-h 'x'.", nullptr},
        {"inline-alignment-v", "bottom", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->area()->inlineAlignmentV(), 1); }},
        {"inline-alignment-v", "centre", kTop, 1, "Invalid inline-alignment-v 'centre'.", nullptr},
        // Compact sizes: "auto" keeps the automatic size, any other text is pixels (0 when no number).
        {"compact-width", "auto", kTop, 1, "", [](CView* v) { EXPECT_TRUE(v->area()->isAutoCompactWidth()); }},
        {"compact-width", "abc", kTop, 1, "",
         [](CView* v) {
             // Text without a number still switches the automatic size off; it does not leave the
             // old state in place.
             EXPECT_FALSE(v->area()->isAutoCompactWidth());
             EXPECT_EQ(val(v, A::kCompactWidth), 0);
         }},
        {"compact-height", "30", kTop, 2, "",
         [](CView* v) {
             // 30 units at a total scale of 2 are stored as 60 pixels.
             EXPECT_FALSE(v->area()->isAutoCompactHeight());
             EXPECT_EQ(val(v, A::kCompactHeight), 60);
         }},
        // Opacities.
        {"draw-opacity", "x", "placement=\"top\" draw-opacity=\"0.5\"", 1, "",
         [](CView* v) { EXPECT_EQ(v->drawOpacity(), 1.0); }},
        {"draw-opacity", "0.25", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->effectiveDrawOpacity(), 0.25); }},
        {"draw-opacity", "3", "placement=\"top\" draw-opacity=\"0.5\"", 1, "",
         [](CView* v) { EXPECT_EQ(v->drawOpacity(), 1.0); }},
        {"opacity", "50%", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->opacity(), 0.5); }},
        {"opacity", "150%", "placement=\"top\" opacity=\"0.5\"", 1, "", [](CView* v) { EXPECT_EQ(v->opacity(), 1.0); }},
        {"opacity", "x", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->opacity(), 0.0); }},
        {"opacity", "2", "placement=\"top\" opacity=\"0.5\"", 1, "", [](CView* v) { EXPECT_EQ(v->opacity(), 1.0); }},
        // Borders. Inner borders are units (the area rounds units times the scale), outer borders
        // pixels rounded half away from zero, spread pixels.
        {"inner-border", "L1.25", kTop, 2, "", [](CView* v) { expectBorder(v, A::kInnerBottom, 3, 0, 0, 0); }},
        {"inner-border", "LR5 *L2", kTop, 1, "", [](CView* v) { expectBorder(v, A::kInnerBottom, 7, 0, 5, 0); }},
        {"inner-border", "2 LX", kTop, 1, "", [](CView* v) { expectBorder(v, A::kInnerBottom, 2, 2, 2, 2); }},
        {"inner-border", "L+", "placement=\"top\" inner-border=\"4\"", 1, "",
         [](CView* v) { expectBorder(v, A::kInnerBottom, 0, 0, 0, 0); }},
        {"inner-border", "LT", "placement=\"top\" inner-border=\"4\"", 1, "",
         [](CView* v) { expectBorder(v, A::kInnerBottom, 0, 0, 0, 0); }},
        {"inner-border", "0 *LT-1 *RB1", kTop, 1, "", [](CView* v) { expectBorder(v, A::kInnerBottom, -1, -1, 1, 1); }},
        {"outer-border", "L3", kTop, 2, "", [](CView* v) { expectBorder(v, A::kOuterBottom, 6, 0, 0, 0); }},
        {"outer-border", "L1.25", kTop, 2, "", [](CView* v) { expectBorder(v, A::kOuterBottom, 3, 0, 0, 0); }},
        {"outer-border", "tb2 r1", kTop, 1, "", [](CView* v) { expectBorder(v, A::kOuterBottom, 0, 2, 1, 2); }},
        {"spread", "L2 R4", kTop, 2, "",
         [](CView* v) {
             // The sides named in the text are doubled by the scale, 2 to 4 and 4 to 8; a side
             // that is not named is 0.
             EXPECT_DOUBLE_EQ(v->area()->getSpreadLeft(), 4);
             EXPECT_DOUBLE_EQ(v->area()->getSpreadRight(), 8);
             EXPECT_DOUBLE_EQ(v->area()->getSpreadTop(), 0);
         }},
        {"opaque-border", "", "placement=\"top\" opaque-border=\"3\"", 1, "",
         [](CView* v) { EXPECT_FALSE(v->area()->isOpaqueBorderOn()); }},
        {"opaque-border", "0", kTop, 1, "",
         [](CView* v) {
             // "0" turns the opaque border on with no inset, so the rectangle keeps its width of
             // 50. Empty text, in the row above, turns it off. The two must not be merged.
             EXPECT_TRUE(v->area()->isOpaqueBorderOn());
             const CLayoutRect r = v->area()->getOpaqueRect(CLayoutRect{10, 10, 50, 50});
             EXPECT_EQ(r.width, 50);
         }},
        {"opaque-border", "L2 B1", kTop, 1, "",
         [](CView* v) {
             // Left 2 moves x from 10 to 12 and takes 2 from the width, 50 to 48. Bottom 1 only
             // shortens the height, 50 to 49.
             const CLayoutRect r = v->area()->getOpaqueRect(CLayoutRect{10, 10, 50, 50});
             EXPECT_EQ(r.x, 12);
             EXPECT_EQ(r.width, 48);
             EXPECT_EQ(r.height, 49);
         }},
        // Flags.
        {"is-disabled", "true", kTop, 1, "", [](CView* v) { EXPECT_TRUE(v->isDisabled()); }},
        {"is-hidden", "true", kTop, 1, "", [](CView* v) { EXPECT_FALSE(v->area()->isOwnVisible()); }},
        {"is-hidden", "no", "placement=\"top\" is-hidden=\"true\"", 1, "",
         [](CView* v) { EXPECT_TRUE(v->area()->isOwnVisible()); }},
        {"is-inline-vertical", "true", kTop, 1, "", [](CView* v) { EXPECT_TRUE(v->area()->isInlineVertical()); }},
        {"is-new-inline-row", "1", kTop, 1, "", [](CView* v) { EXPECT_TRUE(v->area()->isNewInlineRow()); }},
        {"is-visible", "false", kTop, 1, "",
         [](CView* v) {
             // "is-visible" is carried out by writing the opposite value to "is-hidden", so both
             // the attribute and the area are checked. Text that is not a true value, such as
             // "maybe", hides the view.
             EXPECT_EQ(v->getAttrInt("is-hidden"), 1);
             EXPECT_FALSE(v->area()->isOwnVisible());
         }},
        {"is-visible", "maybe", kTop, 1, "", [](CView* v) { EXPECT_FALSE(v->area()->isOwnVisible()); }},
        {"is-visible", "true", "placement=\"top\" is-hidden=\"true\"", 1, "",
         [](CView* v) {
             // The definition hides the view first, so a handler that did nothing would fail here.
             EXPECT_EQ(v->getAttrInt("is-hidden"), 0);
             EXPECT_TRUE(v->area()->isOwnVisible());
         }},
        // Limits.
        {"max-width", "50%", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->area()->maxWidthMode(), A::kModePercent); }},
        {"max-width", "120", kTop, 2, "",
         [](CView* v) {
             // 120 units at scale 2 make a limit of 240 pixels. The view otherwise spans the root,
             // so a laid-out width of 240 shows that the layout applies the limit and does not
             // merely store it.
             EXPECT_EQ(v->area()->maxWidthMode(), A::kModeFixed);
             EXPECT_EQ(val(v, A::kMaxWidth), 240);
             EXPECT_EQ(laidOut(v).width, 240);
         }},
        {"max-height", "10", kTop, 1, "", [](CView* v) { EXPECT_EQ(laidOut(v).height, 10); }},
        {"min-width", "balanced", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->area()->minWidthMode(), A::kModeBalanced); }},
        {"min-width", "compact", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->area()->minWidthMode(), A::kModeCompact); }},
        {"min-width", "10%", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->area()->minWidthMode(), A::kModePercent); }},
        {"min-height", "60", kTop, 1, "", [](CView* v) { EXPECT_EQ(laidOut(v).height, 60); }},
        {"min-height", "q", kTop, 1, "", [](CView* v) { EXPECT_EQ(val(v, A::kMinHeight), 0); }},
        {"min-ratio-x", "0.5", kScroll, 1, "", [](CView* v) { EXPECT_EQ(v->area()->minRatioX(), 0.5); }},
        {"min-ratio-x", "x", kScroll, 1, "", [](CView* v) { EXPECT_EQ(v->area()->minRatioX(), 0.0001); }},
        {"min-ratio-y", "2", kScroll, 1, "", [](CView* v) { EXPECT_EQ(v->area()->minRatioY(), 1.0); }},
        // Scroll settings (plain numbers; scroller sizes in pixels).
        {"offset-x", "0.3", kScroll, 1, "", [](CView* v) { EXPECT_EQ(val(v, A::kOffsetX), 0.3); }},
        {"offset-y", "x", "placement=\"top\" is-scrollable=\"true\" offset-y=\"0.5\"", 1, "",
         [](CView* v) { EXPECT_EQ(val(v, A::kOffsetY), 0.0); }},
        {"ratio-x", "x", "placement=\"top\" is-scrollable=\"true\" ratio-x=\"0.5\"", 1, "",
         [](CView* v) { EXPECT_EQ(val(v, A::kRatioX), 1.0); }},
        {"ratio-y", "0.25", kScroll, 1, "", [](CView* v) { EXPECT_EQ(val(v, A::kRatioY), 0.25); }},
        {"scroller-width", "8", kScroll, 2, "", [](CView* v) { EXPECT_EQ(val(v, A::kScrollerWidth), 16); }},
        {"scroller-height", "x", "placement=\"top\" is-scrollable=\"true\" scroller-height=\"5\"", 1, "",
         [](CView* v) { EXPECT_EQ(val(v, A::kScrollerHeight), 0); }},
        // Placement.
        {"placement", "right", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->area()->placement(), A::kRight); }},
        {"placement", "Right", kTop, 1, "Invalid placement 'Right'.", nullptr},
        {"placement", "match", "placement=\"top\" placement-match=\"^\"", 1, "",
         [](CView* v) {
             // "^" names the parent, so the matched area must be the very object the parent owns,
             // not an equal copy.
             EXPECT_EQ(v->area()->placement(), A::kMatch);
             EXPECT_EQ(v->area()->matchArea(), v->parentView()->area());
         }},
        {"placement", "match", "placement=\"top\" placement-match=\"ui.palette\"", 1, "Invalid match 'ui.palette'.",
         [](CView* v) { EXPECT_EQ(v->area()->placement(), A::kTop); }},
        // Width syntax.
        {"width", "compact", kInline, 1, "",
         [](CView* v) {
             // Plain "compact" is allowed inline and leaves the placement text alone, unlike
             // "compact 50%" in the next row.
             EXPECT_EQ(v->area()->widthMode(), A::kModeCompact);
             EXPECT_EQ(placementText(v), "inline");
         }},
        {"width", "compact 50%", kInline, 1, "",
         [](CView* v) {
             // Compact with a percentage does not stay inline: the handler rewrites the placement
             // attribute to "top" and the area follows. Only "inline" is replaced; the row after
             // this one starts at "right" and stays there.
             EXPECT_EQ(v->area()->widthMode(), A::kModeCompactPercent);
             EXPECT_EQ(placementText(v), "top");
             EXPECT_EQ(v->area()->placement(), A::kTop);
         }},
        {"width", "compact 50%", "placement=\"right\"", 1, "",
         [](CView* v) { EXPECT_EQ(placementText(v), "right"); }},
        {"width", "full-simple", kInline, 1, "",
         [](CView* v) {
             // "full-simple" moves an inline view to the top in the same way.
             EXPECT_EQ(v->area()->widthMode(), A::kModeFullSimple);
             EXPECT_EQ(v->area()->placement(), A::kTop);
         }},
        {"width", "compact  50%", kInline, 1, "Invalid compact width syntax 'compact  50%'.",
         [](CView* v) { EXPECT_EQ(placementText(v), "top"); }},
        {"width", "compact 50 %", kInline, 1, "Invalid compact width syntax 'compact 50 %'.", nullptr},
        {"width", "Compact", kTop, 1, "",
         [](CView* v) {
             // Keywords are matched by case, so "Compact" is no keyword and is read as a fixed
             // size without a number, which is 0. The lower-case "compactly" two rows further down
             // is refused with an error instead.
             EXPECT_EQ(v->area()->widthMode(), A::kModeFixed);
             EXPECT_EQ(laidOut(v).width, 0);
         }},
        {"width", "full", kTop, 1, "Invalid width syntax 'full'.", nullptr},
        {"width", "bad", kTop, 1, "Invalid width syntax 'bad'.", nullptr},
        {"width", "compactly", kTop, 1, "Invalid width syntax 'compactly'.", nullptr},
        {"width", "x", kTop, 1, "", [](CView* v) { EXPECT_EQ(laidOut(v).width, 0); }},
        {"width", "", kTop, 1, "Width cannot be empty.", nullptr},
        {"width", "50%", kTop, 1, "", [](CView* v) { EXPECT_EQ(laidOut(v).width, 200); }},
        {"width", "%", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->area()->widthMode(), A::kModePercent); }},
        {"width", "balanced", kTop, 1, "", [](CView* v) { EXPECT_EQ(v->area()->widthMode(), A::kModeBalanced); }},
        {"width", "24", kTop, 2, "", [](CView* v) { EXPECT_EQ(laidOut(v).width, 48); }},
        {"width", "", "placement=\"match\" placement-match=\"^\"", 1, "",
         [](CView* v) { EXPECT_EQ(v->area()->widthMode(), 0); }},
        {"width", "50%", "placement=\"match\" placement-match=\"^\"", 1, "",
         [](CView* v) { EXPECT_EQ(v->area()->widthMode(), 0); }},
        {"height", "compact 50%", kInline, 1, "",
         [](CView* v) {
             // The height handler mirrors the width handler, but an inline view goes to "left"
             // where a width sends it to "top".
             EXPECT_EQ(v->area()->heightMode(), A::kModeCompactPercent);
             EXPECT_EQ(placementText(v), "left");
         }},
        {"height", "full-simple", kInline, 1, "", [](CView* v) { EXPECT_EQ(placementText(v), "left"); }},
        {"height", "bad", kTop, 1, "Invalid height syntax 'bad'.", nullptr},
        {"height", "", kTop, 1, "Height cannot be empty.", nullptr},
        {"height", "compact 5 0%", kInline, 1, "Invalid compact height syntax 'compact 5 0%'.", nullptr},
        {"height", "25%", kTop, 1, "", [](CView* v) { EXPECT_EQ(laidOut(v).height, 75); }},
    };
    // The table is walked in one test, so a failed EXPECT in one row does not keep the later rows
    // from running.
    for (const AttrCase& c : cases) {
        // The same attribute appears in many rows with different texts and definitions, so all
        // three parts are needed to tell which row failed.
        const std::string what = std::string(c.attribute) + " '" + c.text + "' on " + c.viewAttrs;
        CEditor e;
        // Some rows log a line, "2 LX" for one. The wording of border messages is checked in the
        // next test, not here.
        CLogCapture log;
        e.buildOk(editorXml("<ui:view name=\"v\" " + std::string(c.viewAttrs) + "/>"));
        CView* v = e.view("ui.root.v");
        // Ends the whole test, not just this row, since the view is dereferenced below.
        ASSERT_NE(v, nullptr) << what;
        // Must come after the build, which creates the area, and before the set, because handlers
        // multiply by the scale when the attribute arrives. The scale is put on the root and
        // reaches the child from there.
        e.view("ui.root")->area()->setScaleVariables(c.scale, 1.0);
        EXPECT_EQ(e.set(v, c.attribute, c.text), c.error) << what;
        if (c.check) {
            // The checks are lambdas without access to `what`; the trace adds the row's
            // description to any failure inside them.
            SCOPED_TRACE(what);
            c.check(v);
        }
    }
}

// All the texts go to one view in turn, which also shows that each text replaces the whole border:
// "L5 *T" leaves left at 5, and the following "T3 L1,5" brings it back to 0 because its left term
// is the faulty one.
TEST(PlacementAttributes, BorderSyntaxErrorsAreLoggedAndTheEarlierTermsKept) {
    CEditor e;
    e.buildOk(editorXml("<ui:view name=\"v\" placement=\"top\"/>"));
    CView* v = e.view("ui.root.v");
    struct Case {
        const char* text;
        double left, top;
    };
    // In "2 LX" the 2 has already set every side when LX fails. In "T3 L1,5" only the top is set
    // by then, and in "L2 3*" only the left.
    for (const Case& c :
         {Case{"2 LX", 2, 2}, Case{"L5 *T", 5, 0}, Case{"T3 L1,5", 0, 3}, Case{"L2 3*", 2, 0}}) {
        // A new capture for each text, so the count below belongs to this text alone.
        CLogCapture log;
        // A syntax error is not returned to the caller; the message stays empty and only the log
        // tells.
        EXPECT_EQ(e.set(v, "inner-border", c.text), "");
        EXPECT_DOUBLE_EQ(val(v, A::kInnerLeft), c.left) << c.text;
        EXPECT_DOUBLE_EQ(val(v, A::kInnerTop), c.top) << c.text;
        // "L5 *T" is the one text that logs nothing: a side without a number is accepted and
        // counts as 0.
        const bool bad = std::string(c.text) != "L5 *T";
        const std::vector<std::string> lines = log.lines();
        const std::string expected = "Invalid border syntax: '" + std::string(c.text) + "' (2) // ui.root.v";
        // Whole lines are compared and counted, so a message logged twice fails as well as one
        // that is missing.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), bad ? 1 : 0) << c.text;
    }
}

// On an ordinary view an unknown placement returns "Invalid placement". The empty message for
// "nowhere" shows that a root view ignores the attribute before its text is judged.
TEST(PlacementAttributes, PlacementOnARootViewIsIgnored) {
    CEditor e;
    e.buildOk(editorXml(""));
    CView* root = e.view("ui.root");
    // Compared with the value found after the build, so the test does not depend on which
    // placement a root starts with.
    const int32_t before = root->area()->placement();
    EXPECT_EQ(e.set(root, "placement", "nowhere"), "");
    EXPECT_EQ(e.set(root, "placement", "left"), "");
    EXPECT_EQ(root->area()->placement(), before);
}

// Handlers that read or rewrite "placement" give the same result in both orders.
TEST(PlacementAttributes, WidthAndPlacementInBothOrders) {
    // The handler that runs last decides. With the width last, "full-simple" and "compact 50%"
    // find "inline" stored and change it to top; with the placement last, "inline" stands for all
    // three widths.
    struct Case {
        const char* width;
        const char* placement;
        // The placement expected when the width is set last; the other order expects kInline for
        // each row.
        int32_t area;
    };
    for (const Case& c : {Case{"full-simple", "inline", A::kTop}, Case{"compact 50%", "inline", A::kTop},
                          Case{"compact", "inline", A::kInline}}) {
        for (bool widthFirst : {true, false}) {
            CEditor e;
            // Starts at "bottom" so that a width set first finds no "inline" to rewrite.
            e.buildOk(editorXml("<ui:view name=\"v\" placement=\"bottom\"/>"));
            CView* v = e.view("ui.root.v");
            if (widthFirst) {
                // The stored placement text is read: "bottom" is left alone, then "inline" set.
                EXPECT_EQ(e.set(v, "width", c.width), "");
                EXPECT_EQ(e.set(v, "placement", c.placement), "");
                EXPECT_EQ(v->area()->placement(), A::kInline) << c.width;
            } else {
                EXPECT_EQ(e.set(v, "placement", c.placement), "");
                // The stored text is "inline" by now, which is what makes this order differ from
                // the one above.
                EXPECT_EQ(e.set(v, "width", c.width), "");
                EXPECT_EQ(v->area()->placement(), c.area) << c.width;
            }
        }
    }
    // "width" under "match": ignored after the match, applied before it.
    for (bool widthFirst : {true, false}) {
        CEditor e;
        // The match target is in the definition from the start but has no effect while the
        // placement is "top"; setting "match" later is what brings it in.
        e.buildOk(editorXml("<ui:view name=\"v\" placement=\"top\" placement-match=\"^\"/>"));
        CView* v = e.view("ui.root.v");
        if (widthFirst) {
            EXPECT_EQ(e.set(v, "width", "50%"), "");
            EXPECT_EQ(e.set(v, "placement", "match"), "");
            // Switching to a match does not clear a width mode set earlier.
            EXPECT_EQ(v->area()->widthMode(), A::kModePercent);
        } else {
            EXPECT_EQ(e.set(v, "placement", "match"), "");
            EXPECT_EQ(e.set(v, "width", "50%"), "");
            // Under a match the width is dropped without an error, so the mode keeps its 0.
            EXPECT_EQ(v->area()->widthMode(), 0);
        }
    }
}

// Covers the ways a z-index is reached: "topmost", a number relative to a target view, and the
// automatic sum. The order of the views in the definition is part of the expected values, so
// inserting a view before another one changes the results below.
TEST(PlacementAttributes, ZIndexRule) {
    CLogCapture log;
    CEditor e;
    e.buildOk(editorXml("<ui:view name=\"top\" z-index=\"topmost 20\"/>"
                        "<ui:view name=\"mid\" z-index=\"-5\"/>"
                        "<ui:view name=\"third\"/>"
                        "<ui:view name=\"dyn\" is-dynamic=\"true\"/>"
                        "<ui:view name=\"p\" z-index=\"1000 ^\">"
                        "  <ui:view name=\"c1\" z-index=\"3 ^\"/>"
                        "  <ui:view name=\"c2\" z-index=\"7 ^.nothing\"/>"
                        "  <ui:view name=\"c3\"/>"
                        "  <ui:view name=\"c4\" is-dynamic=\"true\"/>"
                        "</ui:view>"
                        "<ui:view name=\"q\" z-index-static-childs=\"50\" z-index-dynamic-childs=\"70\">"
                        "  <ui:view name=\"s\"/><ui:view name=\"d\" is-dynamic=\"true\"/>"
                        "  <ui:view name=\"forced\" is-dynamic=\"true\" is-force-non-dynamic=\"true\"/>"
                        "</ui:view>"
                        "<ui:view name=\"minus\" z-index=\"-1 ^\"/>",
                        "width=\"400\" height=\"300\"",
                        "<core:object name=\"pad1\"/><core:object name=\"pad2\"/>"));
    auto z = [&](const char* path) { return e.view(path)->zIndex(); };
    EXPECT_EQ(z("ui.root"), 0);
    // "topmost" adds 900000000 to the number times 100000: 20 gives 902000000, far above the
    // automatic values of the siblings.
    EXPECT_EQ(z("ui.root.top"), 900000000 + 20 * 100000);
    // Automatic: position among the root's children c, plus the text, plus 1000 (1500 dynamic),
    // plus c x 100000 under the root.
    EXPECT_EQ(z("ui.root.mid"), 0 + 2 - 5 + 1000 + 2 * 100000);
    // No text counts as 0: 3 + 1000 + 300000 = 301003.
    EXPECT_EQ(z("ui.root.third"), 0 + 3 + 0 + 1000 + 3 * 100000);
    // A dynamic view adds 1500 where a static one adds 1000: 4 + 1500 + 400000 = 401504.
    EXPECT_EQ(z("ui.root.dyn"), 0 + 4 + 0 + 1500 + 4 * 100000);
    // Relative to a target, the result is the target's z-index plus the number. Position and the
    // 100000 step play no part, so the fifth child lands at 1000 and not above 500000.
    EXPECT_EQ(z("ui.root.p"), 0 + 1000);
    // The parent's 1000 must already be known when the child is computed.
    EXPECT_EQ(z("ui.root.p.c1"), 1000 + 3);
    // Target not found: logged, then the automatic rule (second child, not under the root).
    EXPECT_EQ(z("ui.root.p.c2"), 1000 + 2 + 0 + 1000);
    // Below the root the automatic sum starts at the parent's z-index and has no 100000 step: 1000
    // + 3 + 1000 = 2003.
    EXPECT_EQ(z("ui.root.p.c3"), 1000 + 3 + 0 + 1000);
    EXPECT_EQ(z("ui.root.p.c4"), 1000 + 4 + 0 + 1500);
    EXPECT_TRUE(e.view("ui.root.p.c4")->isDynamic());
    // Bases from the parent's attributes.
    EXPECT_EQ(z("ui.root.q.s"), 50 + 1 + 1000);
    // The parent's attribute replaces its own z-index as the base, with one value for static
    // children and another for dynamic ones: 70 + 2 + 1500 = 1572.
    EXPECT_EQ(z("ui.root.q.d"), 70 + 2 + 1500);
    // A view forced to be non-dynamic takes both the static base and the static 1000, despite its
    // "is-dynamic".
    EXPECT_EQ(z("ui.root.q.forced"), 50 + 3 + 1000);
    // "-1 ^" under the root computes exactly -1 and goes on to the automatic rule (seventh child).
    EXPECT_EQ(z("ui.root.minus"), 0 + 7 + 0 + 1000 + 7 * 100000);
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Z-index target not found: ^.nothing // ui.root.p.c2"),
              1);
}

// The views sit on both sides of the limits. A sum must be formed in a type wider than int32
// before it is clamped, as the logged value further down is beyond the int32 range.
TEST(PlacementAttributes, ZIndexSumsAreClampedToTheInt32Range) {
    CLogCapture log;
    CEditor e;
    e.buildOk(editorXml("<ui:view name=\"a\" z-index=\"topmost 12474\"/>"
                        "<ui:view name=\"b\" z-index=\"topmost 12475\"/>"
                        "<ui:view name=\"c\" z-index=\"topmost -30500\"/>"
                        "<ui:view name=\"d\" z-index=\"2147483647 ^.b\"/>"
                        "<ui:view name=\"e\" z-index=\"2147483000\"/>"));
    const int32_t max = std::numeric_limits<int32_t>::max();
    // The last whole step that fits: 1247400000 + 900000000 = 2147400000, below the maximum of
    // 2147483647. One step more, in the next view, does not fit.
    EXPECT_EQ(e.view("ui.root.a")->zIndex(), 12474 * 100000 + 900000000);
    EXPECT_EQ(e.view("ui.root.b")->zIndex(), max);
    // -3050000000 + 900000000 = -2150000000, just under the minimum of -2147483648.
    EXPECT_EQ(e.view("ui.root.c")->zIndex(), std::numeric_limits<int32_t>::min());
    // The target is b, itself already clamped to the maximum; adding another 2147483647 must clamp
    // again and not wrap to a negative value.
    EXPECT_EQ(e.view("ui.root.d")->zIndex(), max);
    EXPECT_EQ(e.view("ui.root.e")->zIndex(), max); // 5 + 2147483000 + 1000 + 500000
    // The log line gives the sum before clamping, 12475 x 100000 + 900000000, so the reader of the
    // log can see how far it was out.
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Z-index out of range: 2147500000, clamped to 2147483647 // ui.root.b"),
              1);
}

// The root is given "is-scrollable", "is-dynamic" and a z-index on purpose, to show that it
// ignores them.
TEST(PlacementAttributes, AttributesReadOnceAtInit) {
    CEditor e;
    e.buildOk(editorXml(
        "<ui:view name=\"u\" unclip-level=\"2\" is-decorative=\"true\" is-scrollable=\"true\">"
        "  <ui:view name=\"k\"><ui:view name=\"g\" unclip-level=\"-1\"><ui:view name=\"n\"/></ui:view>"
        "  </ui:view></ui:view>"
        "<ui:view name=\"z\"><ui:view name=\"y\"/></ui:view>"
        "<ui:view name=\"dyn\" is-dynamic=\"true\"><ui:view name=\"inherits\"/>"
        "  <ui:view name=\"forced\" is-force-non-dynamic=\"true\"/></ui:view>",
        "width=\"400\" height=\"300\" is-scrollable=\"true\" is-dynamic=\"true\" z-index=\"9\""));
    // A level n > 0 passes n + 1 down, a level n < 0 passes n, level 0 passes nothing.
    EXPECT_EQ(e.view("ui.root.u")->area()->unclipLevel(), 2);
    // The view has no level of its own and takes its parent's 2 plus 1.
    EXPECT_EQ(e.view("ui.root.u.k")->area()->unclipLevel(), 3);
    // Its own level wins over the 4 that the view above would pass down.
    EXPECT_EQ(e.view("ui.root.u.k.g")->area()->unclipLevel(), -1);
    EXPECT_EQ(e.view("ui.root.u.k.g.n")->area()->unclipLevel(), -1);
    EXPECT_EQ(e.view("ui.root.z.y")->area()->unclipLevel(), 0);
    EXPECT_TRUE(e.view("ui.root.u")->isDecorative());
    EXPECT_TRUE(e.view("ui.root.u")->area()->isScrollable());
    // Unlike the unclip level and the dynamic flag, being decorative is not passed to children.
    EXPECT_FALSE(e.view("ui.root.u.k")->isDecorative());
    // A root view is never scrollable, dynamic or above z-index 0.
    CView* root = e.view("ui.root");
    EXPECT_FALSE(root->area()->isScrollable());
    EXPECT_FALSE(root->isDynamic());
    EXPECT_EQ(root->zIndex(), 0);
    EXPECT_TRUE(e.view("ui.root.dyn.inherits")->isDynamic());
    // Forcing non-dynamic stops what the parent would pass down, while its sibling above inherits
    // it.
    EXPECT_FALSE(e.view("ui.root.dyn.forced")->isDynamic());
    // Read once: a later change does nothing.
    EXPECT_EQ(e.set(e.view("ui.root.z"), "is-dynamic", "true"), "");
    // The set itself reports success; the view simply keeps the state it took at init.
    EXPECT_FALSE(e.view("ui.root.z")->isDynamic());
}

// The same view is used before and after its init, so init is the only difference between a set
// that is ignored and one that works.
TEST(PlacementAttributes, HandlersBeforeInitDoNothing) {
    CEditor e;
    e.buildOk(editorXml(""));
    CObject* late = nullptr;
    // The child is created but not yet initialised; init is called by hand below. A null result
    // means success.
    ASSERT_EQ(e.view("ui.root")->addChild(late, CString("ui:view"), CString("late"), false), nullptr);
    EXPECT_EQ(e.set(late, "width", "50%"), "");
    EXPECT_EQ(e.set(late, "is-hidden", "true"), "");
    // This text would be an error on an initialised child view; here the handler stops before
    // judging it.
    EXPECT_EQ(e.set(late, "placement", "nowhere"), "");
    ASSERT_EQ(late->init(), nullptr);
    CView* v = static_cast<CView*>(late);
    // Init does not make up for the earlier calls: the "50%" and the hidden flag set before it
    // have not reached the area.
    EXPECT_EQ(v->area()->widthMode(), 0);
    EXPECT_TRUE(v->area()->isOwnVisible());
    // The same call as before init, now taking effect.
    EXPECT_EQ(e.set(late, "width", "50%"), "");
    EXPECT_EQ(v->area()->widthMode(), A::kModePercent);
}

} // namespace

} // namespace placementattrtest
