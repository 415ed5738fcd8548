// The selectors of stored settings, made from the product's own templates on its editor: the
// oversampling row (values from -1), the phase row and the frame-rate row follow their shared
// attribute, store a click through it, never store a selection that did not come from a click,
// and a second editor of the process follows after a main-loop pump; the view command
// "reset-shared-attr" returns a setting to its default in both.
#include "UI/Support/SelectorSupport.h"

#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataGroup.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Objects/CSharedAttribute.h"
#include "UI/Controls/CSelectorSharedAttr.h"

namespace selectorsettingstest {

namespace {

using namespace selectortest;

class SelectorSettingsTest : public SelectorRig {
protected:
    void TearDown() override {
        if (second) second->destroy();
        second = nullptr;
        SelectorRig::TearDown();
    }
    CSharedAttribute* shared(CObject* tree, const char* path) {
        return dynamic_cast<CSharedAttribute*>(tree->findObject(CString(path)));
    }
    std::string store(const char* path, const char* text) {
        CSharedAttribute* attribute = shared(editor, path);
        if (!attribute) return "no shared attribute";
        std::string error = takeMessage(attribute->storeValue(CString(text)));
        run(0.0); // the attributes follow through their posted "update"
        return error;
    }
    static std::string groupItem(const char* name) {
        return str(readAppDataString(*appDataGroup(), CString(name), CString("<none>")));
    }
    static std::string globalItem(const char* name) {
        return str(readAppDataString(*appDataGlobal(), CString(name), CString("<none>")));
    }
    // A second editor of the same instance, as a host opens one more window.
    CView* openSecond() {
        EXPECT_EQ(takeMessage(CApplication::instance()->initRootObject(second, CString())), "");
        EXPECT_EQ(takeMessage(second->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, true)),
                  "");
        EXPECT_EQ(takeMessage(second->loadXMLData(CString("UserInterface.xml"), true)), "");
        return dynamic_cast<CView*>(second->findObject(CString("ui.main-window")));
    }
    CObject* second = nullptr;
};

TEST_F(SelectorSettingsTest, OversamplingRowMapsButtonsToValuesFromMinusOne) {
    ASSERT_EQ(store("ui.group-data.oversampling-level", "0"), "");
    auto* os = dynamic_cast<CSelectorSharedAttr*>(add(root, "ui:selector-oversampling", "os", {}));
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(titles(os), (std::vector<std::string>{"1X", "2X", "4X", "8X"}));
    EXPECT_EQ(os->valueIncrement(), -1);
    EXPECT_EQ(row(os), "0100");
    ASSERT_EQ(click(os, 3), "");
    EXPECT_EQ(groupItem("oversampling-level"), "2");
    run(0.0);
    EXPECT_EQ(os->getAttrInt("value"), 2); // the link brought the stored value back
    EXPECT_EQ(row(os), "0001");
    ASSERT_EQ(click(os, 0), "");
    EXPECT_EQ(groupItem("oversampling-level"), "-1");
}

TEST_F(SelectorSettingsTest, AValueOutsideTheRowActivatesNothingAndAClickStillStores) {
    ASSERT_EQ(store("ui.group-data.oversampling-level", "7"), "");
    auto* os = dynamic_cast<CSelectorSharedAttr*>(add(root, "ui:selector-oversampling", "os", {}));
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(row(os), "0000");
    EXPECT_EQ(os->activeIndex(), -1);
    ASSERT_EQ(click(os, 1), "");
    EXPECT_EQ(groupItem("oversampling-level"), "0");
}

TEST_F(SelectorSettingsTest, ASelectionThatIsNoClickNeverStores) {
    ASSERT_EQ(store("ui.group-data.oversampling-level", "1"), "");
    auto* os = dynamic_cast<CSelectorSharedAttr*>(add(root, "ui:selector-oversampling", "os", {}));
    ASSERT_NE(os, nullptr);
    ASSERT_EQ(setAttr(os, "active-button", "3"), "");
    ASSERT_EQ(setAttr(os, "value", "0"), "");
    EXPECT_EQ(row(os), "0100");
    EXPECT_EQ(groupItem("oversampling-level"), "1");
    // The value already shown again: nothing changes.
    ASSERT_EQ(setAttr(os, "value", "0"), "");
    EXPECT_EQ(row(os), "0100");
    EXPECT_EQ(groupItem("oversampling-level"), "1");
}

TEST_F(SelectorSettingsTest, FrameRateRowFindsTheButtonOfTheNumber) {
    auto* fps = dynamic_cast<CSelectorFPS*>(add(root, "ui:selector-fps-row", "fps", {}));
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(titles(fps), (std::vector<std::string>{"20", "30", "40", "50", "60", "72"}));
    EXPECT_EQ(row(fps), "001000"); // the product's default, 40
    struct Case {
        const char* value;
        const char* row;
    };
    for (const Case& c :
         {Case{"45", "000000"}, Case{"60", "000010"}, Case{"72", "000001"}, Case{"abc", "000000"}}) {
        ASSERT_EQ(setAttr(fps, "value", c.value), "");
        EXPECT_EQ(row(fps), c.row) << c.value;
    }
    EXPECT_EQ(globalItem("frames-per-second"), "<none>"); // none of these stored
    ASSERT_EQ(click(fps, 1), "");
    EXPECT_EQ(globalItem("frames-per-second"), "30");
    run(0.0);
    EXPECT_EQ(fps->getAttrInt("value"), 30);
    EXPECT_EQ(row(fps), "010000");
}

TEST_F(SelectorSettingsTest, ASecondEditorFollowsAfterAPump) {
    auto* phase = dynamic_cast<CSelectorSharedAttr*>(add(root, "ui:selector-phase", "phase", {}));
    ASSERT_NE(phase, nullptr);
    EXPECT_EQ(titles(phase), (std::vector<std::string>{"Min-Phase", "Lin-Phase"}));
    EXPECT_EQ(row(phase), "10");
    CView* otherRoot = openSecond();
    ASSERT_NE(otherRoot, nullptr);
    CObject* made = nullptr;
    ASSERT_EQ(takeMessage(otherRoot->createChild(made, CString("ui:selector-phase"), CString("phase"), true,
                                                 nullptr)),
              "");
    auto* other = dynamic_cast<CSelectorSharedAttr*>(made);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(click(phase, 1), "");
    EXPECT_EQ(row(other), "10"); // not before the pump
    run(0.0);
    EXPECT_EQ(row(other), "01");
    EXPECT_EQ(row(phase), "01");

    // The view command that resets a setting, on a real shared attribute: both follow.
    CAttrMap attrs;
    attrs.findOrInsertCStr("on-event")->value.setText(CString("mouse-release"));
    attrs.findOrInsertCStr("reset-shared-attr")
        ->value.setText(CString("ui.local-data.lp-oversampling-enable"));
    CObject* command = nullptr;
    ASSERT_EQ(takeMessage(root->createChild(command, CString("ui:view-command"), CString("reset-phase"),
                                            false, &attrs)),
              "");
    CAttrMap none;
    ASSERT_EQ(takeMessage(root->runCommand(CString("mouse-release"), &none)), "");
    run(0.0);
    EXPECT_EQ(str(readAppDataString(*appDataLocal(), CString("lp-oversampling-enable"), CString("<none>"))),
              "0");
    EXPECT_EQ(row(phase), "10");
    EXPECT_EQ(row(other), "10");
}

} // namespace

} // namespace selectorsettingstest
