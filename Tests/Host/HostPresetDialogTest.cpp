// File dialogs answered by a script of halmira-host editor --headless: the editor in the host's
// view installs the answer queue, and the script's "answer" and "cancel" lines decide the next
// dialog. A preset manager saves a bank to the answered file (one compressed block under "abnk",
// its header checked by hand here), loads it back without complaint, does nothing when the dialog
// is cancelled, and shows its load error for a file that is not there.
#include "Support/FileBytes.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hostpresetdialogtest {

namespace {

const std::string kDialogDefinition = std::string(HALMIRA_TEST_DATA) + "/Editor/preset-dialog-editor.xml";

// A click on a button of the definition's row at y 170 (22 high): x is its left edge.
std::string clickButtonAt(int x) {
    return "move " + std::to_string(x + 30) + " 181\npress left\nrelease left\nwait 0.2\n";
}

// Adler-32 as zlib defines it: two running sums modulo 65521, initial value 1.
uint32_t adlerOf(const unsigned char* bytes, size_t count) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < count; ++i) {
        a = (a + bytes[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

uint32_t littleEndian32(const std::vector<unsigned char>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

int popupLines(const std::string& out) {
    int count = 0;
    for (size_t at = out.find("popup "); at != std::string::npos; at = out.find("popup ", at + 1)) ++count;
    return count;
}

class HostPresetDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    kel::test::CToolResult run(const std::string& script) {
        std::ofstream(dir.file("script.txt")) << script;
        return kel::test::runProgram(
            HALMIRA_HOST_PATH, {"editor", "--headless", "--definition", kDialogDefinition, "--frames", "4",
                                "--script", dir.file("script.txt"), "--png", dir.file("editor.png")});
    }
    kel::test::CTempFolder dir{"host-preset-dialog"};
    kel::test::CEnvironment env;
};

TEST_F(HostPresetDialog, AnsweredDialogsSaveAndLoadABankAndACancelDoesNothing) {
    // A new bank, selected; saved to a file named by the answer (relative to the script).
    const std::string script = clickButtonAt(10) + "answer saved.cbf\n" + clickButtonAt(80) +
                               // Loaded back, then a cancelled load.
                               "answer saved.cbf\n" + clickButtonAt(150) + "cancel\n" + clickButtonAt(150);
    const kel::test::CToolResult result = run(script);
    ASSERT_EQ(result.status, 0) << result.err;
    // No failure was shown: the only window is the editor's own.
    EXPECT_EQ(popupLines(result.out), 0) << result.out;

    const auto bytes = kel::test::readWholeFile<std::vector<unsigned char>>(dir.file("saved.cbf"));
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "abnk");
    EXPECT_EQ(littleEndian32(bytes, 8), adlerOf(&bytes[4], 4));
    // A zlib stream follows: compression method 8, header check a multiple of 31.
    EXPECT_EQ(bytes[12] & 0x0F, 8);
    EXPECT_EQ((unsigned(bytes[12]) * 256u + bytes[13]) % 31u, 0u);
}

TEST_F(HostPresetDialog, AnAnsweredFileThatIsNotThereShowsTheLoadError) {
    const kel::test::CToolResult result = run("answer missing.cbf\n" + clickButtonAt(150));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(popupLines(result.out), 1) << result.out;
}

// Malformed dialog lines are refused before anything runs.
TEST_F(HostPresetDialog, MalformedDialogLinesAreRefused) {
    const std::pair<const char*, const char*> cases[] = {{"answer\n", "answer needs at least one path"},
                                                         {"cancel now\n", "cancel takes nothing after it"}};
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        const kel::test::CToolResult result = run(line);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
}

} // namespace

} // namespace hostpresetdialogtest
