// The profiler list: reading the id table, new ids, writing back with truncation, and the
// whole-file lock between processes. Each test works in a fresh current folder, since the list's
// path is relative.
#include "Core/App/CProfilerList.h"

#include "Core/Base/CError.h"

#include "Core/TextTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace profilerlisttest {

using namespace kel;
using namespace texttest;

namespace {

// Runs the id list against real files: a test writes the list file as plain text, calls open, asks
// for ids, and compares the entries, the errors or the bytes left by save with exact values. With
// a timeout of zero or more, a successful open keeps the file locked until save; with a negative
// one it only reads, and save then rewrites the file. Since a POSIX lock belongs to a process, the
// lock is checked from forked children. The path begins with a folder literally called "d:", which
// the fixture creates under the current folder.
const std::string kList = "d:/rodozo/Obj/profiler.lst";

class ProfilerListTest : public CTempFolderTest {
protected:
    // The base set-up comes first because m_dir is used right after it. The old current folder is
    // noted before the change so that TearDown can return to it.
    void SetUp() override {
        CTempFolderTest::SetUp();
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
        std::filesystem::create_directories("d:/rodozo/Obj");
    }
    // Steps out of the test's folder before the base class tears down, so that the process no
    // longer stands in it and the next test starts from the original path.
    void TearDown() override {
        std::filesystem::current_path(m_previous);
        CTempFolderTest::TearDown();
    }

    // Copies the id table into an ordered map, so that comparisons do not depend on the order in
    // which the list yields its nodes.
    static std::map<int32_t, std::u32string> entries(const CProfilerList& list) {
        std::map<int32_t, std::u32string> out;
        for (const auto& node : list.namesById()) out[node.key] = chars(*node.value);
        return out;
    }

    std::filesystem::path m_previous;
};

// Whether another process could take the whole-file lock right now.
bool lockFreeForOthers(const std::string& file) {
    // A child is needed because a process never conflicts with its own lockf locks, and closing a
    // second descriptor of the file here would drop the lock under test. Locks are not inherited
    // across fork.
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(file.c_str(), O_RDWR);
        // F_TLOCK returns at once instead of waiting, and length 0 covers everything from offset 0
        // to the end, however far the file grows. _exit ends the child without running the test
        // program's exit handlers, and its lock goes with it.
        _exit(fd >= 0 && lockf(fd, F_TLOCK, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_F(ProfilerListTest, AMissingFileIsCreatedEmpty) {
    CProfilerList list;
    ASSERT_EQ(takeLines(list.open(0)), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::exists(kList));
    // An empty list reports -1, so highest plus one makes the first new id 0.
    EXPECT_EQ(list.highestId(), -1);
    EXPECT_EQ(list.getId(CString("first")), 0);
    EXPECT_EQ(list.getId(CString("second")), 1);
    EXPECT_EQ(list.getId(CString("first")), 0);
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_EQ(readFile(kList), "0;first\n1;second\n");
}

TEST_F(ProfilerListTest, NewNamesGetTheNextIdAndSaveWritesInIdOrder) {
    // The ids are out of order and have a gap: the new name gets 7 + 1 = 8, not the unused 4, and
    // save sorts the lines.
    writeFile(kList, "7;beta\n3;alpha\n");
    CProfilerList list;
    ASSERT_EQ(list.open(1000), nullptr);
    EXPECT_EQ(list.highestId(), 7);
    EXPECT_EQ(list.getId(CString("beta")), 7);
    EXPECT_EQ(list.getId(CString("gamma")), 8);
    EXPECT_EQ(list.highestId(), 8);
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_FALSE(list.holdsFile());
    EXPECT_EQ(readFile(kList), "3;alpha\n7;beta\n8;gamma\n");
}

TEST_F(ProfilerListTest, ReadingRules) {
    struct Case {
        const char* what;
        std::string content;
        std::map<int32_t, std::u32string> expected;
        int32_t highest;
    };
    // Built by count, because a string made from the literal "\0" would stop at the zero byte and
    // be empty.
    const std::string nul(1, '\0');
    // An id field is taken whole or counts as 0: "0x10" is 16 and leading blanks are skipped, but
    // "7 " with a trailing blank gives 0. The highest id never falls below -1, so an entry with id
    // -4 leaves it there.
    const Case cases[] = {
        {"hexadecimal id", "0x10;x\n", {{16, U"x"}}, 16},
        {"id that is no number", "abc;x\n", {{0, U"x"}}, 0},
        {"id alone", "5\n", {{5, U""}}, 5},
        {"id and empty name", "5;\n", {{5, U""}}, 5},
        {"later fields ignored", "5;x;y\n", {{5, U"x"}}, 5},
        {"empty id", ";x\n", {{0, U"x"}}, 0},
        {"blanks before the id", "  \t7;x\n", {{7, U"x"}}, 7},
        {"blank before the separator", "7 ;x\n", {{0, U"x"}}, 0},
        {"blanks inside and after the name", "1;a b \n", {{1, U"a b "}}, 1},
        {"negative id", "-4;n\n", {{-4, U"n"}}, -1},
        {"CR LF, empty lines, no final line feed", "\r\n1;a\r\n\n2;b", {{1, U"a"}, {2, U"b"}}, 2},
        {"UTF-8 name", "1;caf\xC3\xA9\n", {{1, U"caf\u00E9"}}, 1},
        // A zero byte is dropped; it used to end the reading, and the save that followed cut
        // every later entry from the file.
        {"zero byte", "1;a" + nul + "\n2;b\n", {{1, U"a"}, {2, U"b"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(kList, c.content);
        CProfilerList list;
        ASSERT_EQ(takeLines(list.open(-1)), std::vector<std::string>{});
        EXPECT_EQ(entries(list), c.expected);
        EXPECT_EQ(list.highestId(), c.highest);
    }
}

TEST_F(ProfilerListTest, RepeatedNamesAndIds) {
    writeFile(kList, "1;a\n2;a\n5;x\n5;y\n");
    CProfilerList list;
    ASSERT_EQ(list.open(0), nullptr);
    // The later id wins for the name, both ids keep pointing at it; the later name wins for the id.
    EXPECT_EQ(entries(list), (std::map<int32_t, std::u32string>{{1, U"a"}, {2, U"a"}, {5, U"y"}}));
    EXPECT_EQ(list.getId(CString("a")), 2);
    // The name "x" lost its place under id 5 but still resolves to 5, so no new id is given out.
    // Only the id table is written, so "x" is gone from the saved file.
    EXPECT_EQ(list.getId(CString("x")), 5);
    EXPECT_EQ(list.getId(CString("y")), 5);
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_EQ(readFile(kList), "1;a\n2;a\n5;y\n");
}

TEST_F(ProfilerListTest, SaveCutsTheFileAfterTheLastLine) {
    // These 28 bytes shrink to the 4 of "5;x\n"; without the cut, the rest of the old text would
    // remain behind them.
    writeFile(kList, "   5;x;with;extra;fields\r\n\n\n");
    CProfilerList list;
    ASSERT_EQ(list.open(0), nullptr);
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_EQ(readFile(kList), "5;x\n");

    // Without a held file (negative timeout) the file is rewritten as a whole.
    writeFile(kList, "1;long-name-that-goes-away\n1;b\n");
    CProfilerList rewrite;
    ASSERT_EQ(rewrite.open(-1), nullptr);
    EXPECT_FALSE(rewrite.holdsFile());
    ASSERT_EQ(rewrite.save(), nullptr);
    EXPECT_EQ(readFile(kList), "1;b\n");
}

TEST_F(ProfilerListTest, TheLockIsHeldFromOpenToSave) {
    CProfilerList list;
    ASSERT_EQ(list.open(0), nullptr);
    EXPECT_TRUE(list.holdsFile());
    EXPECT_FALSE(lockFreeForOthers(kList));
    list.getId(CString("x"));
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_TRUE(lockFreeForOthers(kList));

    // A negative timeout reads and lets go at once.
    CProfilerList reader;
    ASSERT_EQ(reader.open(-1), nullptr);
    EXPECT_TRUE(lockFreeForOthers(kList));
    EXPECT_EQ(entries(reader), (std::map<int32_t, std::u32string>{{0, U"x"}}));

    // The next open lets go of a file still held.
    CProfilerList twice;
    ASSERT_EQ(twice.open(0), nullptr);
    ASSERT_EQ(twice.open(0), nullptr);
    EXPECT_TRUE(twice.holdsFile());
}

TEST_F(ProfilerListTest, TheLockAcrossTwoProcesses) {
    // The child reports on "ready" once its open has finished, and waits on "release" before it
    // saves. This fixes the order of events without sleeps.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        CProfilerList list;
        CError* error = list.open(0);
        const char ok = error ? 0 : 1;
        CError::destroy(error);
        if (::write(ready[1], &ok, 1) != 1) _exit(3);
        char go = 0;
        // The child has closed its own write end, so if the parent process ends early this read
        // returns 0 and the child exits with 4 instead of waiting forever. The distinct exit codes
        // tell which step failed.
        if (::read(release[0], &go, 1) != 1) _exit(4);
        list.getId(CString("from-the-child"));
        error = list.save();
        _exit(error ? 5 : 0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);

    CProfilerList list;
    const std::vector<std::string> notLocked = takeLines(list.open(0));
    ASSERT_GE(notLocked.size(), 2u);
    EXPECT_EQ(notLocked[0], "File was not locked.");
    EXPECT_EQ(notLocked[1].rfind("Core/CProfilerList( ", 0), 0u) << notLocked[1];
    EXPECT_FALSE(list.holdsFile());

    // The timeout is in milliseconds: 300 appears as 0.300 seconds. Unlike a timeout of 0, it
    // yields a message about waiting.
    const std::vector<std::string> timedOut = takeLines(list.open(300));
    ASSERT_GE(timedOut.size(), 2u);
    EXPECT_EQ(timedOut[0], "Lock wait timeout after 0.300 seconds.");
    EXPECT_EQ(timedOut.back().rfind("Core/CProfilerList( ", 0), 0u);

    // Once the child has saved and let go, this process reads what the child wrote.
    const char go = 1;
    ASSERT_EQ(::write(release[1], &go, 1), 1);
    // The wait covers the time the child needs to save after the go byte. The table must be read
    // after the lock is gained: only then is the child's id 0 known and the parent's name given 1.
    ASSERT_EQ(list.open(10000), nullptr);
    EXPECT_EQ(entries(list), (std::map<int32_t, std::u32string>{{0, U"from-the-child"}}));
    EXPECT_EQ(list.getId(CString("from-the-parent")), 1);
    ASSERT_EQ(list.save(), nullptr);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
    ::close(release[1]);
    EXPECT_EQ(readFile(kList), "0;from-the-child\n1;from-the-parent\n");
}

TEST_F(ProfilerListTest, OpenFailsWithoutItsFolder) {
    // Removes the whole relative path, so open can neither find nor create the file; error 2 is
    // ENOENT.
    std::filesystem::remove_all("d:");
    CProfilerList list;
    const std::vector<std::string> lines = takeLines(list.open(0));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to open file '" + kList + "' for reading (error 2).");
    EXPECT_EQ(lines.back().rfind("Core/CProfilerList( ", 0), 0u);
    // Saving without a held file cannot make the folder either.
    const std::vector<std::string> saveLines = takeLines(list.save());
    ASSERT_GE(saveLines.size(), 3u);
    EXPECT_EQ(saveLines.back().rfind("Core/CProfilerList( ", 0), 0u);
}

} // namespace profilerlisttest
