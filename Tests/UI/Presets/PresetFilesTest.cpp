// Preset and bank files: the exact bytes of a file (header worked out by hand, payload checked
// with zlib itself), round trips, damaged and foreign files refused with nothing kept, the
// registry identifier check, and a save that fails half-way keeping the previous file.
#include "UI/Presets/PresetFiles.h"

#include "Audio/AudioTestSupport.h"
#include "Core/Base/CError.h"
#include "Support/FileBytes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/resource.h>

namespace presetfilestest {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

namespace {

using FileBytes = std::vector<uint8_t>;

CByteBuffer presetFileBuffer(const FileBytes& bytes) {
    CByteBuffer b;
    b.resize(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
}

FileBytes readBytesOfFile(const std::string& path) {
    return kel::test::readWholeFile<FileBytes>(path);
}

void writeBytesOfFile(const std::string& path, const FileBytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A little-endian int32 and a stream string (int32 length, bytes), as records hold them.
void putInt(FileBytes& out, int32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(uint32_t(v) >> (8 * k)));
}
void putText(FileBytes& out, const std::string& s) {
    putInt(out, int32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// A file as our writer should make it, built independently: tag, length, Adler-32 of the four
// length bytes, then zlib's own stream of the payload at level 5.
FileBytes handMadeBlock(const char tag[4], const FileBytes& payload) {
    FileBytes out(tag, tag + 4);
    putInt(out, int32_t(payload.size()));
    const uLong check = adler32(1L, out.data() + 4, 4);
    putInt(out, int32_t(check));
    uLongf size = compressBound(uLong(payload.size()));
    FileBytes stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, payload.data(), uLong(payload.size()), 5), Z_OK);
    out.insert(out.end(), stream.begin(), stream.begin() + long(size));
    return out;
}

FileBytes inflated(const FileBytes& file, size_t length) {
    FileBytes out(length + 1);
    uLongf size = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, file.data() + 12, uLong(file.size() - 12)), Z_OK);
    out.resize(size);
    return out;
}

class PresetFilesTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return folder.path() + "/" + name; }
    kel::test::CTempFolder folder{"presetfiles"};
};

TEST_F(PresetFilesTest, APresetFileIsOneBlockWithTheHeaderWorkedOutByHand) {
    CAudioPreset preset;
    preset.setName(CString("z0or:G"));
    CByteBuffer payload;
    ASSERT_EQ(takeMessage(serializePreset(preset, payload)), "");
    ASSERT_EQ(
        takeMessage(writePresetBlockFile(CString(path("g.cpf").c_str()), payload, CAudioPreset::kBlockTag)),
        "");
    const FileBytes file = readBytesOfFile(path("g.cpf"));
    // Record: name (6, "z0or:G"), no items: 14 bytes. Adler-32 of 0E 00 00 00: a = 1 + 14 = 0x0F,
    // b = 4 * 15 = 0x3C. Level 5 gives the zlib header 78 5E.
    const FileBytes header{0x61, 0x70, 0x72, 0x73, 0x0E, 0x00, 0x00,
                           0x00, 0x0F, 0x00, 0x3C, 0x00, 0x78, 0x5E};
    ASSERT_GE(file.size(), header.size());
    EXPECT_EQ(FileBytes(file.begin(), file.begin() + 14), header);
    FileBytes record;
    putText(record, "z0or:G");
    putInt(record, 0);
    EXPECT_EQ(inflated(file, record.size()), record);
}

TEST_F(PresetFilesTest, ABankFileRoundTripsAndAHandMadeOneReads) {
    CAudioPresetBank bank;
    bank.setName(CString("Factory ROM"));
    for (const char* name : {"z0or:One", "z0or:Two"}) {
        CAudioPreset& p = bank.addPreset();
        p.setName(CString(name));
        p.items().findOrInsert(CString("gain"))->value = presetFileBuffer({1, 2, 3});
    }
    CByteBuffer payload;
    ASSERT_EQ(takeMessage(serializeBank(bank, payload)), "");
    const CString target(path("b.cbf").c_str());
    ASSERT_EQ(takeMessage(writePresetBlockFile(target, payload, CAudioPresetBank::kBlockTag)), "");
    CAudioPresetBank back;
    ASSERT_EQ(takeMessage(readBankFile(target, back)), "");
    EXPECT_EQ(str(back.name()), "Factory ROM");
    ASSERT_EQ(back.presetCount(), 2);
    EXPECT_EQ(str(back.preset(1).name()), "z0or:Two");
    EXPECT_EQ(back.preset(1).items().find(CString("gain"))->value.size(), 3);

    // A file made without our writer: bank "B" with one preset "z0or:X" holding no item.
    FileBytes record;
    putText(record, "B");
    putInt(record, 1);
    putText(record, "z0or:X");
    putInt(record, 0);
    writeBytesOfFile(path("hand.cbf"), handMadeBlock("abnk", record));
    CAudioPresetBank hand;
    ASSERT_EQ(takeMessage(readBankFile(CString(path("hand.cbf").c_str()), hand)), "");
    EXPECT_EQ(str(hand.name()), "B");
    ASSERT_EQ(hand.presetCount(), 1);
    EXPECT_EQ(str(hand.preset(0).name()), "z0or:X");
}

TEST_F(PresetFilesTest, DamagedOrForeignFilesAreRefusedAndNothingIsKept) {
    FileBytes record;
    putText(record, "z0or:P");
    putInt(record, 0);
    const FileBytes good = handMadeBlock("aprs", record);
    auto changed = [&good](size_t at, uint8_t value) {
        FileBytes f = good;
        f[at] = value;
        return f;
    };
    FileBytes withTail = good;
    withTail.push_back(0);
    FileBytes recordWithTail = record;
    recordWithTail.push_back(7);
    FileBytes hugeCount;
    putText(hugeCount, "z0or:P");
    putInt(hugeCount, 0x7FFFFFFF);
    const std::pair<const char*, FileBytes> cases[] = {
        {"empty", {}},
        {"header only", FileBytes(good.begin(), good.begin() + 12)},
        {"bank tag", handMadeBlock("abnk", record)},
        {"wrong check value", changed(8, uint8_t(good[8] ^ 1))},
        {"length changed, check kept", changed(4, uint8_t(good[4] + 1))},
        {"stream cut in its check value", FileBytes(good.begin(), good.end() - 3)},
        {"stream cut in its data", FileBytes(good.begin(), good.begin() + 16)},
        {"stream damaged", changed(14, uint8_t(good[14] ^ 0xFF))},
        {"bytes after the block", withTail},
        {"bytes after the record", handMadeBlock("aprs", recordWithTail)},
        {"item count past the data", handMadeBlock("aprs", hugeCount)},
    };
    for (const auto& [name, bytes] : cases) {
        writeBytesOfFile(path("bad.cpf"), bytes);
        CAudioPreset preset;
        preset.setName(CString("kept"));
        EXPECT_NE(takeMessage(readPresetFile(CString(path("bad.cpf").c_str()), preset)), "") << name;
        EXPECT_EQ(str(preset.name()), "kept") << name;
        EXPECT_EQ(preset.items().count(), 0) << name;
    }
    CAudioPreset preset;
    EXPECT_NE(takeMessage(readPresetFile(CString(path("missing.cpf").c_str()), preset)), "");
}

TEST_F(PresetFilesTest, TheIdentifierCheckAcceptsItsRegistryAndRewritesAFormerOne) {
    struct Case {
        const char* name;
        const char* compat;
        bool accepted;
        const char* after;
    };
    const Case cases[] = {
        {"z0or:Warm", "", true, "z0or:Warm"},
        {"z0or0:Warm", "", false, "z0or0:Warm"}, // another registry, sharing the first letters
        {"z0o:Warm", "", false, "z0o:Warm"},
        {"Warm", "", false, "Warm"}, // no prefix
        {":Warm", "", false, ":Warm"},
        {"old:Warm:er", "old", true, "z0or:Warm:er"},
        {"old:Warm", "", false, "old:Warm"},
    };
    for (const Case& c : cases) {
        CAudioPreset preset;
        preset.setName(CString(c.name));
        EXPECT_EQ(acceptPresetIdentifier(preset, CString("z0or"), CString(c.compat)), c.accepted) << c.name;
        EXPECT_EQ(str(preset.name()), c.after) << c.name;
    }
}

// A write that fails after its first bytes (the process's file-size limit; the tests run as root,
// so a read-only folder would stop nothing) leaves the previous file as it was.
TEST_F(PresetFilesTest, ASaveThatFailsHalfWayKeepsThePreviousFileByteForByte) {
    const CString target(path("keep.cbf").c_str());
    CAudioPresetBank small;
    small.setName(CString("Old"));
    CByteBuffer payload;
    ASSERT_EQ(takeMessage(serializeBank(small, payload)), "");
    ASSERT_EQ(takeMessage(writePresetBlockFile(target, payload, CAudioPresetBank::kBlockTag)), "");
    const FileBytes before = readBytesOfFile(path("keep.cbf"));
    ASSERT_FALSE(before.empty());

    // Noise does not compress: the block is far larger than the limit.
    std::mt19937 rng(7);
    FileBytes noise(8192);
    for (uint8_t& b : noise) b = uint8_t(rng() >> 24);
    CByteBuffer large = presetFileBuffer(noise);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string error = takeMessage(writePresetBlockFile(target, large, CAudioPresetBank::kBlockTag));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_NE(error, "");
    EXPECT_EQ(readBytesOfFile(path("keep.cbf")), before);
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

} // namespace

} // namespace presetfilestest
