// The application-data stores against a temporary home, Preferences folder and bundle folder.
// Item files are checked with a block decoder written here from the block layout and plain zlib,
// and embedded defaults are blocks built here the same way, so the store's own block code is
// never its own witness.
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataGroup.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CSystem.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CResourceMap.h"
#include "Platform/CMainRunLoop.h"
#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace appdatatest {

using namespace kel;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kVendor = "Brennic";
constexpr const char* kGroup = "Audio Plug-Ins";
constexpr const char* kProduct = "Halmira";

constexpr uint32_t kDstr = fourCC("dstr");
constexpr uint32_t kAdat = fourCC("adat");
constexpr uint32_t kAlst = fourCC("alst");

using kel::test::takeMessage;
using kel::test::text;

CString str(const std::string& s) {
    return CString(s.c_str());
}

Bytes bytesOf(const CByteBuffer& b) {
    return b.size() ? Bytes(b.data(), b.data() + b.size()) : Bytes();
}

CByteBuffer bufferOf(const Bytes& bytes) {
    CByteBuffer b;
    EXPECT_TRUE(b.allocate(int32_t(bytes.size())));
    if (!bytes.empty()) std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
}

Bytes textBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

void putLE32(Bytes& to, uint32_t v) {
    for (int i = 0; i < 4; ++i) to.push_back(uint8_t(v >> (8 * i)));
}

uint32_t getLE32(const Bytes& from, size_t at) {
    return uint32_t(from[at]) | uint32_t(from[at + 1]) << 8 | uint32_t(from[at + 2]) << 16 |
           uint32_t(from[at + 3]) << 24;
}

// Adler-32 written out from its definition (RFC 1950, section 8.2).
uint32_t referenceAdler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < n; ++i) {
        a = (a + p[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// A compressed block: tag, size, Adler-32 of the size bytes, a zlib stream of the payload.
Bytes referenceBlock(uint32_t tag, const Bytes& payload) {
    Bytes block;
    putLE32(block, tag);
    putLE32(block, uint32_t(payload.size()));
    putLE32(block, referenceAdler32(block.data() + 4, 4));
    uLongf packedSize = compressBound(uLong(payload.size()));
    Bytes packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, payload.data(), uLong(payload.size()), 5), Z_OK);
    block.insert(block.end(), packed.begin(), packed.begin() + long(packedSize));
    return block;
}

// A serial string: int32 byte count, then the UTF-8 bytes.
Bytes serialString(const std::string& s) {
    Bytes out(4 + s.size());
    for (size_t i = 0; i < 4; ++i) out[i] = uint8_t(uint32_t(s.size()) >> (8 * i));
    std::memcpy(out.data() + 4, s.data(), s.size());
    return out;
}

struct DecodedBlock {
    bool ok = false;
    std::string why;
    uint32_t tag = 0;
    Bytes payload;
};

// Decodes bytes that must be exactly one compressed block: a consistent header, a zlib stream
// that inflates to the stated size and ends exactly at the last byte.
DecodedBlock decodeBlock(const Bytes& data) {
    DecodedBlock d;
    if (data.size() < 12) {
        d.why = "shorter than a header";
        return d;
    }
    d.tag = getLE32(data, 0);
    const uint32_t size = getLE32(data, 4);
    if (getLE32(data, 8) != referenceAdler32(data.data() + 4, 4)) {
        d.why = "header check value";
        return d;
    }
    d.payload.resize(size);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        d.why = "inflateInit";
        return d;
    }
    z.next_in = const_cast<Bytes::value_type*>(data.data()) + 12;
    z.avail_in = uInt(data.size() - 12);
    uint8_t scratch = 0; // zlib wants somewhere to write even when nothing is expected
    z.next_out = size ? d.payload.data() : &scratch;
    z.avail_out = uInt(size);
    const int result = inflate(&z, Z_FINISH);
    const bool wholeStream = result == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
    inflateEnd(&z);
    if (!wholeStream) {
        d.why = "zlib stream does not end exactly at the end of the file";
        return d;
    }
    d.ok = true;
    return d;
}

std::optional<Bytes> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

using kel::test::CEnvironment;

// An embedded resource for the life of the object.
class CEmbedded {
public:
    CEmbedded(std::string name, Bytes bytes) : m_name(std::move(name)), m_bytes(std::move(bytes)) {
        EXPECT_TRUE(CResourceMap::registerResource(str(m_name), m_bytes.data(), int32_t(m_bytes.size())));
    }
    ~CEmbedded() { CResourceMap::unregisterResource(str(m_name)); }
    CEmbedded(const CEmbedded&) = delete;
    CEmbedded& operator=(const CEmbedded&) = delete;

private:
    std::string m_name;
    Bytes m_bytes;
};

struct Heard {
    const void* sender;
    uint64_t id;
};

// Records every update it hears; may run an action from its onUpdate.
class CRecordingListener : public CAppDataListener<int> {
public:
    ~CRecordingListener() override { clearNotifier(); }
    void onUpdate(const CUpdateRecord* record) override {
        heard.push_back({record->sender, record->subscriptionId});
        if (action) action();
    }
    std::vector<Heard> heard;
    std::function<void()> action;
};

// A temporary root holding the home folder, the Preferences folder (XDG_CONFIG_HOME) and a bundle
// "Plugins/Halmira.aaxplugin"; the bundle strings of CSystem are derived anew and restored after.
class AppDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_root.empty());
        fs::create_directories(m_root + "/home");
        fs::create_directories(m_root + "/config");
        fs::create_directories(m_root + "/Plugins/Halmira.aaxplugin");
        m_env.set("HOME", m_root + "/home");
        m_env.set("XDG_CONFIG_HOME", m_root + "/config");
        m_env.set("HALMIRA_BUNDLE_PATH", m_root + "/Plugins/Halmira.aaxplugin");
        m_savedBundlePath = CSystem::bundlePath;
        m_savedBundleFolder = CSystem::bundleFolder;
        CSystem::bundlePath = CString();
        CSystem::bundleFolder = CString();
        CSystem::initBundlePath();
        ASSERT_EQ(text(CSystem::bundleFolder), m_root + "/Plugins/");
    }
    void TearDown() override {
        CSystem::bundlePath = m_savedBundlePath;
        CSystem::bundleFolder = m_savedBundleFolder;
    }

    std::string prefs(const std::string& below = "") const { return m_root + "/config/" + below; }
    std::string plugins(const std::string& below = "") const { return m_root + "/Plugins/" + below; }
    std::string localPrefs() const { return prefs("Brennic/Audio Plug-Ins/Halmira/"); }

    static std::unique_ptr<CAppDataLocal> makeLocal() {
        return std::make_unique<CAppDataLocal>(kVendor, kGroup, kProduct);
    }

    static Bytes read(CAppData& store, const char* item, uint32_t tag, bool reload = false) {
        CByteBuffer out;
        store.getData(item, out, tag, reload);
        return bytesOf(out);
    }
    static std::string write(CAppData& store, const char* item, const Bytes& bytes, uint32_t tag,
                             const void* sender = nullptr) {
        return takeMessage(store.setData(item, bufferOf(bytes), sender, tag));
    }

    kel::test::CTempFolder m_folder{"appdata"};
    const std::string m_root = m_folder.path();
    CEnvironment m_env;
    CString m_savedBundlePath;
    CString m_savedBundleFolder;
};

} // namespace

TEST_F(AppDataTest, EachStoreHasItsFoldersAndDefaultPrefix) {
    struct Case {
        std::unique_ptr<CAppData> store;
        const char* relative;
        const char* bundleSide;
        const char* prefix;
    };
    Case cases[] = {
        {std::make_unique<CAppDataGlobal>(kVendor, kGroup), "Brennic/", "", "AppDataGlobal_"},
        {std::make_unique<CAppDataGroup>(kVendor, kGroup), "Brennic/Audio Plug-Ins/", "", "AppDataGroup_"},
        {makeLocal(), "Brennic/Audio Plug-Ins/Halmira/", "Halmira/", "AppDataLocal_"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(text(c.store->relativeFolder()), c.relative);
        EXPECT_EQ(text(c.store->bundleSideFolder()), c.bundleSide);
        EXPECT_EQ(text(c.store->defaultPrefix()), c.prefix);
        // Nothing is resolved, and no folder made, before the first use.
        EXPECT_EQ(text(c.store->writeFolder()), "");
        EXPECT_FALSE(fs::exists(prefs("Brennic")));
        EXPECT_TRUE(read(*c.store, "nothing", kAdat).empty());
        EXPECT_EQ(text(c.store->writeFolder()), prefs(c.relative));
        EXPECT_EQ(text(c.store->secondReadFolder()), "");
        EXPECT_EQ(text(c.store->thirdReadFolder()), "");
        // A read creates no folder; the first write does.
        EXPECT_FALSE(fs::exists(prefs(c.relative)));
        EXPECT_EQ(write(*c.store, "item", textBytes("x"), kAdat), "");
        EXPECT_TRUE(fs::is_regular_file(prefs(c.relative) + "item"));
        fs::remove_all(prefs("Brennic"));
    }
}

TEST_F(AppDataTest, IdentifiersStartAtOneInOrderOfFirstUse) {
    auto store = makeLocal();
    CAppDataGroup other(kVendor, kGroup);
    const CString first("first"), second("second"), third("third");
    // Whichever operation meets a name first hands out its id.
    EXPECT_EQ(store->getSubscriptionId(&first), 1u);
    EXPECT_EQ(read(*store, "second", kAdat), Bytes());
    EXPECT_EQ(write(*store, "third", textBytes("3"), kAdat), "");
    EXPECT_EQ(store->getSubscriptionId(second), 2u);
    EXPECT_EQ(store->getSubscriptionId(third), 3u);
    EXPECT_EQ(store->getSubscriptionId(first), 1u);
    EXPECT_EQ(store->getSubscriptionId(nullptr), 0u);
    // Each store counts on its own.
    EXPECT_EQ(other.getSubscriptionId(third), 1u);

    // Ids follow the names, also through a listener's subscription.
    CRecordingListener listener;
    listener.attach(store.get(), "fourth");
    EXPECT_EQ(listener.getSubscriptionId(), 4u);
    EXPECT_EQ(write(*store, "fourth", textBytes("4"), kAdat, &other), "");
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0].id, 4u);
    EXPECT_EQ(listener.heard[0].sender, &other);
}

TEST_F(AppDataTest, ItemFileIsExactlyOneBlockWithTheItemTag) {
    auto store = makeLocal();
    const Bytes small = textBytes("hello");
    const Bytes large = randomBytes(100000, 7); // more than one buffer of the deflater
    const Bytes empty;
    struct Case {
        const char* item;
        const Bytes* bytes;
        uint32_t tag;
    };
    const Case cases[] = {{"uicolor-name", &small, kDstr},
                          {"ui-palette-cache", &large, kAdat},
                          {"dynmode-presets", &empty, kAlst}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_EQ(write(*store, c.item, *c.bytes, c.tag), "");
        const auto file = readFile(localPrefs() + c.item);
        ASSERT_TRUE(file.has_value());
        const DecodedBlock block = decodeBlock(*file);
        ASSERT_TRUE(block.ok) << block.why;
        EXPECT_EQ(block.tag, c.tag);
        EXPECT_EQ(block.payload, *c.bytes);
    }
    // Nothing but the item files is left in the folder (no temporary files).
    EXPECT_EQ(entries(localPrefs()),
              (std::vector<std::string>{"dynmode-presets", "ui-palette-cache", "uicolor-name"}));

    // A new store (the next load of the library) reads what the last one wrote.
    auto next = makeLocal();
    for (const Case& c : cases) EXPECT_EQ(read(*next, c.item, c.tag), *c.bytes) << c.item;
}

TEST_F(AppDataTest, ReadsAreServedFromTheCacheUntilAReload) {
    const std::string file = localPrefs() + "item";
    writeFile(file, referenceBlock(kAdat, textBytes("on disk")));
    auto store = makeLocal();
    EXPECT_EQ(read(*store, "item", kAdat), textBytes("on disk"));

    // Another process changes the file: the cache answers until a reload is asked for.
    writeFile(file, referenceBlock(kAdat, textBytes("changed")));
    EXPECT_EQ(read(*store, "item", kAdat), textBytes("on disk"));
    EXPECT_EQ(read(*store, "item", kAdat, true), textBytes("changed"));
    EXPECT_EQ(read(*store, "item", kAdat), textBytes("changed"));

    // A written item is served from the cache without the disk.
    EXPECT_EQ(write(*store, "item", textBytes("written"), kAdat), "");
    fs::remove(file);
    EXPECT_EQ(read(*store, "item", kAdat), textBytes("written"));
    // A reload that finds nothing keeps what the process knows.
    EXPECT_EQ(read(*store, "item", kAdat, true), textBytes("written"));
}

TEST_F(AppDataTest, ATagMismatchGivesAnEmptyBuffer) {
    auto store = makeLocal();
    ASSERT_EQ(write(*store, "cached", textBytes("bytes"), kAdat), "");
    EXPECT_TRUE(read(*store, "cached", kDstr).empty());
    EXPECT_TRUE(read(*store, "cached", kDstr, true).empty());
    EXPECT_EQ(read(*store, "cached", kAdat), textBytes("bytes"));

    // Read from a file, the other tag finds nothing either.
    writeFile(localPrefs() + "on-disk", referenceBlock(kAlst, textBytes("list")));
    auto fresh = makeLocal();
    EXPECT_TRUE(read(*fresh, "on-disk", kAdat).empty());
    EXPECT_EQ(read(*fresh, "on-disk", kAlst), textBytes("list"));
    EXPECT_TRUE(read(*fresh, "on-disk", kAdat, true).empty());

    // The output is emptied, not left with what it held.
    CByteBuffer out = bufferOf(textBytes("stale"));
    fresh->getData("on-disk", out, kDstr, false);
    EXPECT_EQ(out.size(), 0);
}

TEST_F(AppDataTest, AMissingItemIsEmptyAndNotCached) {
    auto store = makeLocal();
    EXPECT_TRUE(read(*store, "later", kAdat).empty());
    // Nothing was cached, so the next read looks at the folders again.
    writeFile(localPrefs() + "later", referenceBlock(kAdat, textBytes("appeared")));
    EXPECT_EQ(read(*store, "later", kAdat), textBytes("appeared"));
}

TEST_F(AppDataTest, EmbeddedDefaultsServeItemsNeverWritten) {
    const Bytes name = serialString("Night");
    CEmbedded localDefault("AppDataLocal_uicolor-name", referenceBlock(kDstr, name));
    CEmbedded globalDefault("AppDataGlobal_eqareas-presets", referenceBlock(kAlst, textBytes("areas")));
    auto local = makeLocal();
    CAppDataGlobal global(kVendor, kGroup);

    EXPECT_EQ(read(*local, "uicolor-name", kDstr), name);
    EXPECT_EQ(read(global, "eqareas-presets", kAlst), textBytes("areas"));
    // A default belongs to its own store's prefix.
    EXPECT_TRUE(read(global, "uicolor-name", kDstr).empty());
    EXPECT_TRUE(read(*local, "eqareas-presets", kAlst).empty());

    // Once written, the item's file takes the default's place, also for the next load.
    const Bytes mine = serialString("Mine");
    ASSERT_EQ(write(*local, "uicolor-name", mine, kDstr), "");
    EXPECT_EQ(read(*local, "uicolor-name", kDstr), mine);
    EXPECT_EQ(read(*makeLocal(), "uicolor-name", kDstr), mine);
}

TEST_F(AppDataTest, ADamagedFileReadsAsNoValueWithTheEmbeddedDefault) {
    const Bytes good = referenceBlock(kAdat, textBytes("user value"));
    Bytes badCheck = good;
    badCheck[8] ^= 0x01;
    Bytes badStream = good;
    for (size_t i = 14; i < badStream.size(); ++i) badStream[i] ^= 0x5A;
    Bytes cutShort(good.begin(), good.end() - 6);
    Bytes hugeSize = referenceBlock(kAdat, textBytes("x"));
    hugeSize[4] = 0xFF, hugeSize[5] = 0xFF, hugeSize[6] = 0xFF, hugeSize[7] = 0x00;
    const uint32_t check = referenceAdler32(hugeSize.data() + 4, 4);
    for (int i = 0; i < 4; ++i) hugeSize[8 + i] = uint8_t(check >> (8 * i));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"header only", Bytes(good.begin(), good.begin() + 12)},
        {"wrong tag", referenceBlock(kDstr, textBytes("user value"))},
        {"bad header check", badCheck},
        {"damaged zlib stream", badStream},
        {"cut short", cutShort},
        {"size beyond the stream", hugeSize},
        {"not a block at all", textBytes("<xml>settings</xml>")},
    };
    const Bytes fallback = textBytes("embedded default");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(localPrefs() + "palette", c.bytes);
        {
            auto store = makeLocal();
            EXPECT_TRUE(read(*store, "palette", kAdat).empty());
        }
        CEmbedded def("AppDataLocal_palette", referenceBlock(kAdat, fallback));
        auto store = makeLocal();
        EXPECT_EQ(read(*store, "palette", kAdat), fallback);
        // A good write replaces the damaged file, which is kept aside first: it may be the
        // user's only copy of what it held.
        ASSERT_EQ(write(*store, "palette", textBytes("repaired"), kAdat), "");
        EXPECT_EQ(read(*makeLocal(), "palette", kAdat), textBytes("repaired"));
        EXPECT_EQ(readFile(localPrefs() + "palette.bad"), std::optional<Bytes>(c.bytes));
        // Writing over a readable file keeps nothing aside.
        fs::remove(localPrefs() + "palette.bad");
        ASSERT_EQ(write(*store, "palette", textBytes("again"), kAdat), "");
        EXPECT_FALSE(readFile(localPrefs() + "palette.bad").has_value());
    }
    // A folder where the item's file should be is no value either.
    fs::remove(localPrefs() + "palette");
    fs::create_directories(localPrefs() + "palette");
    EXPECT_TRUE(read(*makeLocal(), "palette", kAdat).empty());
}

TEST_F(AppDataTest, SettingsFolderBesideTheBundleTakesTheWrites) {
    fs::create_directories(plugins("Brennic Settings"));
    // Items written before, in the Preferences folder, are still read.
    writeFile(localPrefs() + "old-item", referenceBlock(kAdat, textBytes("from preferences")));
    writeFile(localPrefs() + "shadowed", referenceBlock(kAdat, textBytes("from preferences")));
    writeFile(plugins("Brennic Settings/Audio Plug-Ins/Halmira/shadowed"),
              referenceBlock(kAdat, textBytes("from settings")));

    auto local = makeLocal();
    EXPECT_EQ(read(*local, "old-item", kAdat), textBytes("from preferences"));
    EXPECT_EQ(read(*local, "shadowed", kAdat), textBytes("from settings"));
    EXPECT_EQ(text(local->writeFolder()), plugins("Brennic Settings/Audio Plug-Ins/Halmira/"));
    EXPECT_EQ(text(local->secondReadFolder()), localPrefs());

    ASSERT_EQ(write(*local, "new-item", textBytes("new"), kAdat), "");
    EXPECT_TRUE(fs::is_regular_file(plugins("Brennic Settings/Audio Plug-Ins/Halmira/new-item")));
    EXPECT_FALSE(fs::exists(localPrefs() + "new-item"));
    // Rewriting an item read from the Preferences folder writes the settings folder's copy,
    // which wins from then on; the Preferences copy is left alone.
    ASSERT_EQ(write(*local, "old-item", textBytes("moved"), kAdat), "");
    EXPECT_EQ(read(*makeLocal(), "old-item", kAdat), textBytes("moved"));
    EXPECT_EQ(decodeBlock(*readFile(localPrefs() + "old-item")).payload, textBytes("from preferences"));

    // The global and group stores write into the same settings folder, at their own level.
    CAppDataGlobal global(kVendor, kGroup);
    CAppDataGroup group(kVendor, kGroup);
    ASSERT_EQ(write(global, "g", textBytes("1"), kAdat), "");
    ASSERT_EQ(write(group, "h", textBytes("2"), kAdat), "");
    EXPECT_TRUE(fs::is_regular_file(plugins("Brennic Settings/g")));
    EXPECT_TRUE(fs::is_regular_file(plugins("Brennic Settings/Audio Plug-Ins/h")));
    EXPECT_EQ(text(global.secondReadFolder()), prefs("Brennic/"));
}

TEST_F(AppDataTest, TheProductFolderBesideTheBundleIsReadLast) {
    writeFile(plugins("Halmira/bundled"), referenceBlock(kAdat, textBytes("beside the bundle")));
    writeFile(plugins("Halmira/both"), referenceBlock(kAdat, textBytes("beside the bundle")));
    writeFile(localPrefs() + "both", referenceBlock(kAdat, textBytes("from preferences")));
    CEmbedded def("AppDataLocal_bundled", referenceBlock(kAdat, textBytes("embedded")));

    auto local = makeLocal();
    EXPECT_EQ(text(local->thirdReadFolder()), ""); // not before the first use
    EXPECT_EQ(read(*local, "bundled", kAdat), textBytes("beside the bundle"));
    EXPECT_EQ(text(local->thirdReadFolder()), plugins("Halmira/"));
    EXPECT_EQ(read(*local, "both", kAdat), textBytes("from preferences"));
    // Only the local store looks there.
    CAppDataGroup group(kVendor, kGroup);
    EXPECT_TRUE(read(group, "bundled", kAdat).empty());
    EXPECT_EQ(text(group.thirdReadFolder()), "");
}

TEST_F(AppDataTest, WithoutABundleOnlyThePreferencesFolderIsUsed) {
    fs::create_directories(plugins("Brennic Settings"));
    CSystem::bundleFolder = CString();
    CSystem::bundlePath = CString();
    auto local = makeLocal();
    ASSERT_EQ(write(*local, "item", textBytes("x"), kAdat), "");
    EXPECT_EQ(text(local->writeFolder()), localPrefs());
    EXPECT_TRUE(fs::is_regular_file(localPrefs() + "item"));
    EXPECT_EQ(entries(plugins("Brennic Settings")), std::vector<std::string>{});
}

TEST_F(AppDataTest, AnUnusableWriteFolderChangesNothingAndNotifiesNobody) {
    // A file where the vendor's folder should be: the store's folder cannot be made.
    writeFile(prefs("Brennic"), textBytes("in the way"));
    auto store = makeLocal();
    CRecordingListener listener;
    listener.attach(store.get(), "item");

    const std::string message = write(*store, "item", textBytes("lost"), kAdat);
    EXPECT_EQ(message, "The settings folder '" + localPrefs() + "' cannot be created.");
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_TRUE(read(*store, "item", kAdat).empty());

    // Creation is tried once per store: the store stays without a folder for this load.
    fs::remove(prefs("Brennic"));
    EXPECT_NE(write(*store, "item", textBytes("lost"), kAdat), "");
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_FALSE(fs::exists(prefs("Brennic")));
    // The next load can write again.
    EXPECT_EQ(write(*makeLocal(), "item", textBytes("kept"), kAdat), "");
}

TEST_F(AppDataTest, AWriteThatFailsMidwayLeavesTheOldFileTheCacheAndTheListeners) {
    auto store = makeLocal();
    CRecordingListener listener;
    listener.attach(store.get(), "spectrum");
    const Bytes old = textBytes("the old value");
    ASSERT_EQ(write(*store, "spectrum", old, kAdat), "");
    ASSERT_EQ(listener.heard.size(), 1u);

    // A file-size limit stands in for a full disk: the new item (incompressible, far larger than
    // the limit) is cut off after its first bytes.
    const Bytes big = randomBytes(256 * 1024, 11);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string message = write(*store, "spectrum", big, kAdat);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(message.find("Unable to write to file"), std::string::npos) << message;
    const auto file = readFile(localPrefs() + "spectrum");
    ASSERT_TRUE(file.has_value());
    const DecodedBlock block = decodeBlock(*file);
    ASSERT_TRUE(block.ok) << block.why;
    EXPECT_EQ(block.payload, old);
    EXPECT_EQ(entries(localPrefs()), std::vector<std::string>{"spectrum"});
    // The cache still agrees with the disk, and nobody heard of a change that did not happen.
    EXPECT_EQ(read(*store, "spectrum", kAdat), old);
    EXPECT_EQ(listener.heard.size(), 1u);

    // Without the limit the same write goes through.
    EXPECT_EQ(write(*store, "spectrum", big, kAdat), "");
    EXPECT_EQ(read(*makeLocal(), "spectrum", kAdat), big);
    EXPECT_EQ(listener.heard.size(), 2u);
}

TEST_F(AppDataTest, ItemNamesNeverLeadOutOfTheStoreFolder) {
    auto store = makeLocal();
    ASSERT_EQ(write(*store, "anchor", textBytes("a"), kAdat), "");
    const char* names[] = {"", ".", "..", "../escaped", "sub/item", "back\\slash"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write(*store, name, textBytes("x"), kAdat),
                  std::string("'") + name + "' is not a usable settings item name.");
        EXPECT_TRUE(read(*store, name, kAdat).empty());
    }
    EXPECT_EQ(entries(localPrefs()), std::vector<std::string>{"anchor"});
    EXPECT_EQ(entries(prefs("Brennic/Audio Plug-Ins")), std::vector<std::string>{"Halmira"});
}

TEST_F(AppDataTest, ListenersHearTheirItemAfterTheStoreHasIt) {
    auto store = makeLocal();
    CRecordingListener palette, other;
    palette.attach(store.get(), "palette");
    other.attach(store.get(), "scale");
    int sender = 0;
    // A listener may read the store at once and sees the new bytes.
    Bytes seen;
    palette.action = [&] { seen = read(*store, "palette", kAdat); };

    ASSERT_EQ(write(*store, "palette", textBytes("blue"), kAdat, &sender), "");
    ASSERT_EQ(palette.heard.size(), 1u);
    EXPECT_EQ(palette.heard[0].sender, &sender);
    EXPECT_EQ(palette.heard[0].id, store->getSubscriptionId(CString("palette")));
    EXPECT_EQ(seen, textBytes("blue"));
    EXPECT_TRUE(other.heard.empty());

    // Detached, it hears no more; a store that goes first leaves its listeners orphaned.
    palette.attach(nullptr, "palette");
    ASSERT_EQ(write(*store, "palette", textBytes("red"), kAdat), "");
    EXPECT_EQ(palette.heard.size(), 1u);
    store.reset();
    EXPECT_EQ(other.getNotifier(), nullptr);
}

TEST_F(AppDataTest, ConcurrentReadersAndWritersSeeWholeValues) {
    auto store = makeLocal();
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    CRecordingListener listener;
    listener.attach(store.get(), "shared");
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Every value is 64 copies of one byte, so a mixed value shows at once.
                const Bytes value(64 + t, uint8_t('a' + t));
                if (!write(*store, "shared", value, kAdat).empty()) ++torn;
                const std::string own = "own-" + std::to_string(t);
                if (!write(*store, own.c_str(), textBytes(std::to_string(i)), kAdat).empty()) ++torn;
                const Bytes got = read(*store, "shared", kAdat, i % 4 == 0);
                if (got.size() < 64 || got.size() >= 64 + kThreads) ++torn;
                for (uint8_t b : got)
                    if (b != uint8_t('a' + (got.size() - 64))) ++torn;
                if (read(*store, own.c_str(), kAdat) != textBytes(std::to_string(i))) ++torn;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(listener.heard.size(), size_t(kThreads * kRounds));
    // The file holds one whole value, the same the cache holds.
    const DecodedBlock block = decodeBlock(*readFile(localPrefs() + "shared"));
    ASSERT_TRUE(block.ok) << block.why;
    EXPECT_EQ(block.payload, read(*store, "shared", kAdat));
}

// --- Coalesced writes ------------------------------------------------------------------------------

namespace {

// Counts the times a file of the folder is put in place (renamed in or written and closed), as the
// kernel reports them, so the store's own bookkeeping is not the witness.
class CFileWriteCounter {
public:
    explicit CFileWriteCounter(const std::string& folder) {
        m_fd = inotify_init1(IN_NONBLOCK);
        if (m_fd >= 0) m_watch = inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~CFileWriteCounter() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0 && m_watch >= 0; }
    // Writes of name seen since the last call.
    int take(const std::string& name) {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) m_counts[event->name]++;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        const int count = m_counts[name];
        m_counts[name] = 0;
        return count;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
    std::map<std::string, int> m_counts;
};

// The process's main run loop on a virtual clock, pumped by the test.
class AppDataCoalescedTest : public AppDataTest {
protected:
    void SetUp() override {
        AppDataTest::SetUp();
        CMainRunLoop::main().bindToCurrentThread();
        CMainRunLoop::main().setClock(&m_clock);
    }
    void TearDown() override {
        CMainRunLoop::main().setClock(nullptr);
        AppDataTest::TearDown();
    }
    static std::string writeLater(CAppData& store, const char* item, const Bytes& bytes,
                                  const void* sender = nullptr) {
        return takeMessage(store.setData(item, bufferOf(bytes), sender, kAdat, CAppData::kWriteCoalesced));
    }
    Bytes onDisk(const char* item) {
        const auto file = readFile(localPrefs() + item);
        if (!file) return Bytes{'-'};
        const DecodedBlock block = decodeBlock(*file);
        return block.ok ? block.payload : Bytes{'?'};
    }

    CVirtualClock m_clock{50.0};
};

} // namespace

// A drag writes the palette at every tick of the editor's update timer: the listeners (the other
// editors) and the cache follow each write at once, while the file is written about once per
// coalescing period, and a flush puts the last value on the disk.
TEST_F(AppDataCoalescedTest, ADragOfManyTicksWritesTheFileAFewTimesAndTheFlushWritesTheLast) {
    fs::create_directories(localPrefs());
    CFileWriteCounter writes(localPrefs());
    ASSERT_TRUE(writes.ok());
    auto store = makeLocal();
    CRecordingListener listener;
    listener.attach(store.get(), "palette");
    constexpr int kTicks = 46; // 3 s of ticks 0.065 s apart
    for (int i = 0; i < kTicks; ++i) {
        const Bytes value = textBytes("tone " + std::to_string(i));
        ASSERT_EQ(writeLater(*store, "palette", value, &listener), "");
        ASSERT_EQ(listener.heard.size(), size_t(i + 1));
        EXPECT_EQ(listener.heard.back().sender, &listener);
        EXPECT_EQ(read(*store, "palette", kAdat), value);
        // A reload does not take the older file for the newer value.
        EXPECT_EQ(read(*store, "palette", kAdat, true), value);
        CMainRunLoop::main().runFor(0.065);
    }
    const int during = writes.take("palette");
    EXPECT_GE(during, 1);
    EXPECT_LE(during, 4);
    EXPECT_TRUE(store->hasPendingWrites());
    EXPECT_EQ(takeMessage(store->flushPendingWrites()), "");
    EXPECT_FALSE(store->hasPendingWrites());
    EXPECT_EQ(writes.take("palette"), 1);
    EXPECT_EQ(onDisk("palette"), textBytes("tone " + std::to_string(kTicks - 1)));
    // A flush with nothing pending, and the timer that is gone, write nothing more.
    EXPECT_EQ(takeMessage(store->flushPendingWrites()), "");
    CMainRunLoop::main().runFor(5.0);
    EXPECT_EQ(writes.take("palette"), 0);
    // The next load of the library reads the last value.
    EXPECT_EQ(read(*makeLocal(), "palette", kAdat), textBytes("tone " + std::to_string(kTicks - 1)));
}

// Without a flush the timer writes the value within the period; a store that goes (the library's
// unload) writes what is still pending; an immediate write replaces a pending one, which then never
// overwrites it.
TEST_F(AppDataCoalescedTest, PendingValuesReachTheDiskByTimerUnloadOrALaterImmediateWrite) {
    {
        auto store = makeLocal();
        ASSERT_EQ(writeLater(*store, "by-timer", textBytes("a")), "");
        EXPECT_EQ(onDisk("by-timer"), Bytes{'-'});
        CMainRunLoop::main().runFor(CAppData::kCoalesceSeconds + 0.01);
        EXPECT_EQ(onDisk("by-timer"), textBytes("a"));
        EXPECT_FALSE(store->hasPendingWrites());

        ASSERT_EQ(writeLater(*store, "replaced", textBytes("old")), "");
        ASSERT_EQ(write(*store, "replaced", textBytes("new"), kAdat), "");
        EXPECT_EQ(onDisk("replaced"), textBytes("new"));
        CMainRunLoop::main().runFor(CAppData::kCoalesceSeconds + 0.01);
        EXPECT_EQ(onDisk("replaced"), textBytes("new"));

        ASSERT_EQ(writeLater(*store, "at-unload", textBytes("last")), "");
    }
    EXPECT_EQ(onDisk("at-unload"), textBytes("last"));
    // Its timer went with it: pumping the loop past its time runs nothing of the gone store.
    CMainRunLoop::main().runFor(CAppData::kCoalesceSeconds + 0.01);
}

// The folder and the name are checked at once, as for an immediate write: a refused write changes
// nothing and notifies nobody. A file write that fails at the flush is reported there; the process
// keeps the new value.
TEST_F(AppDataCoalescedTest, RefusedAndFailedCoalescedWrites) {
    auto store = makeLocal();
    CRecordingListener listener;
    listener.attach(store.get(), "../escape");
    EXPECT_NE(writeLater(*store, "../escape", textBytes("x")), "");
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_FALSE(store->hasPendingWrites());

    ASSERT_EQ(writeLater(*store, "blocked", textBytes("kept")), "");
    // Something else took the item's place: the file cannot be put there.
    fs::create_directories(localPrefs() + "blocked/inside");
    EXPECT_NE(takeMessage(store->flushPendingWrites()), "");
    EXPECT_FALSE(store->hasPendingWrites());
    EXPECT_EQ(read(*store, "blocked", kAdat), textBytes("kept"));
}

} // namespace appdatatest
