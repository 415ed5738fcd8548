// The block tool end to end: pack and unpack through real files, and the framework's error
// message with status 1 for a wrong tag, a damaged header and a damaged stream; a tag in every
// notation it accepts.
#include "Support/FileBytes.h"
#include "Support/KelTestSupport.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace blocktooltest {

namespace fs = std::filesystem;

namespace {

using kel::test::CToolResult;

CToolResult runTool(const std::vector<std::string>& args) {
    return kel::test::runProgram(HALMIRA_TOOL_PATH, args);
}

std::vector<char> readFile(const fs::path& p) {
    return kel::test::readWholeFile<std::vector<char>>(p);
}

void writeFile(const fs::path& p, const std::vector<char>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

class BlockTool : public ::testing::Test {
protected:
    void SetUp() override {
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
        ASSERT_EQ(runTool({"pack", kind, "--tag", "aprs", p("in.bin"), p("block.bin")}).status, 0);
        const std::vector<char> block = readFile(dir / "block.bin");
        ASSERT_GE(block.size(), 16u);
        EXPECT_EQ(std::string(block.data(), 4), "aprs");
        // Unpacking finds the kind by itself, and with the kind named.
        ASSERT_EQ(runTool({"unpack", "--tag", "aprs", p("block.bin"), p("out.bin")}).status, 0);
        EXPECT_EQ(readFile(dir / "out.bin"), content) << kind;
        fs::remove(dir / "out.bin");
        ASSERT_EQ(runTool({"unpack", "--tag", "aprs", kind, p("block.bin"), p("out.bin")}).status, 0);
        EXPECT_EQ(readFile(dir / "out.bin"), content) << kind;
    }
}

TEST_F(BlockTool, NumericTagsAndEmptyInput) {
    writeFile(dir / "empty.bin", {});
    ASSERT_EQ(runTool({"pack", "--qpac", "--tag", "0", p("empty.bin"), p("block.bin")}).status, 0);
    EXPECT_EQ(readFile(dir / "block.bin").size(), 16u);
    ASSERT_EQ(runTool({"unpack", "--tag", "0x0", p("block.bin"), p("out.bin")}).status, 0);
    EXPECT_TRUE(readFile(dir / "out.bin").empty());
}

// An identifier is 32 bits without sign: decimal and hexadecimal cover the same 0 .. 2^32 - 1,
// and the block starts with the identifier's four bytes, least significant first.
TEST_F(BlockTool, TagNotationsCoverTheSameRange) {
    struct Case {
        const char* tag;
        const char* sameTag; // another notation of the same identifier
        unsigned char bytes[4];
    };
    const Case cases[] = {
        {"0", "0x00000000", {0, 0, 0, 0}},
        {"4294967295", "0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"2147483648", "0x80000000", {0, 0, 0, 0x80}}, // beyond the signed range
        {"4278190080", "0Xff000000", {0, 0, 0, 0xFF}},
        {"0x12", "18", {0x12, 0, 0, 0}}, // four characters, yet a number
        {"1936879713", "aprs", {'a', 'p', 'r', 's'}},
        {"0x0000000000000001", "1", {1, 0, 0, 0}}, // leading zeros are no digits of weight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        for (const char* kind : {"--zlib", "--qpac"}) {
            ASSERT_EQ(runTool({"pack", kind, "--tag", c.tag, p("in.bin"), p("block.bin")}).status, 0);
            const std::vector<char> block = readFile(dir / "block.bin");
            ASSERT_GE(block.size(), 16u);
            EXPECT_EQ(std::vector<unsigned char>(block.begin(), block.begin() + 4),
                      std::vector<unsigned char>(c.bytes, c.bytes + 4));
            fs::remove(dir / "out.bin");
            ASSERT_EQ(runTool({"unpack", "--tag", c.sameTag, p("block.bin"), p("out.bin")}).status, 0);
            EXPECT_EQ(readFile(dir / "out.bin"), content);
        }
    }
    // Out of range in either notation, signed, empty or neither a number nor four characters:
    // a usage error that names the tag, and no output.
    for (const char* bad : {"4294967296", "0x100000000", "99999999999999999999999", "-1", "+1", "0x", "",
                            "abc", "abcde", "12a", "0x12g", " 1"}) {
        SCOPED_TRACE(bad);
        const CToolResult r = runTool({"pack", "--zlib", "--tag", bad, p("in.bin"), p("bad.bin")});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--tag needs a number from 0 to 4294967295"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "bad.bin"));
    }
}

TEST_F(BlockTool, DamagedInputGivesTheMessageAndStatus1) {
    for (const char* kind : {"--zlib", "--qpac"}) {
        ASSERT_EQ(runTool({"pack", kind, "--tag", "aprs", p("in.bin"), p("block.bin")}).status, 0);
        const std::vector<char> block = readFile(dir / "block.bin");

        CToolResult r = runTool({"unpack", "--tag", "abnk", p("block.bin"), p("out.bin")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Invalid ID encountered when reading compressed data"), std::string::npos)
            << r.err;

        std::vector<char> header = block;
        header[5] ^= 1;
        writeFile(dir / "header.bin", header);
        r = runTool({"unpack", kind, "--tag", "aprs", p("header.bin"), p("out.bin")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Invalid CRC encountered when reading compressed data"), std::string::npos)
            << r.err;

        std::vector<char> truncated(block.begin(), block.begin() + long(block.size() / 2));
        writeFile(dir / "truncated.bin", truncated);
        r = runTool({"unpack", "--tag", "aprs", p("truncated.bin"), p("out.bin")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(kind == std::string("--zlib") ? "Premature end of file."
                                                           : "Premature end of memory resource"),
                  std::string::npos)
            << r.err;

        std::vector<char> scrambled = block;
        for (size_t i = 40; i < scrambled.size(); i += 97) scrambled[i] = char(scrambled[i] ^ 0x5A);
        writeFile(dir / "scrambled.bin", scrambled);
        r = runTool({"unpack", "--tag", "aprs", p("scrambled.bin"), p("out.bin")});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    // Nothing was ever written in place of a failed output.
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

TEST_F(BlockTool, BadArgumentsGiveUsage) {
    EXPECT_EQ(runTool({"pack", "--tag", "aprs", p("in.bin"), p("x.bin")}).status, 2);
    EXPECT_EQ(runTool({"unpack", p("in.bin"), p("x.bin")}).status, 2);
    const CToolResult r = runTool({"unpack", "--tag", "aprs", p("missing.bin"), p("x.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unable to open file"), std::string::npos) << r.err;
}

} // namespace blocktooltest
