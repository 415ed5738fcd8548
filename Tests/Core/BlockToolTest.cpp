// The block tool end to end: pack and unpack through real files, and the framework's error
// message with status 1 for a wrong tag, a damaged header and a damaged stream. The tool is found
// beside the test executable's build folder; without it the tests are skipped.
#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string toolPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path tool = self.parent_path().parent_path() / "Tools" / "halmira-tool";
    return fs::exists(tool) ? tool.string() : std::string();
}

struct ToolRun {
    int status;
    std::string err;
};

// Runs the tool with arguments (no shell quoting needed: the paths are our own temporary ones).
ToolRun runTool(const std::string& args, const fs::path& dir) {
    const fs::path errFile = dir / "stderr.txt";
    const std::string command = toolPath() + " " + args + " 2>" + errFile.string();
    const int raw = std::system(command.c_str());
    std::ifstream in(errFile);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err};
}

std::vector<char> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const std::vector<char>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

class BlockTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (toolPath().empty()) GTEST_SKIP() << "halmira-tool not built beside the tests";
        ASSERT_FALSE(dir.empty());
        std::mt19937 rng(4);
        for (int i = 0; i < 200000; ++i) content.push_back(char(i % 7 == 0 ? rng() : 'a' + i % 13));
        writeFile(dir / "in.bin", content);
    }
    std::string p(const char* name) const { return (dir / name).string(); }

    kel::test::CTempFolder m_folder{"blocktool"};
    const fs::path dir = m_folder.path();
    std::vector<char> content;
};

} // namespace

TEST_F(BlockTool, PackAndUnpackBothKinds) {
    for (const char* kind : {"--zlib", "--qpac"}) {
        ASSERT_EQ(
            runTool(std::string("pack ") + kind + " --tag aprs " + p("in.bin") + " " + p("block.bin"), dir)
                .status,
            0);
        const std::vector<char> block = readFile(dir / "block.bin");
        ASSERT_GE(block.size(), 16u);
        EXPECT_EQ(std::string(block.data(), 4), "aprs");
        // Unpacking finds the kind by itself, and with the kind named.
        for (const char* unpackKind : {"", kind}) {
            ASSERT_EQ(runTool(std::string("unpack --tag aprs ") + unpackKind + " " + p("block.bin") + " " +
                                  p("out.bin"),
                              dir)
                          .status,
                      0);
            EXPECT_EQ(readFile(dir / "out.bin"), content) << kind;
        }
    }
}

TEST_F(BlockTool, NumericTagsAndEmptyInput) {
    writeFile(dir / "empty.bin", {});
    ASSERT_EQ(runTool("pack --qpac --tag 0 " + p("empty.bin") + " " + p("block.bin"), dir).status, 0);
    EXPECT_EQ(readFile(dir / "block.bin").size(), 16u);
    ASSERT_EQ(runTool("unpack --tag 0x0 " + p("block.bin") + " " + p("out.bin"), dir).status, 0);
    EXPECT_TRUE(readFile(dir / "out.bin").empty());
}

TEST_F(BlockTool, DamagedInputGivesTheMessageAndStatus1) {
    for (const char* kind : {"--zlib", "--qpac"}) {
        ASSERT_EQ(
            runTool(std::string("pack ") + kind + " --tag aprs " + p("in.bin") + " " + p("block.bin"), dir)
                .status,
            0);
        const std::vector<char> block = readFile(dir / "block.bin");

        ToolRun r = runTool("unpack --tag abnk " + p("block.bin") + " " + p("out.bin"), dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Invalid ID encountered when reading compressed data"), std::string::npos)
            << r.err;

        std::vector<char> header = block;
        header[5] ^= 1;
        writeFile(dir / "header.bin", header);
        r = runTool(std::string("unpack ") + kind + " --tag aprs " + p("header.bin") + " " + p("out.bin"),
                    dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Invalid CRC encountered when reading compressed data"), std::string::npos)
            << r.err;

        std::vector<char> truncated(block.begin(), block.begin() + long(block.size() / 2));
        writeFile(dir / "truncated.bin", truncated);
        r = runTool("unpack --tag aprs " + p("truncated.bin") + " " + p("out.bin"), dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(kind == std::string("--zlib") ? "Premature end of file."
                                                           : "Premature end of memory resource"),
                  std::string::npos)
            << r.err;

        std::vector<char> scrambled = block;
        for (size_t i = 40; i < scrambled.size(); i += 97) scrambled[i] = char(scrambled[i] ^ 0x5A);
        writeFile(dir / "scrambled.bin", scrambled);
        r = runTool("unpack --tag aprs " + p("scrambled.bin") + " " + p("out.bin"), dir);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    // Nothing was ever written in place of a failed output.
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

TEST_F(BlockTool, BadArgumentsGiveUsage) {
    EXPECT_EQ(runTool("pack --tag aprs " + p("in.bin") + " " + p("x.bin"), dir).status, 2);
    EXPECT_EQ(runTool("unpack " + p("in.bin") + " " + p("x.bin"), dir).status, 2);
    const ToolRun r = runTool("unpack --tag aprs " + p("missing.bin") + " " + p("x.bin"), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unable to open file"), std::string::npos) << r.err;
}
