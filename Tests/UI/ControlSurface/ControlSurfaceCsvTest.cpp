// The product's equaliser curve as a CSV table: a save writes one row per band sorted by
// frequency in the precise display texts, a load brings them back through the band parameters as
// one undo step; a table longer than the 32 bands loads the lowest 32 and says so; a file that
// cannot be read or written changes nothing (the old file stays) and opens the message window.
#include "UI/Support/ControlSurfaceSupport.h"

#include "Core/Base/CStringArray.h"
#include "UI/Dialogs/CFileDialog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace cstest::controlsurfacecsvtest {
namespace {

// The band parameters a table carries, in the order of its cells.
const char* const kCsvBandParams[] = {"freq", "gain", "bw", "dyn", "mode"};

class ControlSurfaceCsv : public ControlSurfaceRig {
protected:
    void SetUp() override {
        ControlSurfaceRig::SetUp();
        if (HasFatalFailure()) return;
        char pattern[] = "/tmp/cs-csv-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(m_folder);
        ControlSurfaceRig::TearDown();
    }
    std::string file(const char* name) const { return m_folder + "/" + name; }
    CError* perform(const char* event, const char* name) {
        CAttrMap p;
        p.findOrInsertCStr("path")->value.setText(CString((m_folder + "/").c_str()));
        p.findOrInsertCStr("filename")->value.setText(CString(name));
        CError* e = product()->runEvent(CString(event), p);
        poll();
        run(0.05);
        return e;
    }
    void write(const char* name, int32_t element, double value) {
        writeAudio(name, 0, element, value);
    }
    // Bands in group 0 with the given values (gain in dB, dynamics as the stored fraction of
    // 100 %), in that order.
    struct Band {
        double freq, gainDb, bw, dyn, mode;
    };
    void setBands(const std::vector<Band>& bands) {
        write("band-count", 0, double(bands.size()));
        for (size_t i = 0; i < bands.size(); ++i) {
            const int32_t e = int32_t(i);
            write("freq", e, bands[i].freq);
            write("gain", e, dB(bands[i].gainDb));
            write("bw", e, bands[i].bw);
            write("dyn", e, bands[i].dyn);
            write("mode", e, bands[i].mode);
        }
        poll();
    }
    // The precise display texts of every band's cells, as the surface's parameters give them.
    std::vector<std::string> bandTexts() {
        std::vector<std::string> out;
        const int32_t n = int32_t(std::lround(audioValue("band-count", 0)));
        const char* roles[] = {"ui-param-x", "ui-param-y", "ui-param-bw", "ui-param-dyn",
                               "ui-param-filter-mode"};
        for (int32_t b = 0; b < n; ++b) {
            std::string line;
            for (const char* role : roles) {
                CString t;
                uiParam(role)->getValueText(b, t, 3);
                line += str(t) + "|";
            }
            out.push_back(line);
        }
        return out;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The message windows open anywhere in the editor: "title / text".
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        collectMessages(editor, out);
        return out;
    }
    void closeMessages() {
        std::vector<CObject*> popups;
        collectPopups(editor, popups);
        for (CObject* p : popups) EXPECT_EQ(takeMessage(p->runEventNoArgs(CString("close-window"))), "");
        run(0.05);
    }
    std::vector<std::string> undoTitles() {
        CStringArray titles;
        int32_t position = 0;
        base->getHistory(titles, position);
        std::vector<std::string> out;
        for (int32_t i = 0; i < titles.count(); ++i) out.push_back(str(titles[i]));
        return out;
    }

    std::string m_folder;

private:
    static void collectPopups(CObject* o, std::vector<CObject*>& out) {
        for (CObject* child : o->children()) {
            if (str(child->getShortName()).rfind("popup-", 0) == 0 &&
                !child->getAttrString("title-message").isEmpty())
                out.push_back(child);
            collectPopups(child, out);
        }
    }
    static void collectMessages(CObject* o, std::vector<std::string>& out) {
        std::vector<CObject*> popups;
        collectPopups(o, popups);
        for (CObject* p : popups)
            out.push_back(str(p->getAttrString("title")) + " / " + str(p->getAttrString("title-message")));
    }
};

TEST_F(ControlSurfaceCsv, FiveBandsSaveSortedAndLoadBackAsOneUndoStep) {
    // Stored out of frequency order on purpose.
    setBands({{2000, 3, 1.5, 0.4, 1},
              {63, -6, 0.7, 1.0, 5},
              {8000, 1.5, 2.25, 0, 6},
              {500, -2.5, 1, 2.5, 11},
              {150, 4, 3, 0.8, 2}});
    const std::vector<std::string> saved = bandTexts();
    ASSERT_EQ(takeMessage(perform("perform-csv-save", "curve.csv")), "");
    EXPECT_TRUE(messages().empty());

    // One row per band, ascending frequency, five cells, CR LF.
    const std::string text = readFile(file("curve.csv"));
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << text;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 5u) << text;
    const std::vector<std::string> sortedByFreq = {saved[1], saved[4], saved[3], saved[0], saved[2]};
    for (size_t i = 0; i < 5; ++i) {
        std::string cells = sortedByFreq[i];
        for (char& c : cells)
            if (c == '|') c = ';';
        cells.pop_back();
        EXPECT_EQ(lines[i], cells) << i;
    }

    // Something else, then the table back: the same texts in frequency order, one undo entry.
    setBands({{100, 0, 1, 0, 1}, {200, 0, 1, 0, 1}});
    const size_t steps = undoSteps();
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "curve.csv")), "");
    EXPECT_EQ(bandTexts(), sortedByFreq);
    EXPECT_EQ(band()->pointCount, 5);
    EXPECT_EQ(undoSteps(), steps + 1);
    // Titled by the undo group's rule: the title, then the channel group's name.
    // The step names the group as the instance does: a stereo instance calls group 1 "STEREO".
    EXPECT_EQ(undoTitles().back(), "CSV file load (STEREO)");
    EXPECT_TRUE(messages().empty());
}

TEST_F(ControlSurfaceCsv, AShortRowTakesTheDefaultDynamicsAndPeakingAndBadRowsAreSkipped) {
    std::ofstream(file("rows.csv"), std::ios::binary) << "# exported by hand\r\n"
                                                         "\r\n"
                                                         "7\r\n"
                                                         "100;x;1\r\n"
                                                         "50000;2;1\r\n";
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "rows.csv")), "");
    ASSERT_EQ(audioValue("band-count", 0), 1.0);
    EXPECT_NEAR(audioValue("freq", 0), 50000.0, 1e-6);
    EXPECT_NEAR(audioValue("gain", 0), dB(2.0), 1e-9);
    EXPECT_NEAR(audioValue("bw", 0), 1.0, 1e-9);
    // The definition's default dynamics (100 %, stored as 1) and the type "Peaking" (state 1).
    EXPECT_NEAR(audioValue("dyn", 0), 1.0, 1e-9);
    EXPECT_EQ(audioValue("mode", 0), 1.0);
}

TEST_F(ControlSurfaceCsv, FortyRowsLoadTheLowestThirtyTwoBandsAndSaySo) {
    std::string text;
    for (int i = 40; i >= 1; --i) text += std::to_string(i * 100) + ";1;1;0;Peaking\r\n";
    std::ofstream(file("long.csv"), std::ios::binary) << text;
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "long.csv")), "");
    ASSERT_EQ(audioValue("band-count", 0), 32.0);
    for (int32_t b = 0; b < 32; ++b) EXPECT_NEAR(audioValue("freq", b), 100.0 * (b + 1), 1e-6) << b;
    EXPECT_EQ(band()->pointCount, 32);
    // No band parameter holds more elements than the bands.
    for (const char* name : kCsvBandParams) EXPECT_LE(audioParam(name)->values().elementCount(0), 32) << name;
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Loading CSV file / 8 rows beyond the 32 bands were ignored."});
}

TEST_F(ControlSurfaceCsv, AMissingFileChangesNothingAndTellsTheUser) {
    setBands({{300, 2, 1, 0.5, 1}, {900, -1, 2, 0.5, 1}});
    const std::vector<std::string> before = bandTexts();
    const size_t steps = undoSteps();
    ASSERT_EQ(takeMessage(perform("perform-csv-load", "missing.csv")), "");
    EXPECT_EQ(bandTexts(), before);
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(messages(), std::vector<std::string>{"Loading CSV file / File open error."});
}

TEST_F(ControlSurfaceCsv, AFailedWriteKeepsTheOldFileAndTellsTheUser) {
    setBands({{300, 2, 1, 0.5, 1}, {900, -1, 2, 0.5, 1}});
    ASSERT_EQ(takeMessage(perform("perform-csv-save", "keep.csv")), "");
    const std::string before = readFile(file("keep.csv"));
    ASSERT_FALSE(before.empty());

    setBands(
        {{100, 1, 1, 0, 1}, {200, 1, 1, 0, 1}, {400, 1, 1, 0, 1}, {800, 1, 1, 0, 1}, {1600, 1, 1, 0, 1}});
    // The file system refuses anything beyond 64 bytes (the tests run as root, so permissions
    // cannot make a write fail).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string error = takeMessage(perform("perform-csv-save", "keep.csv"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(error, "");
    EXPECT_EQ(readFile(file("keep.csv")), before);
    EXPECT_EQ(messages(), std::vector<std::string>{"Saving CSV file / File write error."});
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(ControlSurfaceCsv, PointRowsWithoutAnXYParameterAreEmptyLines) {
    setBands({{300, 2, 1, 0.5, 1}, {900, -1, 2, 0.5, 1}, {1200, -1, 2, 0.5, 1}});
    ASSERT_EQ(takeMessage(product()->setAttrInt(CString("csv-table-format"), 1, true)), "");
    ASSERT_EQ(takeMessage(perform("perform-csv-save", "points.csv")), "");
    EXPECT_EQ(readFile(file("points.csv")), "\r\n\r\n\r\n");
}

TEST_F(ControlSurfaceCsv, OtherLayoutsReadAndWriteNothing) {
    setBands({{300, 2, 1, 0.5, 1}});
    std::ofstream(file("in.csv"), std::ios::binary) << "1000;3;1\r\n";
    const std::vector<std::string> before = bandTexts();
    for (int32_t format : {0, 3}) {
        ASSERT_EQ(takeMessage(product()->setAttrInt(CString("csv-table-format"), format, true)), "");
        ASSERT_EQ(takeMessage(perform("perform-csv-save", "out.csv")), "");
        ASSERT_EQ(takeMessage(perform("perform-csv-load", "in.csv")), "");
        EXPECT_FALSE(std::filesystem::exists(file("out.csv"))) << format;
        EXPECT_EQ(bandTexts(), before) << format;
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(ControlSurfaceCsv, TheProductSurfaceUsesTheBandLayout) {
    EXPECT_EQ(product()->getAttrInt("csv-table-format"), 2);
    CFileDialogRequest request;
    CControlSurfaceEvents::makeCsvDialogRequest(request, false);
    EXPECT_EQ(request.mode, CFileDialogRequest::kModeOpen);
    EXPECT_EQ(str(request.eventName), "on-csv-load");
    ASSERT_EQ(request.fileTypes.count(), 1);
    EXPECT_EQ(str(request.fileTypes.find(CString("csv"))->value), "Comma-separated values file");
    CControlSurfaceEvents::makeCsvDialogRequest(request, true);
    EXPECT_EQ(request.mode, CFileDialogRequest::kModeSave);
    EXPECT_EQ(str(request.eventName), "on-csv-save");
}

} // namespace
} // namespace cstest::controlsurfacecsvtest
