// The hint line of the preset windows (the status of the view under the pointer) is drawn along
// the window's bottom edge, below the lists' buttons, never over the window's title. Each preset
// window of the product is opened headless, drawn at rest and again with the pointer on the
// presets' "Load" button, whose hint is "Load a preset file.": what the hover changes must lie
// outside the title's band and include the band below the buttons.
#include "Support/PictureCompare.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace hostpresethinttest {

namespace {

// The window's layout: 540 x 390 points, the title caption at 6 to 24, the lists and their
// buttons from 32 to 368 (their view starts 32 down and is 336 high), the hint's line below them;
// the presets' "Load" button in the lowest row, at about 210 to 265 across and 348 to 368 down.
constexpr int32_t kWidth = 540, kHeight = 390;
constexpr int32_t kContentTop = 32, kContentBottom = 368;
constexpr int32_t kLoadX = 237, kLoadY = 358;

// Rows in [from, to) where the two pictures differ in any colour channel.
int differingPixels(const kel::test::CTestPicture& a, const kel::test::CTestPicture& b, int32_t from,
                    int32_t to) {
    int count = 0;
    for (int32_t y = from; y < to; ++y)
        for (int32_t x = 0; x < a.width; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4 + size_t(c);
                if (a.px[i] != b.px[i]) ++count;
            }
    return count;
}

TEST(HostPresetHint, TheHintIsDrawnBelowTheButtonsAndNeverOverTheTitle) {
    kel::test::CTempFolder dir{"preset-hint"};
    for (const char* id : {"preset-manager", "eq-presets", "routing-presets", "spectrum-presets",
                           "uicolor-presets", "eqareas-presets"}) {
        SCOPED_TRACE(id);
        const std::string rest = dir.file(std::string(id) + "-rest.png");
        const std::string hover = dir.file(std::string(id) + "-hover.png");
        const std::string script = dir.file(std::string(id) + ".txt");
        {
            std::ofstream out(script);
            out << "window 1\npng " << rest << "\nmove " << kLoadX << " " << kLoadY << "\nwait 1.5\npng "
                << hover << "\n";
        }
        const kel::test::CToolResult run = kel::test::runProgram(
            "/usr/bin/env", {"XDG_CONFIG_HOME=" + dir.file(std::string(id) + "-config"), HALMIRA_HOST_PATH,
                             "editor", "--headless", "--frames", "2", "--open", id, "--script", script});
        ASSERT_EQ(run.status, 0) << run.err;
        // The script's pictures of window 1 come with the main window beside them: the preset
        // window is the main window's popup 1.
        const auto popup = [](const std::string& file) {
            return file.substr(0, file.size() - 4) + "-popup-1.png";
        };
        const kel::test::CTestPicture atRest = kel::test::readTestPicture(popup(rest));
        const kel::test::CTestPicture hovered = kel::test::readTestPicture(popup(hover));
        ASSERT_EQ(atRest.width, kWidth);
        ASSERT_EQ(atRest.height, kHeight);
        ASSERT_EQ(hovered.width, kWidth);
        ASSERT_EQ(hovered.height, kHeight);
        // Nothing of the hint above the lists: the title's band is as it was.
        EXPECT_EQ(differingPixels(atRest, hovered, 0, kContentTop), 0);
        // The hint itself, below the lowest buttons.
        EXPECT_GT(differingPixels(atRest, hovered, kContentBottom, kHeight), 0);
    }
}

} // namespace

} // namespace hostpresethinttest
