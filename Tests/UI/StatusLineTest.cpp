// The status line jumps to the other edge of its parent whenever the mouse enters it.
#include "StateTestSupport.h"

namespace {

using namespace statetest;

class StatusLineTest : public StateFixture {};

TEST_F(StatusLineTest, EachEntryFlipsBottomAndTop) {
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
        if (editor.root) editor.root->destroy();
        editor.root = nullptr;
        build(std::string("<ui:status-line-controller name=\"s\" placement=\"") + c.initial +
              "\" width=\"100\" height=\"20\" has-view-states=\"true\">"
              "<ui:view-command name=\"c\" on-event=\"mouse-enter\" run-event=\"ping\" "
              "run-event-target=\"ui.sink\"/>"
              "</ui:status-line-controller>");
        for (const std::string& expected : c.after) {
            ASSERT_EQ(run(view("ui.root.s"), "mouse-enter"), "");
            EXPECT_EQ(attr("ui.root.s", "placement"), expected);
        }
        // The view's own entry behaviour still runs: its commands and "hover".
        EXPECT_EQ(trace().size(), c.after.size());
        EXPECT_TRUE(view("ui.root.s")->isStateActive(CString("hover")));
    }
}

} // namespace
