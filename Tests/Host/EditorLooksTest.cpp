// The product's editor as a user sees it, against pictures a person has looked at: the main window
// at scales 1 and 2, at its smallest and at a large size, in each colour scheme, with the demo
// playing and frozen at a fixed frame, and every tool window and the tools list. Any difference,
// one pixel included, fails, so a change of look is looked at before it is taken.
//
// After a change of look has been reviewed, the pictures are written again with
//     HALMIRA_UPDATE_LOOKS=1 build/Tests/test_host --gtest_filter='EditorLooks.*'
// (Tests/Data/Looks/README.md says more). Each picture is drawn by `halmira-host editor
// --headless` in a settings folder of its own; a scheme other than the editor's own is put in
// place as a user's choice of it is stored: the scheme's colours over the palette's defaults
// (scheme_definition.py), made into stored palette data by `halmira-tool ui palette-data`.
#include "Support/KelTestSupport.h"
#include "Support/PictureCompare.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace editorlookstest {

namespace {

const std::string kLooks = std::string(HALMIRA_TEST_DATA) + "/Looks";
const std::string kProduct = std::string(HALMIRA_TEST_DATA) + "/../../Product";

// One run of the editor: its pictures are NAME.png and, for each other window it has open,
// NAME-popup-N.png.
struct CLookCase {
    const char* name;
    const char* scheme; // a scheme of Product/ColourSchemes.txt
    std::vector<std::string> options;
};

std::vector<std::string> demo(std::vector<std::string> more = {}) {
    std::vector<std::string> options = {"--demo", "--frames", "40"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

std::vector<CLookCase> lookCases() {
    std::vector<CLookCase> cases = {
        {"main-dark", "Dark", demo()},
        {"main-dark-2x", "Dark", demo({"--scale", "2"})},
        {"main-light", "Light", demo()},
        {"main-high-contrast", "High Contrast", demo()},
        {"main-smallest", "Dark", demo({"--size", "790x450"})},
        {"main-large", "Dark", demo({"--size", "1600x1000"})},
        {"tools-list",
         "Dark",
         {"--frames", "2", "--open-window", "ui.main-window.title-bar.tools:ui:win-tools"}},
    };
    // The preset managers share one popup slot, so each tool window has a run of its own.
    for (const char* id :
         {"chanlabels", "eq-presets", "eqareas-editor", "eqareas-presets", "global-settings", "groupnames",
          "plugin", "preset-manager", "routing", "routing-presets", "specstatic-editor", "spectrum-editor",
          "spectrum-presets", "uicolor-editor", "uicolor-presets", "whatsnew"})
        cases.push_back({id, "Dark", {"--frames", "2", "--open", id}});
    return cases;
}

struct CLookRun {
    std::string failure;               // empty when the editor ran and wrote its pictures
    std::vector<std::string> pictures; // file names, in the run's folder
};

// Draws one case into folder (its settings in folder/config).
CLookRun drawCase(const CLookCase& look, const std::string& folder) {
    namespace fs = std::filesystem;
    CLookRun run;
    const std::string config = folder + "/config";
    const std::string store = config + "/Brennic/Audio Plug-Ins/Halmira";
    std::error_code ec;
    fs::create_directories(store, ec);
    if (std::string(look.scheme) != "Dark") {
        const std::string definition = folder + "/scheme.xml";
        const std::string command = "/usr/bin/python3 '" + kLooks + "/scheme_definition.py' '" +
                                    HALMIRA_UI_DEFINITION + "' '" + kProduct + "/ColourSchemes.txt' '" +
                                    look.scheme + "' '" + definition + "'";
        if (std::system(command.c_str()) != 0) {
            run.failure = command + " failed";
            return run;
        }
        const kel::test::CToolResult data = kel::test::runProgram(
            HALMIRA_TOOL_PATH, {"ui", "palette-data", definition, store + "/uicolor-palette"});
        if (data.status != 0) {
            run.failure = "palette-data: " + data.err;
            return run;
        }
    }
    std::vector<std::string> args = {
        "XDG_CONFIG_HOME=" + config,      HALMIRA_HOST_PATH, "editor", "--headless", "--png",
        folder + "/" + look.name + ".png"};
    args.insert(args.end(), look.options.begin(), look.options.end());
    const kel::test::CToolResult editor = kel::test::runProgram("/usr/bin/env", args);
    if (editor.status != 0) {
        run.failure = "editor: " + editor.err;
        return run;
    }
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".png") run.pictures.push_back(entry.path().filename().string());
    return run;
}

TEST(EditorLooks, EveryReviewedPictureIsDrawnAgainPixelForPixel) {
    namespace fs = std::filesystem;
    kel::test::CTempFolder dir{"editor-looks"};
    ASSERT_FALSE(dir.path().empty());
    const bool update = std::getenv("HALMIRA_UPDATE_LOOKS") != nullptr;
    const std::vector<CLookCase> cases = lookCases();

    // The runs are separate processes: a few at a time.
    std::vector<CLookRun> runs(cases.size());
    for (size_t first = 0; first < cases.size(); first += 4) {
        std::vector<std::future<CLookRun>> batch;
        for (size_t i = first; i < std::min(cases.size(), first + 4); ++i) {
            const std::string folder = dir.file(cases[i].name);
            std::error_code ec;
            fs::create_directories(folder, ec);
            batch.push_back(std::async(std::launch::async, drawCase, std::cref(cases[i]), folder));
        }
        for (size_t i = 0; i < batch.size(); ++i) runs[first + i] = batch[i].get();
    }

    std::vector<std::string> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(runs[i].failure, "");
        // A run writes its main window and, for a tool window or list, that window as popup 1.
        const bool withPopup =
            cases[i].options.end() !=
            std::find_if(cases[i].options.begin(), cases[i].options.end(),
                         [](const std::string& o) { return o == "--open" || o == "--open-window"; });
        EXPECT_EQ(runs[i].pictures.size(), withPopup ? 2u : 1u);
        for (const std::string& picture : runs[i].pictures) {
            SCOPED_TRACE(picture);
            // Behind a tool window lies the main window the other cases show already.
            if (withPopup && picture == std::string(cases[i].name) + ".png") continue;
            const std::string drawnPath = dir.file(cases[i].name) + "/" + picture;
            const std::string reviewedPath = kLooks + "/" + picture;
            expected.push_back(picture);
            if (update) {
                std::error_code ec;
                fs::copy_file(drawnPath, reviewedPath, fs::copy_options::overwrite_existing, ec);
                EXPECT_FALSE(ec) << ec.message();
                continue;
            }
            ASSERT_TRUE(fs::exists(reviewedPath)) << "no reviewed picture; see Tests/Data/Looks/README.md";
            const kel::test::CTestPicture drawn = kel::test::readTestPicture(drawnPath);
            const kel::test::CTestPicture reviewed = kel::test::readTestPicture(reviewedPath);
            ASSERT_GT(reviewed.width, 0);
            EXPECT_EQ(drawn.width, reviewed.width);
            EXPECT_EQ(drawn.height, reviewed.height);
            EXPECT_EQ(kel::test::pictureDifferences(drawn, reviewed, 0), 0)
                << "set HALMIRA_KEEP_LOOKS=FOLDER to keep the drawn pictures and look at them";
        }
    }
    // A reviewed picture no case draws any more is stale.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kLooks, ec)) {
        if (entry.path().extension() != ".png") continue;
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) != expected.end()) continue;
        if (update)
            fs::remove(entry.path(), ec);
        else
            ADD_FAILURE() << name << " is drawn by no case";
    }
    if (std::getenv("HALMIRA_KEEP_LOOKS")) {
        const std::string kept = std::string(std::getenv("HALMIRA_KEEP_LOOKS"));
        fs::create_directories(kept, ec);
        for (const CLookCase& look : cases)
            for (const auto& entry : fs::directory_iterator(dir.file(look.name), ec))
                if (entry.path().extension() == ".png")
                    fs::copy_file(entry.path(), kept + "/" + entry.path().filename().string(),
                                  fs::copy_options::overwrite_existing, ec);
    }
}

} // namespace

} // namespace editorlookstest
