// halmira-tool dialog through the headless answer queue: the printed result of each kind of
// request in a fresh process (whose first dialog has id 1), the remembered folder written to the
// application data, and the refusals.
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace tooldialogtest {

namespace {

// Splits on newlines: "a\nb\n" gives two entries, a blank line inside the text stays as an empty
// entry, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The arguments follow the word "dialog" on the command line; the expected output is the whole of
// standard output, in order.
struct DialogCase {
    std::vector<std::string> args;
    std::vector<std::string> out;
};

TEST(ToolDialog, PrintsTheResultOfEachKindOfRequest) {
    kel::test::CTempFolder dir("tool-dialog");
    kel::test::CEnvironment env;
    env.set("XDG_CONFIG_HOME", dir.path());
    // A typed name without an extension gets the first listed type: "Preset" becomes "Preset.cpf",
    // and "Bank" with "cbf,cpf" becomes "Bank.cbf". "P.CPF" stays as it is, since the match
    // ignores case. With --multi the names are numbered from 0 and counted even for a single file.
    // A folder answer leaves the filename empty and its path has no slash added.
    const DialogCase cases[] = {
        {{"open", "--types", "cpf", "--answer", "/x/Preset"},
         {"dialog 1", "event file-chosen", "filename=Preset.cpf", "path=/x/"}},
        {{"open", "--types", "cpf", "--answer", "/x/P.CPF"},
         {"dialog 1", "event file-chosen", "filename=P.CPF", "path=/x/"}},
        {{"open", "--multi", "--types", "csv", "--answer", "/x/a.csv", "/x/b.csv"},
         {"dialog 1", "event file-chosen", "0=a.csv", "1=b.csv", "count=2", "path=/x/"}},
        {{"open", "--multi", "--answer", "/x/a.csv"},
         {"dialog 1", "event file-chosen", "0=a.csv", "count=1", "path=/x/"}},
        {{"folder", "--answer", "/home/u/Music"},
         {"dialog 1", "event file-chosen", "filename=", "path=/home/u/Music"}},
        {{"save", "--types", "cbf,cpf", "--name", "x", "--answer", "/b/Bank"},
         {"dialog 1", "event file-chosen", "filename=Bank.cbf", "path=/b/"}},
        {{"save", "--cancel"}, {"dialog 1", "cancelled"}},
    };
    for (const DialogCase& c : cases) {
        std::vector<std::string> args = {"dialog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, args);
        // Cancelling is a normal outcome, so it also ends with status 0.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.out), c.out) << c.args[0];
    }
}

TEST(ToolDialog, FolderKeyIsStoredInTheGlobalStoreWithoutItsSlash) {
    kel::test::CTempFolder dir("tool-dialog");
    kel::test::CEnvironment env;
    env.set("XDG_CONFIG_HOME", dir.path());
    const kel::test::CToolResult r = kel::test::runProgram(
        HALMIRA_TOOL_PATH, {"dialog", "open", "--folder-key", "/lastdir", "--answer", "/music/a.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The leading slash of the key picks the outer folder and is dropped from the file name; the
    // second check makes sure that the value did not land in the product's own folder below it.
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/Brennic/lastdir"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/Brennic/Audio Plug-Ins/Halmira/lastdir"));
}

TEST(ToolDialog, RefusesBadUseAndRunsNoWindowWithoutADisplay) {
    kel::test::CEnvironment env;
    // In turn: no request, an unknown request, an option without its value, two options that
    // exclude each other, and an unknown option. Only the first element needs its type spelled
    // out, as the loop's list takes its element type from it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"dialog"},
                                                 {"dialog", "pick"},
                                                 {"dialog", "open", "--answer"},
                                                 {"dialog", "open", "--answer", "/a", "--cancel"},
                                                 {"dialog", "open", "--bogus"}})
        EXPECT_EQ(kel::test::runProgram(HALMIRA_TOOL_PATH, args).status, 2) << args.back();
    env.set("HALMIRA_HEADLESS", "1");
    // This command line is well formed, so it fails with status 1 rather than the usage status 2,
    // and the error has to name the option that would have supplied an answer.
    const kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, {"dialog", "open"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--answer"), std::string::npos);
}

} // namespace

} // namespace tooldialogtest
