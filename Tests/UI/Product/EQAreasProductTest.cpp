// The EQ areas of the product's editor on a hosted instance: the overlay of the display places
// each area's rectangle and caption on the logarithmic frequency axis (positions computed here
// from the range), and the areas editor adds, removes, loads and saves areas, each operation one
// undo step, with titles that move with their areas, counts that never pass the maximum and a
// failed save that keeps the previous file.
#include "ProductEditorHost.h"
#include "Support/HostileFiles.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/CCSVTable.h"
#include "Other/CColor.h"
#include "Platform/PngFile.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/ControlSurface/CEQAreas.h"
#include "UI/ControlSurface/CGraphLogLines.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace eqareasproducttest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

constexpr const char* kOverlayPath = "ui.main-window.display-panel.eq-areas";

class EQAreasProduct : public test::ProductEditorHost {
protected:
    void SetUp() override {
        ProductEditorHost::SetUp();
        if (HasFatalFailure()) return;
        settleAreas();
        overlay = find<CEQAreas>(kOverlayPath);
        ASSERT_NE(overlay, nullptr);
        auto* main = find<CView>("ui.main-window");
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(takeMessage(main->runCommand(CString("open-eqareas-editor"), nullptr)), "");
        settleAreas();
        for (CObject* child : main->children())
            if (auto* root = dynamic_cast<CView*>(child))
                if (auto* e = dynamic_cast<CEQAreas*>(root->findChild(CString("areas")))) editorView = e;
        ASSERT_NE(editorView, nullptr);
        ASSERT_TRUE(editorView->isEditor());
        for (int32_t role = 0; role < CEQAreas::kParamCount; ++role)
            ASSERT_TRUE(editorView->uiParam(CEQAreas::Param(role)) &&
                        editorView->uiParam(CEQAreas::Param(role))->isActive())
                << role;
        client = find<CParamInterfaceClient>("ui.interface-client");
        ASSERT_NE(client, nullptr);
    }
    void settleAreas() {
        for (int i = 0; i < 3; ++i) {
            poll();
            run(0.05);
        }
    }
    CUIParam* p(CEQAreas::Param role) { return editorView->uiParam(role); }
    double value(CEQAreas::Param role, int32_t element) { return p(role)->getValue(element).v[0]; }
    std::string title(int32_t element) {
        CString t;
        p(CEQAreas::kTitle)->getValueText(element, t, 0);
        return str(t);
    }
    void write(CEQAreas::Param role, int32_t element, double v) {
        CUIValue x;
        x.v[0] = v;
        p(role)->setValue(element, -1, x);
    }
    // Areas written straight into the parameters, as a preset would bring them.
    struct Area {
        const char* title;
        int color;
        double low, high;
        int height, vertPos;
        bool enabled;
    };
    void setAreas(const std::vector<Area>& areas) {
        write(CEQAreas::kCount, 0, double(areas.size()));
        for (size_t i = 0; i < areas.size(); ++i) {
            const int32_t e = int32_t(i);
            p(CEQAreas::kTitle)->setValueText(e, CString(areas[i].title));
            write(CEQAreas::kColor, e, areas[i].color);
            write(CEQAreas::kLowFreq, e, areas[i].low);
            write(CEQAreas::kHighFreq, e, areas[i].high);
            write(CEQAreas::kHeight, e, areas[i].height);
            write(CEQAreas::kVertPos, e, areas[i].vertPos);
            write(CEQAreas::kEnable, e, areas[i].enabled ? 1 : 0);
        }
        settleAreas();
    }
    CError* perform(const char* event, const std::string& fileName) {
        CAttrMap args;
        args.findOrInsertCStr("path")->value.setText(CString((folder.path() + "/").c_str()));
        args.findOrInsertCStr("filename")->value.setText(CString(fileName.c_str()));
        CError* e = editorView->runEvent(CString(event), args);
        settleAreas();
        return e;
    }
    CError* deleteArea(int32_t index) {
        CAttrMap args;
        args.findOrInsertCStr("index")->value.setInt(index);
        CError* e = editorView->runEvent(CString("delete-area"), args);
        settleAreas();
        return e;
    }
    CError* addArea() {
        CAttrMap none;
        CError* e = editorView->runEvent(CString("add-area"), none);
        settleAreas();
        return e;
    }
    std::vector<std::string> history() {
        std::vector<std::string> out;
        const CStringArray& titles = client->undoHistoryTitles();
        for (int32_t i = 0; i < titles.count(); ++i) out.push_back(str(titles[i]));
        return out;
    }
    // The message windows the areas editor opened, as "title / message".
    std::vector<std::string> messages() {
        std::vector<std::string> shown;
        std::vector<CObject*> stack{editorView, editorView->parent()};
        for (CObject* owner : stack)
            for (CObject* child : owner->children())
                if (str(child->getShortName()).rfind("popup-", 0) == 0)
                    shown.push_back(str(child->getAttrString("title")) + " / " +
                                    str(child->getAttrString("title-message")));
        return shown;
    }
    void closeMessages() {
        std::vector<CObject*> popups;
        for (CObject* owner : {static_cast<CObject*>(editorView), editorView->parent()})
            for (CObject* child : owner->children())
                if (str(child->getShortName()).rfind("popup-", 0) == 0) popups.push_back(child);
        for (CObject* popup : popups)
            EXPECT_EQ(takeMessage(popup->runEventNoArgs(CString("close-window"))), "");
        settleAreas();
    }
    void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(folder.path() + "/" + name, std::ios::binary) << bytes;
    }
    std::string readFile(const std::string& name) {
        std::ifstream in(folder.path() + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The rectangle of an area in pixels relative to the overlay: x, y, width, height.
    std::vector<int32_t> rectOf(int32_t index) {
        const CEQArea* a = overlay->eqArea(index);
        if (!a) return {};
        const int32_t* own = overlay->drawRects()[a->drawRect]->own;
        const CLayoutRect& total = overlay->appliedTotalRect();
        return {own[0] - int32_t(std::lround(total.x)), own[1] - int32_t(std::lround(total.y)), own[2],
                own[3]};
    }

    CEQAreas* overlay = nullptr;
    CEQAreas* editorView = nullptr;
    CParamInterfaceClient* client = nullptr;
    test::CTempFolder folder{"eqareas"};
};

const char* const kCsvHeaderLine = "Enabled;Title;Color;FreqLow;FreqHigh;Height;VertPos\r\n";

// The fraction of a frequency on the product's 20 Hz .. 20 kHz logarithmic axis.
double axisFraction(double f) {
    return std::log10(f / 20.0) / 3.0;
}

} // namespace

TEST_F(EQAreasProduct, TheOverlayAndTheEditorBindTheAreaParameters) {
    EXPECT_FALSE(overlay->isEditor());
    EXPECT_EQ(overlay->areaCount(), 0);
    EXPECT_DOUBLE_EQ(p(CEQAreas::kCount)->getMaxValue(0), 64.0);
    EXPECT_DOUBLE_EQ(p(CEQAreas::kHeight)->getMaxValue(0), 11.0);
    EXPECT_DOUBLE_EQ(p(CEQAreas::kHighFreq)->getMaxValue(0), 96000.0);
    for (int32_t role = 0; role < CEQAreas::kParamCount; ++role)
        EXPECT_EQ(overlay->uiParam(CEQAreas::Param(role))->bridge(), p(CEQAreas::Param(role))->bridge())
            << role;
}

// Rectangles on the logarithmic axis worked out by hand: x = log10(f/20)/3 of the width, the
// bottom vertPos twelfths above the graph's bottom, height twelfths tall; swapped frequencies give
// the same rectangle; height 11 at position 11 reaches above the graph, unclamped.
TEST_F(EQAreasProduct, RectanglesLieOnTheFrequencyAxisInTwelfthsOfTheHeight) {
    setAreas({{"Vocals", 1, 200, 2000, 3, 2, true},
              {"Swapped", 2, 2000, 200, 3, 2, true},
              {"Tall", 3, 20, 20000, 11, 11, true}});
    ASSERT_EQ(overlay->areaCount(), 3);
    const CLayoutRect& total = overlay->appliedTotalRect();
    const double W = total.width, H = total.height;
    ASSERT_GT(W, 100.0);
    const std::vector<int32_t> vocals = rectOf(0);
    ASSERT_EQ(vocals.size(), 4u);
    EXPECT_NEAR(vocals[0], axisFraction(200) * W, 1.0);
    EXPECT_NEAR(vocals[2], W / 3.0, 1.0); // one decade of three
    EXPECT_NEAR(vocals[1], (1.0 - 3.0 / 12 - 2.0 / 12) * H, 1.0);
    EXPECT_NEAR(vocals[3], 3.0 / 12 * H, 1.0);
    EXPECT_EQ(rectOf(1), vocals);
    const std::vector<int32_t> tall = rectOf(2);
    EXPECT_NEAR(tall[0], 0, 1.0);
    EXPECT_NEAR(tall[2], W, 1.0);
    EXPECT_NEAR(tall[1], (1.0 - 22.0 / 12) * H, 1.0);
    EXPECT_LT(tall[1], 0);
    EXPECT_NEAR(tall[3], 11.0 / 12 * H, 1.0);
}

// Each caption sits on top of its area, centred, or from the area's left edge when it is wider;
// a disabled area's caption is hidden; captions are coloured with their area's swatch colour.
TEST_F(EQAreasProduct, CaptionsSitAboveTheirAreasCentredOrFromTheLeftEdge) {
    setAreas({{"Air", 4, 10000, 20000, 2, 0, true},
              {"A much longer caption than its area", 5, 1000, 1100, 2, 4, true},
              {"Off", 6, 100, 200, 1, 0, false}});
    const CEQArea* air = overlay->eqArea(0);
    const CEQArea* wide = overlay->eqArea(1);
    const CEQArea* off = overlay->eqArea(2);
    ASSERT_TRUE(air && wide && off && air->caption && wide->caption && off->caption);
    EXPECT_EQ(str(air->caption->getAttrString("title")), "Air");
    EXPECT_EQ(str(air->caption->getAttrString("text-color")), "/CustomSpec5");
    EXPECT_EQ(air->caption->getAttrInt("is-hidden"), 0);
    EXPECT_EQ(off->caption->getAttrInt("is-hidden"), 1);
    for (const CEQArea* a : {air, wide}) {
        double tw = 0, th = 0;
        a->caption->textModel()->getTextSize(tw, th);
        ASSERT_GT(tw, 0.0);
        const std::vector<int32_t> r = rectOf(a == air ? 0 : 1);
        // Where the layout placed the caption, relative to the overlay.
        const CLayoutRect& placed = a->caption->appliedTotalRect();
        const CLayoutRect& view = overlay->appliedTotalRect();
        const double left = placed.x - view.x, top = placed.y - view.y;
        EXPECT_NEAR(top, r[1] - th, 1.0);
        if (a == wide) {
            EXPECT_GT(tw, r[2]);
            EXPECT_NEAR(left, r[0], 1.0);
        } else {
            EXPECT_LT(tw, r[2]);
            EXPECT_NEAR(left, r[0] + r[2] / 2.0 - tw / 2.0, 1.0);
        }
    }
    // Fewer areas: the captions beyond the count go.
    write(CEQAreas::kCount, 0, 1);
    settleAreas();
    EXPECT_EQ(overlay->eqArea(1)->caption, nullptr);
    EXPECT_NE(overlay->eqArea(0)->caption, nullptr);
}

TEST_F(EQAreasProduct, AddingWritesTheDefaultsAndStopsAtTheMaximum) {
    setAreas({{"First", 3, 100, 300, 4, 5, true}});
    const size_t before = history().size();
    ASSERT_EQ(takeMessage(addArea()), "");
    EXPECT_EQ(value(CEQAreas::kCount, 0), 2.0);
    EXPECT_EQ(title(1), "Unnamed");
    EXPECT_EQ(value(CEQAreas::kColor, 1), 0.0);
    EXPECT_EQ(value(CEQAreas::kEnable, 1), 0.0);
    EXPECT_NEAR(value(CEQAreas::kLowFreq, 1), 20.0, 1e-9);
    EXPECT_NEAR(value(CEQAreas::kHighFreq, 1), 20.0, 1e-9);
    EXPECT_EQ(value(CEQAreas::kHeight, 1), 1.0);
    EXPECT_EQ(value(CEQAreas::kVertPos, 1), 0.0);
    EXPECT_EQ(title(0), "First");
    ASSERT_EQ(history().size(), before + 1);
    EXPECT_EQ(history().back(), "EQ area add");
    EXPECT_EQ(overlay->areaCount(), 2);

    // At 64 areas, a 65th does nothing and records nothing.
    write(CEQAreas::kCount, 0, 64);
    settleAreas();
    const size_t full = history().size();
    ASSERT_EQ(takeMessage(addArea()), "");
    EXPECT_EQ(value(CEQAreas::kCount, 0), 64.0);
    EXPECT_EQ(history().size(), full);
}

// Removing area k moves every later area down with its caption; the count drops; one undo step.
// (Moving titles through their normalised form lost them: they are moved as text.)
TEST_F(EQAreasProduct, RemovingAnAreaMovesTheLaterOnesDownWithTheirCaptions) {
    setAreas({{"Kick", 1, 40, 100, 2, 0, true},
              {"Snare", 2, 150, 400, 3, 1, false},
              {"Hats", 3, 6000, 12000, 4, 2, true},
              {"Air", 4, 12000, 20000, 5, 3, true}});
    const size_t before = history().size();
    ASSERT_EQ(takeMessage(deleteArea(1)), "");
    EXPECT_EQ(value(CEQAreas::kCount, 0), 3.0);
    EXPECT_EQ(title(0), "Kick");
    EXPECT_EQ(title(1), "Hats");
    EXPECT_EQ(title(2), "Air");
    EXPECT_EQ(value(CEQAreas::kColor, 1), 3.0);
    EXPECT_NEAR(value(CEQAreas::kLowFreq, 1), 6000.0, 1e-6);
    EXPECT_NEAR(value(CEQAreas::kHighFreq, 2), 20000.0, 1e-6);
    EXPECT_EQ(value(CEQAreas::kHeight, 2), 5.0);
    EXPECT_EQ(value(CEQAreas::kVertPos, 1), 2.0);
    EXPECT_EQ(value(CEQAreas::kEnable, 1), 1.0);
    ASSERT_EQ(history().size(), before + 1);
    EXPECT_EQ(history().back(), "EQ area remove");
    // The overlay's captions follow.
    ASSERT_NE(overlay->eqArea(1)->caption, nullptr);
    EXPECT_EQ(str(overlay->eqArea(1)->caption->getAttrString("title")), "Hats");

    // Out of range or missing: nothing.
    for (int32_t index : {-1, 3, 64}) {
        ASSERT_EQ(takeMessage(deleteArea(index)), "");
        EXPECT_EQ(value(CEQAreas::kCount, 0), 3.0);
    }
    EXPECT_EQ(history().size(), before + 1);

    // Undone, the removed area is back and the overlay shows it with its own caption again.
    client->setUndoHistoryPos(client->undoHistoryPosition() - 1);
    settleAreas();
    EXPECT_EQ(value(CEQAreas::kCount, 0), 4.0);
    EXPECT_EQ(title(1), "Snare");
    EXPECT_EQ(overlay->areaCount(), 4);
    EXPECT_EQ(str(overlay->eqArea(1)->title), "Snare");
    EXPECT_EQ(str(overlay->eqArea(3)->title), "Air");
}

TEST_F(EQAreasProduct, SavedAreasLoadBackAsTheyWereInOneUndoStep) {
    setAreas({{"Vocals; lead", 2, 180.04, 4999.96, 6, 1, true},
              {"Kick \"sub\"", 15, 35.5, 95.25, 1, 11, false},
              {"", 0, 20, 96000, 11, 0, true}});
    ASSERT_EQ(takeMessage(perform("perform-csv-save", "areas.csv")), "");
    EXPECT_TRUE(messages().empty());
    const std::string saved = readFile("areas.csv");
    EXPECT_EQ(saved, std::string(kCsvHeaderLine) + "1;\"Vocals; lead\";2;180.0;5000.0;5;1\r\n" +
                         "0;\"Kick \"\"sub\"\"\";15;35.5;95.3;0;11\r\n" + "1;;0;20.0;96000.0;10;0\r\n");

    setAreas({{"Other", 7, 1000, 2000, 2, 2, true}});
    const size_t before = history().size();
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "areas.csv")), "");
    EXPECT_EQ(value(CEQAreas::kCount, 0), 3.0);
    EXPECT_EQ(title(0), "Vocals; lead");
    EXPECT_EQ(title(1), "Kick \"sub\"");
    EXPECT_EQ(title(2), "");
    EXPECT_EQ(value(CEQAreas::kColor, 1), 15.0);
    EXPECT_NEAR(value(CEQAreas::kLowFreq, 0), 180.0, 1e-3);
    EXPECT_NEAR(value(CEQAreas::kHighFreq, 0), 5000.0, 1e-3);
    EXPECT_NEAR(value(CEQAreas::kHighFreq, 1), 95.3, 1e-3);
    EXPECT_EQ(value(CEQAreas::kHeight, 0), 6.0);
    EXPECT_EQ(value(CEQAreas::kVertPos, 1), 11.0);
    EXPECT_EQ(value(CEQAreas::kEnable, 1), 0.0);
    EXPECT_NEAR(value(CEQAreas::kHighFreq, 2), 96000.0, 1e-3);
    ASSERT_EQ(history().size(), before + 1);
    EXPECT_EQ(history().back(), "CSV file load");
}

// Loads refuse the rows that are no area, swap low and high, never take more than 64 areas and
// never set the count beyond its maximum; a height cell of -1 is refused (it stored a height of 0,
// below the parameter's minimum).
TEST_F(EQAreasProduct, LoadsRefuseBadRowsAndNeverPassTheMaximumCount) {
    std::string rows = kCsvHeaderLine;
    rows += "1;Swapped;1;5000;200;2;0\r\n";
    rows += "1;Minus;1;100;200;-1;0\r\n";
    rows += "1;Low;1;0.99;200;0;0\r\n";
    rows += "1;High;1;100;96000.01;0;0\r\n";
    rows += "1;Inside;1;0.991;96000.009;0;0\r\n";
    writeFile("mixed.csv", rows);
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "mixed.csv")), "");
    ASSERT_EQ(value(CEQAreas::kCount, 0), 2.0);
    EXPECT_EQ(title(0), "Swapped");
    EXPECT_NEAR(value(CEQAreas::kLowFreq, 0), 200.0, 1e-6);
    EXPECT_NEAR(value(CEQAreas::kHighFreq, 0), 5000.0, 1e-6);
    EXPECT_EQ(title(1), "Inside");
    EXPECT_GE(value(CEQAreas::kHeight, 0), 1.0);

    std::string many = kCsvHeaderLine;
    for (int i = 0; i < 80; ++i) many += "1;A" + std::to_string(i) + ";0;100;200;0;0\r\n";
    writeFile("many.csv", many);
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "many.csv")), "");
    EXPECT_EQ(value(CEQAreas::kCount, 0), 64.0);
    EXPECT_EQ(title(63), "A63");
    EXPECT_EQ(overlay->areaCount(), 64);
    // The rows past the 64th are not dropped unseen.
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Loading CSV file / The file holds 80 EQ areas; the first 64 "
                                       "were loaded, the most there can be, and the other 16 were "
                                       "left out."});
    closeMessages();

    // Only a header, or nothing valid: no areas, still one step.
    writeFile("empty.csv", kCsvHeaderLine);
    const size_t before = history().size();
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "empty.csv")), "");
    EXPECT_EQ(value(CEQAreas::kCount, 0), 0.0);
    EXPECT_EQ(history().size(), before + 1);
}

// A file that holds no area (a spectrum table, an empty or a binary file, rows that are all
// refused) or that is no file to read (a pipe, a device, a file larger than any table) leaves the
// user's areas and the undo history as they were, and the message says why.
TEST_F(EQAreasProduct, AFileWithNoAreaChangesNothingAndSaysWhy) {
    setAreas({{"Keep", 1, 100, 200, 1, 0, true}});
    const size_t before = history().size();
    std::string spectrum = "Frequency (Hz);Power (dB);48000.0000;2048;0;1.0000;0;L+R\r\n";
    for (int i = 0; i < 16; ++i) spectrum += std::to_string(i * 1600) + ".00;-20.00\r\n";
    writeFile("spectrum.csv", spectrum);
    writeFile("empty.csv", "");
    std::string binary;
    for (int i = 0; i < 64; ++i) binary += std::string("\x00\x01\xfe\xff", 4);
    writeFile("binary.csv", binary);
    writeFile("refused.csv", std::string(kCsvHeaderLine) + "2;Two;1;100;200;0;0\r\n1;Low;1;0.5;200;0;0\r\n");
    writeFile("big.csv", "");
    ASSERT_EQ(::truncate((folder.path() + "/big.csv").c_str(), CCSVTable::kMaxFileBytes + 1), 0);
    test::CGuardedFifo pipe(folder.path() + "/pipe.csv");
    ASSERT_TRUE(pipe.made());
    ASSERT_TRUE(test::linkToDevZero(folder.path() + "/zero.csv"));
    const std::string device = "This is a device or a pipe, not a file: it is not read.";
    const struct {
        const char* name;
        std::string message;
    } rows[] = {
        {"spectrum.csv",
         "The file holds no EQ areas: none of its 16 rows after the header is one (row 2: Enabled "
         "is not 0 or 1)."},
        {"empty.csv", "The file holds no EQ areas: it holds no table."},
        {"binary.csv",
         "The file holds no EQ areas: it holds one row, and that is not the header of EQ areas."},
        {"refused.csv",
         "The file holds no EQ areas: none of its 2 rows after the header is one (row 2: Enabled "
         "is not 0 or 1)."},
        {"big.csv", "The file is 16777217 bytes long, more than the 16 MB a file of this kind may have."},
        {"pipe.csv", device},
        {"zero.csv", device},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(takeMessage(perform("perform-csv-load", r.name)), "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(value(CEQAreas::kCount, 0), 1.0);
        EXPECT_EQ(title(0), "Keep");
        EXPECT_EQ(history().size(), before);
        EXPECT_EQ(messages(), std::vector<std::string>{"Loading CSV file / " + r.message});
        closeMessages();
    }
    EXPECT_FALSE(pipe.freedAReader());
}

// The curve editor's table load refuses a pipe with the reason too, and changes nothing.
TEST_F(EQAreasProduct, TheCurveTableLoadRefusesAPipe) {
    auto* surface = find<CView>("ui.main-window.display-panel.control-surface");
    ASSERT_NE(surface, nullptr);
    test::CGuardedFifo pipe(folder.path() + "/curve.csv");
    ASSERT_TRUE(pipe.made());
    const size_t before = history().size();
    CAttrMap args;
    args.findOrInsertCStr("path")->value.setText(CString((folder.path() + "/").c_str()));
    args.findOrInsertCStr("filename")->value.setText(CString("curve.csv"));
    ASSERT_EQ(takeMessage(surface->runEvent(CString("perform-csv-load"), args)), "");
    settleAreas();
    EXPECT_EQ(history().size(), before);
    EXPECT_FALSE(pipe.freedAReader());
    std::vector<std::string> shown;
    for (CObject* child : surface->children())
        if (str(child->getShortName()).rfind("popup-", 0) == 0)
            shown.push_back(str(child->getAttrString("title")) + " / " +
                            str(child->getAttrString("title-message")));
    EXPECT_EQ(shown, std::vector<std::string>{
                         "Loading CSV file / This is a device or a pipe, not a file: it is not read."});
}

TEST_F(EQAreasProduct, AMissingFileShowsTheLoadMessageAndChangesNothing) {
    setAreas({{"Keep", 1, 100, 200, 1, 0, true}});
    const size_t before = history().size();
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "missing.csv")), "");
    EXPECT_EQ(value(CEQAreas::kCount, 0), 1.0);
    EXPECT_EQ(title(0), "Keep");
    EXPECT_EQ(history().size(), before);
    EXPECT_EQ(messages(), std::vector<std::string>{"Loading CSV file / File open error."});
}

// A write that fails part-way (the process's file-size limit; the tests run as root, so a
// read-only folder would stop nothing) leaves the previous file byte for byte and tells the user.
TEST_F(EQAreasProduct, AFailedSaveKeepsThePreviousFileAndShowsTheSaveMessage) {
    std::vector<Area> areas;
    for (int i = 0; i < 20; ++i)
        areas.push_back({"A fairly long caption for the test", 1, 100, 200, 1, 0, true});
    setAreas(areas);
    writeFile("keep.csv", "old areas");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    CAttrMap args;
    args.findOrInsertCStr("path")->value.setText(CString((folder.path() + "/").c_str()));
    args.findOrInsertCStr("filename")->value.setText(CString("keep.csv"));
    const std::string error = takeMessage(editorView->runEvent(CString("perform-csv-save"), args));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    settleAreas();
    EXPECT_EQ(error, "");
    EXPECT_EQ(readFile("keep.csv"), "old areas");
    EXPECT_EQ(messages(), std::vector<std::string>{"Saving CSV file / File write error."});
}

// The editor window's buttons run the operations on its areas view.
TEST_F(EQAreasProduct, TheEditorsButtonsAndRowsRunTheirOperations) {
    setAreas({{"One", 1, 100, 200, 1, 0, true}, {"Two", 2, 300, 400, 1, 0, true}});
    CAttrMap none;
    auto* add = dynamic_cast<CObject*>(editorView->findChild(CString("add")));
    ASSERT_NE(add, nullptr);
    ASSERT_EQ(takeMessage(add->runEvent(CString("mouse-release"), none)), "");
    settleAreas();
    EXPECT_EQ(value(CEQAreas::kCount, 0), 3.0);
    auto* list = dynamic_cast<CObject*>(editorView->findChild(CString("list")));
    ASSERT_NE(list, nullptr);
    CObject* row0 = list->findChild(CString("object0"));
    ASSERT_NE(row0, nullptr);
    CObject* remove = row0->findChild(CString("delete"));
    ASSERT_NE(remove, nullptr);
    ASSERT_EQ(takeMessage(remove->runEvent(CString("mouse-release"), none)), "");
    settleAreas();
    // A row's Delete asks first; the question's Delete removes the row's area.
    EXPECT_EQ(value(CEQAreas::kCount, 0), 3.0);
    CObject* question = nullptr;
    for (CObject* child : editorView->children())
        if (str(child->getShortName()).rfind("popup-", 0) == 0) question = child;
    ASSERT_NE(question, nullptr);
    CObject* confirm = question->findChild(CString("confirm"));
    ASSERT_NE(confirm, nullptr);
    ASSERT_EQ(takeMessage(confirm->runEvent(CString("mouse-release"), none)), "");
    settleAreas();
    EXPECT_EQ(value(CEQAreas::kCount, 0), 2.0);
    EXPECT_EQ(title(0), "Two");
}

namespace {

// Records which operation each event row of the areas view reached and the argument map it got,
// without running the operation.
class CRecordingAreas : public CEQAreas {
public:
    std::vector<std::string> calls;
    const CAttrMap* arguments = nullptr;
#define EQA_EVENT(op)                                                                                        \
    CError* op() override {                                                                                  \
        calls.push_back(#op);                                                                                \
        return nullptr;                                                                                      \
    }
#define EQA_ARGS_EVENT(op)                                                                                   \
    CError* op(CAttrMap& parameters) override {                                                              \
        calls.push_back(#op);                                                                                \
        arguments = &parameters;                                                                             \
        return nullptr;                                                                                      \
    }
    EQA_EVENT(onAddArea)
    EQA_EVENT(onCsvLoad)
    EQA_EVENT(onCsvSave)
    EQA_ARGS_EVENT(onDeleteArea)
    EQA_EVENT(onMinMaxUpdate)
    EQA_ARGS_EVENT(onPerformCsvLoad)
    EQA_ARGS_EVENT(onPerformCsvSave)
#undef EQA_EVENT
#undef EQA_ARGS_EVENT
};

} // namespace

// Every event row of "ui:eqareas" runs its own operation; the rows that take arguments receive
// the event's argument map itself, the others none.
TEST(EQAreasRows, EveryEventRowDispatchesToItsOperation) {
    CObjectTypeRecord record;
    CEQAreas::registerTypeEvents(record);
    CObject* made = createObjectOf<CRecordingAreas>();
    auto* areas = dynamic_cast<CRecordingAreas*>(made);
    ASSERT_NE(areas, nullptr);
    const struct {
        const char* name;
        const char* operation;
        bool takesArguments;
    } rows[] = {{"add-area", "onAddArea", false},
                {"csv-load", "onCsvLoad", false},
                {"csv-save", "onCsvSave", false},
                {"delete-area", "onDeleteArea", true},
                {"min-max-update", "onMinMaxUpdate", false},
                {"perform-csv-load", "onPerformCsvLoad", true},
                {"perform-csv-save", "onPerformCsvSave", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* node = record.eventHandlers.findCStr(row.name);
        ASSERT_NE(node, nullptr);
        const CEventHandlerEntry& entry = node->value;
        EXPECT_EQ(entry.takesParameters != 0, row.takesArguments);
        areas->calls.clear();
        areas->arguments = nullptr;
        CAttrMap args;
        args.findOrInsertCStr("index")->value.setInt(3);
        CError* error = entry.takesParameters ? entry.paramHandler(areas, args) : entry.handler(areas);
        EXPECT_EQ(error, nullptr);
        ASSERT_EQ(areas->calls, std::vector<std::string>{row.operation});
        EXPECT_EQ(areas->arguments, row.takesArguments ? &args : nullptr);
    }
    made->destroy();
}

// The area sets the product ships: two presets of the areas registry, each with every area
// parameter, the captions as text elements.
TEST_F(EQAreasProduct, TheShippedAreaSetsHoldTheirCaptionsAsText) {
    CResourceReader reader;
    CByteBuffer list;
    ASSERT_EQ(takeMessage(reader.open(CString("AppDataGlobal_eqareas-presets"))), "");
    ASSERT_EQ(takeMessage(reader.readCompressedData(list, CAppData::kTagList)), "");
    CMemoryReader stream(list.data(), list.size());
    CPtrArray<CAudioPresetBank> banks;
    ASSERT_EQ(takeMessage(CAudioPresetBank::loadPresetList(banks, stream)), "");
    ASSERT_EQ(banks.count(), 1);
    ASSERT_EQ(banks[0].presetCount(), 3);
    EXPECT_EQ(str(banks[0].preset(0).name()), "KLEA:Vocal ranges");
    EXPECT_EQ(str(banks[0].preset(1).name()), "KLEA:Drum ranges");
    // The set a new instance starts with, so the selectors name it: no areas.
    EXPECT_EQ(str(banks[0].preset(2).name()), "KLEA:None");
    for (const char* key : {"count", "title", "color", "lowfreq", "highfreq", "height", "vertpos", "enable"})
        EXPECT_NE(banks[0].preset(0).items().findCStr(key), nullptr) << key;
    const CByteBuffer& title = banks[0].preset(1).items().findCStr("title")->value;
    CMemoryReader item(title.data(), title.size());
    CString definition;
    ASSERT_EQ(takeMessage(item.readString(definition)), "");
    EXPECT_EQ(str(definition), "audio.modMain.modHalmira.eqareas-params.title");
    // Read as the text parameter reads its items.
    CAudioParamStorage storage;
    storage.setFormat(1, CAudioParamStorage::kDataString, false, false);
    ASSERT_EQ(takeMessage(storage.load(item)), "");
    ASSERT_EQ(storage.elementCount(0), 6);
    std::vector<std::string> titles;
    for (int32_t i = 0; i < 6; ++i) titles.push_back(str(storage.items().getString(storage.itemId(0, i))));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Kick sub", "Kick body", "Toms", "Snare", "Attack", "Cymbals"}));
}

namespace {

// Every value of every area, the captions as text, the numbers as their values.
std::vector<std::string> areaSnapshot(CEQAreas* view, int32_t areas) {
    std::vector<std::string> out;
    for (int32_t role = CEQAreas::kColor; role < CEQAreas::kParamCount; ++role)
        for (int32_t i = 0; i < areas; ++i) {
            CUIParam* p = view->uiParam(CEQAreas::Param(role));
            if (role == CEQAreas::kTitle) {
                CString t;
                p->getValueText(i, t, 0);
                out.push_back(str(t));
            } else {
                out.push_back(std::to_string(p->getValue(i).v[0]));
            }
        }
    return out;
}

} // namespace

// Each field of an area's row in the editor writes that area's parameter and no other, as one undo
// entry, and the overlay over the curve follows at once: typed captions, frequencies, height and
// position, the switch, and the colour picked from the swatch's list (the array's own value).
TEST_F(EQAreasProduct, EachFieldOfARowEditsItsOwnAreaInOneStepAndTheOverlayFollows) {
    auto* list = dynamic_cast<CControlArray*>(editorView->findChild(CString("list")));
    ASSERT_NE(list, nullptr);
    struct Edit {
        const char* field;
        CEQAreas::Param role;
        const char* typed; // typed into the field's readout; null for the switch and the colour
        std::string expected;
    };
    const Edit edits[] = {{"title", CEQAreas::kTitle, "Snare top", "Snare top"},
                          {"lowfreq", CEQAreas::kLowFreq, "250", std::to_string(250.0)},
                          {"highfreq", CEQAreas::kHighFreq, "5000", std::to_string(5000.0)},
                          {"height", CEQAreas::kHeight, "5", std::to_string(5.0)},
                          {"vertpos", CEQAreas::kVertPos, "3", std::to_string(3.0)},
                          {"enable", CEQAreas::kEnable, nullptr, std::to_string(0.0)},
                          {"color", CEQAreas::kColor, nullptr, std::to_string(7.0)}};
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.field);
        setAreas({{"Kick", 1, 40, 100, 2, 0, true},
                  {"Snare", 2, 150, 400, 3, 1, true},
                  {"Hats", 3, 6000, 12000, 4, 2, true}});
        ASSERT_EQ(list->objectCount(), 3);
        CObject* row = list->object(1);
        CObject* control = row->findChild(CString(edit.field));
        ASSERT_NE(control, nullptr);
        const std::vector<std::string> before = areaSnapshot(editorView, 3);
        const std::vector<int32_t> rectBefore = rectOf(1);
        const size_t steps = history().size();
        if (edit.typed) {
            auto* field = dynamic_cast<CReadOut*>(control);
            ASSERT_NE(field, nullptr);
            field->textModel()->setParagraphTextIfChanged(0, CString(edit.typed));
            ASSERT_EQ(takeMessage(field->onTextChanged()), "");
        } else if (edit.role == CEQAreas::kEnable) {
            auto* box = dynamic_cast<CButton*>(control);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isActive());
            CAttrMap none;
            ASSERT_EQ(takeMessage(box->runEvent(CString("mouse-release"), none)), "");
            EXPECT_FALSE(box->isActive());
        } else {
            // The swatch's list answers the colour button with the picked item (item k is colour k).
            EXPECT_EQ(str(row->getAttrString("object-value-title")), "[IMG=is.button#Color:CustomSpec3]");
            CAttrMap pick;
            pick.findOrInsertCStr("index")->value.setInt(7);
            ASSERT_EQ(takeMessage(control->runEvent(CString("popup-result"), pick)), "");
        }
        settleAreas();
        const std::vector<std::string> after = areaSnapshot(editorView, 3);
        ASSERT_EQ(after.size(), before.size());
        for (size_t k = 0; k < after.size(); ++k) {
            const bool edited = k == size_t((edit.role - CEQAreas::kColor) * 3 + 1);
            if (edited)
                EXPECT_EQ(after[k], edit.expected);
            else
                EXPECT_EQ(after[k], before[k]) << "value " << k << " changed";
        }
        ASSERT_EQ(history().size(), steps + 1);
        // The overlay has taken the new value and placed the area anew.
        const CEQArea* shown = overlay->eqArea(1);
        ASSERT_NE(shown, nullptr);
        switch (edit.role) {
        case CEQAreas::kTitle:
            ASSERT_NE(shown->caption, nullptr);
            EXPECT_EQ(str(shown->caption->getAttrString("title")), "Snare top");
            break;
        case CEQAreas::kLowFreq:
        case CEQAreas::kHighFreq:
        case CEQAreas::kHeight:
        case CEQAreas::kVertPos:
            EXPECT_NE(rectOf(1), rectBefore);
            break;
        case CEQAreas::kEnable:
            EXPECT_FALSE(shown->enabled);
            EXPECT_EQ(shown->caption->getAttrInt("is-hidden"), 1);
            break;
        default:
            EXPECT_EQ(str(shown->colorName), "/CustomSpec8");
            EXPECT_EQ(str(shown->caption->getAttrString("text-color")), "/CustomSpec8");
            EXPECT_EQ(str(row->getAttrString("object-value-title")), "[IMG=is.button#Color:CustomSpec8]");
            break;
        }
        // The rows show the values: the edited field and its neighbours' in the other rows.
        if (edit.typed) {
            const std::string other =
                str(list->object(0)->findChild(CString(edit.field))->getAttrString("title"));
            EXPECT_NE(str(control->getAttrString("title")), other);
        }
    }
}

// A list longer than the window scrolls: its visible share is the window's rows over all the rows,
// the scroll bar shows, and scrolled to its end the last row lies inside the list.
TEST_F(EQAreasProduct, ALongListScrollsToItsLastRow) {
    auto* list = dynamic_cast<CControlArray*>(editorView->findChild(CString("list")));
    ASSERT_NE(list, nullptr);
    std::vector<Area> few(5, Area{"A", 1, 100, 200, 1, 0, true});
    setAreas(few);
    EXPECT_DOUBLE_EQ(list->getAttrDouble("ratio-y"), 1.0);
    std::vector<Area> many(30, Area{"A", 1, 100, 200, 1, 0, true});
    setAreas(many);
    ASSERT_EQ(list->objectCount(), 30);
    // 336 units of list for rows of 24.
    EXPECT_NEAR(list->getAttrDouble("ratio-y"), 336.0 / (30 * 24), 0.01);
    auto* bar = dynamic_cast<CView*>(list->findVScrollerBar());
    ASSERT_NE(bar, nullptr);
    auto* container = dynamic_cast<CView*>(bar->parent());
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->isStateActive(CString("shown")));
    const CLayoutRect& visible = list->appliedClipRect();
    const CLayoutRect& last = dynamic_cast<CView*>(list->object(29))->appliedTotalRect();
    EXPECT_GT(last.y, visible.y + visible.height); // hidden below before scrolling
    ASSERT_EQ(
        takeMessage(list->setAttrDouble(CString("offset-y"), 1.0 - list->getAttrDouble("ratio-y"), true)),
        "");
    settleAreas();
    const CLayoutRect& scrolled = dynamic_cast<CView*>(list->object(29))->appliedTotalRect();
    EXPECT_GE(scrolled.y, visible.y);
    EXPECT_LE(scrolled.y + scrolled.height, visible.y + visible.height + 1.0);
}

namespace {

// The areas of a shipped set, read from the product's own source of the set list.
std::vector<std::vector<std::string>> shippedAreaSet(const std::string& preset) {
    std::ifstream in(std::string(HALMIRA_SOURCE_DIR) + "/Product/EQAreaPresets.txt");
    std::map<std::string, std::vector<std::string>> columns;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("preset ", 0) == 0) inside = line == "preset KLEA:" + preset;
        if (!inside || (line.rfind("item ", 0) != 0 && line.rfind("text ", 0) != 0)) continue;
        std::istringstream words(line);
        std::string kind, key, definition;
        words >> kind >> key >> definition;
        std::string rest;
        std::getline(words, rest);
        rest.erase(0, rest.find_first_not_of(' '));
        std::vector<std::string>& cells = columns[key];
        std::istringstream values(rest);
        for (std::string cell; std::getline(values, cell, kind == "text" ? '|' : ',');) cells.push_back(cell);
    }
    std::vector<std::vector<std::string>> areas;
    const size_t n = columns["count"].empty() ? 0 : size_t(std::stoi(columns["count"][0]));
    for (size_t i = 0; i < n; ++i) {
        std::vector<std::string> a;
        for (const char* key : {"title", "color", "lowfreq", "highfreq", "height", "vertpos", "enable"})
            a.push_back(i < columns[key].size() ? columns[key][i] : "");
        areas.push_back(a);
    }
    return areas;
}

void dumpWindow(platform::CHeadlessDisplay& display, CWindowRenderer* window, const std::string& name) {
    const char* dump = std::getenv("HALMIRA_GOLDEN_DUMP");
    if (!dump || !window || !window->contentSurface()) return;
    const platform::CSurface& surface = *window->contentSurface();
    const std::vector<uint8_t>& px = display.framebuffer(surface);
    platform::writePngFile(std::string(dump) + "/" + name, px.data(), surface.pixelWidth(),
                           surface.pixelHeight(), surface.pixelWidth() * 4, nullptr);
}

} // namespace

// The shipped "Vocal ranges" set as a user sees it: every caption over its own area inside the
// display, no two captions on top of each other, and one row per area in the editor showing the
// area's caption. (HALMIRA_GOLDEN_DUMP=folder writes both windows for a look.)
TEST_F(EQAreasProduct, TheShippedVocalRangesReadClearlyOverTheCurveAndInTheEditor) {
    const std::vector<std::vector<std::string>> set = shippedAreaSet("Vocal ranges");
    ASSERT_EQ(set.size(), 6u);
    std::vector<Area> areas;
    for (const std::vector<std::string>& a : set)
        areas.push_back({a[0].c_str(), std::stoi(a[1]), std::stod(a[2]), std::stod(a[3]), std::stoi(a[4]),
                         std::stoi(a[5]), a[6] == "1"});
    setAreas(areas);
    run(0.2);
    const CLayoutRect& view = overlay->appliedTotalRect();
    std::vector<CLayoutRect> placed;
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(set[size_t(i)][0]);
        const CEQArea* a = overlay->eqArea(i);
        ASSERT_TRUE(a && a->caption);
        EXPECT_EQ(str(a->caption->getAttrString("title")), set[size_t(i)][0]);
        const CLayoutRect r = a->caption->appliedTotalRect();
        EXPECT_GE(r.x, view.x);
        EXPECT_GE(r.y, view.y);
        EXPECT_LE(r.x + r.width, view.x + view.width);
        for (const CLayoutRect& other : placed)
            EXPECT_FALSE(r.x < other.x + other.width && other.x < r.x + r.width &&
                         r.y < other.y + other.height && other.y < r.y + r.height)
                << "overlaps an earlier caption";
        placed.push_back(r);
    }
    auto* list = dynamic_cast<CControlArray*>(editorView->findChild(CString("list")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->objectCount(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(str(list->object(i)->findChild(CString("title"))->getAttrString("title")),
                  set[size_t(i)][0]);
    // The areas came after the display's first paint, yet they lie under the grid: a vertical grid
    // line through an area shows over the area's fill.
    auto* window = find<CWindowRenderer>("ui.main-window.window-renderer");
    auto* grid = find<CGraphLogLines>("ui.main-window.display-panel.grid-lines");
    ASSERT_TRUE(window && window->contentSurface() && grid);
    const std::vector<uint8_t>& px = display.framebuffer(*window->contentSurface());
    const int32_t stride = window->contentSurface()->pixelWidth();
    auto pixel = [&](int32_t x, int32_t y) {
        const uint8_t* p = px.data() + (size_t(y) * size_t(stride) + size_t(x)) * 4;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const int32_t* chest = overlay->drawRects()[overlay->eqArea(0)->drawRect]->effective;
    int crossed = 0;
    for (int32_t index : grid->placedRects()) {
        const int32_t* line = grid->drawRects()[index]->effective;
        if (line[2] != 1 || line[0] <= chest[0] + 1 || line[0] >= chest[0] + chest[2]) continue;
        const int32_t y = chest[1] + chest[3] / 2;
        EXPECT_NE(pixel(line[0], y), pixel(line[0] - 1, y)) << "line at x " << line[0];
        ++crossed;
    }
    EXPECT_GT(crossed, 0);
    dumpWindow(display, window, "vocal-ranges-editor.png");
    dumpWindow(display, editorView->getWindow(), "vocal-ranges-areas-window.png");
}

// The fills are tints: a pixel of an area is the display's ground there moved toward the area's
// colour (entry 200 of its ramp) by the fill opacity, 0.35, not the colour itself.
TEST_F(EQAreasProduct, AnAreaTintsTheDisplaysGroundInsteadOfCoveringIt) {
    EXPECT_EQ(overlay->getAttrDouble("fill-opacity"), 0.35);
    auto* window = find<CWindowRenderer>("ui.main-window.window-renderer");
    ASSERT_TRUE(window && window->contentSurface());
    const int32_t stride = window->contentSurface()->pixelWidth();
    auto pixel = [&](int32_t x, int32_t y) {
        const std::vector<uint8_t>& px = display.framebuffer(*window->contentSurface());
        const uint8_t* p = px.data() + (size_t(y) * size_t(stride) + size_t(x)) * 4;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // An area without grid lines in it: between two lines of the frequency grid.
    setAreas({{"Tint", 5, 1100, 1150, 2, 4, false}});
    run(0.2);
    const int32_t* rect = overlay->drawRects()[overlay->eqArea(0)->drawRect]->effective;
    ASSERT_GT(rect[2], 2);
    const int32_t x = rect[0] + rect[2] / 2, y = rect[1] + rect[3] / 2;
    const std::vector<int> ground = pixel(x, y);
    write(CEQAreas::kEnable, 0, 1);
    settleAreas();
    run(0.2);
    CColor* color = overlay->colorTable()->getColor(overlay->eqArea(0)->colorSlot);
    ASSERT_NE(color, nullptr);
    const uint32_t fill = color->entryOrWhite(200);
    const std::vector<int> tinted = pixel(x, y);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const double f = double((fill >> (8 * c)) & 0xff);
        EXPECT_NEAR(tinted[size_t(c)], ground[size_t(c)] + 0.35 * (f - ground[size_t(c)]), 1.5);
    }
    EXPECT_NE(tinted, ground);
}

// In each shipped set, areas whose frequency ranges touch or overlap lie at least three steps
// apart on the swatch's 16-step colour wheel, so that a user tells them apart at a glance.
TEST(EQAreasShippedSets, TouchingAreasHaveColoursThatTellThemApart) {
    for (const char* name : {"Vocal ranges", "Drum ranges"}) {
        SCOPED_TRACE(name);
        const std::vector<std::vector<std::string>> set = shippedAreaSet(name);
        ASSERT_EQ(set.size(), 6u);
        for (size_t i = 0; i < set.size(); ++i)
            for (size_t j = i + 1; j < set.size(); ++j) {
                const double lowI = std::stod(set[i][2]), highI = std::stod(set[i][3]);
                const double lowJ = std::stod(set[j][2]), highJ = std::stod(set[j][3]);
                if (highI < lowJ || highJ < lowI) continue;
                const int step = std::abs(std::stoi(set[i][1]) - std::stoi(set[j][1])) % 16;
                EXPECT_GE(std::min(step, 16 - step), 3) << set[i][0] << " and " << set[j][0];
            }
    }
}

} // namespace eqareasproducttest
