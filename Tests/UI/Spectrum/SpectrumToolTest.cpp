// halmira-tool spectrum end to end: the built tool runs as a child process on a CSV table written
// here; info prints what the table says, the conversions go CSV -> ".csf" -> CSV and keep the
// header and levels, and errors end with the framework's message and status 1 or with usage and 2.
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace spectrumtooltest {

namespace {

// Puts the subcommand word in front of the arguments, so a test passes just what follows
// "spectrum". The result carries the exit status and the captured output and error text.
kel::test::CToolResult runSpectrumTool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"spectrum"};
    all.insert(all.end(), args.begin(), args.end());
    return kel::test::runProgram(HALMIRA_TOOL_PATH, all);
}

// Gives a test its own directory holding "in.csv", so files the tool writes beside its input
// cannot meet those of another test or a parallel run.
class SpectrumToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/spectrum-tool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // 17 values at 32 kHz: 1000 Hz apart, levels -10, -11, ... -26 dB.
        std::ofstream out(path("in.csv"), std::ios::binary);
        // Eight fields; the info test expects 32000 as sample rate, 32 as block size, 1 as
        // analysis, 0.25 as averaging time, 3 as window and Left as channel. A block of 32 gives
        // 32 / 2 + 1 = 17 values.
        out << "Frequency (Hz);Power (dB);32000.0000;32;1;0.2500;3;Left\r\n";
        // The last row, i = 16, is "16000.00;-26.00": half the sample rate.
        for (int i = 0; i <= 16; ++i) out << i * 1000 << ".00;" << -10 - i << ".00\r\n";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    std::string path(const char* name) const { return m_dir + "/" + name; }
    // Binary mode keeps "\r\n" intact for the searches below. A file that cannot be opened reads
    // as an empty string, which then fails the comparison.
    static std::string readText(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string m_dir;
};

} // namespace

TEST_F(SpectrumToolTest, InfoPrintsHeaderAndLevels) {
    const auto r = runSpectrumTool({"info", path("in.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("format: csv\n"), std::string::npos);
    EXPECT_NE(r.out.find("sample rate: 32000\n"), std::string::npos);
    EXPECT_NE(r.out.find("block size: 32\n"), std::string::npos);
    EXPECT_NE(r.out.find("analysis: 1 (Max)\n"), std::string::npos);
    EXPECT_NE(r.out.find("averaging time: 0.25\n"), std::string::npos);
    EXPECT_NE(r.out.find("window: 3 (Dome)\n"), std::string::npos);
    EXPECT_NE(r.out.find("channel: Left\n"), std::string::npos);
    EXPECT_NE(r.out.find("values: 17\n"), std::string::npos);
    // -10 dB is code round(290 * 4095 / 320) = 3711, which stands for -10.0122 dB.
    EXPECT_NE(r.out.find("levels:\n0 0.00 -10.01\n1 1000.00 -11."), std::string::npos) << r.out;
    // -26 dB is code round(274 * 4095 / 320) = 3506, or -26.03 dB, so the search stops at the
    // decimal point.
    EXPECT_NE(r.out.find("\n16 16000.00 -26."), std::string::npos);
}

TEST_F(SpectrumToolTest, ConvertsBothWays) {
    // Without an output argument the result lands beside the input with the extension changed.
    auto r = runSpectrumTool({"csf", path("in.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(path("in.csf")).substr(0, 4), "aspc");
    r = runSpectrumTool({"info", path("in.csf")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("format: csf\n"), std::string::npos);
    EXPECT_NE(r.out.find("values: 17\n"), std::string::npos);
    r = runSpectrumTool({"csv", path("in.csf"), path("back.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string back = readText(path("back.csv"));
    EXPECT_EQ(back.substr(0, back.find("\r\n")), "Frequency (Hz);Power (dB);32000.0000;32;1;0.2500;3;Left");
    // The leading "\r\n" ties the match to the start of a row. The level went through the 12-bit
    // code, so "-26.0" is matched and not the original "-26.00".
    EXPECT_NE(back.find("\r\n16000.00;-26.0"), std::string::npos) << back;
}

TEST_F(SpectrumToolTest, ErrorsAndUsage) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool starts.
    std::ofstream(path("short.csv")) << "-1\n-2\n";
    auto r = runSpectrumTool({"info", path("short.csv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The CSV file is too short."), std::string::npos) << r.err;
    r = runSpectrumTool({"csf", path("short.csv"), path("out.csf")});
    EXPECT_EQ(r.status, 1);
    // A failed conversion must not leave an output file behind.
    EXPECT_NE(access(path("out.csf").c_str(), F_OK), 0);
    // Usage errors: a missing file name, an unknown subcommand and one argument too many. The
    // input is valid in the last two, so the status comes from the command line.
    EXPECT_EQ(runSpectrumTool({"info"}).status, 2);
    EXPECT_EQ(runSpectrumTool({"convert", path("in.csv")}).status, 2);
    EXPECT_EQ(runSpectrumTool({"csv", path("in.csv"), "a", "b"}).status, 2);
}

} // namespace spectrumtooltest
