// The status line jumps to the other edge of its parent whenever the mouse enters it.
#include "UI/Support/ViewTestSupport.h"

#include <string>
#include <vector>

namespace statuslinetest {

namespace {

using kel::CAttrMap;
using kel::CString;
using kel::CView;

TEST(StatusLine, EachEntryFlipsBottomAndTop) {
    struct Case {
        const char* initial;
        std::vector<std::string> after; // placement after each entry
    };
    const Case cases[] = {
        {"bottom", {"top", "bottom", "top"}},
        {"top", {"bottom", "top"}},
        {"inline", {"bottom", "top"}},
        {"", {"bottom", "top"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        viewtest::CEditor editor;
        editor.buildOk(viewtest::editorXml(
            std::string("<ui:status-line-controller name=\"s\" placement=\"") + c.initial +
            "\" width=\"100\" height=\"20\" has-view-states=\"true\">"
            "<ui:view-command name=\"c\" on-event=\"mouse-enter\" toggle-attr=\"entered\"/>"
            "</ui:status-line-controller>"));
        CView* s = editor.view("ui.root.s");
        ASSERT_NE(s, nullptr);
        for (const std::string& expected : c.after) {
            CAttrMap none;
            ASSERT_EQ(kel::test::takeMessage(s->runEvent(CString("mouse-enter"), none)), "");
            EXPECT_EQ(kel::test::text(s->getAttrString("placement")), expected);
        }
        // The view's own entry behaviour still runs: its commands and "hover".
        EXPECT_EQ(s->getAttrBool("entered"), c.after.size() % 2 == 1);
        EXPECT_TRUE(s->isStateActive(CString("hover")));
    }
}

} // namespace

} // namespace statuslinetest
