// The record that halmira-host editor --record writes, read back: what each "mark NAME" line of a
// script found (the channel group shown, the undo history, the instance's calls into the host, the
// host parameters, the watched attributes and bridge values, the open windows), for the tests that
// drive the editor with a script and check what reached the instance and the host. Test code only.
#pragma once

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kel::test {

// An open window as a mark found it: "window I NAME X Y W H", I as a script's "window N" takes it
// (0 the editor's own), its frame in points on the screen.
struct CEditorWindow {
    int index = -1;
    std::string name;
    double x = 0, y = 0, width = 0, height = 0;
};

// What one mark found, a field for each kind of line; a kind the mark has no line of leaves its
// field as it starts (no "undo" line: undoPosition -1).
struct CEditorMark {
    // "group N": the channel group the editor shows, from 1.
    int group = 0;
    // "undo POSITION COUNT" and "undo-title I TITLE": the editor's copy of the undo history, the
    // titles from I = 0, the history's start.
    int undoPosition = -1, undoCount = 0;
    std::vector<std::string> undoTitles;
    // "host LINE": the instance's calls into the host since the mark before.
    std::vector<std::string> host;
    // "param ID VALUE TEXT": every host parameter's normalised value and its text, by id.
    std::map<std::string, double> params;
    std::map<std::string, std::string> paramTexts;
    // "value BRIDGE GROUP ELEMENT VALUE TEXT": each watched bridge value and its text, by
    // "BRIDGE GROUP ELEMENT".
    std::map<std::string, double> values;
    std::map<std::string, std::string> valueTexts;
    // "attr OBJECT ATTR VALUE": each watched attribute, by "OBJECT ATTR".
    std::map<std::string, std::string> attrs;
    // "window I NAME X Y W H": the open windows, in the record's order.
    std::vector<CEditorWindow> windows;

    // The undo steps' titles, the history's start left out.
    std::vector<std::string> stepTitles() const {
        return undoTitles.empty() ? undoTitles
                                  : std::vector<std::string>(undoTitles.begin() + 1, undoTitles.end());
    }
    // The editor's own window (window 0); an empty one where the mark found none.
    CEditorWindow editorWindow() const {
        for (const CEditorWindow& w : windows)
            if (w.index == 0) return w;
        return {};
    }
    std::vector<std::string> windowNames() const {
        std::vector<std::string> names;
        for (const CEditorWindow& w : windows) names.push_back(w.name);
        return names;
    }
};

// Every mark of the record file at path by its name (a name marked again holds its last mark);
// order, where given, gets each mark's name in the order the script reached them. Lines before the
// first mark, and kinds not read here ("attr-missing", "value-missing"), are passed over.
inline std::map<std::string, CEditorMark> readEditorRecord(const std::string& path,
                                                           std::vector<std::string>* order = nullptr) {
    // The rest of a line after the words read from it, less the one space that parts them.
    const auto rest = [](std::istringstream& words) {
        std::string text;
        std::getline(words, text);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        return text;
    };
    // A value as the record writes it (%.9g); read without a stream so that "nan" or "inf" does
    // not stop the line before its text.
    const auto number = [](const std::string& word) {
        double v = 0.0;
        std::from_chars(word.data(), word.data() + word.size(), v);
        return v;
    };
    std::map<std::string, CEditorMark> marks;
    std::ifstream in(path);
    CEditorMark* mark = nullptr;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "mark") {
            std::string name;
            words >> name;
            if (order) order->push_back(name);
            mark = &(marks[name] = CEditorMark{});
        } else if (!mark) {
            continue;
        } else if (kind == "group") {
            words >> mark->group;
        } else if (kind == "undo") {
            words >> mark->undoPosition >> mark->undoCount;
        } else if (kind == "undo-title") {
            int index = 0;
            words >> index;
            mark->undoTitles.push_back(rest(words));
        } else if (kind == "host") {
            mark->host.push_back(rest(words));
        } else if (kind == "param") {
            std::string id, value;
            words >> id >> value;
            mark->params[id] = number(value);
            mark->paramTexts[id] = rest(words);
        } else if (kind == "value") {
            std::string bridge, group, element, value;
            words >> bridge >> group >> element >> value;
            const std::string key = bridge + " " + group + " " + element;
            mark->values[key] = number(value);
            mark->valueTexts[key] = rest(words);
        } else if (kind == "attr") {
            std::string object, attr;
            words >> object >> attr;
            mark->attrs[object + " " + attr] = rest(words);
        } else if (kind == "window") {
            CEditorWindow window;
            words >> window.index >> window.name >> window.x >> window.y >> window.width >> window.height;
            mark->windows.push_back(window);
        }
    }
    return marks;
}

} // namespace kel::test
