// The preset-list tool end to end: a text description becomes a stored preset list whose bytes,
// once unpacked by the block tool, are laid out field by field as the preset, bank and data-set
// records define them; a description it cannot use ends with FILE:LINE and status 1 and leaves
// no output.
#include "Support/FileBytes.h"
#include "Support/KelTestSupport.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace presetlisttooltest {

namespace fs = std::filesystem;

namespace {

kel::test::CToolResult runTool(const std::vector<std::string>& args) {
    return kel::test::runProgram(HALMIRA_TOOL_PATH, args);
}

// Little-endian fields, written in record order.
class Fields {
public:
    Fields& i32(int32_t v) {
        for (int k = 0; k < 4; ++k) m_bytes.push_back(char(uint32_t(v) >> (8 * k)));
        return *this;
    }
    Fields& f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int k = 0; k < 8; ++k) m_bytes.push_back(char(bits >> (8 * k)));
        return *this;
    }
    Fields& str(const std::string& s) {
        i32(int32_t(s.size()));
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return *this;
    }
    Fields& block(const std::vector<char>& b) {
        i32(int32_t(b.size()));
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    const std::vector<char>& get() const { return m_bytes; }

private:
    std::vector<char> m_bytes;
};

// A real item: definition name, then a data set of version 1, element size 1, data type 0 and
// one group of the values.
std::vector<char> item(const std::string& definition, const std::vector<double>& values) {
    Fields f;
    f.str(definition).i32(1).i32(1).i32(0).i32(1).i32(int32_t(values.size()));
    for (double v : values) f.f64(v);
    return f.get();
}

class PresetListTool : public ::testing::Test {
protected:
    std::string p(const char* name) const { return (dir / name).string(); }
    void write(const char* name, const std::string& text) const { std::ofstream(dir / name) << text; }
    std::vector<char> read(const char* name) const {
        return kel::test::readWholeFile<std::vector<char>>(dir / name);
    }

    kel::test::CTempFolder m_folder{"presetlisttool"};
    const fs::path dir = m_folder.path();
};

} // namespace

TEST_F(PresetListTool, DescriptionBecomesAStoredList) {
    write("in.txt", "# two banks\n"
                    "bank\n"
                    "preset z0or1:Normal\n"
                    "  item release audio.d.release 0.1\n"
                    "item attack audio.d.attack 0.005,2e-3\n"
                    "\n"
                    "preset z0or1:Empty one\n"
                    "bank Second bank\n");
    const auto r = runTool({"preset-list", p("in.txt"), p("list.alst")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(runTool({"unpack", "--tag", "alst", p("list.alst"), p("list.bin")}).status, 0);
    // Items are written in key order: "attack" before "release".
    Fields expected;
    expected.i32(2);
    expected.str("").i32(2);
    expected.str("z0or1:Normal").i32(2);
    expected.str("attack").block(item("audio.d.attack", {0.005, 0.002}));
    expected.str("release").block(item("audio.d.release", {0.1}));
    expected.str("z0or1:Empty one").i32(0);
    expected.str("Second bank").i32(0);
    EXPECT_EQ(read("list.bin"), expected.get());
}

TEST_F(PresetListTool, UnusableDescriptionsNameTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"preset a:b\n", "in.txt:1: preset before any bank"},
        {"bank\nitem k audio.k 1\n", "in.txt:2: item before any preset"},
        {"bank\npreset a:b\nitem k audio.k 1,x\n", "in.txt:3: 'x' is not a number"},
        {"bank\npreset a:b\nitem k audio.k\n", "in.txt:3: expected: item KEY DEFINITION VALUES"},
        {"bank\npreset a:b\nitem k audio.k 1 2\n", "in.txt:3: expected: item KEY DEFINITION VALUES"},
        {"bank\n\nvalue 3\n", "in.txt:3: unknown statement 'value'"},
    };
    for (const Case& c : cases) {
        write("in.txt", c.text);
        const auto r = runTool({"preset-list", p("in.txt"), p("out.alst")});
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.alst")) << c.text;
    }
    EXPECT_EQ(runTool({"preset-list", p("missing.txt"), p("out.alst")}).status, 1);
}

} // namespace presetlisttooltest
