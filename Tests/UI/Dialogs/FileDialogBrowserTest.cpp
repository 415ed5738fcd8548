// The dialog window's browser on a folder tree of the test's own: what is listed and in which
// order, what Return, clicks, double clicks and Control+clicks choose in each mode, the path line
// with outside characters, and the folders it falls back to.
#include "Core/Base/CByteBuffer.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "UI/Dialogs/CFileDialogBrowser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace filedialogbrowsertest {

namespace {

using kel::CFileDialogBrowser;
using kel::CFileDialogRequest;
using kel::CString;

// The buffer is read as a zero-terminated string. An empty buffer is handled apart, so that its
// data pointer is never used.
std::string utf8(const CString& s) {
    const kel::CByteBuffer b = kel::CByteBuffer::initUtf8(s);
    return b.size() > 0 ? std::string(reinterpret_cast<const char*>(b.data())) : std::string();
}

// Every test gets its own temporary tree, so the names and their order in the expectations depend
// only on what SetUp creates.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        namespace fs = std::filesystem;
        for (const char* f : {"beta", "Alpha", ".hidden", "Alpha/inner"})
            fs::create_directories(root.file(f));
        // Each name is there for a reason: capitals in name and extension, types that are not
        // offered, a dot file, a control character, a byte that is not valid UTF-8, and accented
        // letters. The file with the invalid byte appears in none of the expected listings.
        for (const char* f : {"b.cpf", "A.CPF", "c.txt", "d.cbf", ".secret.cpf", "Alpha/in.cpf",
                              "ctl\x01.cpf", "bad\xff.cpf", "\xC3\xA9t\xC3\xA9.cpf"})
            std::ofstream(root.file(f)) << "x";
        // HOME points at a folder inside the tree, so that the fallback for an unreadable start
        // folder has a known result.
        env.set("HOME", root.file("beta"));
    }
    // The modes used here are 0 for opening, 1 for saving and 2 for choosing a folder. With no
    // types in the request every file is offered.
    CFileDialogRequest request(int32_t mode, std::vector<const char*> types = {"cpf"}) const {
        CFileDialogRequest r;
        r.mode = mode;
        r.folder = CString(root.path().c_str());
        for (const char* t : types) r.fileTypes.findOrInsert(CString(t))->value = CString("files");
        return r;
    }
    // The browser's own order is kept, since the order is part of what the tests check. The slash
    // is added here to tell folders from files.
    static std::vector<std::string> listing(const CFileDialogBrowser& b) {
        std::vector<std::string> out;
        for (const auto& e : b.entries()) out.push_back(utf8(e.name) + (e.isFolder ? "/" : ""));
        return out;
    }
    static std::vector<std::string> chosen(const CFileDialogBrowser& b) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < b.chosen().count(); ++i) out.push_back(utf8(b.chosen()[i]));
        return out;
    }
    // The index is valid only for the current listing, so look it up again after the browser
    // enters another folder.
    static int32_t indexOf(const CFileDialogBrowser& b, const char* name) {
        for (size_t i = 0; i < b.entries().size(); ++i)
            if (utf8(b.entries()[i].name) == name) return int32_t(i);
        ADD_FAILURE() << name << " is not listed";
        return -1;
    }
    // Each byte is sent as one character, so this suits ASCII text only. The cast through uint8_t
    // keeps a byte above 127 from turning into a huge value where char is signed.
    static void type(CFileDialogBrowser& b, const std::string& text) {
        for (char c : text) b.typeCharacter(char32_t(uint8_t(c)));
    }
    std::string path(const char* name) const { return root.file(name); }

    kel::test::CTempFolder root{"browse"};
    kel::test::CEnvironment env;
};

TEST_F(BrowserTest, ListsFoldersFirstThenOfferedFilesByName) {
    struct Case {
        const char* title;
        int32_t mode;
        std::vector<const char*> types;
        std::vector<std::string> expected;
    };
    // Names are sorted without regard to case, as A.CPF comes before b.cpf and "Alpha" before
    // "beta", and the accented name follows the plain letters. The type "cpf" also lets A.CPF
    // through. Dot files and dot folders appear in no case.
    const Case cases[] = {
        {"one type",
         0,
         {"cpf"},
         {"Alpha/", "beta/", "A.CPF", "b.cpf", "ctl\x01.cpf", "\xC3\xA9t\xC3\xA9.cpf"}},
        {"two types", 1, {"cbf", "txt"}, {"Alpha/", "beta/", "c.txt", "d.cbf"}},
        {"every file",
         0,
         {},
         {"Alpha/", "beta/", "A.CPF", "b.cpf", "c.txt", "ctl\x01.cpf", "d.cbf", "\xC3\xA9t\xC3\xA9.cpf"}},
        {"folders only", 2, {"cpf"}, {"Alpha/", "beta/"}},
    };
    for (const Case& c : cases) {
        CFileDialogBrowser b(request(c.mode, c.types));
        EXPECT_EQ(utf8(b.folder()), root.path()) << c.title;
        EXPECT_EQ(listing(b), c.expected) << c.title;
    }
}

TEST_F(BrowserTest, ReturnOnATypedPath) {
    struct Case {
        const char* title;
        int32_t mode;
        const char* typed;
        bool done;
        std::string chosenPath;  // when done
        std::string folderAfter; // when not done
    };
    // In open mode a folder is entered and the dialog stays open, while folder mode takes the same
    // kind of name as the answer. A save needs an existing folder but not an existing file.
    const Case cases[] = {
        {"open an existing file", 0, "b.cpf", true, path("b.cpf"), ""},
        {"open by absolute path", 0, "", true, path("Alpha/in.cpf"), ""},
        {"open a missing file", 0, "nope.cpf", false, "", root.path()},
        {"open a folder enters it", 0, "Alpha", false, "", path("Alpha")},
        {"dot-dot is resolved", 0, "Alpha/../beta", false, "", path("beta")},
        {"save a new name", 1, "new.cpf", true, path("new.cpf"), ""},
        {"save into a missing folder", 1, "none/new.cpf", false, "", root.path()},
        {"folder by name", 2, "Alpha/inner", true, path("Alpha/inner"), ""},
        {"folder that is a file", 2, "b.cpf", false, "", root.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CFileDialogBrowser b(request(c.mode));
        // The absolute path is known only at run time, so it is filled in here instead of being
        // kept in the table.
        type(b, *c.typed ? c.typed : path("Alpha/in.cpf"));
        EXPECT_EQ(b.accept(), c.done);
        if (c.done) {
            EXPECT_EQ(chosen(b), std::vector<std::string>{c.chosenPath});
        } else {
            EXPECT_EQ(utf8(b.folder()), c.folderAfter);
            // If the folder did not change, the input was refused and the user must be told why.
            // Entering a folder is its own answer, so no message is required there.
            if (c.folderAfter == root.path()) {
                EXPECT_FALSE(b.message().isEmpty());
            }
        }
    }
}

TEST_F(BrowserTest, ClicksSelectAndControlClickAddsInMultiSelectOnly) {
    CFileDialogRequest r = request(0);
    r.isMultiSelect = true;
    CFileDialogBrowser multi(r);
    multi.click(indexOf(multi, "b.cpf"), false);
    EXPECT_EQ(utf8(multi.pathLine()), "b.cpf");
    multi.click(indexOf(multi, "A.CPF"), true);
    multi.click(indexOf(multi, "Alpha"), true); // a folder never joins a file selection
    // With two files selected there is no single name to show, so the line is empty and accept()
    // goes by the selection.
    EXPECT_TRUE(multi.pathLine().isEmpty());
    ASSERT_TRUE(multi.accept());
    // The result follows the listing and not the order of the clicks: b.cpf was clicked first but
    // comes second.
    EXPECT_EQ(chosen(multi), (std::vector<std::string>{path("A.CPF"), path("b.cpf")}));

    CFileDialogBrowser single(request(0));
    single.click(indexOf(single, "b.cpf"), false);
    // Without multi-select, Control has no effect and the click replaces the selection.
    single.click(indexOf(single, "A.CPF"), true);
    ASSERT_TRUE(single.accept());
    EXPECT_EQ(chosen(single), std::vector<std::string>{path("A.CPF")});
}

TEST_F(BrowserTest, DoubleClickEntersFoldersAndAcceptsFiles) {
    CFileDialogBrowser b(request(0));
    // The result says whether the dialog is done: entering a folder gives false, accepting a file
    // gives true.
    EXPECT_FALSE(b.doubleClick(indexOf(b, "Alpha")));
    EXPECT_EQ(utf8(b.folder()), path("Alpha"));
    EXPECT_EQ(listing(b), (std::vector<std::string>{"inner/", "in.cpf"}));
    EXPECT_TRUE(b.doubleClick(indexOf(b, "in.cpf")));
    EXPECT_EQ(chosen(b), std::vector<std::string>{path("Alpha/in.cpf")});
}

TEST_F(BrowserTest, FolderModeAcceptsTheSelectionOrTheCurrentFolder) {
    CFileDialogBrowser b(request(2));
    ASSERT_TRUE(b.accept());
    // With nothing typed or selected, the folder being shown is the answer.
    EXPECT_EQ(chosen(b), std::vector<std::string>{root.path()});
    CFileDialogBrowser c(request(2));
    c.click(indexOf(c, "beta"), false);
    ASSERT_TRUE(c.accept());
    EXPECT_EQ(chosen(c), std::vector<std::string>{path("beta")});
}

TEST_F(BrowserTest, SavingOverAnExistingFileTakesASecondReturn) {
    CFileDialogBrowser b(request(1));
    type(b, "b.cpf");
    EXPECT_FALSE(b.accept());
    EXPECT_FALSE(b.message().isEmpty());
    // An edit in between asks again.
    b.erase();
    // The line reads "b.cpf" once more, the very name already asked about. The edit alone
    // withdraws the question, so the next accept asks again and only the one after it confirms.
    type(b, "f");
    EXPECT_FALSE(b.accept());
    EXPECT_TRUE(b.accept());
    EXPECT_EQ(chosen(b), std::vector<std::string>{path("b.cpf")});
}

// Every way a save names its file, onto a file that exists and onto one that does not: the name
// written is the typed one completed with the request's extension unless it has an offered one,
// and an existing file (after that completion) is replaced only on a second accept of the same
// kind (Return or the button, a double click), with the question saying what confirms.
TEST_F(BrowserTest, SaveAsksBeforeItReplacesWhicheverWayTheFileWasNamed) {
    namespace fs = std::filesystem;
    // These files make completed names collide: "mine.txt" becomes mine.txt.cpf, which exists. In
    // contrast c.txt exists as a file, but its completed name c.txt.cpf does not, so that save
    // needs no question.
    std::ofstream(root.file("mine.txt.cpf")) << "x";
    std::ofstream(root.file("Mix.cpf")) << "x";
    std::ofstream(root.file("dup.CPF")) << "x";
    enum class Way { kTyped, kSuggested, kDoubleClick };
    struct Case {
        const char* title;
        Way way;
        // A leading @ marks a name that is to be typed as an absolute path inside the test folder:
        // "@b" becomes the folder's path followed by "/b".
        const char* name; // typed, suggested or double-clicked
        const char* written;
        bool exists;
    };
    const Case cases[] = {
        {"typed full name", Way::kTyped, "b.cpf", "b.cpf", true},
        {"typed full name, new", Way::kTyped, "new.cpf", "new.cpf", false},
        {"typed name without extension", Way::kTyped, "b", "b.cpf", true},
        {"typed name without extension, new", Way::kTyped, "fresh", "fresh.cpf", false},
        {"typed name up to its dot", Way::kTyped, "Mix.", "Mix.cpf", true},
        {"offered extension in capitals", Way::kTyped, "dup.CPF", "dup.CPF", true},
        {"extension not offered", Way::kTyped, "c.txt", "c.txt.cpf", false},
        {"extension not offered, completed name exists", Way::kTyped, "mine.txt", "mine.txt.cpf", true},
        {"absolute path without extension", Way::kTyped, "@b", "b.cpf", true},
        {"suggested name without extension", Way::kSuggested, "b", "b.cpf", true},
        {"suggested name, new", Way::kSuggested, "Preset 1", "Preset 1.cpf", false},
        {"double click on a listed file", Way::kDoubleClick, "A.CPF", "A.CPF", true},
    };
    for (const Case& c : cases) {
        // The second round changes something only for a double click, which is then confirmed by
        // accept(). Typed and suggested names are confirmed by accept() in both rounds.
        for (bool byButton : {false, true}) {
            SCOPED_TRACE(std::string(c.title) + (byButton ? " (second accept by another way)" : ""));
            CFileDialogRequest r = request(1);
            r.defaultExtension = CString("cpf");
            std::string name = c.name;
            if (name[0] == '@') name = path(name.c_str() + 1);
            // The suggested name has to be in the request before the browser is made, as it is
            // read from there.
            if (c.way == Way::kSuggested) r.fileName = CString(name.c_str());
            CFileDialogBrowser b(r);
            if (c.way == Way::kTyped) type(b, name);
            const auto first = [&] {
                return c.way == Way::kDoubleClick ? b.doubleClick(indexOf(b, c.name)) : b.accept();
            };
            // A new name is done at the first accept, and an existing one never is.
            ASSERT_EQ(first(), !c.exists);
            if (c.exists) {
                EXPECT_EQ(utf8(b.message()), "The file exists: Save or Return again replaces it.");
                EXPECT_EQ(b.chosen().count(), 0);
                // The first click of a double click on the file asked about keeps the question.
                if (c.way == Way::kDoubleClick) b.click(indexOf(b, c.name), false);
                // The second accept, by the same way or by Return/the button.
                ASSERT_TRUE(byButton || c.way != Way::kDoubleClick ? b.accept()
                                                                   : b.doubleClick(indexOf(b, c.name)));
            }
            EXPECT_EQ(chosen(b), std::vector<std::string>{path(c.written)});
            // The browser only chooses a path and writes nothing, so the file's existence is
            // unchanged. That also lets the second round start from the same state.
            EXPECT_TRUE(fs::exists(path(c.written)) == c.exists);
        }
    }
}

TEST_F(BrowserTest, AnotherNameAsksAfresh) {
    CFileDialogRequest r = request(1);
    r.defaultExtension = CString("cpf");
    CFileDialogBrowser b(r);
    // Asked about b.cpf; a click on A.CPF and a Return ask about A.CPF, not replace it.
    b.click(indexOf(b, "b.cpf"), false);
    EXPECT_FALSE(b.accept());
    b.click(indexOf(b, "A.CPF"), false);
    // Selecting another file withdraws the question about b.cpf, and its message with it.
    EXPECT_TRUE(b.message().isEmpty());
    EXPECT_FALSE(b.accept());
    EXPECT_FALSE(b.message().isEmpty());
    // A double click on b.cpf asks again for it.
    EXPECT_FALSE(b.doubleClick(indexOf(b, "b.cpf")));
    // The confirmation is the second double click on the same file, with no other selection in
    // between.
    EXPECT_TRUE(b.doubleClick(indexOf(b, "b.cpf")));
    EXPECT_EQ(chosen(b), std::vector<std::string>{path("b.cpf")});
}

TEST_F(BrowserTest, SaveNamesAreCompletedOnlyWhereTheRequestSaysSo) {
    struct Case {
        std::vector<const char*> types;
        const char* defaultExtension;
        bool completes;
        const char* name;
        const char* expected;
    };
    // An offered extension is kept even if it is not the default one and whatever its case, as in
    // x.CPF. Without a list of types any extension will do, so x.txt stays and only the bare x
    // gets ".csv".
    const Case cases[] = {
        {{"cpf"}, "cpf", true, "mine.txt", "mine.txt.cpf"},
        {{"cbf", "cpf"}, "cbf", true, "x.CPF", "x.CPF"},
        {{"cbf", "cpf"}, "cbf", true, "x", "x.cbf"},
        {{}, "csv", true, "x.txt", "x.txt"},
        {{}, "csv", true, "x", "x.csv"},
        {{"cpf"}, "", true, "x.txt", "x.txt"},
        {{"cpf"}, "cpf", false, "x", "x"},
    };
    for (const Case& c : cases) {
        CFileDialogRequest r = request(1, c.types);
        r.defaultExtension = CString(c.defaultExtension);
        r.completesExtension = c.completes;
        // saveName is static and works on the request and the name alone, so no folder or browser
        // is needed here.
        EXPECT_EQ(utf8(CFileDialogBrowser::saveName(r, CString(c.name))), c.expected) << c.name;
    }
}

TEST_F(BrowserTest, ReturnWithoutAChoiceSaysWhatIsMissing) {
    // Folder mode is left out because there an accept without a choice is valid and takes the
    // current folder.
    for (int32_t mode : {0, 1}) {
        CFileDialogBrowser b(request(mode));
        EXPECT_FALSE(b.accept());
        EXPECT_FALSE(b.message().isEmpty());
        EXPECT_EQ(b.chosen().count(), 0);
    }
}

TEST_F(BrowserTest, SaveStartsWithTheSuggestedNameAndKeepsItOverFolderClicks) {
    CFileDialogRequest r = request(1);
    r.fileName = CString("Mix.cpf");
    CFileDialogBrowser b(r);
    EXPECT_EQ(utf8(b.pathLine()), "Mix.cpf");
    // A click on a file would put that file's name on the line. A folder must not, or browsing to
    // the target folder would lose the suggested name.
    b.click(indexOf(b, "beta"), false);
    EXPECT_EQ(utf8(b.pathLine()), "Mix.cpf");
    EXPECT_FALSE(b.doubleClick(indexOf(b, "beta")));
    ASSERT_TRUE(b.accept());
    // The name is joined to the folder that is current at the accept, not to the one the dialog
    // started in.
    EXPECT_EQ(chosen(b), std::vector<std::string>{path("beta/Mix.cpf")});
}

TEST_F(BrowserTest, PathLineTakesNoControlCharactersAndHasALimit) {
    CFileDialogBrowser b(request(1));
    // Five of the nine are dropped: the newline, 0x01, 0x7F, 0x85 and the lone surrogate 0xD800.
    // The accented letter and the emoji beyond 16 bits must come through whole.
    for (char32_t c :
         {U'a', U'\n', U'\x01', U'\x7F', U'\x85', char32_t(0xD800), U'\xE9', char32_t(0x1F600), U'b'})
        b.typeCharacter(c);
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \x80 escape.
    EXPECT_EQ(utf8(b.pathLine()), "a\xC3\xA9\xF0\x9F\x98\x80"
                                  "b");
    // Ten more characters than the limit are typed, on a line that already holds some. The surplus
    // is ignored, so the length stops exactly at the limit.
    for (int i = 0; i < CFileDialogBrowser::kMaxPathLine + 10; ++i) b.typeCharacter(U'x');
    EXPECT_EQ(b.pathLine().length(), CFileDialogBrowser::kMaxPathLine);
    // A long name is refused by the system, not by a crash.
    EXPECT_FALSE(b.accept());
    EXPECT_EQ(b.chosen().count(), 0);
}

TEST_F(BrowserTest, EraseOnAnEmptyLineGoesUp) {
    CFileDialogRequest r = request(0);
    r.folder = CString(path("Alpha/inner").c_str());
    CFileDialogBrowser b(r);
    // The typed letter makes the first erase an ordinary one: it empties the line and stays in the
    // folder. Only the second, on the empty line, goes to the parent.
    b.typeCharacter(U'q');
    b.erase();
    EXPECT_EQ(utf8(b.folder()), path("Alpha/inner"));
    b.erase();
    EXPECT_EQ(utf8(b.folder()), path("Alpha"));
}

TEST_F(BrowserTest, UnreadableStartFolderFallsBackToHome) {
    CFileDialogRequest r = request(0);
    r.folder = CString(path("missing/deeper").c_str());
    CFileDialogBrowser b(r);
    // The answer is HOME and not the nearest parent that exists, which would be the test folder
    // itself.
    EXPECT_EQ(utf8(b.folder()), path("beta"));
}

TEST(BrowserPath, NormalizeAndJoin) {
    struct Case {
        const char* in;
        const char* out;
    };
    // For example "/a/./b/../c" drops the dot, then b is removed by the two dots, leaving "/a/c".
    // Going up from the root stays at "/", and repeated or trailing slashes disappear.
    const Case cases[] = {{"/", "/"},      {"/a/b/", "/a/b"},     {"//a//b", "/a/b"}, {"/a/./b/../c", "/a/c"},
                          {"/../..", "/"}, {"/a/b/../../..", "/"}};
    for (const Case& c : cases)
        EXPECT_EQ(utf8(CFileDialogBrowser::normalizePath(CString(c.in))), c.out) << c.in;
    // The root already ends in a slash, so joining must not add a second one.
    EXPECT_EQ(utf8(CFileDialogBrowser::joinPath(CString("/"), CString("x"))), "/x");
    EXPECT_EQ(utf8(CFileDialogBrowser::joinPath(CString("/a"), CString("x"))), "/a/x");
}

} // namespace

} // namespace filedialogbrowsertest
