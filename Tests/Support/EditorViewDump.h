// The view dump that halmira-host editor --dump writes to its standard error, read back: each
// view's rectangle by full name, for the tests that script the editor's pointer at its views, and
// every dump of a run whole (rectangles, inner borders, attributes), for the layout tests.
// Test code only; called from the test's own thread.
#pragma once

#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kel::test {

// Each view's rectangle in window points (scale 1) by full name, {x, y, width, height}: a view's
// "* CLIP-AREA" line comes before its attributes, its children after them.
inline std::map<std::string, std::vector<double>> viewRects(const std::string& log) {
    std::map<std::string, std::vector<double>> rects;
    std::istringstream lines(log);
    std::vector<double> clip;
    for (std::string line; std::getline(lines, line);) {
        if (const size_t at = line.find("* CLIP-AREA:"); at != std::string::npos) {
            std::istringstream numbers(line.substr(at + 12));
            clip.assign(4, 0.0);
            numbers >> clip[0] >> clip[1] >> clip[2] >> clip[3];
        } else if (const size_t name = line.find("full-name=\"");
                   name != std::string::npos && !clip.empty()) {
            const size_t end = line.find('"', name + 11);
            rects[line.substr(name + 11, end - name - 11)] = clip;
            clip.clear();
        }
    }
    return rects;
}

// One view of a dump: its clip rectangle {x, y, width, height} and inner borders in window pixels,
// and its attributes as the dump writes them.
struct CDumpedView {
    std::vector<double> rect;
    double innerLeft = 0, innerRight = 0;
    std::map<std::string, std::string> attrs;
};

// Every view dump of the log (a script's `dump` lines write one each), in order, each view by full
// name. A dump opens with its root's tag at the margin ("log: <ui:...>"); after each object's tag,
// a view's "* CLIP-AREA" and "* INNER-BORDER" lines (top, right, bottom, left) come before its
// attributes, one a line. Objects that are no views have no "* CLIP-AREA" line and are left out.
inline std::vector<std::map<std::string, CDumpedView>> viewDumps(const std::string& log) {
    std::vector<std::map<std::string, CDumpedView>> dumps;
    std::istringstream lines(log);
    CDumpedView view;
    std::string name;
    bool inView = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("log: ", 0) != 0) continue;
        const std::string text = line.substr(5);
        const size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        if (text[first] == '<') {
            if (first == 0 && text.size() > 1 && text[1] != '/') dumps.emplace_back();
            if (inView && !name.empty() && !dumps.empty()) dumps.back()[name] = view;
            inView = false;
            name.clear();
            continue;
        }
        if (dumps.empty()) continue;
        if (text.compare(first, 12, "* CLIP-AREA:") == 0) {
            view = CDumpedView{};
            view.rect.assign(4, 0.0);
            std::istringstream numbers(text.substr(first + 12));
            numbers >> view.rect[0] >> view.rect[1] >> view.rect[2] >> view.rect[3];
            inView = true;
        } else if (inView && text.compare(first, 15, "* INNER-BORDER:") == 0) {
            double top = 0, bottom = 0;
            std::istringstream numbers(text.substr(first + 15));
            numbers >> top >> view.innerRight >> bottom >> view.innerLeft;
        } else if (const size_t eq = text.find("=\"", first);
                   inView && eq != std::string::npos && text.back() == '"' && text.find(' ', first) > eq) {
            const std::string attr = text.substr(first, eq - first);
            view.attrs[attr] = text.substr(eq + 2, text.size() - eq - 3);
            if (attr == "full-name") name = view.attrs[attr];
        }
    }
    return dumps;
}

} // namespace kel::test
