// The product's tool windows of the routing, the channel labels and group names, the analyser's
// settings, the release notes and the product itself, opened from the main window on a hosted
// product instance: each opens without an error line, remembers where the user left it under its
// own name, and its controls write the instance's parameters, each edit one undo entry.
#include "ProductEditorHost.h"
#include "Support/TempFolder.h"

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Dialogs/CURLOpener.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace producttoolwindowstest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

// What no line of the log may hold while a window of our own opens and is used.
const char* const kFaults[] = {
    "Color not found", "Target object not found",           "NULL pointer", "rror", "not found", "Unable to",
    "nvalid",          "Parent window position ID is empty"};

class ProductToolWindows : public test::ProductEditorWithStores {
protected:
    void close(const std::string& window) {
        CAttrMap none;
        ASSERT_EQ(takeMessage(find<CObject>(window)->runEvent(CString("close-window"), none)), "");
        run(0.5);
        ASSERT_EQ(find<CObject>(window), nullptr);
    }
    // Values and texts of the main module's parameters, by their names below it.
    double value(const std::string& name, int32_t element, int32_t group = 0) {
        return param("plugin.modMain." + name)->values().value(group, element);
    }
    std::string text(const std::string& name, int32_t element) {
        return str(param("plugin.modMain." + name)->getText(0, element));
    }
    // A pick from the popup list of a cell's button, as the list hands it to the button.
    void pick(const std::string& button, int32_t index) {
        CAttrMap result;
        result.findOrInsertCStr("index")->value.setInt(index);
        ASSERT_EQ(takeMessage(find<CObject>(button)->runEvent(CString("popup-result"), result)), "");
        poll();
        run(0.1);
    }
    // The item texts of a popup cell's list, as its popup shows them.
    std::vector<std::string> items(const std::string& list) {
        std::vector<std::string> out;
        auto* values = find<CValueList>(list);
        EXPECT_NE(values, nullptr) << list;
        if (!values) return out;
        for (int32_t i = 0; i < values->titles().count(); ++i) out.push_back(str(values->titles()[i]));
        return out;
    }
    void type(const std::string& path, const std::u32string& keys) {
        auto* field = find<CReadOutAlt>(path);
        ASSERT_NE(field, nullptr) << path;
        CAttrMap focus;
        focus.findOrInsertCStr("key-focus-view")->value.setText(field->getFullName());
        focus.findOrInsertCStr("is-tab")->value.setInt(1);
        ASSERT_EQ(takeMessage(field->getWindow()->runEvent(CString("change-key-focus"), focus)), "");
        for (char32_t c : keys) {
            CAttrMap key;
            key.findOrInsertCStr("keycode")->value.setInt(int32_t(c));
            ASSERT_EQ(takeMessage(field->runEvent(CString("key-press"), key)), "");
        }
        ASSERT_EQ(takeMessage(field->releaseKeyFocus()), "");
        poll();
        run(0.1);
    }
    static std::string fire(CObject* object, const char* event) {
        CAttrMap none;
        return takeMessage(object->runEvent(CString(event), none));
    }
    std::string stored(CAppData& store, const std::string& item) {
        return str(readAppDataString(store, CString(item.c_str()), CString()));
    }

};

struct ToolWindow {
    const char* event;
    const char* id;
    const char* title;
    bool isGlobal;
};
const ToolWindow kWindows[] = {
    {"open-routing", "routing", "Routing", false},
    {"open-chanlabels", "chanlabels", "Channel Labels", true},
    {"open-groupnames", "groupnames", "Group Names", true},
    {"open-spectrum-editor", "spectrum-editor", "Spectrum Settings", false},
    {"open-whatsnew", "whatsnew", "What's New", false},
    {"open-about", "plugin", "About", false},
};

// Every window opens from its command without an error line, with its title on a native window of
// its own; closed, it keeps its place relative to the main window under "winpos-main-" and its
// id (the label and name windows in the store every product shares), and opens there again.
TEST_F(ProductToolWindows, EachWindowOpensCleanlyAndReopensWhereItWasLeft) {
    for (const ToolWindow& w : kWindows) {
        SCOPED_TRACE(w.id);
        test::CLogCapture log;
        const std::string path = openWindow(w.event);
        ASSERT_FALSE(path.empty());
        auto* root = find<CView>(path);
        EXPECT_EQ(str(root->getAttrString("window-position-id")), w.id);
        EXPECT_EQ(str(find<CObject>(path + ".title")->getAttrString("title")), w.title);
        EXPECT_TRUE(root->getAttrBool("is-window-position-stored"));
        EXPECT_EQ(root->getAttrBool("is-window-position-stored-globally"), w.isGlobal);
        CWindowRenderer* window = root->getWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_NE(root->getNativeWindow(), nullptr);

        // Its offset from the main window, in the main window's units (scale 1 here).
        CWindowRenderer* main = find<CView>("ui.main-window")->getWindow();
        const CWindowRenderer::COrigin origin = window->getWindowOrigin();
        const CWindowRenderer::COrigin parent = main->getWindowOrigin();
        const std::string where = std::to_string(int(std::lround(origin.x - parent.x))) + " " +
                                  std::to_string(int(std::lround(origin.y - parent.y)));
        close(path);
        const std::string item = std::string("winpos-main-") + w.id;
        CAppData& store = w.isGlobal ? static_cast<CAppData&>(*global) : static_cast<CAppData&>(*local);
        CAppData& other = w.isGlobal ? static_cast<CAppData&>(*local) : static_cast<CAppData&>(*global);
        EXPECT_EQ(stored(store, item), where);
        EXPECT_EQ(stored(other, item), "");

        // Put elsewhere by the user, it opens there.
        writeAppDataString(store, CString(item.c_str()), CString("30 40"), nullptr);
        const std::string again = openWindow(w.event);
        ASSERT_FALSE(again.empty());
        const CWindowRenderer::COrigin moved = find<CView>(again)->getWindow()->getWindowOrigin();
        EXPECT_EQ(moved.x - main->getWindowOrigin().x, 30.0);
        EXPECT_EQ(moved.y - main->getWindowOrigin().y, 40.0);
        close(again);
        EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
    }
}

// The routing window: a cell per host input, per internal channel (mid/side pairs and groups) and
// per host output; each cell's list names what the element may hold, and a pick writes exactly
// that element of its parameter as one undo entry.
TEST_F(ProductToolWindows, RoutingCellsWriteTheirElementOfTheRouting) {
    test::CLogCapture log;
    const std::string path = openWindow("open-routing");
    ASSERT_FALSE(path.empty());
    const std::string maps = path + ".maps.";
    // A stereo host: inputs L and R, outputs OUT1 and OUT2, eight internal channels.
    auto* inputs = find<CControlArray>(maps + "inputs.array");
    auto* pairs = find<CControlArray>(maps + "ms-pairs.array");
    auto* groups = find<CControlArray>(maps + "groups.array");
    auto* outputs = find<CControlArray>(maps + "outputs.array");
    ASSERT_TRUE(inputs && pairs && groups && outputs);
    EXPECT_EQ(inputs->objectCount(), 2);
    EXPECT_EQ(outputs->objectCount(), 2);
    EXPECT_EQ(pairs->objectCount(), 8);
    EXPECT_EQ(groups->objectCount(), 8);
    EXPECT_EQ(str(inputs->object(1)->getAttrString("object-title")), "R");
    EXPECT_EQ(str(outputs->object(1)->getAttrString("object-title")), "OUT2");
    EXPECT_EQ(items(maps + "inputs.values"),
              (std::vector<std::string>{"---", "1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(items(maps + "ms-pairs.values"), (std::vector<std::string>{"---", "MS1", "MS2", "MS3", "MS4"}));

    // The defaults as the cells show them: L feeds channel 1, channel 3 sits in the second group.
    const std::vector<double> routing0{value("io-params.in-routing", 0), value("io-params.in-routing", 1)};
    EXPECT_EQ(str(find<CObject>(maps + "inputs.array.object0.button")->getAttrString("title")),
              std::to_string(int(routing0[0])));
    EXPECT_EQ(str(find<CObject>(maps + "groups.array.object2.button")->getAttrString("title")),
              str(find<CAudioInterfaceClient>("ui.interface-client")
                      ->getGroupName(int32_t(value("io-params.grouping", 2)))));

    struct Case {
        const char* cell;
        int32_t index;
        const char* param;
        int32_t element;
        double expected;
    };
    const Case cases[] = {
        {"inputs.array.object1", 4, "io-params.in-routing", 1, 4.0},
        {"ms-pairs.array.object2", 2, "io-params.ms-pairs", 2, 2.0},
        {"groups.array.object3", 0, "io-params.grouping", 3, 0.0},
        {"outputs.array.object0", 0, "io-params.out-routing", 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        std::vector<double> before;
        for (int32_t e = 0; e < 8; ++e) before.push_back(value(c.param, e));
        const size_t steps = undoSteps();
        pick(maps + c.cell + ".button", c.index);
        for (int32_t e = 0; e < 8; ++e)
            EXPECT_EQ(value(c.param, e), e == c.element ? c.expected : before[size_t(e)]) << e;
        EXPECT_EQ(undoSteps(), steps + 1);
        // Named as the routing presets' steps are: the routing changed.
        EXPECT_EQ(lastUndoTitle(), "Routing change");
    }
    // The cell shows what it now holds.
    EXPECT_EQ(str(find<CObject>(maps + "ms-pairs.array.object2.button")->getAttrString("title")), "MS2");
    EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
}

// The routing presets: the button's popup lists the shipped presets, and a pick sets the whole
// routing as the preset holds it ("Mid / Side": channels 1 and 2 one pair, each its own group).
TEST_F(ProductToolWindows, TheRoutingPresetPopupSetsTheWholeRouting) {
    test::CLogCapture log;
    const std::string path = openWindow("open-routing");
    ASSERT_FALSE(path.empty());
    const std::string button = path + ".presets";
    const int32_t n = find<CWindowSharedData>("ui.window-shared-data")->popupCounter() + 1;
    ASSERT_EQ(takeMessage(find<CView>(button)->runCommand(CString("mouse-press"), nullptr)), "");
    run(0.1);
    auto* list = find<CTextView>(button + ".popup-" + std::to_string(n) + ".list");
    ASSERT_NE(list, nullptr);
    int32_t index = -1;
    for (int32_t i = 0; i < list->itemTexts().count(); ++i)
        if (str(list->itemTexts()[i]).find("Mid / Side") != std::string::npos) index = i;
    ASSERT_GE(index, 0);

    CAttrMap result;
    result.findOrInsertCStr("list-id")->value.setInt(list->listId());
    result.findOrInsertCStr("index")->value.setInt(index);
    ASSERT_EQ(takeMessage(find<CObject>(button)->runEvent(CString("popup-result"), result)), "");
    poll();
    run(0.1);
    const double pairs[] = {1, 1, 0, 0, 0, 0, 0, 0};
    const double grouping[] = {0, 1, 2, 2, 3, 3, 4, 4};
    for (int32_t e = 0; e < 8; ++e) {
        EXPECT_EQ(value("io-params.ms-pairs", e), pairs[e]) << e;
        EXPECT_EQ(value("io-params.grouping", e), grouping[e]) << e;
    }
    EXPECT_EQ(str(find<CObject>(path + ".maps.ms-pairs.array.object1.button")->getAttrString("title")),
              "MS1");
    EXPECT_EQ(lastUndoTitle(), "Routing preset activate");
    EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
}

// A channel label typed in its field becomes the input's name on the instance as one undo entry,
// and every list of inputs shows it: the label window's own and the routing window's cells.
TEST_F(ProductToolWindows, ATypedChannelLabelRenamesTheInputEverywhere) {
    test::CLogCapture log;
    const std::string routing = openWindow("open-routing");
    const std::string labels = openWindow("open-chanlabels");
    ASSERT_FALSE(routing.empty());
    ASSERT_FALSE(labels.empty());
    auto* rows = find<CControlArray>(labels + ".rows");
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->objectCount(), 2);
    EXPECT_EQ(str(find<CObject>(labels + ".rows.object1.label")->getAttrString("title")), "Input 2");
    EXPECT_EQ(str(find<CReadOutAlt>(labels + ".rows.object1.frame.name")->text()),
              text("io-params.in-channel-names", 1));

    const std::string left = text("io-params.in-channel-names", 0);
    const size_t steps = undoSteps();
    type(labels + ".rows.object1.frame.name", U"Kick In");
    EXPECT_EQ(text("io-params.in-channel-names", 1), "Kick In");
    EXPECT_EQ(text("io-params.in-channel-names", 0), left);
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(lastUndoTitle(), "Channel label change");
    EXPECT_EQ(str(find<CObject>(routing + ".maps.inputs.array.object1")->getAttrString("object-title")),
              "Kick In");
    EXPECT_EQ(items(labels + ".inputs"), (std::vector<std::string>{left, "Kick In"}));

    // The host's own labels on request: the button asks the instance, which takes the stereo
    // host's "L" and "R" back as one step.
    ASSERT_EQ(takeMessage(find<CView>(labels + ".import")->runCommand(CString("mouse-release"), nullptr)),
              "");
    poll();
    run(0.1);
    poll();
    run(0.1);
    EXPECT_EQ(text("io-params.in-channel-names", 0), "L");
    EXPECT_EQ(text("io-params.in-channel-names", 1), "R");
    EXPECT_EQ(undoSteps(), steps + 2);
    EXPECT_EQ(str(find<CReadOutAlt>(labels + ".rows.object1.frame.name")->text()), "R");
    EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
}

// A group name typed in its field names that group for the whole editor, one undo entry.
TEST_F(ProductToolWindows, ATypedGroupNameNamesTheGroup) {
    test::CLogCapture log;
    const std::string path = openWindow("open-groupnames");
    ASSERT_FALSE(path.empty());
    auto* rows = find<CControlArray>(path + ".rows");
    ASSERT_NE(rows, nullptr);
    const int32_t count = find<CAudioInterfaceClient>("ui.interface-client")->groupCount();
    ASSERT_GE(count, 2);
    EXPECT_EQ(rows->objectCount(), count);
    EXPECT_EQ(str(find<CObject>(path + ".rows.object1.label")->getAttrString("title")), "Group 2");

    const std::string first = text("io-params.group-names", 0);
    const size_t steps = undoSteps();
    type(path + ".rows.object1.frame.name", U"Drums");
    EXPECT_EQ(text("io-params.group-names", 1), "Drums");
    EXPECT_EQ(text("io-params.group-names", 0), first);
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(lastUndoTitle(), "Group name change");
    EXPECT_EQ(str(find<CAudioInterfaceClient>("ui.interface-client")->getGroupName(1)), "Drums");
    EXPECT_EQ(items(path + ".groups")[1], "Drums");
    EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
}

// The analyser's settings of the shown group: a pick from a list writes its setting, the switch
// of the second curve turns it on, a typed overlap is taken; each is one undo entry.
TEST_F(ProductToolWindows, SpectrumSettingsWriteTheShownGroupsAnalyser) {
    test::CLogCapture log;
    const std::string path = openWindow("open-spectrum-editor");
    ASSERT_FALSE(path.empty());
    const std::string rows = path + ".settings.";
    const std::string p = "modHalmira.spectrum-params.";
    EXPECT_EQ(items(rows + "block-size.values").size(), 11u);
    EXPECT_EQ(items(rows + "window.values"),
              (std::vector<std::string>{"Hann", "Blackman", "Hi-Res", "Dome"}));
    // The default block size (2048 points) as the button shows it.
    EXPECT_EQ(str(find<CObject>(rows + "block-size.value.object0.button")->getAttrString("title")),
              std::to_string(64 << int(value(p + "block-size", 0))));

    size_t steps = undoSteps();
    pick(rows + "block-size.value.object0.button", 3);
    EXPECT_EQ(value(p + "block-size", 0), 3.0);
    EXPECT_EQ(str(find<CObject>(rows + "block-size.value.object0.button")->getAttrString("title")), "512");
    EXPECT_EQ(undoSteps(), ++steps);
    pick(rows + "second.value.object0.button", 2);
    EXPECT_EQ(value(p + "sectype", 0), 2.0);
    EXPECT_EQ(undoSteps(), ++steps);

    auto* second = find<CButton>(rows + "second.switch");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(value(p + "secenable", 0), 0.0);
    EXPECT_FALSE(second->isActive());
    ASSERT_EQ(takeMessage(second->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.1);
    EXPECT_EQ(value(p + "secenable", 0), 1.0);
    EXPECT_EQ(undoSteps(), ++steps);
    EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
}

// The static spectrum editor's rows edit their own slot: "Predef" fills it from the editor's list
// of shapes and names it after the shape; the row's visibility switch, colour, typed level shift
// and name then write that slot's element and no other. What needs a spectrum is disabled while
// the slot is empty and comes alive with it.
TEST_F(ProductToolWindows, StaticSpectrumRowsEditTheirOwnSlot) {
    test::CLogCapture log;
    const std::string path = openWindow("open-specstatic-editor");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(items(path + ".snapshot-predefs"),
              (std::vector<std::string>{"White Noise (0dB/oct)", "Pink Noise (-3dB/oct)", "Brown Noise (-6dB/oct)",
                                        "Beige Noise (-4.5dB/oct)", "A-weighting", "B-weighting", "C-weighting",
                                        "Combined (-4.5dB/oct)"}));
    const std::string p = "modHalmira.specstatic-params.";
    const std::string row = path + ".c.v.title-frame.view2.";
    auto* data = find<CParamBridge>("ui.specstatic-data-bridge");
    ASSERT_NE(data, nullptr);
    auto filled = [&](int32_t slot) { return data->getDataItem(0, slot, 0).size() > 0; };
    // What needs a spectrum, and what fills one.
    const char* const needing[] = {"cmd.visible", "cmd.name-frame", "cmd.save", "cmd.remove", "look.color",
                                   "look.shift", "look.shift-readout", "info-view"};
    const char* const filling[] = {"cmd.take", "cmd.take2", "cmd.predef", "cmd.load"};
    auto disabled = [&](const char* control) {
        auto* view = find<CView>(row + control);
        EXPECT_NE(view, nullptr) << control;
        return view && view->isDisabled();
    };
    ASSERT_FALSE(filled(2));
    for (const char* control : needing) EXPECT_TRUE(disabled(control)) << control;
    for (const char* control : filling) EXPECT_FALSE(disabled(control)) << control;

    // The list's pick as it reaches the row's button.
    size_t steps = undoSteps();
    CAttrMap pickShape;
    pickShape.findOrInsertCStr("index")->value.setInt(1);
    pickShape.findOrInsertCStr("text")->value.setTextCStr("Pink Noise (-3dB/oct)");
    ASSERT_EQ(takeMessage(find<CObject>(row + "cmd.predef")->runEvent(CString("popup-result"), pickShape)), "");
    poll();
    run(0.1);
    EXPECT_TRUE(filled(2));
    EXPECT_FALSE(filled(1));
    EXPECT_FALSE(filled(3));
    EXPECT_EQ(value(p + "enable", 2), 1.0);
    EXPECT_EQ(text(p + "name", 2), "Pink Noise (-3dB/oct)");
    EXPECT_EQ(lastUndoTitle(), "Static spectrum predef");
    EXPECT_EQ(undoSteps(), ++steps);
    for (const char* control : needing) EXPECT_FALSE(disabled(control)) << control;

    // Each control writes element 2 and leaves the neighbours' defaults.
    auto* visible = find<CButton>(row + "cmd.visible");
    ASSERT_NE(visible, nullptr);
    EXPECT_TRUE(visible->isActive());
    ASSERT_EQ(takeMessage(visible->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.1);
    EXPECT_EQ(value(p + "enable", 2), 0.0);
    EXPECT_EQ(undoSteps(), ++steps);

    EXPECT_EQ(value(p + "color", 2), 10.0);
    pick(row + "look.color.object0.button", 3);
    EXPECT_EQ(value(p + "color", 2), 3.0);
    EXPECT_EQ(value(p + "color", 1), 9.0);
    EXPECT_EQ(value(p + "color", 3), 11.0);
    EXPECT_EQ(undoSteps(), ++steps);

    auto* shift = find<CReadOut>(row + "look.shift-readout");
    ASSERT_NE(shift, nullptr);
    shift->textModel()->setParagraphTextIfChanged(0, CString("-6"));
    ASSERT_EQ(takeMessage(shift->onTextChanged()), "");
    poll();
    run(0.1);
    // Gains are stored as amplitudes.
    EXPECT_NEAR(value(p + "shift", 2), std::pow(10.0, -6.0 / 20.0), 1e-6);
    EXPECT_EQ(value(p + "shift", 1), 1.0);
    EXPECT_EQ(undoSteps(), ++steps);
    // The slider shows the same element: six of its sixty decibels below the middle.
    auto* slider = find<CSimpleSlider>(row + "look.shift");
    ASSERT_NE(slider, nullptr);
    EXPECT_NEAR(slider->value(), 0.4, 1e-6);

    type(row + "cmd.name-frame.name", U"Vocals");
    EXPECT_EQ(text(p + "name", 2), "Vocals");
    EXPECT_EQ(text(p + "name", 1), "Unnamed Spectrum");
    EXPECT_EQ(undoSteps(), ++steps);

    // Cleared, the row goes quiet again.
    ASSERT_EQ(takeMessage(find<CButton>(row + "cmd.remove")->runCommand(CString("mouse-release"), nullptr)), "");
    poll();
    run(0.1);
    EXPECT_FALSE(filled(2));
    for (const char* control : needing) EXPECT_TRUE(disabled(control)) << control;
    EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
}

// The release notes: the shared definitions' releases, a bold heading and a marked line per change.
TEST_F(ProductToolWindows, TheReleaseNotesListEveryChangeUnderItsRelease) {
    test::CLogCapture log;
    const std::string path = openWindow("open-whatsnew");
    ASSERT_FALSE(path.empty());
    auto* notes = find<CTextView>(path + ".frame.notes");
    ASSERT_NE(notes, nullptr);
    std::vector<std::string> lines;
    for (int32_t i = 0; i < notes->itemTexts().count(); ++i) lines.push_back(str(notes->itemTexts()[i]));
    // Read independently from the shared tree: heading, then every change of every topic.
    std::vector<std::string> expected;
    CObject* release = CObject::sharedRoot()->findChild(CString("whatsnew-1-0-0"));
    ASSERT_NE(release, nullptr);
    expected.push_back("[B]Version " + str(release->getAttrString("version")) + ", " +
                       str(release->getAttrString("date")) + "[/B]");
    for (int32_t g = 0; g < release->children().count(); ++g)
        for (int32_t c = 0; c < release->children()[g]->children().count(); ++c)
            expected.push_back("[IMG=is.button#DynListCircle:ListItemMarker] " +
                               str(release->children()[g]->children()[c]->getAttrString("value")));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
}

// About: the product's name and version from its constants, the last check, and the links: each
// button opens its address; the check opens the version page and dates the label.
TEST_F(ProductToolWindows, AboutShowsTheVersionAndOpensTheProductsPages) {
    test::CLogCapture log;
    const std::string path = openWindow("open-about");
    ASSERT_FALSE(path.empty());
    CObject* project = CObject::sharedRoot()->findChild(CString("project"));
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(str(find<CObject>(path + ".product")->getAttrString("title")), "Brennic Halmira");
    EXPECT_EQ(str(find<CObject>(path + ".version")->getAttrString("title")),
              "Version " + str(project->getAttrString("app-version")));

    for (const char* link : {"website", "support"}) {
        SCOPED_TRACE(link);
        urls.addresses.clear();
        ASSERT_EQ(takeMessage(find<CView>(path + "." + link)->runCommand(CString("mouse-release"), nullptr)),
                  "");
        run(0.1);
        EXPECT_EQ(urls.addresses, std::vector<std::string>{
                                      str(project->getAttrString((std::string(link) + "-url").c_str()))});
    }

    auto* label = find<CObject>(path + ".version-check.object0");
    ASSERT_NE(label, nullptr);
    urls.addresses.clear();
    ASSERT_EQ(takeMessage(find<CView>(path + ".check")->runCommand(CString("mouse-release"), nullptr)), "");
    run(0.1);
    EXPECT_EQ(urls.addresses, std::vector<std::string>{str(project->getAttrString("version-check-url"))});
    const std::string title = str(label->getAttrString("title"));
    EXPECT_EQ(title.rfind("(last checked on ", 0), 0u) << title;
    EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
}

} // namespace

} // namespace producttoolwindowstest
