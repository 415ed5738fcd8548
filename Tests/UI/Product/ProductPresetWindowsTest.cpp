// The preset windows and views of the product's editor, opened on a real instance as the binding
// makes it (the stand-in host's controller, the headless display, a virtual clock): the six
// preset manager windows with their registries, items and stores, their lists, buttons and file
// messages; the preset popups' lists; the instance's program selector and the undo history view.
#include "Audio/ProductTreeSupport.h"
#include "ProductEditorHost.h"
#include "Support/BankBlocks.h"
#include "Support/HostedInstanceSupport.h"
#include "Support/HostileFiles.h"
#include "Support/TempFolder.h"
#include "UI/Support/PresetViewsSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamData.h"
#include "Core/App/CApplication.h"
#include "Fakes/CFakeController.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Editor/UITypes.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CHistory.h"
#include "UI/Presets/CInstancePresetSelector.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/PresetFiles.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace productpresetwindowstest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

class ProductPresetWindows : public test::ProductEditorHost {
protected:
    // The instance's own shared banks start from one known bank.
    void beforeInstance() override {
        ASSERT_EQ(presettest::storeBanks(appDataLocal(), "shared-banks",
                                         {presettest::namedBank("Mine", {"z0or:B", "z0or:A"})}),
                  "");
    }
    void SetUp() override {
        ProductEditorHost::SetUp();
        if (HasFatalFailure()) return;
        settle();
    }
    // The instance's answers taken in, then the loop's posted calls and a few ticks.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            auto* connector = dynamic_cast<CParamInterfaceClientConnector*>(
                editor->findObject(CString("ui.interface-client-connector")));
            ASSERT_NE(connector, nullptr);
            ASSERT_EQ(takeMessage(connector->pollBaseData()), "");
            loop.runFor(0.1);
            loop.runUntilIdle();
        }
    }
    CView* mainWindow() { return find<CView>("ui.main-window"); }
    CWindowSharedData* shared() { return find<CWindowSharedData>("ui.window-shared-data"); }
    std::string popup(const std::string& owner, int32_t n) { return owner + ".popup-" + std::to_string(n); }
    static std::string attr(CObject* object, const char* name) { return str(object->getAttrString(name)); }
    static std::vector<std::string> rows(CTextView* view) {
        std::vector<std::string> out;
        CTextWrapper* text = view->textModel();
        for (int32_t i = 0; i < text->paragraphCount(); ++i) out.push_back(str(text->paragraphText(i)));
        return out;
    }
    static std::string run(CObject* object, const char* event) {
        CAttrMap none;
        return takeMessage(object->runEvent(CString(event), none));
    }
    // Opens one of the main window's preset windows by its event; null when none opened.
    CPresetManager* openPresetWindow(const std::string& name, std::string* path = nullptr) {
        const int32_t n = shared()->popupCounter() + 1;
        EXPECT_EQ(takeMessage(mainWindow()->runCommand(CString(("open-" + name).c_str()), nullptr)), "");
        settle();
        const std::string at = popup("ui.main-window", n);
        if (path) *path = at;
        return find<CPresetManager>(at);
    }
    // A template of the product placed under the band panel, as the editor's layout places it.
    CView* place(const char* templateName, const char* name,
                 std::vector<std::pair<const char*, const char*>> args) {
        CAttrMap attributes;
        for (const auto& [k, v] : args) attributes.findOrInsertCStr(k)->value.setTextCStr(v);
        CObject* child = nullptr;
        CView* owner = find<CView>("ui.main-window.band-panel");
        EXPECT_EQ(
            takeMessage(owner->createChild(child, CString(templateName), CString(name), true, &attributes)),
            "");
        settle();
        return dynamic_cast<CView*>(child);
    }
};

// Every preset window opens on its own registry, item and store, with both lists, all eleven
// buttons and the sort button at the paths the window names.
TEST_F(ProductPresetWindows, EachPresetWindowOpensWithItsRegistryItemAndControls) {
    struct Case {
        const char* event;
        const char* title;
        const char* registry;
        const char* store;
        bool global;
        bool routing;
        const char* prefix;
    };
    const Case cases[] = {
        {"preset-manager", "Preset Manager", "plugin.param-registry", "shared-banks", false, false,
         "BrennicHalmira_"},
        {"eq-presets", "Equalizer Presets", "plugin.param-registry-eq", "eq-presets", false, false, ""},
        {"routing-presets", "Routing Presets", "plugin.param-registry-io", "routing-presets", true, true, ""},
        {"spectrum-presets", "Spectrum Mode Presets", "plugin.param-registry-spectrum",
         "spectrum-presets-user", true, false, ""},
        {"uicolor-presets", "UI Color Presets", "plugin.param-registry-uicolor", "uicolor-presets", true,
         false, ""},
        {"eqareas-presets", "EQ Areas Mode Presets", "plugin.param-registry-eqareas", "eqareas-presets-user",
         true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        CPresetManager* pm = openPresetWindow(c.event);
        ASSERT_NE(pm, nullptr);
        EXPECT_EQ(attr(pm, "title"), c.title);
        EXPECT_EQ(attr(pm, "param-registry"), c.registry);
        EXPECT_EQ(attr(pm, "store-name"), c.store);
        EXPECT_EQ(pm->getAttrBool("is-global-data"), c.global);
        EXPECT_EQ(pm->getAttrBool("is-check-routing-compatibility"), c.routing);
        EXPECT_EQ(attr(pm, "filename-prefix"), c.prefix);
        EXPECT_EQ(attr(pm, "defbankname"), "Bank");
        EXPECT_EQ(attr(pm, "defpresetname"), "Preset");
        EXPECT_EQ(attr(pm, "preset-id-compat"), "");
        EXPECT_NE(pm->getNativeWindow(), nullptr);
        // It listens to its registry, whose identifier came back with the first answers.
        EXPECT_NE(pm->registryListenerId(), -1);
        ASSERT_NE(pm->bankList(), nullptr);
        ASSERT_NE(pm->presetList(), nullptr);
        for (int32_t b = CPresetManager::kBankAdd; b <= CPresetManager::kPresetSetDefault; ++b)
            EXPECT_NE(pm->button(CPresetManager::CButton(b)), nullptr) << b;
        EXPECT_NE(pm->findObject(CString(".c.banks.buttons.sort")), nullptr);
        EXPECT_EQ(rows(pm->bankList()).at(0), "Session Bank");
        EXPECT_EQ(rows(pm->bankList()).at(1), "Factory ROM");
        // The same event closes it again.
        EXPECT_EQ(
            takeMessage(mainWindow()->runCommand(CString((std::string("open-") + c.event).c_str()), nullptr)),
            "");
        settle();
    }
}

// The registries' identifiers are the product's: a preset of each window is named after them.
TEST_F(ProductPresetWindows, TheWindowsListenToTheProductsRegistries) {
    const std::pair<const char*, const char*> cases[] = {
        {"preset-manager", "z0or"},  {"eq-presets", "z0or0"},      {"routing-presets", "KLIO"},
        {"uicolor-presets", "KLUS"}, {"spectrum-presets", "KLSP"}, {"eqareas-presets", "KLEA"}};
    for (const auto& [event, id] : cases) {
        SCOPED_TRACE(event);
        CPresetManager* pm = openPresetWindow(event);
        ASSERT_NE(pm, nullptr);
        EXPECT_EQ(str(pm->registryIdentifier()), id);
        EXPECT_EQ(
            takeMessage(mainWindow()->runCommand(CString((std::string("open-") + event).c_str()), nullptr)),
            "");
        settle();
    }
}

// The "Preset Manager": the instance's banks and the shared ones, the factory presets once
// selected, the buttons driving the window, and the sort button hidden where sorting is not
// offered.
TEST_F(ProductPresetWindows, ThePresetManagerListsBanksAndItsButtonsWork) {
    std::string path;
    CPresetManager* pm = openPresetWindow("preset-manager", &path);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(rows(pm->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));
    CView* sort = find<CView>(path + ".c.banks.buttons.sort");
    ASSERT_NE(sort, nullptr);

    // The factory bank: its presets by title, sorting hidden, adding a preset disabled.
    pm->bankList()->textModel()->setSelectedParagraph(1);
    ASSERT_EQ(run(pm, "preset-update"), "");
    const std::vector<std::string> factory = rows(pm->presetList());
    ASSERT_GE(factory.size(), 2u);
    EXPECT_EQ(factory[0], "Default");
    EXPECT_TRUE(sort->getAttrBool("is-hidden"));
    EXPECT_TRUE(pm->button(CPresetManager::kPresetAdd)->isDisabled());

    // A shared bank of two presets can be sorted; its sort button does it.
    pm->bankList()->textModel()->setSelectedParagraph(2);
    ASSERT_EQ(run(pm, "preset-update"), "");
    EXPECT_EQ(rows(pm->presetList()), (std::vector<std::string>{"B", "A"}));
    EXPECT_FALSE(sort->getAttrBool("is-hidden"));
    EXPECT_FALSE(pm->button(CPresetManager::kPresetAdd)->isDisabled());
    ASSERT_EQ(run(sort, "mouse-release"), "");
    settle();
    EXPECT_EQ(rows(pm->presetList()), (std::vector<std::string>{"A", "B"}));

    // The bank's add button inserts "Bank" above the selected shared bank, stored for every
    // window of the instance's store.
    ASSERT_EQ(run(find<CView>(path + ".c.banks.buttons.add"), "mouse-release"), "");
    settle();
    EXPECT_EQ(rows(pm->bankList()),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "Bank", "Mine"}));
    CByteBuffer stored;
    appDataLocal()->getData(CString("shared-banks"), stored, CAppData::kTagList, true);
    EXPECT_GT(stored.size(), 0);

    // The delete button takes the selected (new) bank away again.
    pm->bankList()->textModel()->setSelectedParagraph(2);
    ASSERT_EQ(run(pm, "preset-update"), "");
    ASSERT_EQ(run(find<CView>(path + ".c.banks.buttons.delete"), "mouse-release"), "");
    settle();
    EXPECT_EQ(rows(pm->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));
}

// The "UI Color Presets" window lists the colour schemes the product ships (the embedded default of
// its list) as a bank of their own beside the instance's banks; activating one recolours the
// editor through the colour registry: the colour scheme's name and its palette data become the
// registry's values, and the palette takes the scheme's colours.
TEST_F(ProductPresetWindows, TheUIColorPresetsWindowListsTheShippedSchemesAndActivatesOne) {
    std::string path;
    CPresetManager* pm = openPresetWindow("uicolor-presets", &path);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(rows(pm->bankList()),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "Color Schemes"}));
    pm->bankList()->textModel()->setSelectedParagraph(2);
    ASSERT_EQ(run(pm, "preset-update"), "");
    EXPECT_EQ(rows(pm->presetList()), (std::vector<std::string>{"Dark", "Light", "High Contrast"}));
    // A shipped scheme can be activated, not only looked at.
    pm->presetList()->textModel()->setSelectedParagraph(1);
    ASSERT_EQ(run(pm, "preset-update"), "");
    CView* activate = pm->button(CPresetManager::kPresetActivate);
    ASSERT_NE(activate, nullptr);
    EXPECT_FALSE(activate->isDisabled());

    auto* palette = find<CDynamicPalette>("ui.palette");
    ASSERT_NE(palette, nullptr);
    CDynamicColor* panel = palette->findColor(CString("Panel"));
    ASSERT_NE(panel, nullptr);
    const std::string darkPanel = attr(panel, "tone");
    ASSERT_EQ(run(pm, "preset-activate"), "");
    settle();
    settle();
    CAudioParam* name = param("plugin.modMain.uicolor-params.mode-name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(str(name->values().items().getString(name->values().itemId(0, 0))), "Light");
    // The panel took the light scheme's tone, given in Product/ColourSchemes.txt.
    EXPECT_NE(attr(panel, "tone"), darkPanel);
    EXPECT_EQ(attr(panel, "tone"), "f3f4f6");
}

// Each file failure opens the message window over the preset manager with its title and text.
TEST_F(ProductPresetWindows, FileFailuresShowTheirMessages) {
    std::string path;
    CPresetManager* pm = openPresetWindow("preset-manager", &path);
    ASSERT_NE(pm, nullptr);
    struct Case {
        const char* event;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"error-bank-load", "Bank file load", "Unsupported file or file read error."},
        {"error-bank-save", "Bank file save", "File write error."},
        {"error-preset-load", "Preset file load", "Unsupported file or file read error."},
        {"error-preset-save", "Preset file save", "File write error."},
        {"error-preset-type", "Preset file load", "Unsupported preset type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const int32_t n = shared()->popupCounter() + 1;
        ASSERT_EQ(takeMessage(pm->runCommand(CString(c.event), nullptr)), "");
        settle();
        auto* window = find<CWinDrag>(popup(path, n));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(attr(find<CObject>(popup(path, n) + ".title"), "title"), c.title);
        EXPECT_EQ(attr(find<CObject>(popup(path, n) + ".message"), "title"), c.message);
        EXPECT_FALSE(find<CObject>(popup(path, n) + ".message")->getAttrBool("is-text-wrapped"));
    }
}

// A pipe, a device or a file larger than any preset or bank handed to a Load is refused at once;
// the message window says why, wrapped, and the banks stay as they were.
TEST_F(ProductPresetWindows, LoadsRefusePipesDevicesAndHugeFilesAndSayWhy) {
    std::string path;
    CPresetManager* pm = openPresetWindow("preset-manager", &path);
    ASSERT_NE(pm, nullptr);
    test::CTempFolder folder{"preset-loads"};
    test::CGuardedFifo bankPipe(folder.path() + "/pipe.cbf"), presetPipe(folder.path() + "/pipe.cpf");
    ASSERT_TRUE(bankPipe.made() && presetPipe.made());
    ASSERT_TRUE(test::linkToDevZero(folder.path() + "/zero.cpf"));
    std::ofstream(folder.path() + "/huge.cpf", std::ios::binary) << "";
    ASSERT_EQ(::truncate((folder.path() + "/huge.cpf").c_str(), kMaxPresetFileBytes + 1), 0);
    std::ofstream(folder.path() + "/huge.cbf", std::ios::binary) << "";
    ASSERT_EQ(::truncate((folder.path() + "/huge.cbf").c_str(), kMaxBankFileBytes + 1), 0);
    const std::string device = "This is a device or a pipe, not a file: it is not read.";
    const struct {
        const char* event;
        const char* file;
        const char* title;
        std::string message;
    } cases[] = {
        {"perform-bank-load", "pipe.cbf", "Bank file load", device},
        {"perform-preset-load", "pipe.cpf", "Preset file load", device},
        {"perform-preset-load", "zero.cpf", "Preset file load", device},
        {"perform-preset-load", "huge.cpf", "Preset file load",
         "The file is 16777217 bytes long, more than the 16 MB a file of this kind may have."},
        {"perform-bank-load", "huge.cbf", "Bank file load",
         "The file is 76546049 bytes long, more than the 73 MB a file of this kind may have."},
    };
    const int32_t banks = pm->sharedBankCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const int32_t n = shared()->popupCounter() + 1;
        CAttrMap args;
        args.findOrInsertCStr("path")->value.setText(CString((folder.path() + "/").c_str()));
        args.findOrInsertCStr("filename")->value.setText(CString(c.file));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(takeMessage(pm->runEvent(CString(c.event), args)), "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        settle();
        ASSERT_NE(find<CWinDrag>(popup(path, n)), nullptr);
        EXPECT_EQ(attr(find<CObject>(popup(path, n) + ".title"), "title"), c.title);
        EXPECT_EQ(attr(find<CObject>(popup(path, n) + ".message"), "title"), c.message);
        EXPECT_TRUE(find<CObject>(popup(path, n) + ".message")->getAttrBool("is-text-wrapped"));
        EXPECT_EQ(pm->sharedBankCount(), banks);
    }
    EXPECT_FALSE(bankPipe.freedAReader());
    EXPECT_FALSE(presetPipe.freedAReader());
}

// A bank file beyond what any bank may hold (a hundred thousand copies of one preset, or a block
// that declares 2 GB) is refused before a preset is built: the message window says why, wrapped,
// and the shared banks, in the window and in their item, stay as they were. The factory bank
// saved to a file, and a bank of as many presets as a bank may hold, still load.
TEST_F(ProductPresetWindows, ABankBeyondWhatAnyBankMayHoldIsRefusedAndSaysWhy) {
    std::string path;
    CPresetManager* pm = openPresetWindow("preset-manager", &path);
    ASSERT_NE(pm, nullptr);
    test::CTempFolder folder{"bank-bounds"};
    const std::vector<uint8_t> preset = test::presetRecordBytes("z0or:Copy", {{"gain", {1, 2, 3, 4}}});
    auto writeFile = [&](const char* name, const test::BankBlockSpec& spec) {
        const std::vector<uint8_t> bytes = test::bankBlock(spec);
        EXPECT_FALSE(bytes.empty()) << name;
        std::ofstream(folder.path() + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    writeFile("copies.cbf", {"Copies", 100000, preset, 100000, -1});
    writeFile("declares.cbf", {"Small", 1, preset, 1, 0x7FFFFFFF});
    writeFile("full.cbf", {"Full", 2048, preset, 2048, -1});
    auto load = [&](const char* file) {
        CAttrMap args;
        args.findOrInsertCStr("path")->value.setText(CString((folder.path() + "/").c_str()));
        args.findOrInsertCStr("filename")->value.setText(CString(file));
        EXPECT_EQ(takeMessage(pm->runEvent(CString("perform-bank-load"), args)), "") << file;
        settle();
    };
    auto item = [&] {
        CByteBuffer bytes;
        appDataLocal()->getData(CString("shared-banks"), bytes, CAppData::kTagList, true);
        return audiotest::bytesOf(bytes);
    };
    const std::vector<uint8_t> itemBefore = item();
    const std::vector<std::string> rowsBefore = rows(pm->bankList());
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"copies.cbf", "The bank holds 100000 presets, more than the 2048 a bank may hold."},
        {"declares.cbf",
         "The bank holds 2147483647 bytes of presets, more than the 75497472 a bank may hold."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const int32_t n = shared()->popupCounter() + 1;
        load(c.file);
        ASSERT_NE(find<CWinDrag>(popup(path, n)), nullptr);
        EXPECT_EQ(attr(find<CObject>(popup(path, n) + ".title"), "title"), "Bank file load");
        EXPECT_EQ(attr(find<CObject>(popup(path, n) + ".message"), "title"), c.message);
        EXPECT_TRUE(find<CObject>(popup(path, n) + ".message")->getAttrBool("is-text-wrapped"));
        EXPECT_EQ(rows(pm->bankList()), rowsBefore);
        EXPECT_EQ(item(), itemBefore);
    }

    // The factory bank, saved from "Factory ROM" and loaded back; then a bank at the bound.
    pm->bankList()->textModel()->setSelectedParagraph(1);
    EXPECT_EQ(run(pm, "preset-update"), "");
    CAttrMap save;
    save.findOrInsertCStr("path")->value.setText(CString((folder.path() + "/").c_str()));
    save.findOrInsertCStr("filename")->value.setText(CString("factory.cbf"));
    ASSERT_EQ(takeMessage(pm->runEvent(CString("perform-bank-save"), save)), "");
    settle();
    const int32_t popups = shared()->popupCounter();
    load("factory.cbf");
    load("full.cbf");
    EXPECT_EQ(shared()->popupCounter(), popups);
    // Each lands right below the bank selected then: the first one first, the next below it.
    ASSERT_EQ(pm->sharedBankCount(), 3);
    EXPECT_EQ(str(pm->sharedBank(0).name()), "Factory ROM");
    EXPECT_EQ(pm->sharedBank(0).presetCount(), 11);
    EXPECT_EQ(str(pm->sharedBank(1).name()), "Full");
    EXPECT_EQ(pm->sharedBank(1).presetCount(), 2048);
    EXPECT_EQ(str(pm->sharedBank(2).name()), "Mine");
}

// The main preset popup lists the banks, then a bank's presets as its child list; a pick of a
// factory preset activates it in the instance. The routing popup lists the routing items flat.
TEST_F(ProductPresetWindows, ThePresetPopupListsBanksAndActivatesAPick) {
    auto* provider = find<CDynListPresets>("ui.main-window.preset-list");
    ASSERT_NE(provider, nullptr);
    CStringArray items;
    provider->getItems(0, items);
    ASSERT_EQ(items.count(), 3);
    EXPECT_EQ(str(items[0]), "Session Bank");
    EXPECT_EQ(str(items[1]), "Factory ROM");
    EXPECT_EQ(str(items[2]), "Mine");
    CStringArray factory;
    provider->getItems(2, factory);
    ASSERT_GE(factory.count(), 2);
    items = factory;
    EXPECT_EQ(str(items[0]), "Default");
    const std::string second = str(items[1]);
    EXPECT_NE(find<CDynListPresets>("ui.main-window.routing-preset-list"), nullptr);

    CView* button = place("ui:preset-popup-button", "presets", {{"provider", "ui.main-window.preset-list"}});
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(attr(button->findObject(CString(".pick")), "run-event-target"), "ui.main-window.preset-list");
    const int32_t n = shared()->popupCounter() + 1;
    ASSERT_EQ(run(button, "mouse-press"), "");
    settle();
    auto* list = find<CTextView>(popup(str(button->getFullName()), n) + ".list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(rows(list), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));

    // The pick of the factory's second preset makes it the instance's current state.
    CAttrMap pick;
    pick.findOrInsertCStr("list-id")->value.setInt(2);
    pick.findOrInsertCStr("index")->value.setInt(1);
    ASSERT_EQ(takeMessage(button->runEvent(CString("popup-result"), pick)), "");
    settle();
    CAudioParam* name = param("plugin.modMain.preset-name");
    ASSERT_NE(name, nullptr);
    EXPECT_NE(str(name->getText(0, 0)).find(second), std::string::npos) << str(name->getText(0, 0));
}

// The program selector shows the current program's title; its arrows step the session's
// programs through the instance, wrapping at both ends.
TEST_F(ProductPresetWindows, TheInstanceSelectorStepsThroughTheProgramsWithItsArrows) {
    CView* selector = place("ui:instance-preset-selector", "programs", {});
    ASSERT_NE(dynamic_cast<CInstancePresetSelector*>(selector), nullptr);
    CObject* readout = selector->findObject(CString(".preset-name.readout"));
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(attr(readout, "hint"), "Current preset name.");
    const std::string first = attr(readout, "title");
    EXPECT_FALSE(first.empty());
    ASSERT_EQ(run(selector->findObject(CString(".next")), "mouse-release"), "");
    settle();
    ASSERT_EQ(run(selector->findObject(CString(".prev")), "mouse-release"), "");
    settle();
    EXPECT_EQ(attr(readout, "title"), first);
    // From program 0 the left arrow wraps to the last program and the right arrow back to 0.
    ASSERT_EQ(run(selector->findObject(CString(".prev")), "mouse-release"), "");
    settle();
    ASSERT_EQ(run(selector->findObject(CString(".next")), "mouse-release"), "");
    settle();
    EXPECT_EQ(attr(readout, "title"), first);
}

// The history view: its buttons by hint, both disabled while nothing was changed, and the log
// button's popup listing the history's start, marked as the current step.
TEST_F(ProductPresetWindows, TheHistoryViewHasItsButtonsAndOpensTheChangeLog) {
    CView* history = place("ui:history", "history", {});
    ASSERT_NE(dynamic_cast<CHistory*>(history), nullptr);
    CView* undo = dynamic_cast<CView*>(history->findObject(CString(".button-undo")));
    CView* redo = dynamic_cast<CView*>(history->findObject(CString(".button-redo")));
    CView* select = dynamic_cast<CView*>(history->findObject(CString(".button-select")));
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(attr(undo, "hint"), "Undo change.");
    EXPECT_EQ(attr(redo, "hint"), "Redo change.");
    EXPECT_EQ(attr(select, "hint"), "Open the change log.");
    EXPECT_TRUE(undo->getAttrBool("is-disabled"));
    EXPECT_TRUE(redo->getAttrBool("is-disabled"));

    const int32_t n = shared()->popupCounter() + 1;
    ASSERT_EQ(run(select, "mouse-press"), "");
    settle();
    auto* list = find<CTextView>(popup(str(select->getFullName()), n) + ".list");
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> titles = rows(list);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles[0], "Undo history start");
    EXPECT_EQ(list->textModel()->selectedParagraph(), 0) << "the current step is not marked";
}

// The Preset Manager as it is drawn: each list fills its column down to its buttons, so the
// factory bank shows every row, and a longer list brings its scroll bar; the sort button offered
// for a shared bank is drawn as its neighbours are.
class ProductPresetManagerLook : public ProductPresetWindows {
protected:
    void beforeInstance() override {
        std::vector<std::string> many;
        for (int i = 0; i < 20; ++i) many.push_back("z0or:P" + std::to_string(i));
        ASSERT_EQ(presettest::storeBanks(appDataLocal(), "shared-banks",
                                         {presettest::namedBank("Mine", {"z0or:B", "z0or:A"}),
                                          presettest::namedBank("Long", many)}),
                  "");
    }
    void select(CPresetManager* pm, int32_t bank) {
        pm->bankList()->textModel()->setSelectedParagraph(bank);
        ASSERT_EQ(run(pm, "preset-update"), "");
        settle();
    }
    // Window pixels of a view's rectangle.
    static CLayoutRect rectOf(CObject* object) {
        auto* v = dynamic_cast<CView*>(object);
        return v && v->area() ? v->area()->totalRect() : CLayoutRect{};
    }
    // How many rows of a list lie wholly inside the part of it that shows, as it is scrolled now
    // (a scrolling list is as tall as its rows; its clip is what shows).
    static int32_t wholeRows(CTextView* list) {
        CTextWrapper* text = list->textModel();
        text->update();
        const double visible = list->area()->clipRect().height;
        int32_t n = 0;
        for (int32_t i = 0; i < text->paragraphCount(); ++i) {
            const CTextParagraph& p = text->paragraph(i);
            const CTextLine* last = p.line(p.lineCount() - 1);
            if (last->top + last->height <= visible + 0.5) ++n;
        }
        return n;
    }
    static bool scrollBarShown(CTextView* list) {
        return rectOf(list->findObject(CString(".scroller-v"))).width >= 20.0;
    }
};

TEST_F(ProductPresetManagerLook, TheListsShowTheFactoryBankWholeAndScrollALongerOne) {
    std::string path;
    CPresetManager* pm = openPresetWindow("preset-manager", &path);
    ASSERT_NE(pm, nullptr);
    // Nothing is left empty under the buttons: the lists take the height.
    for (const char* column : {".c.banks", ".c.presets"}) {
        SCOPED_TRACE(column);
        const CLayoutRect whole = rectOf(pm->findObject(CString(column)));
        const CLayoutRect buttons = rectOf(pm->findObject(CString((std::string(column) + ".buttons").c_str())));
        const CLayoutRect last = rectOf(pm->findObject(CString((std::string(column) + ".buttons.load").c_str())));
        ASSERT_GT(whole.height, 0.0);
        EXPECT_LE(whole.y + whole.height - (last.y + last.height), 2.0 * pm->area()->totalScale())
            << "empty space below the buttons";
        EXPECT_LE(buttons.y + buttons.height, whole.y + whole.height + 0.5) << "the buttons are cut";
    }

    select(pm, 1);
    const int32_t factory = pm->presetList()->textModel()->paragraphCount();
    ASSERT_EQ(factory, 11);
    EXPECT_EQ(wholeRows(pm->presetList()), factory) << "a factory preset is cut off";
    EXPECT_FALSE(scrollBarShown(pm->presetList()));

    select(pm, 3);
    ASSERT_EQ(pm->presetList()->textModel()->paragraphCount(), 20);
    EXPECT_LT(wholeRows(pm->presetList()), 20);
    EXPECT_TRUE(scrollBarShown(pm->presetList())) << "rows are hidden and nothing shows it";
}

TEST_F(ProductPresetManagerLook, TheSortButtonIsDrawnWhereItIsOffered) {
    std::string path;
    CPresetManager* pm = openPresetWindow("preset-manager", &path);
    ASSERT_NE(pm, nullptr);
    select(pm, 1); // the factory bank: no sorting
    ProductEditorHost::run(0.2);
    select(pm, 2); // a shared bank of two presets: sorting offered
    ProductEditorHost::run(0.2);
    CView* sort = find<CView>(path + ".c.banks.buttons.sort");
    CView* remove = find<CView>(path + ".c.banks.buttons.delete");
    ASSERT_NE(sort, nullptr);
    ASSERT_NE(remove, nullptr);
    ASSERT_FALSE(sort->getAttrBool("is-hidden"));
    auto* window = find<CWindowRenderer>(path + ".window-renderer");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->contentSurface(), nullptr);
    const platform::CSurface& surface = *window->contentSurface();
    const std::vector<uint8_t>& px = display.framebuffer(surface);
    const CLayoutRect a = rectOf(sort), b = rectOf(remove);
    ASSERT_EQ(std::lround(a.width), std::lround(b.width));
    ASSERT_EQ(std::lround(a.height), std::lround(b.height));
    // The same button face with another caption: most pixels are the neighbour's.
    int32_t same = 0, all = 0;
    const int32_t w = surface.pixelWidth();
    for (int32_t y = 0; y < std::lround(a.height); ++y)
        for (int32_t x = 0; x < std::lround(a.width); ++x) {
            const size_t pa = size_t((std::lround(a.y) + y) * w + std::lround(a.x) + x) * 4;
            const size_t pb = size_t((std::lround(b.y) + y) * w + std::lround(b.x) + x) * 4;
            ASSERT_LT(std::max(pa, pb) + 3, px.size());
            ++all;
            if (std::memcmp(&px[pa], &px[pb], 4) == 0) ++same;
        }
    EXPECT_GT(same, all / 2) << "the sort button's place shows no button";
}

} // namespace

} // namespace productpresetwindowstest
