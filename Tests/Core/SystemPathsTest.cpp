/*
 * Checks the path, folder and file functions of CSystem, together with the bundle lookup of the
 * platform layer, mostly against real files in a temporary folder. The fixture creates that
 * folder, holds the environment helper, and saves the static bundle paths before a test and
 * restores them afterwards, because they are shared by the whole process. The current folder is
 * shared in the same way but is not handled by the fixture, so a test that changes it has to
 * change it back. Pure text functions are driven by tables, and SCOPED_TRACE names the failing
 * row.
 */
#include "Core/App/CSystem.h"
#include "Core/Base/CError.h"
#include "Platform/PlatformPaths.h"
#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace systempathstest {

using namespace kel;
namespace fs = std::filesystem;

namespace {

using kel::test::text;

// Takes the length from the buffer and not from a terminator, so zero bytes stay visible in
// comparisons.
std::string bytes(const CByteBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.size()));
}

// Creates the file or replaces its content with one byte. The temporary stream is destroyed at the
// end of the statement, so the file is closed before the function returns.
void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

using kel::test::CEnvironment;

// A fresh folder (its real path, without a trailing '/') and a clean environment per test.
class SystemPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty folder name path() would build names directly under "/". A fatal failure
        // in SetUp keeps the test body from running.
        ASSERT_FALSE(m_dir.empty());
        m_savedBundlePath = CSystem::bundlePath;
        m_savedBundleFolder = CSystem::bundleFolder;
    }
    // gtest runs this after a failed assertion in the body as well, so changed bundle paths do not
    // reach the next test.
    void TearDown() override {
        CSystem::bundlePath = m_savedBundlePath;
        CSystem::bundleFolder = m_savedBundleFolder;
    }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    // Must stay declared before m_dir, which is initialised from it; members are initialised in
    // the order of their declaration.
    kel::test::CTempFolder m_folder{"paths"};
    const std::string m_dir = m_folder.path();
    CEnvironment m_env;
    CString m_savedBundlePath;
    CString m_savedBundleFolder;
};

} // namespace

// The extension is what follows the last '.' of the last path element, lowercased and without the
// dot. Both '/' and '\\' end a folder name. A leading dot counts like any other, so ".hidden" has
// the extension "hidden".
TEST_F(SystemPathsTest, FileExtensions) {
    struct Case {
        const char* path;
        const char* extension;
    };
    const Case cases[] = {
        {"Take.WAV", "wav"},
        {"/music/Take.Aiff", "aiff"},
        {"noextension", ""},
        {"", ""},
        {"archive.tar.GZ", "gz"},
        {"trailing.", ""},
        {".hidden", "hidden"},
        // A '.' in a folder name is not the file's extension.
        {"/my.folder/file", ""},
        {"C:\\Spectra.v2\\curve", ""},
        {"rel.dir/sub\\name.CSV", "csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(text(CSystem::getFileExtension(c.path)), c.extension);
    }
    // 32-bit text keeps its characters.
    EXPECT_EQ(CSystem::getFileExtension(CString(U"Stra\u00dfe.\u00c9X")), CString(U"\u00c9x"));
}

TEST_F(SystemPathsTest, SystemPathIsZeroTerminatedUtf8WithSlashes) {
    // The explicit length keeps the final zero in the expected text: 10 characters and the
    // terminator make 11. Without it the std::string would stop before that zero and the
    // terminator would go unchecked.
    EXPECT_EQ(bytes(CSystem::toSystemPath("C:\\a\\b.txt")), std::string("C:/a/b.txt\0", 11));
    EXPECT_EQ(bytes(CSystem::toSystemPath("")), std::string("\0", 1));
    // One- to four-byte characters; a lone surrogate is dropped.
    EXPECT_EQ(bytes(CSystem::toSystemPath(CString(U"\u00e9\\\u20ac\U0001F600\xD800z"))),
              std::string("\xC3\xA9/\xE2\x82\xAC\xF0\x9F\x98\x80z\0", 12));
    EXPECT_EQ(bytes(CSystem::toSystemPath("caf\xe9")), std::string("caf\xC3\xA9\0", 6));
}

// An empty path counts as an existing folder, yet it cannot be created and has no full form.
// Callers cannot derive one of these answers from another.
TEST_F(SystemPathsTest, EmptyPathAnswers) {
    EXPECT_TRUE(CSystem::isFolder(""));
    EXPECT_TRUE(CSystem::exists(""));
    EXPECT_FALSE(CSystem::createFolderPath(""));
    EXPECT_TRUE(CSystem::getFullPath("").isEmpty());
}

TEST_F(SystemPathsTest, IsFolderAndExists) {
    touch(path("file"));
    EXPECT_TRUE(CSystem::isFolder(m_dir.c_str()));
    // The trailing separator may be a backslash, since system paths are converted to '/' first.
    EXPECT_TRUE(CSystem::isFolder((m_dir + "\\").c_str()));
    EXPECT_FALSE(CSystem::isFolder(path("file").c_str()));
    EXPECT_FALSE(CSystem::isFolder(path("missing").c_str()));
    EXPECT_TRUE(CSystem::exists(path("file").c_str()));
    EXPECT_FALSE(CSystem::exists(path("missing").c_str()));
}

TEST_F(SystemPathsTest, CreateFolderPathMakesEveryMissingFolder) {
    // The first element exists already and holds a file that must survive.
    fs::create_directory(path("one"));
    touch(path("one/keep"));
    const std::string mixed = m_dir + "/one\\two/three";
    EXPECT_TRUE(CSystem::createFolderPath(mixed.c_str()));
    EXPECT_TRUE(fs::is_directory(path("one/two/three")));
    EXPECT_TRUE(fs::exists(path("one/keep")));
    struct stat info {};
    ASSERT_EQ(stat(path("one/two").c_str(), &info), 0);
    // The folder mode is 0755 less the process mask: a mask of 077, for example, leaves 0700. The
    // mask can only be read by setting it, so the lambda sets 0 and puts the old value back at
    // once.
    EXPECT_EQ(
        info.st_mode & 0777, 0755u & ~[] {
            const mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
    // Everything there already: still true.
    EXPECT_TRUE(CSystem::createFolderPath(mixed.c_str()));
    // Trailing and repeated separators.
    EXPECT_TRUE(CSystem::createFolderPath((m_dir + "//four///five/").c_str()));
    EXPECT_TRUE(fs::is_directory(path("four/five")));
    // Relative to the current folder.
    const fs::path saved = fs::current_path();
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    // EXPECT and not ASSERT: a failure here must still reach the chdir below that restores the
    // current folder for later tests.
    EXPECT_TRUE(CSystem::createFolderPath("rel/a"));
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(path("rel/a")));
}

TEST_F(SystemPathsTest, CreateFolderPathFailsOnAFileAndKeepsWhatItMade) {
    fs::create_directory(path("a"));
    touch(path("a/file"));
    EXPECT_FALSE(CSystem::createFolderPath((m_dir + "/a/file/x").c_str()));
    // "made/first" has to be created before the two ".." elements can be walked. The path then
    // leads back to a/file, where a folder would have to be made below a regular file, and the
    // call fails.
    EXPECT_FALSE(CSystem::createFolderPath((m_dir + "/made/first/../../a/file/x").c_str()));
    // The folders made before the failure stay.
    EXPECT_TRUE(fs::is_directory(path("made/first")));
    EXPECT_FALSE(fs::exists(path("a/file/x")));
}

TEST_F(SystemPathsTest, UserPreferencesFolderFollowsXdgAndHome) {
    const std::string home = path("home");
    fs::create_directory(home);

    m_env.set("HOME", home);
    m_env.clear("XDG_CONFIG_HOME");
    EXPECT_EQ(text(CSystem::getUserPreferencesFolder()), home + "/.config/");
    EXPECT_EQ(text(CSystem::getPreferencesFolder(true)), home + "/.config/");

    // The value already ends in a slash, and the result must not gain a second one.
    m_env.set("XDG_CONFIG_HOME", path("config") + "/");
    EXPECT_EQ(text(CSystem::getUserPreferencesFolder()), path("config") + "/");

    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
    m_env.set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(text(CSystem::getUserPreferencesFolder()), home + "/.config/");

    // The folder is only named, never made.
    EXPECT_FALSE(fs::exists(home + "/.config"));

    // Without HOME the password database tells the home folder.
    m_env.clear("XDG_CONFIG_HOME");
    m_env.clear("HOME");
    const CString fallback = CSystem::getUserPreferencesFolder();
    // Asserted first because front() and the substr() below need text to work on.
    ASSERT_FALSE(fallback.isEmpty());
    EXPECT_EQ(text(fallback).front(), '/');
    // "/.config/" is 9 characters long, so this compares the end of the path without knowing the
    // home folder of the machine.
    EXPECT_EQ(text(fallback).substr(text(fallback).size() - 9), "/.config/");

    // A home at the root does not double the slash.
    m_env.set("HOME", "/");
    EXPECT_EQ(text(CSystem::getUserPreferencesFolder()), "/.config/");
}

TEST_F(SystemPathsTest, LocalPreferencesFolderFollowsXdgConfigDirs) {
    m_env.clear("XDG_CONFIG_DIRS");
    EXPECT_EQ(text(CSystem::getLocalPreferencesFolder()), "/etc/xdg/");
    // The first absolute entry of the colon-separated list wins: "relative" is passed over,
    // "/opt/conf/" is taken with its single slash, and "/etc/other" is not reached. An empty
    // variable below gives the same default as an unset one.
    m_env.set("XDG_CONFIG_DIRS", "relative:/opt/conf/:/etc/other");
    EXPECT_EQ(text(CSystem::getLocalPreferencesFolder()), "/opt/conf/");
    EXPECT_EQ(text(CSystem::getPreferencesFolder(false)), "/opt/conf/");
    m_env.set("XDG_CONFIG_DIRS", "");
    EXPECT_EQ(text(CSystem::getLocalPreferencesFolder()), "/etc/xdg/");
}

TEST_F(SystemPathsTest, BundleFromTheEnvironment) {
    const std::string bundle = path("Halmira.aaxplugin");
    fs::create_directory(bundle);
    // The value has a trailing slash on purpose: the bundle path must come back without it, while
    // the bundle folder, the parent, ends in one.
    m_env.set(platform::kBundlePathVariable, bundle + "/");
    CSystem::bundlePath = CString();
    CSystem::bundleFolder = CString();
    CSystem::initBundlePath();
    EXPECT_EQ(text(CSystem::bundlePath), bundle);
    EXPECT_EQ(text(CSystem::bundleFolder), m_dir + "/");

    // A bundle folder set before start-up is kept.
    CSystem::bundlePath = CString();
    // Only the folder is preset, so the path is still taken from the environment while the folder
    // keeps its value instead of becoming the parent of the bundle.
    CSystem::bundleFolder = CString("/elsewhere/");
    CSystem::initBundlePath();
    EXPECT_EQ(text(CSystem::bundlePath), bundle);
    EXPECT_EQ(text(CSystem::bundleFolder), "/elsewhere/");
}

TEST_F(SystemPathsTest, NoBundleLeavesBothEmpty) {
    // A set but empty override means no bundle; so does a test executable outside any bundle.
    m_env.set(platform::kBundlePathVariable, "");
    CSystem::bundlePath = CString();
    CSystem::bundleFolder = CString();
    CSystem::initBundlePath();
    EXPECT_TRUE(CSystem::bundlePath.isEmpty());
    EXPECT_TRUE(CSystem::bundleFolder.isEmpty());

    m_env.clear(platform::kBundlePathVariable);
    CSystem::initBundlePath();
    EXPECT_TRUE(CSystem::bundlePath.isEmpty());
    EXPECT_TRUE(CSystem::bundleFolder.isEmpty());
}

TEST_F(SystemPathsTest, OwnBinaryIsThisExecutable) {
    // kel_core is linked statically into the test, so the binary holding it is the test itself.
    char self[PATH_MAX] = {};
    // readlink() does not terminate its result. The zeroed array and the size reduced by one
    // ensure that a zero follows the path.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(platform::ownBinaryPath(), fs::canonical(self).string());
}

// The nearest enclosing folder whose name ends in ".aaxplugin" is the bundle, so the inner of two
// nested ones wins.
TEST_F(SystemPathsTest, BundleOfABinary) {
    struct Case {
        const char* binary;
        const char* bundle;
    };
    // The last path element is the binary and never counts, which is why "/Halmira.aaxplugin"
    // gives nothing. A folder named just ".aaxplugin" has no name before the extension and is not
    // accepted, and neither is a relative path.
    const Case cases[] = {
        {"/opt/plugins/Halmira.aaxplugin/Contents/x86_64-linux/Halmira.so", "/opt/plugins/Halmira.aaxplugin"},
        {"/opt/plugins/Halmira.aaxplugin/Halmira.so", "/opt/plugins/Halmira.aaxplugin"},
        {"/a/Outer.aaxplugin/Inner.aaxplugin/lib.so", "/a/Outer.aaxplugin/Inner.aaxplugin"},
        {"/usr/lib/libhalmira.so", ""},
        {"/Halmira.aaxplugin", ""},
        {"/x/.aaxplugin/lib.so", ""},
        {"relative/Halmira.aaxplugin/lib.so", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binary);
        EXPECT_EQ(platform::bundlePathOfBinary(c.binary), c.bundle);
    }
}

TEST_F(SystemPathsTest, FullPaths) {
    struct Case {
        const char* path;
        const char* full;
    };
    // Elements are resolved from left to right: in "/a/b/c/../../d" the two ".." remove c and then
    // b, leaving "/a/d". In "/a/../../x" the second ".." meets the root and has no effect.
    // Backslashes come back as '/'.
    const Case cases[] = {
        {"/a/b/c", "/a/b/c"},
        {"/a/./b/./c", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/c/../../d", "/a/d"},
        {"\\a\\b\\..\\c", "/a/c"},
        {"/a/./../b", "/b"},
        // The parent of the root is the root.
        {"/../x", "/x"},
        {"/../../x/y", "/x/y"},
        {"/a/../../x", "/x"},
        {"/../", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(text(CSystem::getFullPath(c.path)), c.full);
    }

    const fs::path saved = fs::current_path();
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    // The current folder comes with a trailing slash, but at the root, checked below, it is a
    // single "/". Comparing with m_dir works because that is the real path, free of links.
    EXPECT_EQ(text(CSystem::getCurrentFolder()), m_dir + "/");
    EXPECT_EQ(text(CSystem::getFullPath("x/./y/../z")), m_dir + "/x/z");
    EXPECT_EQ(text(CSystem::getFullPath("../up")), fs::path(m_dir).parent_path().string() + "/up");
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(text(CSystem::getCurrentFolder()), "/");
    EXPECT_EQ(text(CSystem::getFullPath("../../z")), "/z");
    ASSERT_EQ(chdir(saved.c_str()), 0);
}

TEST_F(SystemPathsTest, NormalizePath) {
    struct Case {
        const char* path;
        bool trailingSlash;
        const char* normalized;
    };
    // Unlike a full path, the result does not depend on the current folder: "a/b" simply gains a
    // leading slash. Runs of mixed separators shrink to one. Spaces vanish from the first element
    // only, so "  my dir/x y" becomes "/mydir/x y". A drive gets a slash after its colon, and "C:"
    // and the root end in a slash even when none is asked for.
    const Case cases[] = {
        {"", false, "/"},
        {"", true, "/"},
        {"a/b", false, "/a/b"},
        {"a/b", true, "/a/b/"},
        {"/a/b/", true, "/a/b/"},
        {"a//b\\\\c\\/d", false, "/a/b/c/d"},
        {"  my dir/x y", false, "/mydir/x y"},
        {"C:", false, "C:/"},
        {"C:foo", false, "C:/foo"},
        {"C:/foo", true, "C:/foo/"},
        {"C:\\\\foo", false, "C:/foo"},
        {"\\\\", false, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CString value(c.path);
        CSystem::normalizePath(value, c.trailingSlash);
        EXPECT_EQ(text(value), c.normalized);
    }
}

TEST_F(SystemPathsTest, ModificationTimesAndFileOperations) {
    const std::string older = path("older");
    const std::string newer = path("newer");
    touch(older);
    touch(newer);
    // Each pair holds access and modification time. Fixed times are needed because two files
    // written one after the other may carry the same time stamp.
    const timespec oldTimes[2] = {{1000, 0}, {1000, 0}};
    const timespec newTimes[2] = {{2000, 0}, {2000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, older.c_str(), oldTimes, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, newer.c_str(), newTimes, 0), 0);

    int64_t seconds = -1;
    ASSERT_TRUE(CSystem::getModificationTime(older.c_str(), seconds));
    EXPECT_EQ(seconds, 1000);
    seconds = 7;
    EXPECT_FALSE(CSystem::getModificationTime(path("missing").c_str(), seconds));
    // A failed query leaves the output as it was.
    EXPECT_EQ(seconds, 7);

    EXPECT_TRUE(CSystem::isOlder(older.c_str(), newer.c_str()));
    EXPECT_FALSE(CSystem::isOlder(newer.c_str(), older.c_str()));
    // The comparison is strict, so a file is not older than itself. In the next two checks a
    // missing file on either side makes the answer true, so true does not prove that both files
    // exist.
    EXPECT_FALSE(CSystem::isOlder(older.c_str(), older.c_str()));
    EXPECT_TRUE(CSystem::isOlder(path("missing").c_str(), older.c_str()));
    EXPECT_TRUE(CSystem::isOlder(newer.c_str(), path("missing").c_str()));

    EXPECT_TRUE(CSystem::renameFile(older.c_str(), (m_dir + "\\renamed").c_str()));
    EXPECT_TRUE(fs::exists(path("renamed")));
    // The source was renamed away by the call above, so there is nothing left to rename.
    EXPECT_FALSE(CSystem::renameFile(older.c_str(), path("again").c_str()));
    EXPECT_TRUE(CSystem::deleteFile(path("renamed").c_str()));
    EXPECT_FALSE(CSystem::deleteFile(path("renamed").c_str()));
    fs::create_directory(path("folder"));
    EXPECT_TRUE(CSystem::deleteFolder(path("folder").c_str()));
    EXPECT_FALSE(fs::exists(path("folder")));
}

TEST_F(SystemPathsTest, ParseUUID) {
    struct Case {
        const char* text;
        bool ok;
    };
    // A UUID takes 36 characters: 32 hex digits in either case and 4 separators. Text beyond that
    // is ignored, 35 characters are too few, and a wrong letter fails whether it stands in the
    // first group or at the very end.
    const Case cases[] = {
        {"00112233-4455-6677-8899-aAbBcCdDeEfF", true},
        // The characters between the groups are not examined.
        {"00112233x4455y6677z8899_aabbccddeeff", true},
        {"00112233-4455-6677-8899-aabbccddeeff-and-more", true},
        {"00112233-4455-6677-8899-aabbccddeef", false},
        {"0011223g-4455-6677-8899-aabbccddeeff", false},
        {"00112233-4455-6677-8899-aabbccddeefG", false},
        {"", false},
    };
    const uint8_t expected[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[16];
        // The fill value makes the clearing visible: without it, bytes that happened to be zero
        // could pass for cleared ones.
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(CSystem::parseUUID(c.text, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::memcmp(out, expected, 16), 0);
        }
        // Only texts below 36 characters are checked for a cleared result. For a full-length text
        // with a bad digit the content of the output is left open.
        if (std::strlen(c.text) < 36) {
            // Too short: cleared and nothing read.
            const uint8_t zero[16] = {};
            EXPECT_EQ(std::memcmp(out, zero, 16), 0);
        }
    }
}

TEST_F(SystemPathsTest, FileFilters) {
    CStringArray include;
    CStringArray exclude;
    // Without any pattern every name passes.
    EXPECT_TRUE(CSystem::matchesFileFilters("Anything.Bin", include, exclude));
    include.addCStr("*.csv");
    include.addCStr("curve?.txt");
    struct Case {
        const char* name;
        bool passes;
    };
    // Patterns ignore case and must cover the whole name: "a.csv.bak" fails although it contains
    // ".csv", and "curve12.txt" fails because '?' stands for exactly one character.
    const Case withInclude[] = {
        {"a.csv", true},        {"B.CSV", true},      {"curve1.txt", true}, {"CURVE2.TXT", true},
        {"curve12.txt", false}, {"a.csv.bak", false}, {"readme", false},
    };
    for (const Case& c : withInclude) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CSystem::matchesFileFilters(c.name, include, exclude), c.passes);
    }
    // Exclusion wins over inclusion.
    exclude.addCStr("b*");
    EXPECT_FALSE(CSystem::matchesFileFilters("B.CSV", include, exclude));
    EXPECT_TRUE(CSystem::matchesFileFilters("a.csv", include, exclude));
    include.clear();
    // An empty include list lets every name in, but exclusion still applies: "bank.cbf" matches
    // "b*".
    EXPECT_FALSE(CSystem::matchesFileFilters("bank.cbf", include, exclude));
    EXPECT_TRUE(CSystem::matchesFileFilters("preset.cpf", include, exclude));
}

TEST_F(SystemPathsTest, CollectFiles) {
    touch(path("a.csv"));
    touch(path("B.CSV"));
    touch(path(".hidden.csv"));
    touch(path("notes.txt"));
    fs::create_directories(path("sub/.hiddenfolder"));
    touch(path("sub/c.csv"));
    touch(path("sub/d.txt"));
    touch(path("sub/.hiddenfolder/e.csv"));
    fs::create_directory_symlink(path("sub"), path("linked"));

    CStringArray include;
    include.addCStr("*.csv");
    const CStringArray exclude{};

    // Flattens each entry to "key|name", with "|folder" added for folders. The order of the list
    // is kept, so the comparisons below check the sorting too.
    auto listing = [](const CFileList& list) {
        std::vector<std::string> out;
        for (const auto& entry : list)
            out.push_back(text(entry.key) + "|" + text(entry.value.name) +
                          (entry.value.isFolder ? "|folder" : ""));
        return out;
    };

    CFileList flat;
    ASSERT_EQ(CSystem::collectFiles(m_dir.c_str(), false, true, flat, include, exclude), nullptr);
    // Keys sort by character code, so 'B' (0x42) comes before 'a' (0x61). "sub" is missing
    // although folders were asked for, since they are listed only when the search is recursive.
    EXPECT_EQ(listing(flat), (std::vector<std::string>{path("B.CSV") + "|B.CSV", path("a.csv") + "|a.csv"}));

    // Recursive, with folders: the sub-folder itself and its matching files join. Hidden entries
    // never do, and a link to a folder is listed as a file, never followed (it does not match).
    CFileList deep;
    // The folder is given with a trailing slash this time, and the keys must still contain a
    // single one. "sub" is listed although it does not match "*.csv": the include patterns select
    // files, not folders.
    ASSERT_EQ(CSystem::collectFiles((m_dir + "/").c_str(), true, true, deep, include, exclude), nullptr);
    EXPECT_EQ(listing(deep),
              (std::vector<std::string>{path("B.CSV") + "|B.CSV", path("a.csv") + "|a.csv",
                                        path("sub") + "|sub|folder", path("sub/c.csv") + "|c.csv"}));

    // Recursive without folders; no include patterns take every file.
    CFileList files;
    ASSERT_EQ(CSystem::collectFiles(m_dir.c_str(), true, false, files, CStringArray(), exclude), nullptr);
    EXPECT_EQ(listing(files),
              (std::vector<std::string>{path("B.CSV") + "|B.CSV", path("a.csv") + "|a.csv",
                                        path("linked") + "|linked", path("notes.txt") + "|notes.txt",
                                        path("sub/c.csv") + "|c.csv", path("sub/d.txt") + "|d.txt"}));

    // The empty folder name is the current folder.
    const fs::path saved = fs::current_path();
    ASSERT_EQ(chdir(path("sub").c_str()), 0);
    CFileList here;
    ASSERT_EQ(CSystem::collectFiles("", false, false, here, include, exclude), nullptr);
    // Restored before the result is compared, so a wrong listing cannot leave the process in the
    // temporary folder.
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_EQ(listing(here), std::vector<std::string>{"./c.csv|c.csv"});
}

TEST_F(SystemPathsTest, CollectFilesOfAMissingFolder) {
    CFileList list;
    const std::string missing = path("missing");
    // The returned error belongs to the caller, so it is read first and destroyed afterwards; its
    // lines must not be used after that.
    CError* error = CSystem::collectFiles(missing.c_str(), true, false, list, CStringArray(), CStringArray());
    ASSERT_NE(error, nullptr);
    ASSERT_EQ(error->lines().count(), 2);
    EXPECT_EQ(text(error->lines()[0]), "Folder '" + missing + "/' cannot be opened");
    EXPECT_EQ(text(error->lines()[1]).rfind("Core/CSystem( ", 0), 0u);
    CError::destroy(error);
    EXPECT_EQ(list.count(), 0);
}

TEST_F(SystemPathsTest, ErrorTexts) {
    EXPECT_TRUE(CSystem::takeErrorText(nullptr).isEmpty());
    // The part of the message from '@' up to the first space does not appear in the text. Each
    // remaining line, the location included, ends in a newline.
    CError* error = chainError(nullptr, KEL_LOC("Core/CSystem", 1), CString::emptyString,
                               "@kelstr_Test_x Something failed.");
    EXPECT_EQ(text(CSystem::takeErrorText(error)), "Something failed.\nCore/CSystem( 1 )\n");

    // printError writes the error to standard output, then frees it.
    const std::string captured = path("stdout");
    // Empties the stdio buffer before descriptor 1 is redirected; otherwise output buffered
    // earlier would end up in the captured file.
    fflush(stdout);
    // Keeps the real standard output under a second descriptor, so that it can be put back after
    // the capture.
    const int saved = dup(1);
    const int target = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(target, 0);
    dup2(target, 1);
    ::close(target);
    CSystem::printError(
        chainError(nullptr, KEL_LOC("Core/CSystem", 2), CString::emptyString, "@kelstr_Test_y Shown."));
    // A null error prints nothing: the expected text below holds the first error alone.
    CSystem::printError(nullptr);
    // The text may still sit in the stdio buffer. It has to be flushed while descriptor 1 points
    // at the file, or it would go to the real output after the switch back.
    fflush(stdout);
    dup2(saved, 1);
    ::close(saved);
    std::ifstream in(captured);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "\nShown.\nCore/CSystem( 2 )\n");
}

} // namespace systempathstest
