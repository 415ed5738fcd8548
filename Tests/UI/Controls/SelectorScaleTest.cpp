// The window-scale chooser made from the product's template on its editor: the percentage and
// the marked list item follow "scale", a pick is stored with four decimals through the shared
// setting and every open window is told before and after the store unless the editor has a
// fixed scale; closing windows are skipped, a window's error stops the broadcast. Factors outside
// 0.5 to 4 are refused, and a stored one outside that range is read as 1.0.
#include "UI/Support/SelectorSupport.h"

#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

namespace selectorscaletest {

namespace {

using namespace selectortest;

std::string storedScale() {
    return str(readAppDataString(*appDataLocal(), CString("ui-scale"), CString("<none>")));
}

// A window that writes down each "update-window-scale" with the scale stored at that moment;
// with "fail" it answers with an error.
class CScaleWindow : public kel::CWindowRenderer {
public:
    CError* onUpdateWindowScale(CAttrMap& parameters) override {
        int32_t mode = 0;
        CAttrMap::CNode* node = parameters.find("mode");
        if (!node || !node->value.readInt(mode)) mode = 0;
        journal().push_back(str(getShortName()) + " mode " + std::to_string(mode) + " at " + storedScale());
        if (getAttrBool("fail"))
            return kel::chainError(nullptr, CString("test"), 1, getFullName(), CString("refused"));
        return nullptr;
    }
    static std::vector<std::string>& journal() {
        static std::vector<std::string> lines;
        return lines;
    }
};

class SelectorScaleTest : public SelectorRig {
protected:
    void SetUp() override {
        SelectorRig::SetUp();
        if (HasFatalFailure()) return;
        if (!kel::CObjectTypeRegistry::findCreator(CString("test:scale-window"))) {
            static const kel::CObjectCreatorEntry table[] = {
                {"test:scale-window", kel::createObjectOf<CScaleWindow>,
                 kel::CWindowRenderer::registerTypeEvents},
                {"", nullptr, nullptr},
            };
            CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
        }
        CScaleWindow::journal().clear();
        shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
        ASSERT_NE(shared, nullptr);
    }
    void TearDown() override {
        for (CScaleWindow* window : windows) {
            CError::destroy(shared->unregisterWindow(window));
            window->destroy();
        }
        windows.clear();
        SelectorRig::TearDown();
    }
    // A listed window that only records (never initialised as a real one).
    CScaleWindow* window(const char* name) {
        CObject* made = nullptr;
        EXPECT_EQ(takeMessage(ui->addChild(made, CString("test:scale-window"), CString(name), false)), "");
        auto* w = dynamic_cast<CScaleWindow*>(made);
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        EXPECT_EQ(takeMessage(shared->registerWindow(w)), "");
        windows.push_back(w);
        return w;
    }
    CSelectorScale* scaleSelector(std::map<std::string, std::string> attrs = {}) {
        return dynamic_cast<CSelectorScale*>(add(root, "ui:selector-scale", "scale", attrs));
    }
    std::string pick(CSelectorScale* sel, const char* text) {
        CAttrMap parameters;
        parameters.findOrInsertCStr("index")->value.setInt(0);
        parameters.findOrInsertCStr("text")->value.setText(CString(text));
        return takeMessage(sel->runEvent(CString("select-scale"), parameters));
    }
    static std::vector<std::string> takeJournal() {
        std::vector<std::string> out;
        out.swap(CScaleWindow::journal());
        return out;
    }
    CWindowSharedData* shared = nullptr;
    std::vector<CScaleWindow*> windows;
};

TEST_F(SelectorScaleTest, ScaleTextsAndStoredForms) {
    struct Case {
        double factor;
        const char* text;
        const char* stored;
    };
    for (const Case& c :
         {Case{1.25, "125%", "1.2500"}, Case{0.875, "88%", "0.8750"}, Case{1.3, "130%", "1.3000"},
          Case{0.8, "80%", "0.8000"}, Case{1.5, "150%", "1.5000"}, Case{1.00005, "100%", "1.0001"}}) {
        EXPECT_EQ(str(CSelectorScale::scaleText(c.factor)), c.text) << c.factor;
        EXPECT_EQ(str(CSelectorScale::storedForm(c.factor)), c.stored) << c.factor;
    }
}

TEST_F(SelectorScaleTest, TheTitleAndTheMarkedItemFollowTheScale) {
    CSelectorScale* sel = scaleSelector();
    ASSERT_NE(sel, nullptr);
    CObject* button = sel->findChild(CString("button"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(str(button->getAttrString("title")), "100%"); // the stored default, 1.0
    EXPECT_EQ(button->getAttrInt("selected-item"), 2);
    ASSERT_EQ(setAttr(sel, "scale", "1.25"), "");
    EXPECT_EQ(str(button->getAttrString("title")), "125%");
    EXPECT_EQ(button->getAttrInt("selected-item"), 4);
    ASSERT_EQ(setAttr(sel, "scale", "1.3"), "");
    EXPECT_EQ(str(button->getAttrString("title")), "130%");
    EXPECT_EQ(button->getAttrInt("selected-item"), 4); // no item of 130 %: unchanged
    // The button's own commands: the press opens its list, a pick reaches the selector.
    CObject* open = button->findChild(CString("open"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(str(open->getAttrString("run-event-target")), str(button->getFullName()));
    CAttrMap result;
    result.findOrInsertCStr("index")->value.setInt(5);
    result.findOrInsertCStr("text")->value.setText(CString("150%;1.5"));
    ASSERT_EQ(takeMessage(static_cast<CView*>(button)->runCommand(CString("popup-result"), &result)), "");
    EXPECT_EQ(storedScale(), "1.5000");
    ASSERT_EQ(setAttr(sel, "scale", "0.875"), "");
    EXPECT_EQ(str(button->getAttrString("title")), "88%");
}

TEST_F(SelectorScaleTest, APickIsStoredAndEveryWindowIsToldAroundTheStore) {
    CScaleWindow* one = window("win-one");
    CScaleWindow* closing = window("win-closing");
    window("win-two");
    closing->setCloseRequested(true);
    CSelectorScale* sel = scaleSelector();
    ASSERT_NE(sel, nullptr);
    takeJournal();
    ASSERT_EQ(pick(sel, "150%;1.5"), "");
    EXPECT_EQ(storedScale(), "1.5000");
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{"win-one mode 1 at <none>", "win-two mode 1 at <none>",
                                        "win-one mode 2 at 1.5000", "win-two mode 2 at 1.5000"}));
    run(0.0);
    EXPECT_EQ(str(sel->findChild(CString("button"))->getAttrString("title")), "150%"); // through the link
    (void)one;

    // A fixed scale: only the store.
    ASSERT_EQ(takeMessage(editor->setAttrDouble(CString("VisualScale"), 1.5, true)), "");
    ASSERT_EQ(pick(sel, "80%;0.8"), "");
    EXPECT_EQ(storedScale(), "0.8000");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{});
}

TEST_F(SelectorScaleTest, AWindowErrorStopsTheBroadcastBeforeTheStore) {
    window("win-one");
    CScaleWindow* failing = window("win-failing");
    window("win-three");
    ASSERT_EQ(takeMessage(failing->setAttr(CString("fail"), CString("true"), true)), "");
    CSelectorScale* sel = scaleSelector();
    ASSERT_NE(sel, nullptr);
    takeJournal();
    const std::string error = pick(sel, "125%;1.25");
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_EQ(storedScale(), "<none>");
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{"win-one mode 1 at <none>", "win-failing mode 1 at <none>"}));
}

TEST_F(SelectorScaleTest, TextsThatAreNoChoiceAndFactorsOutsideTheRangeChangeNothing) {
    window("win-one");
    CSelectorScale* sel = scaleSelector();
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(pick(sel, "110%;1.1"), "");
    ASSERT_EQ(storedScale(), "1.1000");
    takeJournal();
    kel::test::CLogCapture log;
    // Not one ';': ignored without a word. A factor that is no number, 0, negative, infinite or
    // beyond 0.5..4 would be stored and applied to every later editor: refused and logged.
    for (const char* text : {"150%", "a;1.5;c", ""}) EXPECT_EQ(pick(sel, text), "") << text;
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    for (const char* text : {"x;abc", "x;0", "x;-1", "x;inf", "x;nan", "x;0.49", "x;4.01", "x;"}) {
        EXPECT_EQ(pick(sel, text), "") << text;
        EXPECT_EQ(storedScale(), "1.1000") << text;
    }
    EXPECT_EQ(takeJournal(), std::vector<std::string>{});
    EXPECT_EQ(log.lines().size(), 8u);
    // The edges are scales.
    ASSERT_EQ(pick(sel, "x;0,5"), "");
    EXPECT_EQ(storedScale(), "0.5000");
    ASSERT_EQ(pick(sel, "x;4e0"), "");
    EXPECT_EQ(storedScale(), "4.0000");
}

TEST_F(SelectorScaleTest, WithoutTheSecondSharedAttributeAPickChangesNothing) {
    window("win-one");
    CSelectorScale* sel = scaleSelector({{"shared-attribute2", "ui.local-data.no-such"}});
    ASSERT_NE(sel, nullptr);
    takeJournal();
    ASSERT_EQ(pick(sel, "150%;1.5"), "");
    EXPECT_EQ(storedScale(), "<none>");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{});
}

TEST_F(SelectorScaleTest, AStoredFactorOutsideTheRangeReadsAsOne) {
    struct Case {
        const char* stored;
        double read;
    };
    for (const Case& c :
         {Case{"0", 1.0}, Case{"0.0000", 1.0}, Case{"-2", 1.0}, Case{"0.3", 1.0}, Case{"4.5", 1.0},
          Case{"abc", 1.0}, Case{"0.5", 0.5}, Case{"1.7500", 1.75}, Case{"4", 4.0}}) {
        writeAppDataString(*appDataLocal(), CString("ui-scale"), CString(c.stored), nullptr);
        EXPECT_DOUBLE_EQ(kel::readUIScaleSetting(), c.read) << c.stored;
    }
}

// A press on the button opens the drop-down below it, in a window of its own size: the seven
// choices by their percentages, the current scale marked. (The press once opened nothing: the
// list had neither its template nor its items, and an unplaced list left the window 0 high.)
TEST_F(SelectorScaleTest, APressOpensTheListBelowTheButtonWithTheCurrentScaleMarked) {
    CSelectorScale* sel = scaleSelector();
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(setAttr(sel, "scale", "1.25"), "");
    auto* button = dynamic_cast<CView*>(sel->findChild(CString("button")));
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(layout(), "");
    CAttrMap p = eventArgs({{"x", 3}, {"y", 3}});
    ASSERT_EQ(takeMessage(button->runCommand(CString("mouse-press"), &p)), "");
    run(0.2);
    // A popup window of the button's own, which a pick or a press elsewhere closes.
    const CString* name = button->localPopupWindow();
    ASSERT_NE(name, nullptr);
    CObject* window = editor->findObject(*name);
    ASSERT_NE(window, nullptr) << str(*name);
    auto* list = dynamic_cast<CTextView*>(window->parent()->findChild(CString("list")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->textModel()->paragraphCount(), 7);
    EXPECT_EQ(str(list->textModel()->paragraphText(4)), "125%");
    EXPECT_EQ(list->getAttrInt("selected-paragraph"), 4);
    EXPECT_EQ(str(window->parent()->getAttrString("window-alignment")), "bottom");
    auto* surface = dynamic_cast<kel::CWindowRenderer*>(window)->nativeWindow();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isVisible());
    EXPECT_GT(list->area()->totalRect().height, 7 * list->getAttrDouble("paragraph-spacing"));
    // A pick sends the whole item, which the selector reads.
    CAttrMap pick;
    pick.findOrInsertCStr("index")->value.setInt(5);
    pick.findOrInsertCStr("text")->value.setText(CString("150%;1.5"));
    ASSERT_EQ(takeMessage(button->runCommand(CString("popup-result"), &pick)), "");
    EXPECT_EQ(storedScale(), "1.5000");
}

} // namespace

} // namespace selectorscaletest
