// The text view's content: tab groups, the settings read once, paragraphs from value lists and
// dynamic lists, the empty source, growth limits, the selection's validation, the title and the
// font. The synthetic font: ascent 10, descent 3, letters 7 pixels wide at scale 1.
#include "UI/Support/TextViewSupport.h"

namespace textviewcontenttest {

using namespace textviewtest;
using Lines = std::vector<std::string>;

namespace {

// The product's own template of a tab group's list.
// Read on first use: a namespace-scope copy would read the product's definition file in every
// process that starts this suite, whether or not it runs these tests.
const std::string& valueListTemplates() {
    static const std::string templates = productTemplate("ui:value-list-manual");
    return templates;
}

std::string valueList(const char* name, const std::vector<const char*>& items) {
    std::string xml = std::string("<ui:value-list-manual name=\"") + name + "\">";
    for (const char* item : items) xml += std::string("<ui:textview-p content=\"") + item + "\"/>";
    return xml + "</ui:value-list-manual>";
}

class TextViewContent : public ::testing::Test, public TextViewWorld {};

TEST_F(TextViewContent, TabGroupsListTheirFieldsUnderTheRoot) {
    std::string views;
    for (const char* name : {"k1", "k2", "k3"})
        views +=
            listView(name, "tab-group=\"knobs\" value-list-manual-tag=\"ui:value-list-manual\" title=\"x\"");
    views +=
        listView("other", "tab-group=\"a.b#2\" value-list-manual-tag=\"ui:value-list-manual\" title=\"x\"");
    build(views, "", "", "width=\"400\" height=\"300\"", valueListTemplates());
    auto* knobs = editor.find<kel::CValueList>("ui.root.tab-group-value-list-knobs");
    ASSERT_NE(knobs, nullptr);
    EXPECT_EQ(texts(knobs->titles()), (Lines{"ui.root.k1", "ui.root.k2", "ui.root.k3"}));
    auto* other = editor.find<kel::CValueList>("ui.root.tab-group-value-list-a--b--2");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->titles().count(), 1);
    EXPECT_EQ(kel::test::text(view("ui.root.other")->tabGroupListPath()), ".tab-group-value-list-a--b--2");
    // A field that leaves the tree leaves its group.
    view("ui.root.k2")->destroy();
    EXPECT_EQ(texts(knobs->titles()), (Lines{"ui.root.k1", "ui.root.k3"}));
}

TEST_F(TextViewContent, EditBoxFlags) {
    struct Case {
        const char* attrs;
        bool dbl, single, click;
    };
    const Case cases[] = {
        {"is-editbox-on-dblclick=\"true\" is-editbox-on-singleclick=\"true\" is-editbox-on-click=\"true\"",
         true, false, false},
        {"is-editbox-on-singleclick=\"true\" is-editbox-on-click=\"true\"", false, true, true},
        {"is-editbox-on-click=\"true\"", false, false, true},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        TextViewWorld w;
        w.build(listView("v", std::string(c.attrs) + " title=\"x\""));
        kel::CTextView* v = w.view("ui.root.v");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->isEditBoxOnDblClick(), c.dbl) << c.attrs;
        EXPECT_EQ(v->isEditBoxOnSingleClick(), c.single) << c.attrs;
        EXPECT_EQ(v->isEditBoxOnClick(), c.click) << c.attrs;
    }
}

TEST_F(TextViewContent, ValueListTitlesCutAtTheSeparator) {
    struct Case {
        const char* single;
        Lines shown;
    };
    const Case cases[] = {{"-1", {"A", "B"}}, {"1", {"B"}}, {"5", {""}}};
    for (const Case& c : cases) {
        TextViewWorld w;
        w.build(
            valueList("values", {"A;1", "B;2"}) +
            listView("v",
                     std::string("text-source=\"^values\" separator-char=\";\" text-source-single-value=\"") +
                         c.single + "\""));
        kel::CTextView* v = w.view("ui.root.v");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(paragraphs(v), c.shown) << c.single;
        EXPECT_FALSE(v->isDisabled());
    }
}

TEST_F(TextViewContent, DynamicListItemsAndTheirStates) {
    build("<test:dynlist name=\"dyn\" items=\"One;1|Two;2|Three\" unavailable=\"1\" active=\"2\"/>" +
          listView("v", "text-source=\"^dyn\" separator-char=\";\" is-paragraph-selectable=\"true\" "
                        "active-paragraph-prefix=\"&gt; \""));
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(paragraphs(v), (Lines{"One", "[N/A]Two", "Three"}));
    // The active item is drawn with the prefix: two more runs.
    ASSERT_EQ(v->textModel()->paragraph(2).lineCount(), 1);
    EXPECT_EQ(v->textModel()->paragraph(2).line(0)->runs.count(), 7);
    EXPECT_EQ(v->listId(), 0);
    // The unavailable paragraph cannot be selected.
    EXPECT_FALSE(v->textModel()->setSelectedParagraph(1));
    EXPECT_EQ(v->textModel()->selectedParagraph(), -1);
    EXPECT_EQ(kel::test::text(v->itemTexts()[0]), "One;1"); // the raw items are kept
}

// A view that does not name the parent list shows the provider's top list (list 0), as one that
// names -1 does, not the child list of the top list's first item.
TEST_F(TextViewContent, WithoutAParentListTheTopListIsShown) {
    build("<test:dynlist name=\"dyn\" items=\"One|Two\"/>"
          "<ui:textview name=\"v\" font-name=\"shared::font.synthetic\" text-source=\"^dyn\" "
          "is-read-only=\"true\" width=\"200\" height=\"200\"/>");
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->listId(), 0);
    EXPECT_EQ(paragraphs(v), (Lines{"One", "Two"}));
}

// A value list seen through "ui:dynlist-value-list": each item once, however often the list
// reports a change while the view is being made.
TEST_F(TextViewContent, AWrappedValueListShowsEachItemOnce) {
    build(valueList("names", {"One", "Two"}) + "<ui:dynlist-value-list name=\"dyn\" value-list=\"^names\"/>" +
          listView("v", "text-source=\"^dyn\""));
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(paragraphs(v), (Lines{"One", "Two"}));
    EXPECT_EQ(v->itemTexts().count(), 2);
}

TEST_F(TextViewContent, OnlyChangedParagraphsAreParsedAgain) {
    build("<test:dynlist name=\"dyn\" items=\"a|b|c|d|e\"/>" + listView("v", "text-source=\"^dyn\""));
    kel::CTextView* v = view("ui.root.v");
    auto* dyn = editor.find<CTestDynList>("ui.root.dyn");
    ASSERT_TRUE(v && dyn);
    kel::CTextWrapper* t = v->textModel();
    t->update();
    const int64_t before = t->parseCount();
    ASSERT_EQ(dyn->setItems({"a", "B", "c"}), "");
    EXPECT_EQ(paragraphs(v), (Lines{"a", "B", "c"}));
    EXPECT_EQ(t->parseCount() - before, 1); // only the changed one
    ASSERT_EQ(dyn->setItems({"a", "B", "c", "x", "y"}), "");
    EXPECT_EQ(paragraphs(v), (Lines{"a", "B", "c", "x", "y"}));
    EXPECT_EQ(t->parseCount() - before, 3); // the two appended ones
}

TEST_F(TextViewContent, AnEmptySourceShowsTheNoItemsLine) {
    // Without "allow-no-paragraphs" the model keeps one empty paragraph: the update must still
    // end, and the no-items line takes that paragraph's place.
    for (const char* allow : {"true", "false"}) {
        TextViewWorld w;
        w.build(
            "<test:dynlist name=\"dyn\" items=\"a|b\"/>" +
                listView("v", std::string(
                                  "text-source=\"^dyn\" no-items-title=\"Nothing\" allow-no-paragraphs=\"") +
                                  allow + "\""),
            "text-source-updated", "ui.root.v");
        kel::CTextView* v = w.view("ui.root.v");
        auto* dyn = w.editor.find<CTestDynList>("ui.root.dyn");
        ASSERT_TRUE(v && dyn);
        EXPECT_FALSE(v->isDisabled());
        ASSERT_EQ(dyn->setItems({}), "");
        EXPECT_TRUE(v->isDisabled()) << allow;
        EXPECT_TRUE(v->isNoItems());
        EXPECT_EQ(paragraphs(v), (Lines{"Nothing"})) << allow;
        ASSERT_EQ(dyn->setItems({"c"}), "");
        EXPECT_FALSE(v->isDisabled());
        EXPECT_EQ(paragraphs(v), (Lines{"c"})) << allow;
        EXPECT_EQ(w.heard(), (Lines{"text-source-updated", "text-source-updated"}));
        (void)0;
    }
}

TEST_F(TextViewContent, MaxItemCountSetsTheGrowthLimit) {
    build("", "", "",
          "width=\"400\" height=\"300\"><template name=\"test-limited\">" +
              std::string("<ui:textview font-name=\"shared::font.synthetic\" paragraph-spacing=\"10\" "
                          "max-item-count=\"5\" title=\"x\"/>") +
              "</template");
    kel::CView* root = editor.view("ui.root");
    ASSERT_NE(root, nullptr);
    root->area()->setScaleVariables(2.0, 2.0);
    kel::CTextView* v = nullptr;
    ASSERT_EQ(kel::test::takeMessage(
                  root->createChild(v, CString("test-limited"), CString("limited"), true, nullptr)),
              "");
    ASSERT_NE(v, nullptr);
    // (6 x (ascent + descent) + 5 x spacing) / scale, the metrics at scale 2: 20 (less the
    // model's 1/5000) and 6.
    const double ascent = 10 * 2 * 0.9998, descent = 3 * 2;
    EXPECT_DOUBLE_EQ(v->maxTextHeight(), (6 * (ascent + descent) + 5 * 10) / 2);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("max-text-height"), v->maxTextHeight());
}

TEST_F(TextViewContent, ValidatingTheSelection) {
    build(valueList("values", {"a", "b", "c"}) +
              listView("v", "text-source=\"^values\" is-paragraph-selectable=\"true\"") +
              listView("e", "is-paragraph-selectable=\"true\" allow-no-paragraphs=\"true\""),
          "selected-paragraph-changed", "ui.root.v|ui.root.e");
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    struct Case {
        int32_t before, after;
    };
    for (const Case& c : {Case{-1, 0}, Case{7, 2}, Case{1, 1}}) {
        v->textModel()->setSelectedParagraph(-1);
        // An index past the end reads as the model's empty record, which it takes.
        v->textModel()->setSelectedParagraph(c.before);
        ASSERT_EQ(v->textModel()->selectedParagraph(), c.before);
        heard();
        ASSERT_EQ(kel::test::takeMessage(v->validateSelectedParagraph(true)), "");
        EXPECT_EQ(v->textModel()->selectedParagraph(), c.after) << c.before;
        EXPECT_EQ(heard().size(), c.before == c.after ? 0u : 1u) << c.before;
    }
    kel::CTextView* e = view("ui.root.e");
    ASSERT_NE(e, nullptr);
    e->textModel()->update();
    ASSERT_EQ(e->textModel()->paragraphCount(), 0);
    e->textModel()->setSelectedParagraph(0);
    ASSERT_EQ(kel::test::takeMessage(e->validateSelectedParagraph(false)), "");
    EXPECT_EQ(e->textModel()->selectedParagraph(), -1);
}

TEST_F(TextViewContent, ListenersReadTheNewSelection) {
    build(valueList("values", {"a", "b", "c"}) +
              listView("v", "text-source=\"^values\" is-paragraph-selectable=\"true\""),
          "selected-paragraph-changed", "ui.root.v");
    kel::CTextView* v = view("ui.root.v");
    ASSERT_TRUE(v && rec);
    int32_t seen = -2;
    rec->onHeard = [&](const kel::test::CHeardEvent&) -> CError* {
        seen = v->textModel()->selectedParagraph();
        return nullptr;
    };
    ASSERT_EQ(kel::test::takeMessage(v->validateSelectedParagraph(true)), "");
    EXPECT_EQ(seen, 0);
    rec->onHeard = nullptr;
}

TEST_F(TextViewContent, TitleAlignmentAndFont) {
    build(listView("v", "title=\"Hello\""), "title-changed", "ui.root.v");
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(paragraphs(v), (Lines{"Hello"}));
    EXPECT_EQ(editor.set(v, "title", "Hello"), "");
    EXPECT_EQ(heard(), Lines{});
    EXPECT_EQ(editor.set(v, "title", "Bye"), "");
    EXPECT_EQ(heard(), Lines{"title-changed"});
    EXPECT_EQ(paragraphs(v), (Lines{"Bye"}));
    // Alignment words are compared exactly: a capitalised word centres. The layout dump shows
    // the code through the line's x: "Bye" is 21 wide in a 200 wide view.
    v->textModel()->setAvailableWidth(200);
    auto lineX = [&](const char* word) {
        EXPECT_EQ(editor.set(v, "text-alignment", word), "");
        v->textModel()->update();
        return v->textModel()->lineCount() > 0 ? v->textModel()->lineAt(0)->x : -1.0;
    };
    const double left = lineX("left"), right = lineX("right"), centre = lineX("center");
    EXPECT_LT(left, centre);
    EXPECT_LT(centre, right);
    EXPECT_EQ(lineX("Left"), centre);
    EXPECT_EQ(lineX("Right"), centre);
    // A wrong font name is reported every time it is set, and the font stays.
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(
            editor.set(v, "font-name", "shared::font.nothing").find("Font 'shared::font.nothing' not found."),
            std::string::npos)
            << i;
    EXPECT_NE(editor.set(v, "font-name", "").find("Attribute 'font-name' is empty"), std::string::npos);
    EXPECT_EQ(v->textModel()->fontVariant(3), shared.font()->variantAt(3));
}

} // namespace

namespace {

// The dump of a text view leads with its layout, worked out by hand: "ab" at scale 1 is two
// 7-pixel letters on one 13-pixel line (12.998 rounded up, its top 0.001) with the glyphs at
// ceil(12.998) - ceil(3) = 10. A parent's dump carries it for its text view child, one level in.
TEST_F(TextViewContent, TheDumpLeadsWithTheLayout) {
    build("<ui:view name=\"box\" width=\"300\" height=\"200\">" +
          listView("v", "title=\"ab\" height=\"50\" line-height-modifier=\"0\"") + "</ui:view>");
    kel::CTextView* v = view("ui.root.box.v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(layout(), "");
    const Lines layoutLines = {
        "FontAscent 10.00",
        "FontDescent 3.00",
        "FontHeight 13.00",
        "LineHeightModifier 0.00 (original 0.00, winscale 1.00)",
        "TextSize 14.00 x 13.00",
        "AvailableHeight 50.00",
        "AlignOffsetY 0.00",
        "Paragraph[0].StartY 0.00",
        "Paragraph[0].Line[0].StartY 0.00",
        "Paragraph[0].Line[0].Height 13.00",
        "Paragraph[0].Line[0].Char[0].ShiftY 10.00",
        "Paragraph[0].Line[0].Char[1].ShiftY 10.00",
    };
    {
        kel::test::CLogCapture log;
        CStringArray extra;
        extra.add(CString("extra line"));
        ASSERT_EQ(v->dump(nullptr, 0, &extra), nullptr);
        const Lines lines = log.lines();
        ASSERT_GT(lines.size(), layoutLines.size() + 2);
        EXPECT_EQ(lines[0], "<ui:textview> // ui.root.box.v");
        for (size_t i = 0; i < layoutLines.size(); ++i) EXPECT_EQ(lines[i + 1], "    " + layoutLines[i]);
        EXPECT_EQ(lines[layoutLines.size() + 1], "    extra line");
        EXPECT_EQ(lines.back(), "</ui:textview>");
    }
    {
        kel::test::CLogCapture log;
        ASSERT_EQ(editor.view("ui.root.box")->dump(nullptr, 0, nullptr), nullptr);
        const Lines lines = log.lines();
        const auto open = std::find(lines.begin(), lines.end(), "    <ui:textview>    ");
        ASSERT_NE(open, lines.end());
        ASSERT_GT(size_t(lines.end() - open), layoutLines.size());
        for (size_t i = 0; i < layoutLines.size(); ++i)
            EXPECT_EQ(*(open + 1 + long(i)), "        " + layoutLines[i]);
    }
    // Listing another object through the text view lists that object only.
    kel::test::CLogCapture log;
    ASSERT_EQ(v->dump(editor.view("ui.root.box"), 0, nullptr), nullptr);
    const Lines lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "<ui:view> // ui.root.box");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "    <ui:textview>    "), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "    FontAscent 10.00"), 0);
}

} // namespace

} // namespace textviewcontenttest
