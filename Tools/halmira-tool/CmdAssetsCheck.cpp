// halmira-tool assets check --gfx DIR DEFS.xml...: the guard between the definitions and the
// generated fonts and image sets. At run time a missing range or image falls back to entry 0 or
// to nothing, and a missing glyph draws glyph 164, all without a word; here each such reference
// fails the build instead. Checked, with DIR the folder the build generates Fonts/ and Imagesets/
// into (resource names "../../../Gfx/X" are looked up as DIR/X):
//   - every "file" of a font or image-set object names a file that loads;
//   - every image-set path ("image-set", "[IMG=set#range...]" in texts) names a declared set,
//     every range ("image-set-range", the text's range) exists, and the image it starts at (plus
//     "image-set-index") is drawn;
//   - every character of an attribute value or text has a glyph in each font the definitions
//     declare (any of them may draw any text).
// Every fault is listed as FILE:LINE: what and name; then status 1.
#include "ToolCommand.h"
#include "ToolSupport.h"

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Other/CFont.h"
#include "Other/CImageSet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kel::tool {

namespace {

// Reads the definitions into flat lists of elements and texts, from all the files together, then
// makes two passes over them. The first pass loads the image sets and font styles into the
// checker's maps. The second tests references and characters against those maps, so it gives right
// answers only once the first has finished. Faults are printed and counted while the check goes
// on, but a definitions file that cannot be read or parsed ends the run at once.
const char* const kUsage = "assets check --gfx DIR DEFS.xml...";

struct CAttr {
    std::string name, value;
    // The line where the attribute's name starts, which may lie below the line of its element's
    // tag.
    int line = 0;
};

// One opening tag. Nesting is not kept as a tree: the dotted path alone says where the element
// sits, and that is how styles find their font and references find their set.
struct CElement {
    std::string tag;
    std::vector<CAttr> attrs;
    std::string path; // object path from the root: the names of the named ancestors and itself
    std::string file; // the definitions file
    int line = 0;
    // Returns the first attribute of that name, or null. The pointer points into attrs, so it must
    // not be kept across a change to that vector.
    const CAttr* find(const char* n) const {
        for (const CAttr& a : attrs)
            if (a.name == n) return &a;
        return nullptr;
    }
};

struct CText {
    std::string text;
    std::string file;
    int line = 0;
};

// Turns the five named entities and the decimal or hexadecimal character references into UTF-8.
// Anything it does not recognise stays as written: for "&foo;" the '&' is copied and the scan goes
// on with the 'f'.
std::string decodeEntities(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const size_t semi = s.find(';', i);
        if (semi == std::string::npos) {
            out += s[i];
            continue;
        }
        const std::string e = s.substr(i + 1, semi - i - 1);
        // Zero means "not recognised", so "&#0;" also stays as literal text and no zero byte gets
        // into the result.
        uint32_t c = 0;
        if (e == "amp")
            c = '&';
        else if (e == "lt")
            c = '<';
        else if (e == "gt")
            c = '>';
        else if (e == "quot")
            c = '"';
        else if (e == "apos")
            c = '\'';
        else if (e.size() > 1 && e[0] == '#')
            c = uint32_t(e[1] == 'x' || e[1] == 'X' ? std::strtoul(e.c_str() + 2, nullptr, 16)
                                                    : std::strtoul(e.c_str() + 1, nullptr, 10));
        if (!c) {
            out += s[i];
            continue;
        }
        // The size of the code point picks one to four UTF-8 bytes. "&#xE9;" is 233, below 0x800,
        // so it becomes 0xC0 | 3 = 0xC3 and 0x80 | 41 = 0xA9.
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 63));
        else if (c < 0x10000)
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 63)), out += char(0x80 | (c & 63));
        else
            out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 63)),
                out += char(0x80 | ((c >> 6) & 63)), out += char(0x80 | (c & 63));
        // Stops on the semicolon; the loop's own increment then steps past it.
        i = semi;
    }
    return out;
}

// Fonts are asked for glyphs by code point, so the UTF-8 bytes have to be grouped into characters
// first.
std::vector<uint32_t> codePoints(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        out.push_back(tool::decodeUtf8At(s, i, n));
        i += n;
    }
    return out;
}

// A small XML reader for our definitions: elements with their attributes and lines, texts between
// tags; comments, declarations and processing instructions skipped. False on malformed input.
bool readDefinitions(const std::string& file, std::vector<CElement>& elements, std::vector<CText>& texts,
                     std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file + ": cannot read";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string s = ss.str();
    int line = 1;
    std::vector<std::string> stack; // paths of the open elements
    size_t i = 0;
    // Moves forward while counting newlines. A step that may cross a newline must go through here,
    // or later faults name the wrong line; the loops that use a bare i++ stop at white space and
    // so never pass one.
    const auto advance = [&](size_t to) {
        for (; i < to && i < s.size(); ++i)
            if (s[i] == '\n') ++line;
    };
    while (i < s.size()) {
        if (s[i] != '<') {
            const size_t next = s.find('<', i);
            const size_t end = next == std::string::npos ? s.size() : next;
            const std::string text = decodeEntities(s.substr(i, end - i));
            // Stored before advance() runs, so a text carries the line where its run begins,
            // directly after the preceding tag. Runs of white space alone are indentation and are
            // dropped.
            if (text.find_first_not_of(" \t\r\n") != std::string::npos) texts.push_back({text, file, line});
            advance(end);
            continue;
        }
        // Must come before the "<!" test below, which matches comments too and would end one at
        // the first '>' inside it.
        if (s.compare(i, 4, "<!--") == 0) {
            const size_t end = s.find("-->", i);
            if (end == std::string::npos)
                return error = file + ":" + std::to_string(line) + ": unclosed comment", false;
            advance(end + 3);
            continue;
        }
        if (s.compare(i, 2, "<?") == 0 || s.compare(i, 2, "<!") == 0) {
            // The missing '>' needs its own case: npos + 1 wraps to 0, advance(0) would not move,
            // and the loop would never end.
            advance(s.find('>', i) == std::string::npos ? s.size() : s.find('>', i) + 1);
            continue;
        }
        if (s.compare(i, 2, "</") == 0) {
            if (stack.empty())
                return error = file + ":" + std::to_string(line) + ": unbalanced closing tag", false;
            // A closing tag ends the innermost open element; its name is not compared with the
            // opening one.
            stack.pop_back();
            advance(s.find('>', i) == std::string::npos ? s.size() : s.find('>', i) + 1);
            continue;
        }
        CElement e;
        e.file = file;
        // Taken before the attributes are read, since they may run over several lines.
        e.line = line;
        advance(i + 1);
        while (i < s.size() && !isspace(uint8_t(s[i])) && s[i] != '>' && s[i] != '/') e.tag += s[i++];
        bool selfClosing = false;
        for (;;) {
            while (i < s.size() && isspace(uint8_t(s[i]))) advance(i + 1);
            if (i >= s.size())
                return error = file + ":" + std::to_string(e.line) + ": unclosed element", false;
            if (s[i] == '/') {
                selfClosing = true;
                advance(i + 1);
                continue;
            }
            if (s[i] == '>') {
                advance(i + 1);
                break;
            }
            CAttr a;
            a.line = line;
            while (i < s.size() && s[i] != '=' && !isspace(uint8_t(s[i])) && s[i] != '>') a.name += s[i++];
            while (i < s.size() && isspace(uint8_t(s[i]))) advance(i + 1);
            if (i >= s.size() || s[i] != '=')
                return error =
                           file + ":" + std::to_string(line) + ": attribute '" + a.name + "' has no value",
                       false;
            advance(i + 1);
            while (i < s.size() && isspace(uint8_t(s[i]))) advance(i + 1);
            if (i >= s.size() || (s[i] != '"' && s[i] != '\''))
                return error =
                           file + ":" + std::to_string(line) + ": attribute '" + a.name + "' is not quoted",
                       false;
            const char q = s[i];
            // The closing quote is searched in the raw text and entities are decoded afterwards,
            // so a &quot; inside the value does not end it.
            const size_t close = s.find(q, i + 1);
            if (close == std::string::npos)
                return error = file + ":" + std::to_string(line) + ": unclosed value of '" + a.name + "'",
                       false;
            a.value = decodeEntities(s.substr(i + 1, close - i - 1));
            advance(close + 1);
            e.attrs.push_back(a);
        }
        const std::string parent = stack.empty() ? std::string() : stack.back();
        const CAttr* name = e.find("name");
        // An element without a name takes its parent's path unchanged: "title" inside an unnamed
        // element inside "main" becomes "main.title".
        e.path = name ? (parent.empty() ? name->value : parent + "." + name->value) : parent;
        // Unnamed elements are pushed as well, because each closing tag pops one entry. A
        // self-closing element has no closing tag and must not be pushed.
        if (!selfClosing) stack.push_back(e.path);
        elements.push_back(std::move(e));
    }
    return true;
}

class CChecker {
public:
    CChecker(std::string gfx) : m_gfx(std::move(gfx)) {}
    int run(const std::vector<std::string>& files);

private:
    // Faults do not stop the check; the count only decides the status that run() returns.
    void fault(const std::string& file, int line, const std::string& what) {
        std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, what.c_str());
        ++m_faults;
    }
    // With DIR "/build/Gfx", "../../../Gfx/Fonts/a.xml" becomes "/build/Gfx/Fonts/a.xml". A name
    // without the prefix passes through unchanged.
    std::string localPath(const std::string& resource) const {
        const std::string prefix = "../../../Gfx/";
        return resource.rfind(prefix, 0) == 0 ? m_gfx + "/" + resource.substr(prefix.size()) : resource;
    }
    // References may carry the prefix "shared::", but m_sets is keyed by the plain path, so the 8
    // characters are cut before the lookup.
    static std::string stripShared(const std::string& path) {
        return path.rfind("shared::", 0) == 0 ? path.substr(8) : path;
    }
    // The set at an object path, or null (after reporting) when it is not declared.
    const CImageSet* set(const std::string& path, const std::string& file, int line);
    void checkImage(const std::string& setPath, const std::string& range, int32_t index,
                    const std::string& file, int line);
    void checkText(const std::string& text, const std::string& file, int line);

    std::string m_gfx;
    int m_faults = 0;
    // A null value marks a set that is declared but did not load, which set() treats differently
    // from a missing key.
    std::map<std::string, std::unique_ptr<CImageSet>> m_sets; // by object path
    // Holds only the font styles that loaded, so an unreadable font gives one fault and not one
    // per character.
    std::vector<std::pair<std::string, std::unique_ptr<CFont>>> m_fonts;
};

const CImageSet* CChecker::set(const std::string& path, const std::string& file, int line) {
    const auto it = m_sets.find(stripShared(path));
    // A null entry was already reported at its declaration. Returning null silently keeps one
    // broken set from raising a fault at each reference to it.
    if (it == m_sets.end() || !it->second) {
        if (it == m_sets.end()) fault(file, line, "image set not declared: '" + path + "'");
        return nullptr;
    }
    return it->second.get();
}

// Checks the single image a reference resolves to: the start of the range plus the index. A range
// starting at image 12 with index 3 needs image 15 to be drawn.
void CChecker::checkImage(const std::string& setPath, const std::string& range, int32_t index,
                          const std::string& file, int line) {
    const CImageSet* s = set(setPath, file, line);
    if (!s) return;
    int32_t first = 0;
    // An empty range name is looked up only if the set has a range with the empty name. Otherwise
    // first stays 0 and the index counts from the start of the set.
    if (!range.empty() || s->ranges().find(CString("")) != nullptr) {
        const auto* node = s->ranges().find(CString(range.c_str()));
        if (!node) {
            fault(file, line, "range not in image set '" + setPath + "': '" + range + "'");
            return;
        }
        first = node->value.first;
    }
    if (!s->image(first + index))
        fault(file, line,
              "image not in image set '" + setPath + "': " + std::to_string(first + index) +
                  (range.empty() ? std::string() : " (range '" + range + "')"));
}

void CChecker::checkText(const std::string& text, const std::string& file, int line) {
    // Searching again from at + 1 finds each further tag in the same text, and none is skipped
    // after a faulty one.
    for (size_t at = text.find("[IMG="); at != std::string::npos; at = text.find("[IMG=", at + 1)) {
        const size_t close = text.find(']', at);
        // Without a closing bracket the rest of the text is taken as the reference.
        const std::string ref =
            text.substr(at + 5, close == std::string::npos ? std::string::npos : close - at - 5);
        const size_t hash = ref.find('#');
        const std::string setPath = ref.substr(0, hash);
        std::string range = hash == std::string::npos ? std::string() : ref.substr(hash + 1);
        // Whatever follows a ':' is not part of the range name: "icons#play:2" asks for range
        // "play" in set "icons". Without a ':' find() gives npos and the name stays whole.
        range = range.substr(0, range.find(':'));
        checkImage(setPath, range, 0, file, line);
    }
    std::set<uint32_t> reported;
    for (uint32_t c : codePoints(text)) {
        // Control characters such as tabs and newlines need no glyph. The set limits a missing
        // character to one fault per font and text, however often it occurs.
        if (c < 32 || !reported.insert(c).second) continue;
        for (const auto& [name, font] : m_fonts)
            if (!font->image(int32_t(c))) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", c);
                fault(file, line, std::string("no glyph for ") + code + " in font '" + name + "'");
            }
    }
}

// Returns 1 for a parse error or any fault, otherwise 0. Since all files are read before anything
// is checked, a reference may precede its declaration or stand in another file.
int CChecker::run(const std::vector<std::string>& files) {
    std::vector<CElement> elements;
    std::vector<CText> texts;
    for (const std::string& f : files) {
        std::string error;
        if (!readDefinitions(f, elements, texts, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    // Declarations first: the sets and the fonts' style files.
    std::set<std::string> fontPaths;
    // Collected in a loop of its own so that the style test below does not depend on the order of
    // the elements.
    for (const CElement& e : elements)
        if (e.tag == "font") fontPaths.insert(e.path);
    for (const CElement& e : elements) {
        const CAttr* file = e.find("file");
        const bool isSet = e.tag == "imageset";
        const size_t dot = e.path.rfind('.');
        // A style is a direct child of a font by path: "ui.main.bold" counts if "ui.main" is a
        // font. The is-font-style attribute only has to be present; its value is not read.
        const bool isStyle =
            dot != std::string::npos && fontPaths.count(e.path.substr(0, dot)) && e.find("is-font-style");
        if (!isSet && !isStyle) continue;
        if (!file || file->value.empty()) {
            fault(e.file, e.line,
                  std::string(isSet ? "image set" : "font") + " without a file: '" + e.path + "'");
            // Records the set as declared, so that references to it do not add "not declared"
            // faults.
            if (isSet) m_sets[e.path] = nullptr;
            continue;
        }
        std::unique_ptr<CImageSet> loaded(isSet ? new CImageSet() : new CFont());
        // A null result means success; an error object belongs to this code and has to be
        // destroyed here.
        if (CError* error = loaded->loadFromResource(CString(localPath(file->value).c_str()))) {
            CError::destroy(error);
            fault(e.file, file->line, "file missing or unreadable: '" + file->value + "'");
            // Resetting leaves null, which is then stored for a set and skipped for a font.
            loaded.reset();
        }
        if (isSet)
            m_sets[e.path] = std::move(loaded);
        else if (loaded)
            m_fonts.emplace_back(e.path, std::unique_ptr<CFont>(static_cast<CFont*>(loaded.release())));
    }
    // Then every reference and every text.
    for (const CElement& e : elements) {
        // An empty image-set attribute counts as no reference.
        if (const CAttr* is = e.find("image-set"); is && !is->value.empty()) {
            const CAttr* range = e.find("image-set-range");
            const CAttr* index = e.find("image-set-index");
            // A missing index counts as 0, and atoi also yields 0 for text that does not start
            // with a number.
            checkImage(is->value, range ? range->value : std::string(),
                       index ? std::atoi(index->value.c_str()) : 0, e.file, is->line);
        }
        // The "file" value is a resource name that the first pass has dealt with; the other
        // values, names included, are checked as text that may be drawn.
        for (const CAttr& a : e.attrs)
            if (a.name != "file") checkText(a.value, e.file, a.line);
    }
    for (const CText& t : texts) checkText(t.text, t.file, t.line);
    return m_faults ? 1 : 0;
}

// Needs at least five arguments: the command, "check", "--gfx", DIR and one definitions file.
// Wrong usage returns 2, which keeps it apart from the 1 for faults.
int runAssetsCheck(int argc, char** argv) {
    // argv: assets check --gfx DIR FILES...
    if (argc < 5 || std::strcmp(argv[1], "check") != 0 || std::strcmp(argv[2], "--gfx") != 0) {
        std::fprintf(stderr, "assets: expected: check --gfx DIR DEFS.xml...\nusage: halmira-tool %s\n",
                     kUsage);
        return 2;
    }
    // Absolute: the resource loader takes relative names for embedded resources only.
    CChecker checker(std::filesystem::absolute(argv[3]).string());
    return checker.run(std::vector<std::string>(argv + 4, argv + argc));
}

const CToolCommand s_assets("assets", kUsage, runAssetsCheck);

} // namespace

} // namespace kel::tool
