// The resource map, the resource reader (embedded resources in place, files only where the
// plug-in owns them) and the data-set load and save paths.
#include "Core/App/CSystem.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CDataSet.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Streams/CResourceReader.h"

#include "Core/StreamTestSupport.h"
#include "Support/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace resourcereadertest {

using namespace kel;
using streamtest::Bytes;
using streamtest::takeLines;

namespace {

namespace fs = std::filesystem;

// The stream closes when this returns, so the bytes are on disk before a test opens the same path.
void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes readFile(const fs::path& path) {
    return kel::test::readWholeFile<Bytes>(path);
}

// A temporary folder, the current folder, the bundle path and the settings folder, all restored
// afterwards.
class ResourceReaderTest : public ::testing::Test {
protected:
    // The current values are saved before they are replaced, because TearDown puts them back.
    // XDG_CONFIG_HOME is pointed at a folder that no test creates, so a relative name cannot match
    // anything in the developer's own settings.
    void SetUp() override {
        ASSERT_FALSE(m_root.empty());
        m_savedCwd = fs::current_path();
        m_savedBundle = CSystem::bundlePath;
        // No known folder unless a test sets one.
        CSystem::bundlePath = CString();
        m_env.set("XDG_CONFIG_HOME", (m_root / "no-settings").string());
    }
    // The current folder is restored here, while m_folder still exists, so the process is not left
    // standing inside the temporary folder when the members are destroyed. The resource map
    // outlives a single test, so the shared name is unregistered after each one, including those
    // that did not register it.
    void TearDown() override {
        fs::current_path(m_savedCwd);
        CSystem::bundlePath = m_savedBundle;
        CResourceMap::unregisterResource("test:embedded");
    }

    // m_folder has to stay declared before m_root, whose initialiser reads its path.
    kel::test::CTempFolder m_folder{"res"};
    const fs::path m_root = m_folder.path();
    kel::test::CEnvironment m_env;
    fs::path m_savedCwd;
    CString m_savedBundle;
};

// Each byte is its index plus one, so a value read back also tells the position it came from. The
// array has static storage, so a pointer held by the resource map stays valid for the whole run.
const uint8_t kEmbedded[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST_F(ResourceReaderTest, EmbeddedResourceIsServedInPlace) {
    ASSERT_TRUE(CResourceMap::registerResource("test:embedded", kEmbedded, int32_t(sizeof kEmbedded)));
    CResourceReader reader;
    // Comparing the error's lines with an empty list, instead of the pointer with null, makes a
    // failure print the message and its locations.
    ASSERT_EQ(takeLines(reader.open("test:embedded")), std::vector<std::string>{});
    EXPECT_TRUE(reader.isEmbedded());
    int64_t size = 0;
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(size, 10);
    // The address itself is compared, not the contents: equal pointers prove that the reader made
    // no copy.
    EXPECT_EQ(reader.getDataPointer(), kEmbedded);
    uint8_t two[2] = {};
    ASSERT_EQ(reader.read(two, 2), nullptr);
    EXPECT_EQ(two[1], 2);
    ASSERT_EQ(reader.skip(3), nullptr);
    // The pointer follows the read position: two bytes read plus three skipped give offset 5.
    EXPECT_EQ(reader.getDataPointer(), kEmbedded + 5);
    int64_t position = 0;
    ASSERT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, 5);
    // Reading past the end carries the reader's own location after the memory reader's.
    const auto lines = takeLines(reader.read(two, 6));
    ASSERT_GE(lines.size(), 2u);
    // Locations are appended on the way out, so the last line belongs to the outermost call, here
    // the reader's own read.
    EXPECT_EQ(lines.back(), "Core/CResourceReader( 57 )");
}

TEST_F(ResourceReaderTest, RegisteredTableRowsPointPastTheirLength) {
    // The first four bytes hold the length, low byte first: 3, 0, 0, 0 means three bytes of data,
    // 'a' to 'c'. The array is static because the map keeps pointing into it until TearDown, after
    // this function's locals are gone.
    static const uint8_t kData[] = {3, 0, 0, 0, 'a', 'b', 'c'};
    const CEmbeddedResource table[] = {{kData, "test:embedded"}, {nullptr, nullptr}};
    // The closing row of null pointers is not counted, so a table of two rows registers one
    // resource.
    EXPECT_EQ(CResourceMap::registerTable(table), 1);
    CResourceEntry entry;
    ASSERT_TRUE(CResourceMap::find("test:embedded", entry));
    // The entry starts behind the four length bytes and its length leaves them out, so a caller
    // sees only the data.
    EXPECT_EQ(entry.data, kData + 4);
    EXPECT_EQ(entry.length, 3);
    EXPECT_FALSE(CResourceMap::find("test:Embedded", entry)); // exact comparison
}

TEST_F(ResourceReaderTest, NeverOpenedReaderFailsEveryOperation) {
    CResourceReader reader;
    uint8_t byte = 0;
    int32_t count = 1;
    int64_t value = 0;
    // Wrapping each operation in a function delays the call until the loop below, so each error is
    // produced and consumed in its own pass. The expected location differs per operation, which
    // shows that each one makes its own check for an open resource.
    struct Case {
        const char* operation;
        std::function<CError*()> call;
        const char* location;
    } cases[] = {
        {"skip", [&] { return reader.skip(1); }, "Core/CResourceReader( 48 )"},
        {"read", [&] { return reader.read(&byte, 1); }, "Core/CResourceReader( 57 )"},
        {"read in/out", [&] { return reader.read(&byte, &count); }, "Core/CResourceReader( 66 )"},
        {"getPosition", [&] { return reader.getPosition(value); }, "Core/CResourceReader( 75 )"},
        {"setPosition", [&] { return reader.setPosition(0); }, "Core/CResourceReader( 84 )"},
        {"getSize", [&] { return reader.getSize(value); }, "Core/CResourceReader( 93 )"},
    };
    for (auto& c : cases) {
        const auto lines = takeLines(c.call());
        // Two lines are the message and the reader's location. A third would mean that the call
        // had gone on to an inner stream.
        ASSERT_EQ(lines.size(), 2u) << c.operation;
        EXPECT_EQ(lines[0], "No resource is open.") << c.operation;
        EXPECT_EQ(lines[1], c.location) << c.operation;
    }
    // This call has no error to return, so null is its way of saying that nothing is open.
    EXPECT_EQ(reader.getDataPointer(), nullptr);
}

TEST_F(ResourceReaderTest, AbsolutePathIsReadAsAFile) {
    const fs::path file = m_root / "data.bin";
    writeFile(file, {9, 8, 7});
    CResourceReader reader;
    ASSERT_EQ(reader.open(file.c_str()), nullptr);
    EXPECT_FALSE(reader.isEmbedded());
    // A file has no memory to point into, so callers must be ready for null here even after a
    // successful open and fall back to read.
    EXPECT_EQ(reader.getDataPointer(), nullptr);
    uint8_t bytes[3] = {};
    ASSERT_EQ(reader.read(bytes, 3), nullptr);
    EXPECT_EQ(bytes[2], 7);
}

TEST_F(ResourceReaderTest, MissingFileFailsWithTheFileErrorThenTheOpenLocation) {
    CResourceReader reader;
    const auto lines = takeLines(reader.open((m_root / "missing.bin").c_str()));
    ASSERT_GE(lines.size(), 2u);
    // The innermost error comes first and names the file; the location of open is added behind it.
    EXPECT_NE(lines[0].find("missing.bin"), std::string::npos);
    EXPECT_EQ(lines.back(), "Core/CResourceReader( 29 )");
}

TEST_F(ResourceReaderTest, RelativeNameIsNeverOpenedInTheCurrentFolder) {
    fs::current_path(m_root);
    // The file really exists in the current folder, so an open that fell back to that folder would
    // succeed and fail this test.
    writeFile(m_root / "here.bin", {1});
    CResourceReader reader;
    const auto lines = takeLines(reader.open("here.bin"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Resource 'here.bin' is not embedded and is no file in the bundle or settings folder.");
    EXPECT_EQ(lines[1], "Core/CResourceReader( 29 )");
    // Nothing is open afterwards.
    uint8_t byte = 0;
    // A failed open leaves the reader in a state where read reports an error, as on a reader that
    // was not opened at all.
    EXPECT_FALSE(takeLines(reader.read(&byte, 1)).empty());
}

TEST_F(ResourceReaderTest, RelativeNameIsFoundInTheBundleThenInTheSettingsFolder) {
    fs::create_directories(m_root / "Halmira.aaxplugin" / "sub");
    fs::create_directories(m_root / "settings" / "sub");
    // The same name holds 1 in the bundle and 2 in the settings folder, so the byte read back
    // tells which folder was used.
    writeFile(m_root / "Halmira.aaxplugin" / "sub" / "both.bin", {1});
    writeFile(m_root / "settings" / "sub" / "both.bin", {2});
    writeFile(m_root / "settings" / "only-settings.bin", {3});
    CSystem::bundlePath = CString((m_root / "Halmira.aaxplugin").c_str());
    m_env.set("XDG_CONFIG_HOME", (m_root / "settings").string());

    struct Case {
        // The first case shows that the bundle wins, the second that a backslash works as a folder
        // separator, and the third that the settings folder is searched when the bundle has no
        // such file.
        const char* name;
        uint8_t expected;
    } cases[] = {{"sub/both.bin", 1}, {"sub\\both.bin", 1}, {"only-settings.bin", 3}};
    for (const Case& c : cases) {
        CResourceReader reader;
        ASSERT_EQ(takeLines(reader.open(c.name)), std::vector<std::string>{}) << c.name;
        uint8_t byte = 0;
        ASSERT_EQ(reader.read(&byte, 1), nullptr) << c.name;
        EXPECT_EQ(byte, c.expected) << c.name;
    }
}

TEST_F(ResourceReaderTest, NamesThatCouldLeaveAKnownFolderAreRefused) {
    fs::create_directories(m_root / "Halmira.aaxplugin");
    // This file sits directly above the bundle folder, so "../outside.bin" joined to the bundle
    // path would reach a real file. The refusal therefore cannot be mistaken for a file that is
    // merely missing.
    writeFile(m_root / "outside.bin", {1});
    CSystem::bundlePath = CString((m_root / "Halmira.aaxplugin").c_str());
    for (const char* name : {"../outside.bin", "..\\outside.bin", "a/../../outside.bin", "*", "*e", ""}) {
        CResourceReader reader;
        const auto lines = takeLines(reader.open(name));
        ASSERT_EQ(lines.size(), 2u) << name;
        // The wording differs from the message for a valid relative name that was not found, so
        // this checks that the name itself was rejected.
        EXPECT_NE(lines[0].find("is neither an embedded resource"), std::string::npos) << name;
        EXPECT_EQ(lines[1], "Core/CResourceReader( 29 )") << name;
    }
}

TEST_F(ResourceReaderTest, SecondOpenReplacesTheFirst) {
    ASSERT_TRUE(CResourceMap::registerResource("test:embedded", kEmbedded, int32_t(sizeof kEmbedded)));
    const fs::path file = m_root / "data.bin";
    writeFile(file, {42});
    CResourceReader reader;
    // The reader goes from file to embedded data and back to the file. The first byte is 42 in the
    // file and 1 in the embedded data, so each read shows which source is active and that a new
    // open starts at its beginning.
    ASSERT_EQ(reader.open(file.c_str()), nullptr);
    ASSERT_EQ(reader.open("test:embedded"), nullptr);
    EXPECT_TRUE(reader.isEmbedded());
    uint8_t byte = 0;
    ASSERT_EQ(reader.read(&byte, 1), nullptr);
    EXPECT_EQ(byte, 1);
    ASSERT_EQ(reader.open(file.c_str()), nullptr);
    ASSERT_EQ(reader.read(&byte, 1), nullptr);
    EXPECT_EQ(byte, 42);
}

// A data set of a tag, a count and that many int32 values; fails its write when asked to.
class CTestSet : public CDataSet {
public:
    uint32_t getTypeTag() const override { return streamtest::tag("tset"); }
    // Old values are dropped first, so a set can be loaded again without mixing contents. An error
    // part way through leaves the values read up to that point, and a count of zero or less reads
    // none.
    CError* read(CInputStream& stream) override {
        values.clear();
        int32_t count = 0;
        if (CError* error = stream.read(&count, 4)) return error;
        for (int32_t i = 0; i < count; ++i) {
            int32_t v = 0;
            if (CError* error = stream.read(&v, 4)) return error;
            values.push_back(v);
        }
        return nullptr;
    }
    // The count goes out before any value, so a refused write has already produced output. With
    // failAfter at 1, the count and the first value, eight bytes, reach the stream before the
    // error.
    CError* write(COutputStream& stream) override {
        const int32_t count = int32_t(values.size());
        if (CError* error = stream.write(&count, 4)) return error;
        for (size_t i = 0; i < values.size(); ++i) {
            if (failAfter >= 0 && int32_t(i) == failAfter)
                return chainError(nullptr, KEL_LOC("Tests/CTestSet", 1), CString::emptyString,
                                  "@kelstr_CTestSet_write_Fail Refused.");
            if (CError* error = stream.write(&values[i], 4)) return error;
        }
        return nullptr;
    }
    std::vector<int32_t> values;
    // Index of the value whose write is refused. A negative number turns this off, and an index at
    // or beyond the number of values has no effect.
    int32_t failAfter = -1;
};

TEST_F(ResourceReaderTest, DataSetRoundTripsThroughABufferWithoutAnEnvelope) {
    CTestSet set;
    set.values = {7, -1, 65536};
    CByteBuffer buffer;
    ASSERT_EQ(set.saveToBuffer(buffer), nullptr);
    // The expected bytes are the count and three values, 4 + 3 * 4 = 16 in all, with -1 stored as
    // 0xFFFFFFFF. The type tag does not appear, which is what the missing envelope means.
    Bytes expected = streamtest::le32(3);
    for (uint32_t v : {7u, 0xFFFFFFFFu, 65536u}) streamtest::append(expected, streamtest::le32(v));
    EXPECT_EQ(Bytes(buffer.data(), buffer.data() + buffer.size()), expected);

    CTestSet loaded;
    ASSERT_EQ(loaded.loadFromBuffer(buffer), nullptr);
    EXPECT_EQ(loaded.values, set.values);
}

TEST_F(ResourceReaderTest, FailedBufferSaveLeavesTheTargetAlone) {
    CTestSet set;
    set.values = {1, 2};
    set.failAfter = 1;
    CByteBuffer buffer;
    // A test set takes at least the four bytes of its count, so a size of 3 cannot come from a
    // save, whole or partial.
    ASSERT_TRUE(buffer.resize(3));
    const auto lines = takeLines(set.saveToBuffer(buffer));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Core/CDataSet( 55 )");
    EXPECT_EQ(buffer.size(), 3);
}

TEST_F(ResourceReaderTest, DataSetSavedToAFileLoadsByNameAndAFailedSaveKeepsTheOldFile) {
    const fs::path file = m_root / "set.bin";
    CTestSet set;
    set.values = {10, 20, 30};
    ASSERT_EQ(takeLines(set.saveToFile(file.c_str())), std::vector<std::string>{});
    const Bytes saved = readFile(file);
    // Four bytes of count and three values of four bytes each.
    EXPECT_EQ(saved.size(), 16u);

    CTestSet loaded;
    // The absolute path goes through the resource lookup, so this covers the file branch of the
    // reader as well as the data set.
    ASSERT_EQ(loaded.loadFromResource(file.c_str()), nullptr);
    EXPECT_EQ(loaded.values, set.values);

    CTestSet failing;
    failing.values = {1, 2, 3, 4};
    // The write fails after the count and two values, twelve bytes in.
    failing.failAfter = 2;
    const auto lines = takeLines(failing.saveToFile(file.c_str()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Core/CDataSet( 43 )");
    // The whole content is compared, so a file that was truncated or partly overwritten before the
    // failure would be noticed.
    EXPECT_EQ(readFile(file), saved);
}

TEST_F(ResourceReaderTest, LoadFromMissingResourceCarriesTheDataSetLocation) {
    CTestSet set;
    const auto lines = takeLines(set.loadFromResource("no-such-resource"));
    // At least three lines: the message, the location of the reader's open and, outermost, that of
    // the data set's load.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "Core/CResourceReader( 29 )");
    EXPECT_EQ(lines.back(), "Core/CDataSet( 14 )");
}

} // namespace

} // namespace resourcereadertest
