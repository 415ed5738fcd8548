// The URL opener: the address reaches a stub xdg-open (first on PATH) as exactly one argument,
// with blanks as "%20" and nothing else changed, whatever shell characters it holds; a missing
// xdg-open is one log line; the recorder keeps addresses; an empty "url" opens nothing.
#include "Platform/CMainRunLoop.h"
#include "Support/TempFolder.h"
#include "UI/Dialogs/CURLOpener.h"
#include "UI/Support/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace urlopenertest {

namespace {

using kel::CString;
using kel::CURLOpener;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class URLOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        loop.bindToCurrentThread();
        editor.buildOk(
            viewtest::editorXml("", "width=\"400\" height=\"300\"", "<ui:url-opener name=\"link\"/>"));
        opener = editor.find<CURLOpener>("ui.link");
        ASSERT_NE(opener, nullptr);
        std::filesystem::create_directories(folder.file("bin"));
    }
    void TearDown() override {
        CURLOpener::setBackend(nullptr);
        loop.clear();
    }
    // A stub xdg-open that writes its argument count and first argument, then "done".
    void installStub() {
        const std::string stub = folder.file("bin/xdg-open");
        std::ofstream out(stub);
        out << "#!/bin/sh\n"
               "printf '%s' \"$#\" > \"$OPENER_OUT/argc\"\n"
               "printf '%s' \"$1\" > \"$OPENER_OUT/arg1\"\n"
               ": > \"$OPENER_OUT/done\"\n";
        out.close();
        ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
        env.set("OPENER_OUT", folder.path());
    }
    // Runs "open-url" with the address in "url".
    void openUrl(const std::string& address) {
        ASSERT_EQ(editor.set(opener, "url", address.c_str()), "");
        ASSERT_EQ(kel::test::takeMessage(opener->runEventNoArgs(CString("open-url"))), "");
    }

    kel::test::CTempFolder folder{"url"};
    kel::test::CEnvironment env;
    kel::CMainRunLoop loop;
    viewtest::CEditor editor;
    CURLOpener* opener = nullptr;
};

TEST_F(URLOpenerTest, AddressReachesTheOpenerAsOneArgumentWithoutAShell) {
    installStub();
    env.set("PATH", folder.file("bin") + ":" + std::getenv("PATH"));
    const std::string x = folder.file("X");
    const std::string address = "https://example.com/a b?q=1;touch " + x + "&r=$(touch " + x + ")&s=`touch " +
                                x + "`&t='x'\"y\"&u=a  b";
    std::string expected = address;
    for (size_t at = expected.find(' '); at != std::string::npos; at = expected.find(' ', at + 3))
        expected.replace(at, 1, "%20");
    openUrl(address);
    // The child is reaped on the loop's turns: its timer goes once it has ended.
    ASSERT_TRUE(loop.runUntil(
        [&] { return std::filesystem::exists(folder.file("done")) && loop.timerCount() == 0; }, 20.0));
    EXPECT_EQ(readFile(folder.file("argc")), "1");
    EXPECT_EQ(readFile(folder.file("arg1")), expected);
    EXPECT_FALSE(std::filesystem::exists(x));
}

TEST_F(URLOpenerTest, MissingOpenerIsOneLogLine) {
    env.set("PATH", folder.file("bin")); // an empty folder: no xdg-open anywhere
    kel::test::CLogCapture log;
    openUrl("https://example.com/");
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("xdg-open is not installed"), std::string::npos) << lines[0];
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST_F(URLOpenerTest, RecorderKeepsTheAddressAndEmptyUrlOpensNothing) {
    kel::CURLRecorder recorder;
    CURLOpener::setBackend(&recorder);
    openUrl("https://example.com/page one?a=1&b=2");
    ASSERT_EQ(recorder.addresses.size(), 1u);
    EXPECT_EQ(recorder.addresses[0], "https://example.com/page%20one?a=1&b=2");
    kel::test::CLogCapture log;
    openUrl("");
    EXPECT_EQ(recorder.addresses.size(), 1u);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(URLOpenerAddress, OnlyBlanksAreReplaced) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"a b", "a%20b"},
                          {"  ", "%20%20"},
                          {"x%20y z", "x%20y%20z"},
                          {"q=1&r=2;$(a)`b`'c'\"d\"", "q=1&r=2;$(a)`b`'c'\"d\""}};
    for (const Case& c : cases)
        EXPECT_EQ(kel::test::text(CURLOpener::addressOf(CString(c.in))), c.out) << c.in;
}

} // namespace

} // namespace urlopenertest
