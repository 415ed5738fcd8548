/*
 * Checks how errors are built up and how text reaches the log. chainError starts an error with a
 * message line and a location line, then adds one location line per further call; the finished
 * error is read line by line, turned into text, or logged. The log tests send lines through
 * writeLog and logLine to a file path and a console that are set process-wide, so each test that
 * sets one takes it away again before it ends. The console tests use a window directly, without
 * registering it.
 */
#include "Core/Base/CConsole.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cerrortest {

using namespace kel;

namespace {

// The part up to the first blank is a key and is dropped from the shown text; %1 stands for the
// first argument.
const char* kLockMessage = "@kelstr_CFileBase_lock Lock wait timeout after %1 seconds.";

using kel::test::text;

// A missing file reads as an empty string, the same as an empty one. The log tests call this while
// the log path is still set, so it sees only what has already reached the file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(Error, NewErrorHasMessageAndLocation) {
    CError* e = chainError(nullptr, KEL_LOC("Core/CFileBase", 190), CString::emptyString, kLockMessage,
                           CString::fromInt(5));
    ASSERT_EQ(e->lines().count(), 2);
    EXPECT_EQ(text(e->lines()[0]), "Lock wait timeout after 5 seconds.");
    EXPECT_EQ(text(e->lines()[1]), "Core/CFileBase( 190 )");

    // Passing it up adds a location line each time and never a message line.
    e = chainError(e, KEL_LOC("Core/CDataSet", 77));
    // The extra text goes onto the location line after " // ", not onto a line of its own.
    e = chainError(e, KEL_LOC("Core/CObject", 833), "shared.project");
    ASSERT_EQ(e->lines().count(), 4);
    EXPECT_EQ(text(e->lines()[2]), "Core/CDataSet( 77 )");
    EXPECT_EQ(text(e->lines()[3]), "Core/CObject( 833 ) // shared.project");
    // getText ends every line with a newline, the last included, and leaves the error to be
    // destroyed by the caller.
    EXPECT_EQ(text(CError::getText(e)),
              "Lock wait timeout after 5 seconds.\nCore/CFileBase( 190 )\nCore/CDataSet( 77 )\n"
              "Core/CObject( 833 ) // shared.project\n");
    CError::destroy(e);
}

TEST(Error, MessageForms) {
    struct Case {
        const char* message;
        const char* expectedLine0;
    };
    const Case cases[] = {
        {"@kelstr_X_y_Tag Plain text.", "Plain text."},
        {"@kelstr_X_y_Tag", "@kelstr_X_y_Tag"}, // no blank: the key stays
        {"No key here %1.", "No key here A."},  // no key: all formatted
        {"", ""},                               // empty message: empty line 0
        {"@kelstr_X_y %1-%2-%3-%4-%5", "A-B-C-D-E"},
    };
    for (const Case& c : cases) {
        // All five arguments go in for every case; a message with fewer placeholders simply leaves
        // the rest unused.
        CError* e = chainError(nullptr, CString("f.cpp"), 1, CString::emptyString, CString(c.message), "A",
                               "B", "C", "D", "E");
        ASSERT_EQ(e->lines().count(), 2) << c.message;
        EXPECT_EQ(text(e->lines()[0]), c.expectedLine0) << c.message;
        CError::destroy(e);
    }
}

TEST(Error, EmptyMessageOnExistingErrorAddsNoLine) {
    CError* e = chainError(nullptr, CString("a.cpp"), 1, CString::emptyString, CString::emptyString);
    e = chainError(e, CString("b.cpp"), 2, CString::emptyString, CString::emptyString);
    ASSERT_EQ(e->lines().count(), 3);
    EXPECT_EQ(text(e->lines()[0]), "");
    EXPECT_EQ(text(e->lines()[1]), "a.cpp( 1 )");
    EXPECT_EQ(text(e->lines()[2]), "b.cpp( 2 )");
    CError::destroy(e);
}

TEST(Error, FormatMessageArgs) {
    CStringArray args;
    for (const char* a : {"one", "two", "three", "four", "five"}) args.addCStr(a);
    struct Case {
        const char* format;
        const char* expected;
    };
    // Arguments count from 1, so %0 yields nothing. "%%%1%%" is read left to right as %%, %1, %%,
    // which gives "%", "one", "%".
    const Case cases[] = {
        {"100%%", "100%"},
        {"%1 and %5", "one and five"},
        {"[%7]", "[]"},  // beyond the arguments: nothing
        {"a%xb", "ab"},  // '%' before another character: both dropped
        {"end%", "end"}, // trailing '%': dropped
        {"%%%1%%", "%one%"},
        {"%0", ""},
        {"", ""},
        {"%2%1", "twoone"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(formatMessageArgs(CString(c.format), args)), c.expected) << c.format;

    CStringArray none;
    EXPECT_EQ(text(formatMessageArgs(CString("x%1y"), none)), "xy");
}

TEST(Error, FormatKeepsWideCharacters) {
    CStringArray args;
    // Neither character fits in 8 bits, so the result must turn wide although the format is plain.
    // Its length is 4: the two brackets and the two characters.
    args.add(CString(U"\u0100\u4E2D"));
    const CString r = formatMessageArgs(CString("<%1>"), args);
    EXPECT_TRUE(r.isWide());
    ASSERT_EQ(r.length(), 4);
    EXPECT_EQ(r.charAt(1), U'\u0100');
    EXPECT_EQ(r.charAt(2), U'\u4E2D');
}

TEST(Error, TakeText) {
    CString out("stale");
    // With no error the result is false and the old content of the output is cleared, not left
    // behind.
    EXPECT_FALSE(CError::takeText(nullptr, out));
    EXPECT_TRUE(out.isEmpty());

    CError* e = chainError(nullptr, CString("a.cpp"), 1, CString::emptyString, CString("First line"));
    e = chainError(e, CString("b.cpp"), 2, CString::emptyString, CString::emptyString);
    ASSERT_EQ(e->lines().count(), 3);
    // With false as the last argument only the message comes out of the three lines; with true,
    // below, the locations follow it. No destroy comes after either call: the test relies on
    // takeText to consume the error.
    EXPECT_TRUE(CError::takeText(e, out, false));
    EXPECT_EQ(text(out), "First line\n");

    e = chainError(nullptr, CString("a.cpp"), 1, CString::emptyString, CString("First line"));
    EXPECT_TRUE(CError::takeText(e, out, true));
    EXPECT_EQ(text(out), "First line\na.cpp( 1 )\n");
}

// Once the file and the console are taken away, a line reaches neither of them, nor the
// process's standard streams (the shipped configuration's case).
TEST(Log, WithoutPathOrConsoleNothingHappens) {
    const kel::test::CTempFolder folder("log-none");
    ASSERT_FALSE(folder.path().empty());
    const std::string file = folder.file("halmira.log");
    CConsoleWindow console;
    setConsole(&console);
    setLogFilePath(CString(file.c_str()));
    // One line goes to both targets while they are set, so the checks at the end can tell "no
    // longer written" from "never worked".
    writeLog("kept", true);
    setLogFilePath(CString::emptyString);
    setConsole(nullptr);
    EXPECT_TRUE(getLogFilePath().isEmpty());
    EXPECT_EQ(getConsole(), nullptr);

    // Standard output and error go to files of their own while the lines are written.
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string outFile = folder.file("stdout");
    const std::string errFile = folder.file("stderr");
    // Copies of descriptors 1 and 2 are kept so that the real streams can be put back after dup2
    // has replaced them.
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    std::FILE* out = std::fopen(outFile.c_str(), "wb");
    std::FILE* err = std::fopen(errFile.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    writeLog("dropped", true);
    logLine("%s", "dropped too");
    restartLog();
    // Flushed before the descriptors are restored; otherwise text still buffered would go to the
    // real streams and the two files would look empty.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    std::fclose(out);
    std::fclose(err);

    // The file keeps its line, so restartLog without a path must not empty the file used earlier.
    EXPECT_EQ(readFile(file), "kept\n");
    const CStringArray lines = console.lines();
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(text(lines[0]), "kept");
    EXPECT_EQ(readFile(outFile), "");
    EXPECT_EQ(readFile(errFile), "");
}

TEST(Log, FileIsRestartedThenAppendedAndStderrUntouched) {
    const kel::test::CTempFolder folder("log");
    ASSERT_FALSE(folder.path().empty());
    const std::string file = folder.file("halmira.log");
    const char* const path = file.c_str();
    {
        std::ofstream stale(path);
        stale << "old content\n";
    }
    // This copy goes on referring to the present standard error even if descriptor 2 is redirected
    // later, which makes the inode comparison below meaningful.
    const int stderrBefore = dup(2);

    // The stale content has to be gone from here on without a call to restartLog, as the first
    // comparison shows.
    setLogFilePath(CString(path));
    writeLog("first", true);
    // With false no newline is written, so the next line joins this one: "second" and "third //
    // ctx" become "secondthird // ctx". logLine adds its own newline.
    writeLog("second", false);
    logLine("%s // %s", "third", "ctx");
    EXPECT_EQ(readFile(path), "first\nsecondthird // ctx\n");

    // Empties the file but keeps the path, so the next line lands in the same file.
    restartLog();
    writeLog("again", true);
    EXPECT_EQ(readFile(path), "again\n");

    // The process's standard error still refers to what it did before.
    struct stat a = {};
    struct stat b = {};
    ASSERT_EQ(fstat(2, &a), 0);
    ASSERT_EQ(fstat(stderrBefore, &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    close(stderrBefore);

    setLogFilePath(CString::emptyString);
    writeLog("not written", true);
    EXPECT_EQ(readFile(path), "again\n");
}

TEST(Log, LongLinesAreCut) {
    CConsoleWindow console;
    setConsole(&console);
    const std::string longText(3000, 'x');
    // The 3000 characters must exceed kLogLineBytes - 1 for a cut to happen; one byte of that
    // limit does not carry text.
    logLine("%s", longText.c_str());
    setConsole(nullptr);
    const CStringArray lines = console.lines();
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines[0].length(), kLogLineBytes - 1);
}

TEST(Log, ErrorLogWritesEveryLine) {
    CConsoleWindow console;
    setConsole(&console);
    CError* e = chainError(nullptr, CString("a.cpp"), 3, CString("obj"), CString("@kelstr_A_b Broken."));
    CError::log(e);
    // The error is still valid after CError::log. This call logs it again and sets the caller's
    // pointer to null, so no destroy follows; two lines logged twice make the four counted below.
    reportApplicationError(e);
    EXPECT_EQ(e, nullptr);
    setConsole(nullptr);
    const CStringArray lines = console.lines();
    ASSERT_EQ(lines.count(), 4);
    EXPECT_EQ(text(lines[0]), "Broken.");
    EXPECT_EQ(text(lines[1]), "a.cpp( 3 ) // obj");
    EXPECT_EQ(text(lines[2]), "Broken.");
}

TEST(Console, KeepsTheLast250Lines) {
    CConsoleWindow console;
    // One line more than the console keeps: "1" falls out, so index 0 holds "2" and index 249
    // holds "251".
    for (int i = 1; i <= 251; ++i) console.write(std::to_string(i).c_str());
    const CStringArray lines = console.lines();
    ASSERT_EQ(lines.count(), 250);
    EXPECT_EQ(text(lines[0]), "2");
    EXPECT_EQ(text(lines[249]), "251");
    console.clear();
    EXPECT_EQ(console.lines().count(), 0);
}

TEST(Console, ThreadRunsUntilStopped) {
    CConsoleWindow console;
    console.start();
    console.write("while running");
    // Stopping must not discard what was written while the thread ran; the line is counted only
    // afterwards.
    console.stop();
    EXPECT_EQ(console.lines().count(), 1);
}

} // namespace cerrortest
