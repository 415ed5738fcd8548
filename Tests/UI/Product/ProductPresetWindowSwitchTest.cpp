// The product's preset windows share one template and one popup tag: the main window's command of
// one of them, run while another is open, puts the window asked for in place of the open one (the
// user is never left with neither), the command of the open one closes it as a toggle does, and a
// preset window coming or going leaves the other tool windows alone.
#include "ProductEditorHost.h"

#include "UI/Presets/CPresetManager.h"
#include "UI/Views/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace productpresetwindowswitchtest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

class ProductPresetWindowSwitch : public test::ProductEditorHost {
protected:
    // Runs the main window's command as its button does and lets the editor settle: the answers
    // of the instance, the opener's retry of a request that waited for a window to go.
    void command(const std::string& name) {
        ASSERT_EQ(takeMessage(find<CView>("ui.main-window")->runCommand(CString(name.c_str()), nullptr)), "");
        for (int i = 0; i < 5; ++i) {
            poll();
            run(0.1);
        }
    }
    // The window position ids of the open windows below the main window's root view (popups,
    // tool windows), in child order; a window asked to close counts as gone.
    std::vector<std::string> openIds() {
        std::vector<std::string> ids;
        for (CObject* child : find<CView>("ui.main-window")->children()) {
            auto* root = dynamic_cast<CView*>(child);
            CWindowRenderer* window = root ? root->getWindow() : nullptr;
            if (!window || window->rootView() != root || window->isCloseRequested()) continue;
            ids.push_back(str(root->getAttrString("window-position-id")));
        }
        return ids;
    }
};

// Each preset window in turn, from the Preset Manager on: every command puts its window in place
// of the one open before, with its own title, registry and store, so exactly one preset window is
// open at each step.
TEST_F(ProductPresetWindowSwitch, EachPresetWindowTakesThePlaceOfTheOpenOne) {
    struct Case {
        const char* id;
        const char* title;
        const char* registry;
    };
    const Case cases[] = {
        {"preset-manager", "Preset Manager", "plugin.param-registry"},
        {"eq-presets", "Equalizer Presets", "plugin.param-registry-eq"},
        {"routing-presets", "Routing Presets", "plugin.param-registry-io"},
        {"eqareas-presets", "EQ Areas Mode Presets", "plugin.param-registry-eqareas"},
        {"spectrum-presets", "Spectrum Mode Presets", "plugin.param-registry-spectrum"},
        {"uicolor-presets", "UI Color Presets", "plugin.param-registry-uicolor"},
        // Back to the first: the one it replaces is not the first's neighbour in the list.
        {"preset-manager", "Preset Manager", "plugin.param-registry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_NO_FATAL_FAILURE(command(std::string("open-") + c.id));
        ASSERT_EQ(openIds(), std::vector<std::string>{c.id});
        for (CObject* child : find<CView>("ui.main-window")->children()) {
            auto* window = dynamic_cast<CPresetManager*>(child);
            if (!window) continue;
            EXPECT_EQ(str(window->getAttrString("title")), c.title);
            EXPECT_EQ(str(window->getAttrString("param-registry")), c.registry);
            EXPECT_NE(window->getNativeWindow(), nullptr);
        }
    }
}

// The command of the window that is open closes it and opens nothing (the toggle), and the next
// one opens it again.
TEST_F(ProductPresetWindowSwitch, TheOpenWindowsOwnCommandClosesIt) {
    ASSERT_NO_FATAL_FAILURE(command("open-eq-presets"));
    ASSERT_EQ(openIds(), std::vector<std::string>{"eq-presets"});
    ASSERT_NO_FATAL_FAILURE(command("open-eq-presets"));
    EXPECT_EQ(openIds(), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(command("open-eq-presets"));
    EXPECT_EQ(openIds(), std::vector<std::string>{"eq-presets"});
}

// A tool window of another template stays open while one preset window replaces another, and a
// preset window closes without taking it along.
TEST_F(ProductPresetWindowSwitch, OtherToolWindowsStayOpen) {
    ASSERT_NO_FATAL_FAILURE(command("open-routing"));
    ASSERT_NO_FATAL_FAILURE(command("open-preset-manager"));
    ASSERT_EQ(openIds(), (std::vector<std::string>{"routing", "preset-manager"}));
    ASSERT_NO_FATAL_FAILURE(command("open-eq-presets"));
    EXPECT_EQ(openIds(), (std::vector<std::string>{"routing", "eq-presets"}));
    ASSERT_NO_FATAL_FAILURE(command("open-eq-presets"));
    EXPECT_EQ(openIds(), std::vector<std::string>{"routing"});
}

} // namespace

} // namespace productpresetwindowswitchtest
