// halmira-tool ui: editor definitions built headless, without a window.
//   ui layout FILE.xml [--size WxH] [--scale S] [--ui-scale V] [--dump]
//       builds the definition, lays every root view out (size in layout units, pixel scale S,
//       visual scale V, total scale S x V) and prints the placement lines of every view, depth
//       first: "<type> // full name", then its area's lines indented by four blanks. With --dump
//       each root view prints the view dump instead (placement lines, attributes and children,
//       nested).
//   ui lint FILE.xml [--min-copy N]
//       builds the definition and fails (status 1) on what the editor only logs or silently reads
//       as 0: a border syntax error, an unresolved z-index target, a size or number text that is
//       no number, a command's "set-attr-target" or "toggle-attr-target" that does not resolve
//       (the command then changes its own view). Each such finding is one line
//       "FILE: view 'NAME': reason" on standard error. It fails too on an element subtree of at
//       least N elements (default 20, UiLintCopies.h) written out again: one line
//       "FILE:LINE: ... is identical to the one at line L" per copy.
// A definition that does not build ends with its error on standard error and status 1; bad
// arguments give status 2.
#include "ToolCommand.h"
#include "ToolEditor.h"
#include "ToolSupport.h"
#include "UiLintCopies.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CConsole.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CViewCommand.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kel::tool {

namespace {

const char* const kUsage =
    "ui layout FILE.xml [--size WxH] [--scale S] [--ui-scale V] [--dump] | ui lint FILE.xml [--min-copy N]";

// Log lines go to standard output (layout) or are kept for the lint.
class CToolConsole : public CConsole {
public:
    void clear() override {}
    void write(const char* text) override {
        if (keep) {
            lines.emplace_back(text);
        } else {
            std::fputs(text, stdout);
            std::fputc('\n', stdout);
        }
    }
    CError* run() override { return nullptr; }

    bool keep = false;
    std::vector<std::string> lines;
};

void collectRootViews(CObject* object, std::vector<CView*>& out) {
    auto* view = dynamic_cast<CView*>(object);
    if (view && view->placementParent() == nullptr) out.push_back(view);
    for (CObject* child : object->children()) collectRootViews(child, out);
}

void dumpTree(CObject* object) {
    if (auto* view = dynamic_cast<CView*>(object)) {
        std::printf("<%s> // %s\n", narrowText(view->tag()).c_str(), narrowText(view->getFullName()).c_str());
        std::fflush(stdout);
        if (view->area()) view->area()->dumpPlacement(CString("    "));
    }
    for (CObject* child : object->children()) dumpTree(child);
}

bool parseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == 0 && out > 0;
}

int runLayout(int argc, char** argv) {
    const char* file = argv[2];
    double width = -1, height = -1, scale = 1, uiScale = 1;
    bool viewDump = false;
    for (int i = 3; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--dump") == 0) {
            viewDump = true;
        } else if (std::strcmp(argv[i], "--size") == 0 && hasValue) {
            if (std::sscanf(argv[++i], "%lfx%lf", &width, &height) != 2 || width <= 0 || height <= 0)
                return 2;
        } else if (std::strcmp(argv[i], "--scale") == 0 && hasValue) {
            if (!parseNumber(argv[++i], scale)) return 2;
        } else if (std::strcmp(argv[i], "--ui-scale") == 0 && hasValue) {
            if (!parseNumber(argv[++i], uiScale)) return 2;
        } else {
            return 2;
        }
    }
    // The build's own log lines are not part of the listing.
    CToolConsole console;
    console.keep = true;
    setConsole(&console);
    CToolEditor editor;
    CError* error = editor.build(file);
    int status = 0;
    if (error) {
        status = failWithError(file, error);
    } else {
        std::vector<CView*> roots;
        collectRootViews(editor.root, roots);
        for (CView* view : roots) {
            // As the window does: the scale record, then the root area's size in pixels.
            double* record = view->area()->scaleRecord();
            if (record) {
                record[0] = scale;
                record[1] = 1.0 / scale;
                record[2] = scale * uiScale;
                record[3] = 1.0 / (scale * uiScale);
            }
            view->area()->setScaleVariables(scale * uiScale, scale);
            if (width > 0) {
                view->area()->setFixedWidth(width * scale * uiScale);
                view->area()->setFixedHeight(height * scale * uiScale);
            }
            if ((error = view->updateLayout()) != nullptr) {
                status = failWithError(file, error);
                break;
            }
        }
        if (status == 0) {
            console.keep = false;
            if (!viewDump) {
                dumpTree(editor.root);
            } else {
                for (CView* view : roots) {
                    if ((error = view->dump(nullptr, 0, nullptr)) != nullptr) {
                        status = failWithError(file, error);
                        break;
                    }
                }
            }
        }
    }
    std::fflush(stdout);
    setConsole(nullptr);
    return status;
}

// Whether a text reads as a number, or as a number followed by '%' when percent is allowed.
bool isNumberText(const CString& text, bool percent) {
    CString body(text);
    if (percent && !body.isEmpty() && body.charAt(body.length() - 1) == U'%')
        body = CString::substring(body, 0, body.length() - 1);
    bool ok = false;
    parseReal(body, &ok);
    return ok;
}

// The attribute texts that the editor reads as numbers, with the keywords each also takes.
struct CNumberAttr {
    const char* name;
    bool percent;
    const char* keywords[3];
};
const CNumberAttr kNumberAttrs[] = {
    {"width", true, {"compact", "full-simple", "balanced"}},
    {"height", true, {"compact", "full-simple", "balanced"}},
    {"min-width", true, {"compact", "balanced", nullptr}},
    {"min-height", true, {"compact", "balanced", nullptr}},
    {"max-width", true, {nullptr, nullptr, nullptr}},
    {"max-height", true, {nullptr, nullptr, nullptr}},
    // A caption of fixed size copies its "width" and "height" texts here, shares included.
    {"compact-width", true, {"auto", nullptr, nullptr}},
    {"compact-height", true, {"auto", nullptr, nullptr}},
    {"opacity", true, {nullptr, nullptr, nullptr}},
    {"draw-opacity", false, {nullptr, nullptr, nullptr}},
    {"ratio-x", false, {nullptr, nullptr, nullptr}},
    {"ratio-y", false, {nullptr, nullptr, nullptr}},
    {"min-ratio-x", false, {nullptr, nullptr, nullptr}},
    {"min-ratio-y", false, {nullptr, nullptr, nullptr}},
    {"offset-x", false, {nullptr, nullptr, nullptr}},
    {"offset-y", false, {nullptr, nullptr, nullptr}},
    {"scroller-width", false, {nullptr, nullptr, nullptr}},
    {"scroller-height", false, {nullptr, nullptr, nullptr}},
};

void lintNumbers(CObject* object, const char* file, int& findings) {
    if (dynamic_cast<CView*>(object)) {
        // A spotlight's offsets move its centre and may be given as a share of its position.
        const bool isSpotlight = dynamic_cast<CSpotlightBase*>(object) != nullptr;
        for (const CNumberAttr& a : kNumberAttrs) {
            const CString& text = object->getAttrString(a.name);
            if (text.isEmpty()) continue;
            const bool percent = a.percent || (isSpotlight && std::strncmp(a.name, "offset-", 7) == 0);
            bool keyword = false;
            for (const char* k : a.keywords) keyword = keyword || (k && text.equals(k));
            // "compact N%": the number after the blank.
            if (!keyword && percent && CString::matchesWildcard(text, "compact *%"))
                keyword = isNumberText(CString::substring(text, 8), true);
            if (keyword || isNumberText(text, percent)) continue;
            std::fprintf(stderr, "%s: view '%s': %s '%s' is not a number\n", file,
                         narrowText(object->getFullName()).c_str(), a.name, narrowText(text).c_str());
            ++findings;
        }
    }
    for (CObject* child : object->children()) lintNumbers(child, file, findings);
}

// A command whose attribute target does not resolve falls back to its own view without a word:
// a typo in the path goes unnoticed in the editor. Paths resolve from the view, as the run does.
void lintCommandTargets(CObject* object, const char* file, int& findings) {
    if (auto* command = dynamic_cast<CViewCommand*>(object); command && command->view()) {
        for (const char* name : {"set-attr-target", "toggle-attr-target"}) {
            const CString& path = command->getAttrString(name);
            if (path.isEmpty() || command->view()->findObject(path)) continue;
            std::fprintf(stderr, "%s: view '%s': %s not found: %s (command %s)\n", file,
                         narrowText(command->view()->getFullName()).c_str(), name, narrowText(path).c_str(),
                         narrowText(command->getFullName()).c_str());
            ++findings;
        }
    }
    for (CObject* child : object->children()) lintCommandTargets(child, file, findings);
}

int runLint(int argc, char** argv) {
    if (argc != 3 && argc != 5) return 2;
    const char* file = argv[2];
    int minCopy = kDefaultMinCopyElements;
    if (argc == 5) {
        // Below 2 every repeated empty element would be a copy.
        char* end = nullptr;
        const long n = std::strtol(argv[4], &end, 10);
        if (std::strcmp(argv[3], "--min-copy") != 0 || end == argv[4] || *end != 0 || n < 2 || n > 1000000)
            return 2;
        minCopy = int(n);
    }
    CToolConsole console;
    console.keep = true;
    setConsole(&console);
    int status = 0;
    {
        CToolEditor editor;
        if (CError* error = editor.build(file)) {
            status = failWithError(file, error);
        } else {
            int findings = 0;
            for (const std::string& line : console.lines) {
                if (line.rfind("Invalid border syntax:", 0) != 0 &&
                    line.rfind("Z-index target not found:", 0) != 0)
                    continue;
                // The lines name the view after " // ".
                const size_t at = line.rfind(" // ");
                std::string what = line, view;
                if (at != std::string::npos) {
                    what = line.substr(0, at);
                    view = line.substr(at + 4);
                }
                while (!view.empty() && (view.back() == '\n' || view.back() == '\r')) view.pop_back();
                std::fprintf(stderr, "%s: view '%s': %s\n", file, view.c_str(), what.c_str());
                ++findings;
            }
            lintNumbers(editor.root, file, findings);
            lintCommandTargets(editor.root, file, findings);
            const int copies = lintCopies(file, minCopy);
            if (findings > 0 || copies != 0) status = 1;
        }
    }
    setConsole(nullptr);
    return status;
}

int runUi(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "layout") == 0) {
        const int status = runLayout(argc, argv);
        if (status != 2) return status;
    } else if (argc >= 3 && std::strcmp(argv[1], "lint") == 0) {
        const int status = runLint(argc, argv);
        if (status != 2) return status;
    }
    std::fprintf(stderr, "usage: halmira-tool %s\n", kUsage);
    return 2;
}

const CToolCommand s_ui("ui", kUsage, runUi);

} // namespace

} // namespace kel::tool
