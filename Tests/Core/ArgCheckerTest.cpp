// The command-line argument checker: positions, option forms, value conversion and its messages,
// the help request, and the usage text wrapped at 80 columns.
#include "Core/App/CArguments.h"

#include "Core/App/CSystem.h"

#include "Core/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace argcheckertest {

using namespace kel;
using namespace texttest;

namespace {

// Builds the list that setArguments() takes. The items stand for the words after the program name,
// so the first one is at command line position 1.
CStringArray argv(std::initializer_list<const char*> items) {
    CStringArray out;
    for (const char* item : items) out.addCStr(item);
    return out;
}

// What the call writes to standard output.
std::string captureStdout(const std::function<void()>& call) {
    // Text already waiting in the stdio buffer must go to the real output first, or it would land
    // in the capture file.
    std::fflush(stdout);
    FILE* capture = std::tmpfile();
    // Keeps the real output under a second descriptor, since dup2() is about to make descriptor 1
    // refer to the temporary file.
    const int saved = dup(1);
    dup2(fileno(capture), 1);
    call();
    // The call's output may still sit in the stdio buffer. It has to be pushed out while
    // descriptor 1 refers to the temporary file, so this comes before the restore.
    std::fflush(stdout);
    dup2(saved, 1);
    ::close(saved);
    // Descriptor 1 and the capture stream share one file offset, which the writes left at the end.
    // Without the rewind the loop below would read nothing.
    std::rewind(capture);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), capture)) > 0;) out.append(buffer, n);
    std::fclose(capture);
    return out;
}

// Splits at each newline and drops it. Blank lines inside the text are kept, but a final newline
// adds no empty entry, so back() is the last line really printed.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
}

// Sets the program name and author for the usage header, and restores them.
class ArgCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both values are static members shared by the whole process, so they are saved here and
        // put back in TearDown() for whatever runs next.
        m_bundle = CSystem::bundlePath;
        m_author = CArguments::authorName;
        // The usage header shows only the last part of this path, "curvetool", which the expected
        // texts below rely on.
        CSystem::bundlePath = "/opt/tools/curvetool";
        CArguments::authorName = "Halmira";
    }
    void TearDown() override {
        CSystem::bundlePath = m_bundle;
        CArguments::authorName = m_author;
    }

    // Two required arguments and a few options of every kind.
    static void define(CArguments& args) {
        // The order of the two calls fixes which argument is which: the first word that is not an
        // option or an option's value fills "first", the next fills "second". A third is an error.
        args.addPositional(CString("first"), CArguments::kTypeText, CString("first: the first argument."));
        args.addPositional(CString("second"), CArguments::kTypeText, CString("second: the second argument."));
        // The long name comes before the short one. The last text is the default, which goes
        // through the same conversion and shows when the option is not given, as "count" does with
        // 1.
        args.addOption(CString("xval"), CString("x"), CArguments::kTypeInt, CString("-x: a number."),
                       CString("0"));
        args.addOption(CString("flag"), CString("f"), CArguments::kTypeBool, CString("--flag: a switch."),
                       CString("false"));
        args.addOption(CString("verbose"), CString("v"), CArguments::kTypeBool, CString("-v: talk."),
                       CString("false"));
        args.addOption(CString("name"), CString("n"), CArguments::kTypeText, CString("--name: a text."),
                       CString(""));
        args.addOption(CString("count"), CString("c"), CArguments::kTypeInt, CString("--count: a count."),
                       CString("1"));
        args.addOption(CString("gain"), CString("g"), CArguments::kTypeReal, CString("--gain: a gain."),
                       CString("0.5"));
        args.addOption(CString("in"), CString("i"), CArguments::kTypeFileName, CString("--in: a file."),
                       CString("in.txt"));
        args.addOption(CString("out"), CString("o"), CArguments::kTypeFilePath, CString("--out: a path."),
                       CString(""));
        args.addOption(CString("dir"), CString("d"), CArguments::kTypeFolder, CString("--dir: a folder."),
                       CString(""));
        args.addOption(CString("id"), CString("y"), CArguments::kTypeIdentifier, CString("--id: a C name."),
                       CString("main"));
        args.addHelpOption(CString("-h, --help: this text."));
        // With the long name refused, "--refused" is reported as an invalid name although an
        // option of that name is added on the next line.
        args.refuseLongName(CString("refused"));
        args.addOption(CString("refused"), CString("r"), CArguments::kTypeBool, CString("-r: short only."),
                       CString("false"));
    }

    CString m_bundle;
    CString m_author;
};

} // namespace

TEST_F(ArgCheckerTest, PositionsAndValues) {
    CArguments args;
    define(args);
    // Options may stand before, between and after the required arguments. The line mixes the forms
    // for giving a value: in the next word (" -x ", "5"), after an equals sign ("--gain=-2.5e1")
    // and glued to a short name ("-oout\x.txt"). Blanks around an option word are ignored.
    args.setArguments(argv({"a", " -x ", "5", "b", "--gain=-2.5e1", "-f", "--dir= C:\\data ", "-oout\\x.txt",
                            "--id=_x9", "--name=", "-n", "other"}));
    const std::vector<std::string> lines = takeLines(args.check());
    // "--name=" gives the empty value; "-n" then redefines it.
    ASSERT_FALSE(lines.empty());
    // Position 10, not 12: "5" belongs to "-x" and is not counted, and "other" comes after "-n".
    // The name quoted is the one used the first time, "name", not the "n" that repeats it.
    EXPECT_EQ(lines[0], "Redefining argument \"name\"'s value at command line position 10 is not allowed.");

    CArguments ok;
    define(ok);
    ok.setArguments(argv({"a", " -x ", "5", "b", "--gain=-2.5e1", "-f", "--dir= C:\\data ", "-oout\\x.txt",
                          "--id=_x9", "--name="}));
    // The same line without the repeated option must give no error at all, and only then are the
    // parsed values worth looking at.
    ASSERT_EQ(takeLines(ok.check()), std::vector<std::string>{});
    EXPECT_EQ(ok.arguments().count(), 2);
    EXPECT_EQ(ascii(ok.positional(0).text), "a");
    EXPECT_EQ(ok.positional(0).position, 1);
    EXPECT_EQ(ascii(ok.positional(1).text), "b");
    // The option took the next argument as its value; that does not advance the position.
    EXPECT_EQ(ok.positional(1).position, 3);
    const CArguments::COption* x = ok.findOption(CString("x"));
    ASSERT_NE(x, nullptr);
    // Both names lead to the same option object, so a value given under one name is seen under the
    // other.
    EXPECT_EQ(x, ok.findOption(CString("xval")));
    EXPECT_EQ(x->position, 2);
    EXPECT_EQ(x->value.integer, 5);
    // The name is kept as it was typed, without dashes. Messages about the option quote this form.
    EXPECT_EQ(ascii(x->usedName), "x");
    // Exact comparison is fine here, because -2.5e1 is -25, which a floating point number holds
    // exactly.
    EXPECT_EQ(ok.findOption(CString("gain"))->value.real, -25.0);
    EXPECT_TRUE(ok.findOption(CString("f"))->value.flag);
    EXPECT_FALSE(ok.findOption(CString("verbose"))->value.flag); // the default "false"
    EXPECT_EQ(ok.findOption(CString("count"))->value.integer, 1);
    // " C:\data " loses its outer blanks, its backslash becomes a slash, and a folder also gets a
    // closing slash.
    EXPECT_EQ(ascii(ok.findOption(CString("dir"))->valueText), "C:/data/");
    EXPECT_EQ(ascii(ok.findOption(CString("out"))->valueText), "out/x.txt");
    EXPECT_EQ(ascii(ok.findOption(CString("id"))->valueText), "_x9");
    EXPECT_EQ(ok.findOption(CString("name"))->position, 9);
    // An equals sign with nothing after it is a valid empty text. The position of 9 tells it apart
    // from an option left at its empty default.
    EXPECT_TRUE(ok.findOption(CString("name"))->valueText.isEmpty());
    // A position of -1 marks an option that was not on the command line and holds only its
    // default.
    EXPECT_EQ(ok.findOption(CString("verbose"))->position, -1);
}

TEST_F(ArgCheckerTest, CheckFailures) {
    struct Case {
        std::vector<const char*> line;
        std::string message;
    };
    // Positions count arguments and options but not a value in its own word, so "-c" followed by
    // "12x" is reported at position 3, where the option stands. In the two redefinition cases the
    // name comes from the first use and the position from the second: "-c3" at 1, then "--count=2"
    // at 4, gives "c" and 4.
    const Case cases[] = {
        {{"a", "b", "c"}, "Too many arguments specified in the command line at position 3."},
        {{"a", "-", "b"}, "Invalid argument \"-\" specified at command line position 2."},
        {{"--name=a=b", "a", "b"},
         "No argument value specified in \"--name=a=b\" at command line position 1."},
        {{"a", "b", "--name"}, "No argument value specified in \"--name\" at command line position 3."},
        {{"a", "b", "-x"}, "No argument value specified in \"-x\" at command line position 3."},
        {{"a", "b", "--nope"}, "Invalid argument name in \"--nope\" specified at command line position 3."},
        {{"a", "b", "-q"}, "Invalid argument name in \"-q\" specified at command line position 3."},
        {{"a", "b", "--x=1"}, "Invalid argument name in \"--x=1\" specified at command line position 3."},
        {{"a", "b", "--refused"},
         "Invalid argument name in \"--refused\" specified at command line position 3."},
        {{"a", "b", "--"}, "Invalid argument name in \"--\" specified at command line position 3."},
        {{"-vfoo", "a", "b"}, "Unexpected argument value specified in \"-vfoo\" at command line position 1."},
        {{"--count=1", "a", "-c", "2", "b"},
         "Redefining argument \"count\"'s value at command line position 3 is not allowed."},
        {{"-c3", "a", "b", "--count=2"},
         "Redefining argument \"c\"'s value at command line position 4 is not allowed."},
        {{"a"}, "Not enough required arguments specified in the command line."},
        {{"a", "b", "--flag=yes"},
         "Invalid argument \"flag\"'s boolean value \"yes\" specified at the command line position 3."},
        {{"a", "b", "-c", "12x"},
         "Invalid argument \"c\"'s integer value \"12x\" specified at the command line position 3."},
        {{"a", "b", "--gain=1..2"},
         "Invalid argument \"gain\"'s floating point value \"1..2\" specified at the command line position "
         "3."},
        {{"a", "b", "--in=dir/"},
         "File name argument \"in\" specified at the command line position 3 cannot end with a slash."},
        {{"a", "b", "--out=dir\\"},
         "File name argument \"out\" specified at the command line position 3 cannot end with a slash."},
        {{"a", "b", "--in="},
         "File name argument \"in\" specified at the command line position 3 cannot be empty."},
        {{"a", "b", "--in=x\x01y"},
         "Argument \"in\" specified at the command line position 3 contains unallowed characters."},
        {{"a", "b", "--id=9x"},
         "C identifier \"9x\" specified in the \"id\" argument at the command line "
         "position 3 cannot begin with a non-alpha character."},
        {{"a", "b", "--id=x-y"},
         "C identifier \"x-y\" specified in the \"id\" argument at the command line "
         "position 3 contains unallowed character(s)."},
        {{"a", "b", "--id="},
         "Argument \"id\" specified at the command line position 3 contains an empty C identifier."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new checker for each case, so that values set by one command line cannot count as
        // given in the next.
        CArguments args;
        define(args);
        CStringArray line;
        for (const char* item : c.line) line.addCStr(item);
        args.setArguments(line);
        const std::vector<std::string> lines = takeLines(args.check());
        // A failure gives at least two lines: the message comes first, and the last one names the
        // place in the source that raised it.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // Searching backwards from index 0 can match only at the start, so this is a prefix test.
        // The rest of the line is left open.
        EXPECT_EQ(lines.back().rfind("Core/CArguments( ", 0), 0u) << lines.back();
    }
}

TEST_F(ArgCheckerTest, ConversionRules) {
    struct Case {
        int32_t type;
        const char* text;
        // On success this is the text after the conversion, which may differ from the input. An
        // empty string here is a real expected result, unlike null.
        const char* corrected; // null when the conversion fails
    };
    // An empty folder stays empty instead of becoming "/", and a closing slash is not doubled. For
    // a file name "a\" fails because the backslash is turned into a slash before the ending is
    // checked. Plain text keeps its blanks and backslash, and the unknown type 99 passes its text
    // through unchanged.
    const Case cases[] = {
        {CArguments::kTypeFolder, "C:\\data", "C:/data/"},
        {CArguments::kTypeFolder, "a/b/", "a/b/"},
        {CArguments::kTypeFolder, "", ""},
        {CArguments::kTypeFilePath, "", ""},
        {CArguments::kTypeFilePath, "a\\b", "a/b"},
        {CArguments::kTypeFileName, "a\\", nullptr},
        {CArguments::kTypeFileName, "\x1E", nullptr},
        {CArguments::kTypeFileName, "\x1F", "\x1F"}, // only characters below 31 are refused
        {CArguments::kTypeIdentifier, "_", "_"},
        {CArguments::kTypeIdentifier, "a\xE9", nullptr},
        {CArguments::kTypeText, " any text\\ ", " any text\\ "},
        {99, "also text", "also text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CArguments::CValue value{};
        CString text(c.text);
        // Converts without a command line. The text is corrected in place, so it must be a
        // variable of its own; the name and position serve only the messages.
        CError* error = CArguments::parseArgValue(value, text, c.type, CString("arg"), 4);
        if (c.corrected) {
            EXPECT_EQ(takeLines(error), std::vector<std::string>{});
            EXPECT_EQ(ascii(text), c.corrected);
        } else {
            EXPECT_NE(error, nullptr);
            CError::destroy(error);
        }
    }
    struct Bool {
        const char* text;
        bool ok;
        bool value;
    };
    // The words are matched without regard to case, and numbers are accepted too: 0.7 counts as
    // true and 0.2 as false, so a fraction is not simply cut to zero.
    for (const Bool& b : {Bool{"TRUE", true, true}, Bool{"False", true, false}, Bool{"0.7", true, true},
                          Bool{"0.2", true, false}, Bool{"1", true, true}, Bool{"yes", false, false}}) {
        SCOPED_TRACE(b.text);
        CArguments::CValue value{};
        CString text(b.text);
        CError* error = CArguments::parseArgValue(value, text, CArguments::kTypeBool, CString("b"), 1);
        EXPECT_EQ(error == nullptr, b.ok);
        CError::destroy(error);
        // The flag is compared only after a successful conversion; after a failed one its content
        // is not part of what is tested.
        if (b.ok) {
            EXPECT_EQ(value.flag, b.value);
        }
    }
    CArguments::CValue value{};
    // Integers may be written in hexadecimal: 0x1F is 1 * 16 + 15 = 31.
    CString hex("0x1F");
    ASSERT_EQ(CArguments::parseArgValue(value, hex, CArguments::kTypeInt, CString("i"), 1), nullptr);
    EXPECT_EQ(value.integer, 31);
}

TEST_F(ArgCheckerTest, HelpPrintsTheDetailedUsage) {
    for (const char* help : {"-h", "--help"}) {
        SCOPED_TRACE(help);
        CArguments args;
        args.setDateText(CString("Jun 11 2024"));
        // One blank follows the first full stop here, but the expected text has two, because the
        // usage spaces words out again while wrapping.
        args.setDescription(CString("Converts a curve. Writes CSV."));
        args.addPositional(CString("input"), CArguments::kTypeFileName,
                           CString("<input>: the curve to read."));
        args.addOption(CString("gain"), CString("g"), CArguments::kTypeReal,
                       CString("-g, --gain: gain in dB."), CString("0"));
        args.addHelpOption(CString("-h, --help: prints this text."));
        // The unknown "--bogus" comes after the help request and must not be reported, so checking
        // ends at the request.
        args.setArguments(argv({"x", help, "--bogus"}));
        CError* error = nullptr;
        // The error leaves the lambda through a captured reference, since captureStdout() returns
        // only the printed text. The expectations wait until the real output is back, or their
        // failure messages would go into the capture.
        const std::string out = captureStdout([&] { error = args.check(); });
        const std::vector<std::string> lines = takeLines(error);
        ASSERT_GE(lines.size(), 2u);
        // A help request still returns an error object, so the caller knows not to go on, but its
        // message line is empty.
        EXPECT_EQ(lines[0], ""); // no message: the usage said it all
        EXPECT_EQ(out, "curvetool (Jun 11 2024) Copyright (C) 2024 Halmira\n"
                       "\n"
                       "Usage: curvetool <input> [options]\n"
                       "\n"
                       "Converts a curve.  Writes CSV.\n"
                       "\n"
                       "* Required argument:\n"
                       "<input>: the curve to read.\n"
                       "\n"
                       "* Optional arguments (can be defined anywhere in the command line):\n"
                       "-g, --gain: gain in dB.\n"
                       "-h, --help: prints this text.\n");
    }
}

TEST_F(ArgCheckerTest, AnEmptyCommandLineAsksForHelp) {
    CArguments args;
    args.setDateText(CString("Jun 11 2024"));
    args.addPositional(CString("a"), CArguments::kTypeText, CString("a."));
    args.addPositional(CString("b"), CArguments::kTypeText, CString("b."));
    args.addHelpOption(CString("help."));
    CError* error = nullptr;
    // No arguments were set at all. With required ones defined this prints the short usage, which
    // ends by pointing to the help option instead of listing the arguments. The blank lines in the
    // middle surround the missing description.
    const std::string out = captureStdout([&] { error = args.check(); });
    const std::vector<std::string> lines = takeLines(error);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    // One option only: no "[options]".
    EXPECT_EQ(out, "curvetool (Jun 11 2024) Copyright (C) 2024 Halmira\n"
                   "\n"
                   "Usage: curvetool <a> <b>\n"
                   "\n"
                   "\n"
                   "\n"
                   "Please specify --help or -h to get the command line information.\n");

    // Without required arguments an empty command line is fine.
    CArguments none;
    none.addHelpOption(CString("help."));
    // Nothing is required here, so an empty line is complete and check() reports no error and asks
    // for no help.
    EXPECT_EQ(none.check(), nullptr);
}

TEST_F(ArgCheckerTest, UsageWrapsAt80Columns) {
    // Words of nine letters: a line holds eight of them (79 columns, since a word that would reach
    // column 80 moves on), a continuation line two blanks and seven.
    std::string words;
    // Each word repeats its own letter, 'a' to 'q', so a lost or misplaced word shows up in the
    // comparison. The 17 words fill lines of 8, 7 and 2.
    for (int i = 0; i < 17; ++i)
        words += std::string(words.empty() ? "" : " ") + std::string(9, char('a' + i));
    CArguments args;
    args.setDateText(CString("Jan 01 2030"));
    args.addOption(CString("long"), CString("l"), CArguments::kTypeText, CString(words.c_str()), CString(""));
    const std::vector<std::string> lines = linesOf(ascii(args.usageText(true)));
    ASSERT_GE(lines.size(), 3u);
    // The option's help is the last thing in the detailed usage, so its three lines are counted
    // from the end and the header does not matter.
    const std::vector<std::string> help(lines.end() - 3, lines.end());
    // Builds the expected line: count words of nine letters, each using the letter after the one
    // before, with single blanks between them.
    auto run = [](char from, int count) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += std::string(s.empty() ? "" : " ") + std::string(9, char(from + i));
        return s;
    };
    EXPECT_EQ(help[0], run('a', 8));
    // Eight words and seven blanks: 8 * 9 + 7 = 79.
    EXPECT_EQ(help[0].size(), 79u);
    // Two blanks, seven words and six blanks make 2 + 63 + 6 = 71 columns. An eighth word would
    // need 81, so 'p' starts the next line.
    EXPECT_EQ(help[1], "  " + run('i', 7));
    EXPECT_EQ(help[2], "  " + run('p', 2));

    // Two blanks follow a word ending in '.', and they count for the width.
    CArguments dots;
    // 70 letters and the stop make 71, two blanks 73, and seven more letters 80, one too many.
    // With a single blank the word would have fitted at 79.
    std::string sentence = std::string(70, 'x') + ". abcdefg";
    dots.addOption(CString("s"), CString(), CArguments::kTypeText, CString(sentence.c_str()), CString(""));
    const std::vector<std::string> dotLines = linesOf(ascii(dots.usageText(true)));
    EXPECT_EQ(dotLines[dotLines.size() - 2], std::string(70, 'x') + ".");
    EXPECT_EQ(dotLines.back(), "  abcdefg");
    // One letter less gives 70 + 2 + 7 = 79, so both words stay on one line. The pair pins the
    // limit from both sides.
    std::string fits = std::string(69, 'x') + ". abcdefg";
    CArguments fit;
    fit.addOption(CString("s"), CString(), CArguments::kTypeText, CString(fits.c_str()), CString(""));
    EXPECT_EQ(linesOf(ascii(fit.usageText(true))).back(), std::string(69, 'x') + ".  abcdefg");

    // A word longer than a line stands alone on its line instead of leaving an empty one.
    CArguments huge;
    // The description is wrapped by the same width but without the two-blank indent of option
    // help, so "end" starts in the first column. One more line follows it, hence the offsets 3 and
    // 2.
    huge.setDescription(CString((std::string(100, 'w') + " end").c_str()));
    const std::vector<std::string> hugeLines = linesOf(ascii(huge.usageText(false)));
    ASSERT_GE(hugeLines.size(), 3u);
    EXPECT_EQ(hugeLines[hugeLines.size() - 3], std::string(100, 'w'));
    EXPECT_EQ(hugeLines[hugeLines.size() - 2], "end");

    // Random help texts: no line reaches column 80 unless one word alone does, no word is lost.
    std::mt19937 random(5);
    for (int round = 0; round < 50; ++round) {
        std::string text;
        std::vector<std::string> expectedWords;
        for (int w = 0; w < 40; ++w) {
            // At most 15 letters, or 16 with a stop, so no single word comes near the width and
            // the limit below can be strict for every line.
            std::string word(1 + random() % 15, char('a' + random() % 26));
            if (random() % 5 == 0) word += '.';
            expectedWords.push_back(word);
            // One to three blanks follow each word, also the last, so the wrapping has to cope
            // with uneven and trailing blanks.
            text += word + std::string(1 + random() % 3, ' ');
        }
        CArguments r;
        r.addOption(CString("o"), CString(), CArguments::kTypeText, CString(text.c_str()), CString(""));
        const std::string usage = ascii(r.usageText(true));
        // Skips the heading above the options, whose own words would otherwise be collected. The
        // searched text is 15 characters long with its newline.
        const std::string body = usage.substr(usage.find("command line):\n") + 15);
        std::vector<std::string> gotWords;
        for (const std::string& line : linesOf(body)) {
            EXPECT_LT(line.size(), 80u) << line;
            std::stringstream ss(line);
            // Reading with >> ignores the indent and the number of blanks, so only the words and
            // their order are compared.
            for (std::string word; ss >> word;) gotWords.push_back(word);
        }
        EXPECT_EQ(gotWords, expectedWords);
    }
}

} // namespace argcheckertest
