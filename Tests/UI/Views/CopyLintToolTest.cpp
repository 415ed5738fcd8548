// halmira-tool ui lint on copies: an element subtree identical to an earlier one (tags, names,
// attributes in order and children; blanks, line breaks and comments aside) with at least the
// threshold's elements is reported with both lines and fails the lint; smaller copies, subtrees
// that differ in one attribute, and the copies of one fragment joined in two places are not.
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace copylinttooltest {

namespace {

// A definition that the lint builds: a root view, then the test's elements under the bridge, one
// element a line. Lines are counted as they are added, so each case knows where its copies are.
class CDefinition {
public:
    CDefinition() {
        add("<definitions>");
        add("<ui:ui-event-bridge name=\"ui\">");
        add("<ui:window-shared-data name=\"window-shared-data\"/>");
        add("<ui:dynamic-palette name=\"palette\"/>");
        add("<ui:view name=\"root\" is-root-view=\"true\" width=\"100\" height=\"50\"/>");
    }

    // A panel of count elements: the panel and its count - 1 rows, one of which may carry a
    // changed attribute. Returns the panel's line.
    int panel(const std::string& name, int count, const std::string& changedRow = "") {
        const int line = add("<core:object name=\"" + name + "\" kind=\"panel\">");
        for (int i = 1; i < count; ++i) {
            const std::string row = "row" + std::to_string(i);
            add("    <core:object name=\"" + row + "\" size=\"" + (row == changedRow ? "9" : "1") + "\"/>");
        }
        add("</core:object>");
        return line;
    }

    // The same panel written on one line, with a comment among its rows.
    int panelOnOneLine(const std::string& name, int count) {
        std::string text = "<core:object name=\"" + name + "\"   kind=\"panel\"><!-- the rows -->";
        for (int i = 1; i < count; ++i)
            text += "<core:object name=\"row" + std::to_string(i) + "\" size=\"1\"/>";
        return add(text + "</core:object>");
    }

    int add(const std::string& line) {
        m_text += line + "\n";
        return ++m_lines;
    }

    std::string write(kel::test::CTempFolder& dir) {
        const std::string file = dir.file("copies.xml");
        std::ofstream(file, std::ios::binary) << m_text << "</ui:ui-event-bridge>\n</definitions>\n";
        return file;
    }

private:
    std::string m_text;
    int m_lines = 0;
};

struct CCopyCase {
    const char* what;
    std::vector<std::string> arguments; // after the file
    // Builds the definition and returns the lines expected on standard error, without the file.
    std::vector<std::string> (*make)(CDefinition& d);
};

std::string copyLine(const std::string& name, int line, int elements, int first) {
    return std::to_string(line) + ": <core:object name=\"" + name + "\"> (" + std::to_string(elements) +
           " elements) is identical to the one at line " + std::to_string(first);
}

const CCopyCase kCases[] = {
    {"a copy of 20 elements",
     {},
     [](CDefinition& d) {
         const int first = d.panel("a", 20);
         d.add("<core:object name=\"between\"/>");
         return std::vector<std::string>{copyLine("a", d.panel("a", 20), 20, first)};
     }},
    {"copies of 19 elements",
     {},
     [](CDefinition& d) {
         d.panel("a", 19);
         d.panel("a", 19);
         return std::vector<std::string>{};
     }},
    {"one row's attribute differs",
     {},
     [](CDefinition& d) {
         d.panel("a", 25);
         d.panel("a", 25, "row7");
         return std::vector<std::string>{};
     }},
    {"the panels' names differ",
     {},
     [](CDefinition& d) {
         d.panel("a", 25);
         d.panel("b", 25);
         return std::vector<std::string>{};
     }},
    {"a copy written on one line with a comment",
     {},
     [](CDefinition& d) {
         const int first = d.panel("a", 21);
         return std::vector<std::string>{copyLine("a", d.panelOnOneLine("a", 21), 21, first)};
     }},
    {"three copies, each against the first",
     {},
     [](CDefinition& d) {
         const int first = d.panel("a", 20);
         const int second = d.panel("a", 20);
         const int third = d.panel("a", 20);
         return std::vector<std::string>{copyLine("a", second, 20, first), copyLine("a", third, 20, first)};
     }},
    {"a copied window is reported, not the copied panel inside it",
     {},
     [](CDefinition& d) {
         const int first = d.add("<core:object name=\"window\">");
         d.panel("a", 30);
         d.add("</core:object>");
         const int second = d.add("<core:object name=\"window\">");
         d.panel("a", 30);
         d.add("</core:object>");
         return std::vector<std::string>{copyLine("window", second, 31, first)};
     }},
    {"a fragment joined twice is one source; a third, written copy is reported",
     {},
     [](CDefinition& d) {
         d.add("  <!-- @join panel.xml -->");
         const int first = d.panel("a", 20);
         d.add("  <!-- @end panel.xml -->");
         d.add("<core:object name=\"holder\">");
         d.add("    <!-- @join panel.xml -->");
         d.panel("a", 20);
         d.add("    <!-- @end panel.xml -->");
         d.add("</core:object>");
         return std::vector<std::string>{copyLine("a", d.panel("a", 20), 20, first)};
     }},
    {"a smaller threshold",
     {"--min-copy", "5"},
     [](CDefinition& d) {
         const int first = d.panel("a", 5);
         return std::vector<std::string>{copyLine("a", d.panel("a", 5), 5, first)};
     }},
    {"a larger threshold",
     {"--min-copy", "21"},
     [](CDefinition& d) {
         d.panel("a", 20);
         d.panel("a", 20);
         return std::vector<std::string>{};
     }},
};

TEST(CopyLintTool, ReportsCopiesFromTheirSizeWithBothLines) {
    for (const CCopyCase& c : kCases) {
        SCOPED_TRACE(c.what);
        kel::test::CTempFolder dir{"lint-copies"};
        CDefinition definition;
        const std::vector<std::string> expected = c.make(definition);
        const std::string file = definition.write(dir);
        std::vector<std::string> args = {"ui", "lint", file};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        const kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, args);
        std::string lines;
        for (const std::string& line : expected) lines += file + ":" + line + "\n";
        EXPECT_EQ(r.err, lines);
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1);
    }
}

TEST(CopyLintTool, ABadThresholdIsABadArgument) {
    kel::test::CTempFolder dir{"lint-copies-args"};
    CDefinition definition;
    const std::string file = definition.write(dir);
    for (const char* bad : {"0", "1", "x", "-3", "5x"})
        EXPECT_EQ(kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "lint", file, "--min-copy", bad}).status, 2)
            << bad;
    EXPECT_EQ(kel::test::runProgram(HALMIRA_TOOL_PATH, {"ui", "lint", file, "--min-copy"}).status, 2);
}

} // namespace

} // namespace copylinttooltest
