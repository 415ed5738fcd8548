// halmira-tool fft end to end: little-endian doubles in, the transform out. Expected spectra are
// worked out by hand from the definition X(k) = sum x(n) e^(-2 pi i n k / N); the Perm layout is
// X(0), X(N/2), then Re X(k), Im X(k) for k = 1 .. N/2 - 1. Input of the wrong length is refused
// with status 1 before the tool plans or keeps more than the order asks for.
#include "Support/KelTestSupport.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace ffttooltest {

namespace {

using kel::test::CToolResult;

const double h = std::sqrt(0.5);

std::string toBytes(const std::vector<double>& values) {
    std::string bytes;
    for (double v : values) {
        uint64_t bits = std::bit_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i, bits >>= 8) bytes += char(bits & 0xFF);
    }
    return bytes;
}

std::vector<double> fromBytes(const std::string& bytes) {
    std::vector<double> values;
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | uint8_t(bytes[at + size_t(i)]);
        values.push_back(std::bit_cast<double>(bits));
    }
    return values;
}

class FftTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_folder.path().empty()); }

    // Runs the tool with the given bytes as standard input.
    CToolResult run(const std::vector<std::string>& args, const std::string& input) {
        const std::string path = m_folder.file("in.bin");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(input.data(), std::streamsize(input.size()));
        }
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        CToolResult result = runFrom(args, fd);
        if (fd >= 0) close(fd);
        return result;
    }
    CToolResult runFrom(const std::vector<std::string>& args, int fd) {
        std::vector<std::string> all = {"fft"};
        all.insert(all.end(), args.begin(), args.end());
        return kel::test::runProgram(HALMIRA_TOOL_PATH, all, fd);
    }

    kel::test::CTempFolder m_folder{"ffttool"};
};

void expectNear(const std::vector<double>& got, const std::vector<double>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-12) << "at " << i;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<double> input;
    std::vector<double> expected;
};

TEST_F(FftTool, TransformsOfKnownVectors) {
    const Case cases[] = {
        // 1, 2, 3, 4: X(0) = 10, X(2) = 1 - 2 + 3 - 4 = -2, X(1) = 1 - 2i - 3 + 4i = -2 + 2i.
        {"ramp4", {"--order", "2"}, {1, 2, 3, 4}, {10, -2, -2, 2}},
        // The same with the forward scaled by 1/N and by 1/sqrt(N) = 1/2.
        {"ramp4/N", {"--order", "2", "--flag", "1"}, {1, 2, 3, 4}, {2.5, -0.5, -0.5, 0.5}},
        {"ramp4/sqrtN", {"--order", "2", "--flag", "4"}, {1, 2, 3, 4}, {5, -1, -1, 1}},
        // Inverse of that spectrum: N x without scaling, x itself when the inverse divides by N.
        {"inverse4", {"--order", "2", "--inverse"}, {10, -2, -2, 2}, {4, 8, 12, 16}},
        {"inverse4/N", {"--inverse", "--order", "2", "--flag", "2"}, {10, -2, -2, 2}, {1, 2, 3, 4}},
        // An impulse at n = 1: X(k) = e^(-i pi k / 4), so X(4) = -1, X(1) = h - hi, X(2) = -i,
        // X(3) = -h - hi with h = sqrt(1/2).
        {"impulse8", {"--order", "3"}, {0, 1, 0, 0, 0, 0, 0, 0}, {1, -1, h, -h, 0, -1, -h, -h}},
        // cos(2 pi n / 8) puts N/2 = 4 into X(1) (and X(7)); nothing anywhere else.
        {"cosine8", {"--order", "3"}, {1, h, 0, -h, -1, -h, 0, h}, {0, 0, 4, 0, 0, 0, 0, 0}},
        // Alternating signs: everything in X(4) = 8.
        {"nyquist8", {"--order", "3"}, {1, -1, 1, -1, 1, -1, 1, -1}, {0, 8, 0, 0, 0, 0, 0, 0}},
        // Back from that impulse spectrum: 8 x for the unscaled inverse.
        {"inverse8", {"--order", "3", "--inverse"}, {1, -1, h, -h, 0, -1, -h, -h}, {0, 8, 0, 0, 0, 0, 0, 0}},
        // Order 0: one point is its own transform.
        {"single", {"--order", "0"}, {-3.5}, {-3.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CToolResult r = run(c.args, toBytes(c.input));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.out.size(), c.expected.size() * 8);
        expectNear(fromBytes(r.out), c.expected);
    }
}

// Every variant the processor has gives the same spectrum; one it lacks is refused with status 1.
TEST_F(FftTool, EveryVariantAgrees) {
    const std::vector<double> input = {0, 1, 0, 0, 0, 0, 0, 0};
    for (const char* variant : {"baseline", "ssse3", "sse41", "avx"}) {
        SCOPED_TRACE(variant);
        const CToolResult r = run({"--order", "3", "--variant", variant}, toBytes(input));
        if (r.status == 1 && r.err.find("setProcessorLevelByCode failed") != std::string::npos) {
            EXPECT_NE(std::string(variant), "baseline");
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        expectNear(fromBytes(r.out), {1, -1, h, -h, 0, -1, -h, -h});
    }
}

TEST_F(FftTool, WrongInputLengthIsRefused) {
    struct Length {
        const char* order;
        size_t bytes;
        const char* message;
    };
    const Length lengths[] = {
        {"2", 0, "expected 4 doubles (32 bytes) on stdin, got only 0 bytes"},
        {"2", 24, "expected 4 doubles (32 bytes) on stdin, got only 24 bytes"},
        {"2", 31, "expected 4 doubles (32 bytes) on stdin, got only 31 bytes"},
        {"2", 33, "expected 4 doubles (32 bytes) on stdin, got more"},
        {"2", 64, "expected 4 doubles (32 bytes) on stdin, got more"},
        {"0", 9, "expected 1 doubles (8 bytes) on stdin, got more"},
        {"13", 65536 + 8, "expected 8192 doubles (65536 bytes) on stdin, got more"},
        {"14", 65536, "expected 16384 doubles (131072 bytes) on stdin, got only 65536 bytes"},
    };
    for (const Length& l : lengths) {
        SCOPED_TRACE(std::string(l.order) + " / " + std::to_string(l.bytes));
        const CToolResult r = run({"--order", l.order}, std::string(l.bytes, '\0'));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("fft: ") + l.message + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// A long input is refused after the expected length and one byte more: the tool stops reading
// there (the file offset it shares with us shows how far it got), whatever follows.
TEST_F(FftTool, LongInputIsNotReadToItsEnd) {
    const size_t expected = 8 << 10;
    const std::string path = m_folder.file("long.bin");
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block(1 << 20, '\0');
        for (int i = 0; i < 16; ++i) out.write(block.data(), std::streamsize(block.size()));
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const CToolResult r = runFrom({"--order", "10"}, fd);
    const off_t consumed = lseek(fd, 0, SEEK_CUR);
    close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("got more"), std::string::npos) << r.err;
    EXPECT_GT(consumed, off_t(expected));
    // The standard input buffer may have asked for one block beyond the byte that decided.
    EXPECT_LE(consumed, off_t(expected + 65536)) << "the tool read on past the expected length";
}

// An endless input ends the run instead of filling memory, and an order whose record and buffers
// take gigabytes costs nothing when its input is short: both refusals come before any of that
// memory is taken. The peaks are weighed against a run that refuses a tiny order's short input,
// measured the same way: that holds what starting the tool costs (a few hundred MB of program
// image under a sanitizer) and this process's own resident set, which a forked child's peak
// includes.
TEST_F(FftTool, EndlessOrShortInputStaysSmall) {
    const long limitKiB = 256 * 1024; // far below the 8 MB of order 20 doubled, or order 28's 2 GB
    const CToolResult base = run({"--order", "4"}, toBytes({1}));
    ASSERT_EQ(base.status, 1) << base.err;
    ASSERT_GT(base.peakMemoryKiB, 0);
    const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zero, 0);
    CToolResult r = runFrom({"--order", "20"}, zero);
    close(zero);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fft: expected 1048576 doubles (8388608 bytes) on stdin, got more\n");
    EXPECT_LT(r.peakMemoryKiB - base.peakMemoryKiB, limitKiB);

    r = run({"--order", "28"}, toBytes({1, 2}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fft: expected 268435456 doubles (2147483648 bytes) on stdin, got only 16 bytes\n");
    EXPECT_LT(r.peakMemoryKiB - base.peakMemoryKiB, limitKiB);
}

TEST_F(FftTool, BadArgumentsGiveUsage) {
    const std::string four = toBytes({1, 2, 3, 4});
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "--order is required"},
        {{"--order"}, "unexpected argument '--order'"},
        {{"--order", "x"}, "--order needs an integer from 0 to 28"},
        {{"--order", "-1"}, "--order needs an integer from 0 to 28"},
        {{"--order", "29"}, "--order needs an integer from 0 to 28"},
        {{"--order", "2", "--flag", "3"}, "--flag needs 1, 2, 4 or 8"},
        {{"--order", "2", "--flag", "0"}, "--flag needs 1, 2, 4 or 8"},
        {{"--order", "2", "--variant", "neon"}, "unknown variant"},
        {{"--order", "2", "extra"}, "unexpected argument 'extra'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const CToolResult r = run(c.args, four);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(std::string("fft: ") + c.message + "\nusage: halmira-tool fft --order N", 0),
                  0u)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace

} // namespace ffttooltest
