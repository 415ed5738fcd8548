// halmira-tool defs join end to end: the parts of a folder joined in the order of its list, byte
// for byte, fragments joined where a part names them (indented as the naming line, between it
// and an end marker); and the build's guard that the list and the folder agree: a file that is
// neither listed nor joined, a name without its file, a name listed twice and a fragment that
// joins another each end with the place and status 1 and leave the output as it was.
#include "Support/FileBytes.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace defsjointooltest {

namespace {

std::string readFile(const std::string& path) {
    return kel::test::readWholeFile(path);
}

struct CJoinCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files; // the folder, parts.txt included
    int status;
    std::string expected; // the joined text, or a line of the error output
};

const std::string kHead = "<?xml version=\"1.0\"?>\n<definitions>\n";
const std::string kTail = "</definitions>\n";

const CJoinCase kCases[] = {
    {"parts in the list's order, byte for byte; comments, blank lines and other files skipped",
     {{"parts.txt", "# order\n\nhead.xml\n  body.xml  \ntail.xml"},
      {"tail.xml", kTail},
      {"head.xml", kHead},
      {"body.xml", "    <a x=\"1\"/>\r\n\n    <!-- @joined b.xml -->\n    <b/>"},
      {"notes.txt", "not a part"}},
     0,
     kHead + "    <a x=\"1\"/>\r\n\n    <!-- @joined b.xml -->\n    <b/>" + kTail},
    {"a fragment joined twice, indented as each directive, blank lines left empty",
     {{"parts.txt", "head.xml\nbody.xml\ntail.xml\n"},
      {"head.xml", kHead},
      {"tail.xml", kTail},
      {"body.xml", "    <a>\n        <!-- @join row.xml -->\n    </a>\n  <!--   @join row.xml   -->"},
      {"row.xml", "<r n=\"1\"/>\n\n    <r n=\"2\"/>"}},
     0,
     kHead +
         "    <a>\n        <!-- @join row.xml -->\n        <r n=\"1\"/>\n\n            <r n=\"2\"/>\n"
         "        <!-- @end row.xml -->\n    </a>\n"
         "  <!--   @join row.xml   -->\n  <r n=\"1\"/>\n\n      <r n=\"2\"/>\n  <!-- @end row.xml -->\n" +
         kTail},
    {"a file neither listed nor joined",
     {{"parts.txt", "head.xml\ntail.xml\n"},
      {"head.xml", kHead},
      {"tail.xml", kTail},
      {"window.xml", "<w/>\n"}},
     1,
     "/window.xml: neither named in parts.txt nor joined by a part\n"},
    {"a name without its file",
     {{"parts.txt", "head.xml\nwindow.xml\ntail.xml\n"}, {"head.xml", kHead}, {"tail.xml", kTail}},
     1,
     "/parts.txt:2: no part 'window.xml'"},
    {"a name listed twice",
     {{"parts.txt", "head.xml\ntail.xml\nhead.xml\n"}, {"head.xml", kHead}, {"tail.xml", kTail}},
     1,
     "/parts.txt:3: 'head.xml' is listed twice\n"},
    {"a name outside the folder",
     {{"parts.txt", "head.xml\n../tail.xml\n"}, {"head.xml", kHead}},
     1,
     "/parts.txt:2: '../tail.xml' is not a file of "},
    {"a fragment without its file",
     {{"parts.txt", "head.xml\n"}, {"head.xml", kHead + "\n    <!-- @join row.xml -->\n"}},
     1,
     "/head.xml:4: no fragment 'row.xml' in "},
    {"a fragment that joins another",
     {{"parts.txt", "head.xml\n"},
      {"head.xml", kHead + "<!-- @join row.xml -->\n"},
      {"row.xml", "<r/>\n<!-- @join cell.xml -->\n"},
      {"cell.xml", "<c/>\n"}},
     1,
     "/row.xml:2: a joined fragment joins no other ('cell.xml')\n"},
};

TEST(DefsJoinTool, JoinsTheListedPartsAndRefusesAListThatDisagreesWithTheFolder) {
    for (const CJoinCase& c : kCases) {
        SCOPED_TRACE(c.what);
        kel::test::CTempFolder dir{"defs-join"};
        ASSERT_FALSE(dir.path().empty());
        for (const auto& [name, text] : c.files) std::ofstream(dir.file(name), std::ios::binary) << text;
        kel::test::CTempFolder outDir{"defs-join-out"};
        const std::string out = outDir.file("joined.xml");
        std::ofstream(out, std::ios::binary) << "earlier";
        const kel::test::CToolResult r =
            kel::test::runProgram(HALMIRA_TOOL_PATH, {"defs", "join", dir.file("parts.txt"), out});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(readFile(out), c.expected);
        } else {
            EXPECT_NE(r.err.find(dir.path() + c.expected), std::string::npos) << r.err;
            EXPECT_EQ(readFile(out), "earlier");
        }
    }
}

TEST(DefsJoinTool, BadArgumentsAndAMissingList) {
    EXPECT_EQ(kel::test::runProgram(HALMIRA_TOOL_PATH, {"defs", "join", "parts.txt"}).status, 2);
    kel::test::CTempFolder dir{"defs-join-args"};
    const kel::test::CToolResult r = kel::test::runProgram(
        HALMIRA_TOOL_PATH, {"defs", "join", dir.file("parts.txt"), dir.file("out.xml")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dir.file("parts.txt") + ": cannot be read\n");
}

} // namespace

} // namespace defsjointooltest
