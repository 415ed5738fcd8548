// halmira-tool ui text TEXT --gfx DIR [--font NAME] [--defs FILE] [--width W] [--scale S]
//                        [--align A] [--wrap] [--modifier M] --dump | --png FILE
//   lays one paragraph text out as a text view would, for authoring and checking by hand: with
//   --dump it prints the layout dump (font metrics, text size, and the tops, heights and glyph
//   offsets of every line); with --png it draws the text black on white. NAME is a font object of
//   the product's shared definitions (default "base"; FILE defaults to Product/SharedData.xml),
//   whose style files "../../../Gfx/X" are read from DIR/X, as "assets check --gfx DIR" does.
//   W is the available width in window pixels (default 400), A one of left, right, center,
//   justify (default left), M the line-height modifier. Bad arguments give status 2, a font that
//   cannot be loaded status 1.
#include "ToolCommand.h"
#include "ToolSupport.h"

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Other/CColor.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "Other/ResourceTypes.h"
#include "Platform/PngFile.h"
#include "UI/Text/CTextWrapper.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef HALMIRA_PRODUCT_DIR
// The fallback is a relative path, so without a build setting the default definitions file is
// looked up from the working directory.
#define HALMIRA_PRODUCT_DIR "Product"
#endif

namespace kel::tool {

namespace {

const char* const kUsage = "ui text TEXT --gfx DIR [--font NAME] [--defs FILE] [--width W] [--scale S] "
                           "[--align left|right|center|justify] [--wrap] [--modifier M] --dump|--png FILE";
// run registers, loads and unregisters the compiled font under this one name, so the three uses
// must agree.
const char* const kResourceName = "halmira-tool-ui-text-font.xml";

// What the command line asks for. An empty gfx or png means the option was not given, and parse
// relies on that.
struct Args {
    std::string text, gfx, font = "base", defs = std::string(HALMIRA_PRODUCT_DIR) + "/SharedData.xml", png;
    double width = 400, scale = 1, modifier = 0;
    int align = CTextWrapper::kAlignLeft;
    bool wrap = false, dump = false;
};

// Accepts text only when strtod uses all of it, so "12px" and an empty string fail, as do
// infinities, NaN and values from 1e6 up. With positive set, zero and below fail too. out is
// written even when the result is false.
bool number(const char* text, double& out, bool positive) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(out) && (!positive || out > 0) && out < 1e6;
}

// Fills a from the words after "ui text" and gives null, or a message for run to print above the
// usage. On a message a may be partly filled.
const char* parse(int argc, char** argv, Args& a) {
    if (argc < 3) return "TEXT is required";
    a.text = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        // An option that takes a value matches only while a word follows it. A trailing "--font"
        // therefore falls through to "unknown option".
        const bool more = i + 1 < argc;
        if (opt == "--gfx" && more)
            a.gfx = argv[++i];
        else if (opt == "--font" && more)
            a.font = argv[++i];
        else if (opt == "--defs" && more)
            a.defs = argv[++i];
        else if (opt == "--png" && more)
            a.png = argv[++i];
        else if (opt == "--width" && more) {
            if (!number(argv[++i], a.width, true)) return "--width needs a positive number";
        } else if (opt == "--scale" && more) {
            if (!number(argv[++i], a.scale, true) || a.scale > 16) return "--scale needs a number in (0, 16]";
        } else if (opt == "--modifier" && more) {
            if (!number(argv[++i], a.modifier, false)) return "--modifier needs a number";
        } else if (opt == "--align" && more) {
            const std::string v = argv[++i];
            if (v == "left")
                a.align = CTextWrapper::kAlignLeft;
            else if (v == "right")
                a.align = CTextWrapper::kAlignRight;
            else if (v == "center")
                a.align = CTextWrapper::kAlignCenter;
            else if (v == "justify")
                a.align = CTextWrapper::kAlignJustify;
            else
                return "--align is one of left, right, center, justify";
        } else if (opt == "--wrap")
            a.wrap = true;
        else if (opt == "--dump")
            a.dump = true;
        else
            return "unknown option";
    }
    if (a.gfx.empty()) return "--gfx DIR is required";
    // Both sides are equal when neither option is given (false, false) or both are (true, true),
    // so this one comparison refuses both cases.
    if (a.dump == !a.png.empty()) return "one of --dump and --png FILE is required";
    return nullptr;
}

// The style children of <font name="NAME"> in the definitions text: name and file pairs.
bool findFontStyles(const std::string& defs, const std::string& name,
                    std::vector<std::pair<std::string, std::string>>& styles) {
    std::ifstream in(defs);
    if (!in) return false;
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const std::string open = "<font name=\"" + name + "\">";
    const size_t start = text.find(open);
    if (start == std::string::npos) return false;
    const size_t end = text.find("</font>", start);
    if (end == std::string::npos) return false;
    const std::string block = text.substr(start, end - start);
    // The attributes must come in the order name, is-font-style, file. Excluding ">" between them
    // keeps a match inside one tag, so the name of one child is not paired with the file of
    // another.
    const std::regex child("name=\"([a-z-]+)\"[^>]*is-font-style=\"true\"[^>]*file=\"([^\"]+)\"");
    for (std::sregex_iterator it(block.begin(), block.end(), child), last; it != last; ++it)
        styles.emplace_back((*it)[1].str(), (*it)[2].str());
    return !styles.empty();
}

// Escapes what would end or break a double-quoted attribute value: a directory "R&D" becomes
// "R&amp;D". The style names need no escaping, since findFontStyles takes only lower-case letters
// and hyphens.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s)
        out += c == '"'   ? std::string("&quot;")
               : c == '&' ? std::string("&amp;")
               : c == '<' ? std::string("&lt;")
                          : std::string(1, c);
    return out;
}

// Builds a small definition holding just the wanted font, loads it as an object tree, lays the
// text out with that font and then prints or draws the result.
int run(int argc, char** argv) {
    Args a;
    if (const char* problem = parse(argc, argv, a)) {
        std::fprintf(stderr, "ui text: %s\nusage: halmira-tool %s\n", problem, kUsage);
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> styles;
    if (!findFontStyles(a.defs, a.font, styles)) {
        std::fprintf(stderr, "ui text: no font '%s' with style files in %s\n", a.font.c_str(),
                     a.defs.c_str());
        return 1;
    }
    static const CObjectCreatorEntry plain[] = {
        {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    // Each type is looked up first, so a table is registered only when its type is not known yet.
    if (!CObjectTypeRegistry::findCreator(CString("core:object")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(plain));
    if (!CObjectTypeRegistry::findCreator(CString("font")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
    if (!CObject::sharedRoot()) {
        // Static because the pointer handed to setSharedRoot has to stay valid after run returns.
        static CObject shared;
        shared.initAsRoot(nullptr);
        CObject::setSharedRoot(&shared);
    }
    // The font is always called "f" here, whatever --font says, and is found again by that name
    // after loading.
    std::string xml = "<tool><font name=\"f\">";
    const std::string prefix = "../../../Gfx/";
    for (const auto& [style, file] : styles) {
        // rfind from position 0 tests for the prefix at the start only. With DIR "g",
        // "../../../Gfx/a/b.x" becomes "g/a/b.x"; a path without the prefix is kept as written.
        std::string path = file.rfind(prefix, 0) == 0 ? a.gfx + "/" + file.substr(prefix.size()) : file;
        // The reader takes a file by its absolute path only.
        if (char* full = realpath(path.c_str(), nullptr)) {
            path = full;
            std::free(full);
        }
        xml +=
            "<core:object name=\"" + style + "\" is-font-style=\"true\" file=\"" + xmlEscape(path) + "\"/>";
    }
    xml += "</font></tool>";
    std::vector<uint8_t> bytes;
    if (CError* e = CDefinitionCompiler::compileText(xml.data(), xml.size(), CString("font.xml"), bytes))
        return failWithError("ui text", e);
    CResourceMap::registerResource(kResourceName, bytes.data(), int32_t(bytes.size()));
    CObject* root = new CObject();
    root->initAsRoot(poolNew<CEventRegistry>());
    if (CError* e = root->loadXMLData(CString(kResourceName), true)) {
        root->destroy();
        return failWithError("ui text", e);
    }
    // The cast gives null when "f" is absent or is not a CFontObject.
    auto* font = dynamic_cast<CFontObject*>(root->findObject(CString("f")));

    CTextWrapper w;
    int status = 0;
    if (CError* e = w.setFontObject(font)) {
        status = failWithError("ui text", e);
    } else {
        // The settings and the paragraph go in before update, and the layout is read only after
        // it.
        w.setStandaloneScale(a.scale);
        w.setAvailableWidth(a.width);
        w.setTextAlignment(a.align);
        w.setTextWrapped(a.wrap);
        w.setLineHeightModifier(a.modifier);
        CString text;
        text.setFromUtf8(a.text.data(), int32_t(a.text.size()));
        w.appendParagraph(text);
        w.update();
        if (a.dump) {
            CStringArray lines;
            w.dumpLayout(lines);
            for (const CString& line : lines) std::printf("%s\n", narrowText(line).c_str());
        } else {
            // A line wider than the asked width widens the picture: 400 against a widest line of
            // 412.3 gives 413 pixels.
            const int64_t width = int64_t(std::ceil(std::max(a.width, w.widestLine())));
            const int64_t height = int64_t(std::ceil(w.totalHeight()));
            // The limit is 67108864 pixels, such as 8192 by 8192. It is checked in 64 bits, and
            // sizes that pass it fit the int32_t casts below.
            if (width <= 0 || height <= 0 || width * height > (int64_t(1) << 26)) {
                std::fprintf(stderr, "ui text: the text does not fit a picture\n");
                status = 1;
            } else {
                CLinearBitmap bm;
                bm.resize(int32_t(width), int32_t(height), true);
                // With all four bytes at 255 a pixel is white whatever the order of its channels.
                for (int64_t i = 0; i < width * height; ++i) std::memset(bm.pixels + 4 * i, 255, 4);
                CColor black;
                black.buildLinearRamp(0, 0, 0);
                const CRasterRect all{0, 0, bm.width, bm.height};
                for (int32_t li = 0; li < w.lineCount(); ++li) {
                    const CTextLine* line = w.lineAt(li);
                    // x stays fractional and is rounded only for drawing, so rounding errors do
                    // not add up. Advances of 7.4 put glyphs at 0, 7 and 15, where adding rounded
                    // advances would give 14 for the third.
                    double x = line->x;
                    for (const CTextRun& r : line->runs) {
                        // The glyph picture is scaled by the same factor the wrapper was given, so
                        // that it matches the positions laid out.
                        CImageLayer* copy = r.image->layer(0)->getScaledCopy(a.scale);
                        CPreparedImage prepared;
                        prepared.setup(copy, &black, false, 1.0);
                        const double y = line->top + line->textShift + r.offsetY;
                        bm.drawPreparedImage(prepared, int32_t(std::lround(x)), int32_t(std::lround(y)), all);
                        // Justified lines are stretched at their spaces only.
                        x += r.advance + (r.isSpace ? line->justifyExtra : 0);
                    }
                }
                std::string error;
                if (!platform::writePngFile(a.png, bm.pixels, bm.width, bm.height, bm.stride, &error)) {
                    std::fprintf(stderr, "ui text: %s\n", error.c_str());
                    status = 1;
                }
            }
        }
    }
    // From setFontObject on, failures set status and fall through to here instead of returning, so
    // the tree and the resource name are released on those paths too.
    root->destroy();
    CResourceMap::unregisterResource(kResourceName);
    return status;
}

// Nothing refers to this object by name: constructing it at program start is what makes the
// command known.
const CToolCommand kCommand("ui", "text", kUsage, run);

} // namespace

} // namespace kel::tool
