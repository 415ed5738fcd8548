// The ruler area: the caption list the ruler drives, preparation that stops at a caption without
// font, and the text colour it names in slot 0 of its colour table.
#include "UI/Support/ViewTestSupport.h"

#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CRulerArea.h"

#include <gtest/gtest.h>

namespace rulerareatest {

namespace {

TEST(RulerArea, KeepsAndPreparesCaptions) {
    viewtest::CEditor editor;
    editor.buildOk(viewtest::editorXml("<ui:ruler-area name=\"labels\" placement=\"overlay\" width=\"50\" "
                                       "height=\"20\" text-color=\"Ink\"/>"));
    auto* area = editor.find<kel::CRulerArea>("ui.root.labels");
    ASSERT_NE(area, nullptr);
    ASSERT_NE(area->colorTable(), nullptr);
    EXPECT_STREQ(area->colorTable()->colorNames()[0].narrowData(), "Ink");

    EXPECT_TRUE(area->prepareDraw()); // no captions
    kel::CCaptionText* first = area->addCaption();
    first->text = kel::CString("12");
    EXPECT_EQ(area->captionCount(), 1);
    EXPECT_FALSE(area->prepareDraw()); // no font
    area->addCaption()->text = kel::CString("6");
    EXPECT_EQ(area->caption(1)->text, "6");
    EXPECT_EQ(area->caption(2), nullptr);
    area->removeFirstCaption();
    EXPECT_EQ(area->captionCount(), 1);
    EXPECT_EQ(area->caption(0)->text, "6");
}

} // namespace

} // namespace rulerareatest
