// The editor's own windows and the main window's size, with the product's definitions: an
// instance made by the binding's entry point and held by the stand-in host, the product's editor
// opened on it over the headless display, on a run loop with a virtual clock. An error shown by a
// view opens the error message window of the product (its title, its message, the copy button);
// the message and progress windows open from their templates; the stored window size reaches the
// window through the parameter's bridge and the resizer's 0.05 s ticks, and a grip's size goes
// back to the stored parameter, held to its range.
#include "Audio/ProductTreeSupport.h"
#include "ProductEditorHost.h"
#include "Support/HostedInstanceSupport.h"
#include "Support/KelTestSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/App/CApplication.h"
#include "Core/App/CClipboard.h"
#include "Fakes/CFakeController.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/ControlSurface/CGraphLogLines.h"
#include "UI/ControlSurface/CGraphSampleRate.h"
#include "UI/Controls/CButtonOK.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinResizeHandle.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowResizer.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace productwindowstest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

class ProductWindows : public test::ProductEditorHost {
protected:
    CView* view(const std::string& path) { return find<CView>(path); }
    std::string attr(CObject* object, const char* name) { return str(object->getAttrString(name)); }
    CWindowSharedData* shared() { return find<CWindowSharedData>("ui.window-shared-data"); }
    // The window a view opened with popup counter value n.
    std::string popup(const std::string& owner, int32_t n) { return owner + ".popup-" + std::to_string(n); }
    std::string clipboard() {
        CString text;
        getClipboardText(text);
        return str(text);
    }
    // The stored window size, as the instance holds it.
    CAudioParam* sizeParam() { return param("plugin.modMain.main-window-size"); }
    double stored(int32_t element) { return sizeParam()->values().value(0, element); }
    // A write as the host makes it (a project loaded, automation); the editor hears it on its poll.
    void storeSize(double width, double height) {
        const double row[] = {width, height};
        CAudioParamUpdate update;
        update.group = 0;
        update.elementCount = 2;
        update.elementSize = 1;
        update.replace = true;
        update.isSingleGroup = true;
        update.values = row;
        sizeParam()->applyUpdate(update, nullptr, CAudioParamChangeContext());
        poll();
    }
    CView* root() { return view("ui.main-window"); }
    double width() { return root()->area()->totalRect().width; }
    double height() { return root()->area()->totalRect().height; }
    CWindowResizer* resizer() {
        return find<CWindowResizer>("ui.main-window.window-renderer.window-resizer");
    }
};

// An error of a view inside the main window opens the product's error message window on the
// view: "Error occured" over the message, a close button, and a copy button that puts the
// message on the clipboard and acknowledges it in its own title.
TEST_F(ProductWindows, AnErrorOpensTheProductsErrorMessageWindow) {
    test::CLogCapture log;
    const std::string owner = "ui.main-window.band-panel";
    const int32_t n = shared()->popupCounter() + 1;
    CError* error = chainError(nullptr, KEL_LOC("Test/ProductWindows", 1), CString(), CString("Disk full"));
    EXPECT_TRUE(view(owner)->showErrorResult(error, CString(), true));
    run(0.1);
    auto* window = find<CWinErrorMessage>(popup(owner, n));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(attr(window, "title-message"), "Disk full");
    EXPECT_EQ(attr(window, "title"), "Error occured");
    EXPECT_EQ(attr(find<CObject>(popup(owner, n) + ".title"), "title"), "Error occured");
    EXPECT_EQ(attr(find<CObject>(popup(owner, n) + ".message"), "title"), "Disk full");
    EXPECT_TRUE(window->isWindowDraggableFrame());
    ASSERT_NE(window->getWindow(), nullptr);
    EXPECT_NE(window->getNativeWindow(), nullptr);

    auto* copy = find<CButtonOK>(popup(owner, n) + ".copy-button");
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->getAttrBool("is-hidden"));
    setClipboardText(CString("something else"));
    CAttrMap none;
    ASSERT_EQ(takeMessage(copy->runEvent(CString("mouse-release"), none)), "");
    EXPECT_EQ(clipboard(), "Disk full");
    EXPECT_EQ(attr(copy, "title"), "OK");
    run(1.0);
    EXPECT_EQ(attr(copy, "title"), "Copy");

    // The close button closes the window.
    ASSERT_EQ(takeMessage(
                  find<CObject>(popup(owner, n) + ".close-button")->runEvent(CString("mouse-release"), none)),
              "");
    run(0.5);
    EXPECT_EQ(find<CObject>(popup(owner, n)), nullptr);

    // Every colour the windows name is the palette's, and nothing failed on the way.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("Color not found"), std::string::npos) << line;
        EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    }
}

// A caller's title replaces "Error occured"; without copying the copy button is hidden; an empty
// message copies an empty text.
TEST_F(ProductWindows, TheErrorWindowTakesTheTitleAndCopiesAnEmptyMessage) {
    const std::string owner = "ui.main-window.tabs-panel.output-panel";
    const int32_t n = shared()->popupCounter() + 1;
    view(owner)->showErrorMessage(CString(" \n"), CString("Preset file load"), false);
    run(0.1);
    auto* window = find<CWinErrorMessage>(popup(owner, n));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(attr(find<CObject>(popup(owner, n) + ".title"), "title"), "Preset file load");
    EXPECT_TRUE(find<CObject>(popup(owner, n) + ".copy-button")->getAttrBool("is-hidden"));
    setClipboardText(CString("something else"));
    CAttrMap none;
    ASSERT_EQ(takeMessage(window->runEvent(CString("copy-to-clipboard"), none)), "");
    EXPECT_EQ(clipboard(), "");
}

// The message window of load and save failures: a title and a text.
TEST_F(ProductWindows, TheMessageWindowShowsATitleAndAText) {
    const std::string owner = "ui.main-window.band-panel";
    const int32_t n = shared()->popupCounter() + 1;
    CAttrMap p;
    p.findOrInsertCStr("popup-tag")->value.setTextCStr("ui:win-message");
    p.findOrInsertCStr("title")->value.setTextCStr("Preset file load");
    p.findOrInsertCStr("title-message")->value.setTextCStr("Unsupported preset type.");
    ASSERT_EQ(takeMessage(view(owner)->runEvent(CString("popup-toggle"), p)), "");
    run(0.1);
    auto* window = find<CWinDrag>(popup(owner, n));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(attr(find<CObject>(popup(owner, n) + ".title"), "title"), "Preset file load");
    EXPECT_EQ(attr(find<CObject>(popup(owner, n) + ".message"), "title"), "Unsupported preset type.");
    EXPECT_NE(window->getNativeWindow(), nullptr);
}

// The progress window: its bars fill by width, the overall bar and the pause button show when
// asked, and its buttons pause and cancel the task.
TEST_F(ProductWindows, TheProgressWindowFillsItsBarsAndTakesPauseAndCancel) {
    for (bool extras : {true, false}) {
        SCOPED_TRACE(extras);
        CView* owner = view("ui.main-window.display-panel");
        CProgressBar* bar = nullptr;
        ASSERT_EQ(takeMessage(CProgressBar::create(owner, bar, CString("Analysing"), extras, extras)), "");
        ASSERT_NE(bar, nullptr);
        bool destroyed = false;
        bar->setDestroyedFlag(&destroyed);
        run(0.1);
        const std::string path = str(bar->getFullName());
        EXPECT_EQ(attr(find<CObject>(path + ".title"), "title"), "Analysing");
        EXPECT_EQ(find<CObject>(path + ".overall-bar")->getAttrBool("is-hidden"), !extras);
        EXPECT_EQ(find<CObject>(path + ".pause-button")->getAttrBool("is-hidden"), !extras);
        ASSERT_EQ(takeMessage(bar->setProgress(0.123456789)), "");
        EXPECT_EQ(attr(find<CObject>(path + ".current-bar.fill"), "width"), "12.3457%");
        ASSERT_EQ(takeMessage(bar->setOverallProgress(0.5)), "");
        EXPECT_EQ(attr(find<CObject>(path + ".overall-bar.fill"), "width"), "50.0000%");
        ASSERT_EQ(takeMessage(bar->setCaption(CString("Block 3"))), "");
        EXPECT_EQ(attr(find<CObject>(path + ".current-caption"), "title"), "Block 3");

        CAttrMap none;
        ASSERT_EQ(
            takeMessage(find<CObject>(path + ".pause-button")->runEvent(CString("mouse-release"), none)), "");
        EXPECT_TRUE(bar->isPaused());
        ASSERT_EQ(
            takeMessage(find<CObject>(path + ".cancel-button")->runEvent(CString("mouse-release"), none)),
            "");
        EXPECT_TRUE(bar->isCancelled());
        EXPECT_FALSE(bar->isPaused());
        ASSERT_EQ(takeMessage(bar->close()), "");
        run(0.5);
        EXPECT_TRUE(destroyed);
    }
}

// The window opens at the stored size; a size the host stores waits for the resizer's next
// 0.05 s tick and is not written back.
TEST_F(ProductWindows, TheStoredSizeReachesTheWindowOnTheNextTick) {
    ASSERT_NE(resizer(), nullptr);
    EXPECT_EQ(width(), 790);
    EXPECT_EQ(height(), 630);
    storeSize(1000, 700);
    EXPECT_TRUE(resizer()->isPending());
    EXPECT_FALSE(resizer()->isWriteBack());
    EXPECT_EQ(width(), 790); // not before the tick
    run(0.1);
    EXPECT_FALSE(resizer()->isPending());
    EXPECT_EQ(width(), 1000);
    EXPECT_EQ(height(), 700);
    EXPECT_EQ(stored(0), 1000);
    EXPECT_EQ(stored(1), 700);
}

// A parameter change while a grip's size waits replaces the size and turns the write-back off;
// requests between two ticks lay the window out once, at the last size.
TEST_F(ProductWindows, AParameterChangeReplacesAWaitingGripSize) {
    auto* grip = find<CWinResizeHandle>("ui.main-window.window-resize-area.window-resize-handle-ctl");
    ASSERT_NE(grip, nullptr);
    ASSERT_NE(resizer(), nullptr);
    // The grip's request, as its move makes it.
    ASSERT_EQ(takeMessage(resizer()->setWindowSize(false, true, 1100, 720)), "");
    EXPECT_TRUE(resizer()->isWriteBack());
    storeSize(900, 650);
    EXPECT_EQ(resizer()->pendingWidth(), 900);
    EXPECT_EQ(resizer()->pendingHeight(), 650);
    EXPECT_FALSE(resizer()->isWriteBack());
    run(0.1);
    EXPECT_EQ(width(), 900);
    EXPECT_EQ(height(), 650);

    // Several grip requests within one tick: the window keeps its size until the tick, then takes
    // the last one, which goes back to the stored parameter.
    for (double w : {950.0, 1000.0, 1050.0}) {
        ASSERT_EQ(takeMessage(resizer()->setWindowSize(false, true, w, 700)), "");
        EXPECT_EQ(width(), 900);
    }
    run(0.06);
    EXPECT_EQ(width(), 1050);
    EXPECT_EQ(height(), 700);
    poll();
    EXPECT_EQ(stored(0), 1050);
    EXPECT_EQ(stored(1), 700);
}

// The three sections under the display sit in one row from the window's left edge to its right
// edge at every width: the band section 10 units in, the group section 8 units after it, the
// meter 8 units after that and 10 units from the right edge, with no room left between them.
TEST_F(ProductWindows, TheLowerSectionsFillTheWindowsWidth) {
    for (const auto& [w, h] : {std::pair{790.0, 630.0}, {1100.0, 700.0}, {987.0, 650.0}}) {
        SCOPED_TRACE(std::to_string(int(w)) + " x " + std::to_string(int(h)));
        storeSize(w, h);
        run(0.1);
        ASSERT_EQ(width(), w);
        const CLayoutRect band = view("ui.main-window.band-panel")->area()->totalRect();
        const CLayoutRect tabs = view("ui.main-window.tabs-panel")->area()->totalRect();
        const CLayoutRect meter = view("ui.main-window.meter-panel")->area()->totalRect();
        EXPECT_EQ(band.x, 10.0);
        EXPECT_EQ(tabs.x - (band.x + band.width), 8.0);
        EXPECT_EQ(meter.x - (tabs.x + tabs.width), 8.0);
        EXPECT_EQ(w - (meter.x + meter.width), 10.0);
        EXPECT_EQ(tabs.y, meter.y);
        EXPECT_EQ(tabs.height, meter.height);
    }
}

// The stored size is held to the parameter's range: a size beyond 8192 units is stored as 8192.
TEST_F(ProductWindows, AStoredSizeIsHeldTo8192) {
    auto* param = find<CUIParam>("ui.main-window.window-renderer.window-resizer.ui-param-winsize");
    ASSERT_NE(param, nullptr);
    CUIValue w, h;
    w.v[0] = 9999;
    h.v[0] = 20000;
    param->setValue(0, -1, w);
    param->setValue(1, -1, h);
    poll();
    EXPECT_EQ(stored(0), 8192);
    EXPECT_EQ(stored(1), 8192);
}

// The popup list of list buttons takes its row hover and selection colours from the product's
// palette, not the palette's stand-in for a colour it lacks.
TEST_F(ProductWindows, ThePopupListHasThePalettesHoverAndSelectionColours) {
    test::CLogCapture log;
    const std::string owner = "ui.main-window.band-panel";
    const int32_t n = shared()->popupCounter() + 1;
    CAttrMap p;
    p.findOrInsertCStr("popup-tag")->value.setTextCStr("ui:window-app-popup-list");
    ASSERT_EQ(takeMessage(view(owner)->runEvent(CString("popup-toggle"), p)), "");
    run(0.1);
    CView* list = view(popup(owner, n) + ".list");
    ASSERT_NE(list, nullptr);
    auto* palette = find<CDynamicPalette>("ui.palette");
    ASSERT_NE(palette, nullptr);
    const char* const names[] = {"HoveredParagraph", "Selection", "SelectionText"};
    for (int32_t slot = 0; slot < 3; ++slot) {
        const CColor* expected = palette->getColor(CString(names[slot]), 0.0);
        ASSERT_NE(expected, nullptr) << names[slot];
        EXPECT_NE(expected, palette->fallbackColor()) << names[slot];
        // The view draws its rows with the colours of these indices.
        EXPECT_EQ(list->colorTable()->getColor(slot), expected) << names[slot];
    }
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("Color not found"), std::string::npos) << line;
}

// The resizer's timer ticks on the window's renders (1/40 s apart) once 0.05 s have passed since
// its last tick: a size asked for just after a tick is laid out past the next render, and never
// more than a render after that. (A grip's size comes back from the parameter as it is written
// back: the same size waits again and changes nothing.)
TEST_F(ProductWindows, AWaitingSizeWaitsForTheResizersTick) {
    ASSERT_NE(resizer(), nullptr);
    const auto rendersUntilWidth = [this](double target) {
        int renders = 0;
        while (width() != target && renders < 10) {
            run(0.025);
            ++renders;
        }
        return renders;
    };
    ASSERT_EQ(takeMessage(resizer()->setWindowSize(false, true, 900, 650)), "");
    EXPECT_LE(rendersUntilWidth(900), 3);
    EXPECT_TRUE(resizer()->isPending()); // the write-back's echo
    EXPECT_EQ(resizer()->pendingWidth(), 900);
    EXPECT_FALSE(resizer()->isWriteBack());
    // Just after a tick: not on the next render, by the third.
    ASSERT_EQ(takeMessage(resizer()->setWindowSize(false, true, 950, 660)), "");
    const int renders = rendersUntilWidth(950);
    EXPECT_GE(renders, 2);
    EXPECT_LE(renders, 3);
    EXPECT_EQ(height(), 660);
}

} // namespace

namespace {

// The display's grid from the product's ranges (20 Hz … 20 kHz, log; -12 … 12 dB): lines at 1 to 9
// times every decade inside the range (20 … 90, 100 … 900, 1k … 9k, 10k, 20k: 28) and every 3 dB
// (9), without the two border lines of each axis; the rate marks stand beyond 20 kHz at 48 kHz
// and so are not placed.
TEST_F(ProductWindows, TheDisplayDrawsItsGridFromTheAxesRanges) {
    auto* grid = find<CGraphLogLines>("ui.main-window.display-panel.grid-lines");
    auto* marks = find<CGraphSampleRate>("ui.main-window.display-panel.sample-rate-marks");
    ASSERT_TRUE(grid && marks);
    const CLayoutRect& area = grid->area()->totalRect();
    ASSERT_GT(area.width, 2);
    auto inside = [](const CArray<double>& positions, double extent) {
        int32_t n = 0;
        for (double p : positions) n += p > 0.5 && p < extent - 1.5;
        return n;
    };
    EXPECT_EQ(inside(grid->verticalPositions(), area.width), 26);
    EXPECT_EQ(inside(grid->horizontalPositions(), area.height), 7);
    EXPECT_TRUE(grid->prepareDraw());
}

} // namespace

} // namespace productwindowstest
