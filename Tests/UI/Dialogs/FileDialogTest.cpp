// File dialogs through the headless answer queue: what the result event carries for each kind of
// request, the remembered folder in both stores (and a damaged one), ids, cancelling, invalid
// modes, results for a closed editor, and delivery on a later turn through the event bridge.
#include "UI/Support/FileDialogTestSupport.h"

#include "Core/App/CAppData.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

namespace filedialogtest {

namespace {

using namespace dialogtest;
using kel::CFileDialog;
using kel::CFileDialogRequest;

using Args = std::map<std::string, std::string>;

// The arguments of the one result heard, without those the registry adds.
Args resultArgs() {
    // A count other than one is recorded as a failure, yet the function goes on, since ASSERT
    // macros cannot be used in a function that returns a value. The empty check below is therefore
    // needed to keep heard()[0] from reading past the end.
    EXPECT_EQ(heard().size(), 1u);
    if (heard().empty()) return {};
    return heard()[0].args;
}

kel::CByteBuffer bytesOf(const std::vector<uint8_t>& v) {
    kel::CByteBuffer b;
    b.resize(int32_t(v.size()));
    // An empty vector may hand out a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (!v.empty()) std::memcpy(b.data(), v.data(), v.size());
    return b;
}

// The serial string form: u32 byte count (little-endian), then the UTF-8 bytes.
std::vector<uint8_t> serialString(const std::string& s) {
    const uint32_t n = uint32_t(s.size());
    std::vector<uint8_t> out(4 + s.size());
    // Shifting by 8 * i writes the lowest byte first whatever the byte order of the machine. For
    // "/ok/" the count is 4, so the result is 04 00 00 00 followed by the four characters.
    for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(n >> (8 * i));
    std::memcpy(out.data() + 4, s.data(), s.size());
    return out;
}

// The folder stored in a store's item, or "(none)".
std::string storedFolder(kel::CAppData& store, const char* item) {
    kel::CByteBuffer bytes;
    store.getData(CString(item), bytes, kel::CAppData::kTagData, true);
    // An item that was never stored leaves the buffer without a full count and reads as "(none)",
    // while a stored empty string has four bytes and gives "". The count itself is skipped and not
    // compared with the length, so a test sees exactly the bytes that follow it.
    if (bytes.size() < 4) return "(none)";
    return std::string(reinterpret_cast<const char*>(bytes.data()) + 4, size_t(bytes.size() - 4));
}

TEST(FileDialogName, SaveNameCharactersBecomeBlanks) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The first row covers each replaced character once. A colon stays, and each replaced
    // character gives its own blank: "//" becomes two blanks, not one, so the length of the name
    // does not change.
    const Case cases[] = {
        {"a|b\\c/d*e\"f>g<h?i", "a b c d e f g h i"},
        {"Drums: kick/snare?", "Drums: kick snare "},
        {"//", "  "},
        {"plain name.cpf", "plain name.cpf"},
        {"", ""},
    };
    for (const Case& c : cases) {
        CString name(c.in);
        CFileDialog::sanitizeSaveName(name);
        EXPECT_EQ(text(name), c.out) << c.in;
    }
}

TEST_F(DialogFixture, SaveRequestSuggestsTheSanitisedName) {
    CFileDialogRequest r = request(CFileDialogRequest::kModeSave);
    r.fileName = CString("Live/Mix: A?");
    // The answer is queued before the dialog opens because the dialog takes it while the loop
    // runs. Cancelling is enough here: the test looks at the request the backend received, not at
    // a result.
    answers.cancel();
    ASSERT_EQ(open(r), "");
    loop.runUntilIdle();
    ASSERT_EQ(answers.requests.size(), 1u);
    // The name is cleaned before the backend sees it: the slash and the question mark of
    // "Live/Mix: A?" turn into blanks, and the one at the end is not trimmed.
    EXPECT_EQ(text(answers.requests[0].fileName), "Live Mix: A ");
    EXPECT_TRUE(heard().empty());
}

// One row of the table below: the request's settings, the paths the dialog answers with, and the
// complete set of arguments expected in the event. The completes member comes last and has a
// default, so rows that want completion can leave it out.
struct ResultCase {
    const char* title;
    int32_t mode;
    bool multi;
    std::vector<const char*> types;
    const char* defaultExtension;
    std::vector<std::string> answer;
    Args expected;
    bool completes = true;
};

// Adds the table parameter to the shared fixture, so each row runs as its own test with a fresh
// dialog setup.
class DialogResults : public DialogFixture, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(DialogResults, ResultEventCarriesTheChoice) {
    const ResultCase& c = GetParam();
    CFileDialogRequest r = request(c.mode);
    r.isMultiSelect = c.multi;
    // The key is the extension and the value its label. Every label is the same text, so the
    // extension expected in a row can come from nothing but the keys or the default extension.
    for (const char* t : c.types) r.fileTypes.findOrInsert(CString(t))->value = CString("files");
    r.defaultExtension = CString(c.defaultExtension);
    r.completesExtension = c.completes;
    answers.answer(c.answer);
    ASSERT_EQ(open(r), "");
    loop.runUntilIdle();
    // The maps are compared whole, so an argument too many fails as well: a multi-select result
    // must not also carry "filename", and a single one must not carry "count".
    EXPECT_EQ(resultArgs(), c.expected);
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(heard()[0].sender, "ui.root");
}

// The extension added to a bare name is the default one if given, else the first type in sorted
// order: csv, cbf and txt turn "Bank" into "Bank.cbf", although csv was inserted first. A name
// that has an extension keeps it, case included. Multi-select switches to "count" plus names
// numbered from 0, even for one file and in save mode. Folder mode puts the whole path in "path"
// and leaves "filename" empty. The titles become test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Choices, DialogResults,
    ::testing::Values(ResultCase{"OpenAddsTheOnlyType",
                                 0,
                                 false,
                                 {"cpf"},
                                 "",
                                 {"/x/Preset"},
                                 {{"path", "/x/"}, {"filename", "Preset.cpf"}}},
                      // A request that turns completion off keeps the name as chosen, in open
                      // and in save mode alike.
                      ResultCase{"OpenWithoutCompletionKeepsTheName",
                                 0,
                                 false,
                                 {"aif", "csf", "csv"},
                                 "",
                                 {"/x/Mix"},
                                 {{"path", "/x/"}, {"filename", "Mix"}},
                                 false},
                      ResultCase{"SaveWithoutCompletionKeepsTheName",
                                 1,
                                 false,
                                 {"csf"},
                                 "csf",
                                 {"/x/Mix"},
                                 {{"path", "/x/"}, {"filename", "Mix"}},
                                 false},
                      ResultCase{"OpenKeepsAnExtension",
                                 0,
                                 false,
                                 {"cpf"},
                                 "",
                                 {"/x/P.CPF"},
                                 {{"path", "/x/"}, {"filename", "P.CPF"}}},
                      ResultCase{"FirstTypeInExtensionOrder",
                                 1,
                                 false,
                                 {"csv", "cbf", "txt"},
                                 "",
                                 {"/x/y/Bank"},
                                 {{"path", "/x/y/"}, {"filename", "Bank.cbf"}}},
                      ResultCase{"GivenDefaultExtensionWins",
                                 1,
                                 false,
                                 {"cbf"},
                                 "cpf",
                                 {"/x/Name"},
                                 {{"path", "/x/"}, {"filename", "Name.cpf"}}},
                      ResultCase{"MultiTwoFiles",
                                 0,
                                 true,
                                 {"csv"},
                                 "",
                                 {"/x/a.csv", "/x/b.csv"},
                                 {{"path", "/x/"}, {"count", "2"}, {"0", "a.csv"}, {"1", "b.csv"}}},
                      ResultCase{"MultiOneFile",
                                 0,
                                 true,
                                 {"csv"},
                                 "",
                                 {"/x/a.csv"},
                                 {{"path", "/x/"}, {"count", "1"}, {"0", "a.csv"}}},
                      ResultCase{"MultiInTheRootFolder",
                                 0,
                                 true,
                                 {},
                                 "",
                                 {"/a.csv"},
                                 {{"path", "/"}, {"count", "1"}, {"0", "a.csv"}}},
                      ResultCase{"FolderKeepsThePathWhole",
                                 2,
                                 false,
                                 {},
                                 "",
                                 {"/home/u/Music"},
                                 {{"path", "/home/u/Music"}, {"filename", ""}}},
                      ResultCase{"SaveWithMultiUsesNumberedNames",
                                 1,
                                 true,
                                 {"cpf"},
                                 "",
                                 {"/p/q"},
                                 {{"path", "/p/"}, {"count", "1"}, {"0", "q.cpf"}}},
                      ResultCase{"NonAsciiNamesPassUnchanged",
                                 0,
                                 false,
                                 {"cpf"},
                                 "",
                                 {"/Mus\xC3\xAFk/\xE6\x97\xA5\xE6\x9C\xAC"},
                                 {{"path", "/Mus\xC3\xAFk/"}, {"filename", "\xE6\x97\xA5\xE6\x9C\xAC.cpf"}}}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.title); });

TEST_F(DialogFixture, ResultCarriesTheRequestsOwnArguments) {
    CFileDialogRequest r = request(CFileDialogRequest::kModeOpen);
    // The number is set as an integer but is heard as the text "3", next to the path and filename
    // that the dialog adds.
    r.resultParams.findOrInsertCStr("slot")->value.setInt(3);
    r.resultParams.findOrInsertCStr("what")->value.setText(CString("curve"));
    answers.answer({"/data/curve.csv"});
    ASSERT_EQ(open(r), "");
    loop.runUntilIdle();
    EXPECT_EQ(resultArgs(),
              (Args{{"slot", "3"}, {"what", "curve"}, {"path", "/data/"}, {"filename", "curve.csv"}}));
}

TEST_F(DialogFixture, FolderKeysRememberInTheirStoreAndTheNextDialogStartsThere) {
    struct Case {
        const char* key;
        kel::CAppData* store;
        const char* item;
        kel::CAppData* other;
    };
    // A leading slash in the key selects the global store and is not part of the item's name:
    // "/lastdir" is kept there as "lastdir". A key without the slash goes to the local store under
    // its own name.
    const Case cases[] = {{"/lastdir", global.get(), "lastdir", local.get()},
                          {"presetdir", local.get(), "presetdir", global.get()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Both rows run in one fixture, so what the previous row left must go; the checks below
        // index the requests from 0.
        heard().clear();
        answers.requests.clear();
        CFileDialogRequest r = request(CFileDialogRequest::kModeOpen);
        r.folder = CString("/start");
        r.folderKey = CString(c.key);
        answers.answer({"/music/set/a.wav"});
        ASSERT_EQ(open(r), "");
        loop.runUntilIdle();
        // The remembered folder is the chosen file's path up to and including its last slash, so
        // "/music/set/a.wav" leaves "/music/set/".
        EXPECT_EQ(storedFolder(*c.store, c.item), "/music/set/");
        EXPECT_EQ(storedFolder(*c.other, c.item), "(none)");
        // The other store is also asked for the key as written, so an item stored there with its
        // slash still on would be noticed.
        EXPECT_EQ(storedFolder(*c.other, c.key), "(none)");
        answers.cancel();
        // The same request is opened again, still naming "/start". The second dialog must begin in
        // "/music/set/" all the same: a remembered folder goes before the request's own.
        ASSERT_EQ(open(r), "");
        loop.runUntilIdle();
        ASSERT_EQ(answers.requests.size(), 2u);
        EXPECT_EQ(text(answers.requests[0].folder), "/start");
        EXPECT_EQ(text(answers.requests[1].folder), "/music/set/");
    }
}

TEST_F(DialogFixture, DamagedRememberedFolderIsLoggedAndIgnored) {
    struct Case {
        const char* title;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> trailing = serialString("/ok/");
    // The count still says 4 but five bytes follow it, so the string is readable and the item as a
    // whole is not.
    trailing.push_back(7);
    // The byte C3 begins a two-byte UTF-8 sequence, and "(" cannot continue one. The count is
    // right, so the text alone is at fault.
    std::vector<uint8_t> badUtf8 = serialString("/a\xC3(b/");
    // In the first two rows the count runs past the data: 10 00 00 00 announces 16 bytes where two
    // follow. The last row is well formed, but an empty string names no folder and is treated like
    // the damaged ones.
    const Case cases[] = {
        {"garbage", {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02}},
        {"count past the end", {0x10, 0, 0, 0, '/', 'a'}},
        {"bytes after the string", trailing},
        {"invalid UTF-8", badUtf8},
        {"empty string", serialString("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        answers.requests.clear();
        // The bytes are written straight into the local store, where a key without a leading slash
        // is looked up. An empty message means that the store accepted them.
        ASSERT_EQ(kel::test::takeMessage(
                      local->setData(CString("dir"), bytesOf(c.bytes), nullptr, kel::CAppData::kTagData)),
                  "");
        CFileDialogRequest r = request(CFileDialogRequest::kModeOpen);
        r.folder = CString("/own/folder");
        r.folderKey = CString("dir");
        answers.cancel();
        // Capturing starts after the item has been stored, so the single line expected below can
        // come only from opening and running the dialog.
        kel::test::CLogCapture log;
        ASSERT_EQ(open(r), "");
        loop.runUntilIdle();
        ASSERT_EQ(answers.requests.size(), 1u);
        EXPECT_EQ(text(answers.requests[0].folder), "/own/folder");
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("remembered folder 'dir' cannot be read"), std::string::npos) << lines[0];
    }
}

TEST_F(DialogFixture, IdsGrowByOnePerScheduledDialog) {
    // nextId tells the id the next dialog will get without using it up. The two opens below
    // therefore take first and first + 1, and the next one free is first + 2.
    const int32_t first = CFileDialog::nextId();
    EXPECT_GE(first, 1);
    answers.cancel();
    answers.cancel();
    ASSERT_EQ(open(request(CFileDialogRequest::kModeOpen)), "");
    ASSERT_EQ(open(request(CFileDialogRequest::kModeSave)), "");
    // The entries are read before the loop runs, because a dialog that has closed is no longer
    // found. A loop pointer that is not null marks an entry that exists.
    EXPECT_EQ(CFileDialog::findPending(first).request.mode, 0);
    EXPECT_NE(CFileDialog::findPending(first).loop, nullptr);
    EXPECT_EQ(CFileDialog::findPending(first + 1).request.mode, 1);
    EXPECT_EQ(CFileDialog::nextId(), first + 2);
    // A refused open takes no id.
    EXPECT_NE(kel::test::takeMessage(CFileDialog::open(nullptr, request(0))), "");
    // The open without an editor was refused with a message, and the counter stands where it was.
    EXPECT_EQ(CFileDialog::nextId(), first + 2);
    loop.runUntilIdle();
}

TEST_F(DialogFixture, CancelledDialogSendsNothingAndIsClosed) {
    // The count belongs to the class and not to this fixture, so the test compares it with its
    // value at the start instead of with zero.
    const int32_t before = CFileDialog::pendingCount();
    const int32_t id = CFileDialog::nextId();
    answers.cancel();
    ASSERT_EQ(open(request(CFileDialogRequest::kModeOpen)), "");
    EXPECT_EQ(CFileDialog::pendingCount(), before + 1);
    loop.runOnce(); // the dialog runs and is cancelled; its close comes on a later turn
    // Cancelling does not remove the entry in the same turn. It must still be found here and be
    // gone once the loop has run dry.
    EXPECT_NE(CFileDialog::findPending(id).loop, nullptr);
    loop.runUntilIdle();
    EXPECT_EQ(CFileDialog::findPending(id).loop, nullptr);
    EXPECT_EQ(CFileDialog::pendingCount(), before);
    EXPECT_TRUE(heard().empty());
}

TEST_F(DialogFixture, ResultArrivesOnALaterTurnThroughTheBridge) {
    answers.answer({"/x/a.cpf"});
    ASSERT_EQ(open(request(CFileDialogRequest::kModeOpen)), "");
    EXPECT_TRUE(answers.requests.empty()); // open only schedules
    loop.runOnce();                        // the dialog runs and sends its result
    EXPECT_EQ(answers.requests.size(), 1u);
    // The backend has been asked and has answered, but the event is still on its way: the listener
    // hears it one turn later. A caller must not expect the result in the turn in which the dialog
    // ends.
    EXPECT_TRUE(heard().empty());
    loop.runOnce();
    EXPECT_EQ(heard().size(), 1u);
}

TEST_F(DialogFixture, ResultForAClosedEditorIsDropped) {
    const int32_t before = CFileDialog::pendingCount();
    answers.answer({"/x/a.cpf"});
    ASSERT_EQ(open(request(CFileDialogRequest::kModeOpen)), "");
    // The editor goes after the dialog was scheduled and before it runs. The dialog still asks the
    // backend, as the one request below shows, but its result reaches nobody, and its pending
    // entry is removed all the same.
    editor.root->destroy();
    editor.root = nullptr;
    loop.runUntilIdle();
    EXPECT_EQ(answers.requests.size(), 1u);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(CFileDialog::pendingCount(), before);
}

TEST_F(DialogFixture, InvalidModeIsLoggedAndLeavesNoPendingEntry) {
    // The modes in use are 0 to 2 (open, save, folder), so -1 and 3 are the nearest values outside
    // on either side, and 77 lies well beyond.
    for (int32_t mode : {-1, 3, 77}) {
        SCOPED_TRACE(mode);
        const int32_t before = CFileDialog::pendingCount();
        kel::test::CLogCapture log;
        // open accepts the bad mode without a message; the error shows up as a log line once the
        // loop has run. The backend is never asked, so no answer is queued.
        ASSERT_EQ(open(request(mode)), "");
        loop.runUntilIdle();
        EXPECT_EQ(CFileDialog::pendingCount(), before);
        EXPECT_TRUE(answers.requests.empty());
        const std::vector<std::string> lines = log.lines();
        // This has to be an ASSERT: with no line logged, the next check would read lines[0] from
        // an empty vector.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Invalid file dialog mode.");
    }
}

TEST_F(DialogFixture, WithoutABackendTheDialogCancelsWithALogLine) {
    CFileDialog::setBackend(nullptr);
    kel::test::CLogCapture log;
    const int32_t before = CFileDialog::pendingCount();
    // Opening succeeds even with no backend set. The dialog then ends like a cancelled one, with
    // no event and no entry left, and the one log line is what tells the two apart.
    ASSERT_EQ(open(request(CFileDialogRequest::kModeOpen)), "");
    loop.runUntilIdle();
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(CFileDialog::pendingCount(), before);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(FileDialogResult, CancelledListsBuildNothing) {
    CFileDialogRequest r;
    kel::CAttrMap params;
    params.findOrInsertCStr("keep")->value.setInt(1);
    // Two lists count as cancelled: one without entries, and one whose first entry is blank, even
    // though "a" follows it. In both cases buildResult returns false and leaves the caller's
    // parameters alone, so "keep" is still the single entry at the end.
    kel::CStringArray empty, blankFirst;
    blankFirst.add(CString());
    blankFirst.add(CString("a"));
    EXPECT_FALSE(CFileDialog::buildResult(r, empty, params));
    EXPECT_FALSE(CFileDialog::buildResult(r, blankFirst, params));
    EXPECT_EQ(params.count(), 1);
}

} // namespace

} // namespace filedialogtest
