// The view dump that halmira-host editor --dump writes to its standard error, read back: each
// view's rectangle by full name, for the tests that script the editor's pointer at its views.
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

} // namespace kel::test
