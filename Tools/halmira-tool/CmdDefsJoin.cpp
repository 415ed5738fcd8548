// halmira-tool defs join LIST OUT: joins a definition written in parts (the editor's, one part per
// window or group of templates) into the one file that the compiler and every other reader take.
// LIST names the parts in their order, one file name a line of the folder LIST lies in; blank
// lines and lines starting with '#' are skipped. The parts are copied byte for byte, except that
// a line "<!-- @join NAME -->" in a part is followed by the fragment NAME of the same folder,
// indented as the line, and an end marker (DefsJoin.h): so a piece of the definition that two
// places need is written once. A fragment joins no other.
// Every .xml file of the folder must be a part or a joined fragment, and every name must have its
// file: a part left out of the order, or a name without its file, would leave the editor
// quietly without a window. Each failure is a line "FILE:LINE: reason" or "FILE: reason" on
// standard error and the status is 1; OUT is then left as it was. Bad arguments give status 2.
#include "DefsJoin.h"
#include "ToolCommand.h"
#include "ToolSupport.h"

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CFileWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace kel::tool {

namespace {

namespace fs = std::filesystem;

const char* const kUsage = "defs join LIST OUT";

bool readText(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The text's lines, each with its line break (the last one may have none).
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, next - at));
        at = next;
    }
    return lines;
}

// A name of the list or of a directive: a file right in the folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

class CJoin {
public:
    explicit CJoin(const fs::path& list) : m_list(list), m_folder(list.parent_path()) {}

    // Joins into m_out; false after reporting each failure. [main thread]
    bool run() {
        std::string listText;
        if (!readText(m_list, listText)) return fail(m_list.string() + ": cannot be read");
        const std::vector<std::string> lines = splitLines(listText);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string name = trimmed(lines[i]);
            if (name.empty() || name[0] == '#') continue;
            const std::string where = m_list.string() + ":" + std::to_string(i + 1);
            if (!isPlainName(name)) {
                fail(where + ": '" + name + "' is not a file of " + m_folder.string());
            } else if (!m_used.insert(name).second) {
                fail(where + ": '" + name + "' is listed twice");
            } else {
                joinPart(name, where);
            }
        }
        checkFolder();
        return m_ok;
    }

    const std::string& output() const { return m_out; }

private:
    static std::string trimmed(const std::string& line) {
        const size_t first = line.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return std::string();
        return line.substr(first, line.find_last_not_of(" \t\r\n") + 1 - first);
    }

    bool fail(const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
        m_ok = false;
        return false;
    }

    void joinPart(const std::string& name, const std::string& where) {
        std::string text;
        if (!readText(m_folder / name, text)) {
            fail(where + ": no part '" + name + "' (" + (m_folder / name).string() + ")");
            return;
        }
        const std::vector<std::string> lines = splitLines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            m_out += lines[i];
            std::string indent, fragment;
            if (!parseJoinLine(lines[i], kJoinWord, indent, fragment)) continue;
            const std::string at = (m_folder / name).string() + ":" + std::to_string(i + 1);
            if (lines[i].back() != '\n') m_out += '\n';
            joinFragment(fragment, indent, at);
            m_out += indent + "<!-- " + kJoinEndWord + " " + fragment + " -->\n";
        }
    }

    void joinFragment(const std::string& name, const std::string& indent, const std::string& where) {
        std::string text;
        if (!isPlainName(name) || !readText(m_folder / name, text)) {
            fail(where + ": no fragment '" + name + "' in " + m_folder.string());
            return;
        }
        m_used.insert(name);
        const std::vector<std::string> lines = splitLines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string nestedIndent, nested;
            if (parseJoinLine(lines[i], kJoinWord, nestedIndent, nested)) {
                fail((m_folder / name).string() + ":" + std::to_string(i + 1) +
                     ": a joined fragment joins no other ('" + nested + "')");
                continue;
            }
            // Blank lines stay empty: no trailing blanks from the indentation.
            if (lines[i] != "\n" && lines[i] != "\r\n") m_out += indent;
            m_out += lines[i];
        }
        if (!m_out.empty() && m_out.back() != '\n') m_out += '\n';
    }

    // Every .xml file of the folder is a part or a fragment.
    void checkFolder() {
        std::error_code ec;
        std::set<std::string> strays;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".xml" && !m_used.count(name)) strays.insert(name);
        }
        if (ec) fail(m_folder.string() + ": cannot be listed (" + ec.message() + ")");
        for (const std::string& name : strays)
            fail((m_folder / name).string() + ": neither named in " + m_list.filename().string() +
                 " nor joined by a part");
    }

    fs::path m_list;
    fs::path m_folder;
    std::set<std::string> m_used; // the parts and fragments joined
    std::string m_out;
    bool m_ok = true;
};

int runJoin(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: halmira-tool %s\n", kUsage);
        return 2;
    }
    CJoin join{fs::path(argv[2])};
    if (!join.run()) return 1;
    const std::string& text = join.output();
    CFileWriter writer;
    CError* error = writer.open(CString(argv[3]), false);
    if (!error && (error = writer.write(text.data(), int32_t(text.size()))) != nullptr) {
        CError::destroy(writer.discard());
    } else if (!error) {
        error = writer.close();
    }
    if (error) return failWithError(argv[3], error);
    return 0;
}

const CToolCommand s_join("defs", "join", kUsage, runJoin);

} // namespace

} // namespace kel::tool
