// A one-line text field's pixels in the harness's pictures, read without the editor, for the tests
// that check where a field draws its text and its caret: the field's rectangle comes from a view
// dump of the run (window pixels), the field's ground from its corner above the text, ink is what
// differs from that ground, the caret the run of the ground's inverse (the caret is drawn by
// inverting what lies under it). Test code only; called from the test's own thread.
#pragma once

#include "Support/EditorViewDump.h"
#include "Support/PictureCompare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kel::test {

struct CFieldPicture {
    CTestPicture picture;
    int x = 0, y = 0, width = 0, height = 0, scale = 1;

    const uint8_t* at(int px, int py) const {
        return &picture.px[(size_t(py) * size_t(picture.width) + size_t(px)) * 4];
    }
    const uint8_t* ground() const { return at(x + 4 * scale, y + 3 * scale); }
    bool isInk(int px, int py) const {
        const uint8_t *p = at(px, py), *g = ground();
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(p[c]) - int(g[c])) > 0x40) return true;
        return false;
    }
    bool columnHasInk(int px) const {
        for (int py = y; py < y + height; ++py)
            if (isInk(px, py)) return true;
        return false;
    }
    // The leftmost column of the field holding a caret of at least 12 units' height, -1 for none.
    int caretColumn() const {
        const uint8_t* g = ground();
        for (int px = x; px < x + width; ++px) {
            int run = 0;
            for (int py = y; py < y + height && run < 12 * scale; ++py) {
                const uint8_t* p = at(px, py);
                bool inverse = true;
                for (int c = 0; c < 3; ++c)
                    inverse = inverse && std::abs(int(p[c]) - (255 - int(g[c]))) <= 12;
                run = inverse ? run + 1 : 0;
            }
            if (run >= 12 * scale) return px;
        }
        return -1;
    }
    // The first and the last column of the field holding ink, the columns [skipFrom, skipTo) left
    // out (the caret's); both -1 when no column does.
    void inkSpan(int& first, int& last, int skipFrom = -1, int skipTo = -1) const {
        first = last = -1;
        for (int px = x; px < x + width; ++px) {
            if (px >= skipFrom && px < skipTo) continue;
            if (!columnHasInk(px)) continue;
            if (first < 0) first = px;
            last = px;
        }
    }
    // Whether the two pictures differ anywhere in the columns [from, to) of the field.
    bool differsFrom(const CFieldPicture& other, int from, int to) const {
        for (int py = y; py < y + height; ++py)
            for (int px = from; px < to; ++px)
                for (int c = 0; c < 3; ++c)
                    if (at(px, py)[c] != other.at(px, py)[c]) return true;
        return false;
    }
};

// The field of the view named `view` in each picture of a run whose script dumped the views of the
// window the pictures show, by picture path.
inline std::map<std::string, CFieldPicture> fieldPictures(const std::string& log, const std::string& view,
                                                          const std::vector<std::string>& pngs, int scale) {
    std::map<std::string, CFieldPicture> fields;
    const auto rects = viewRects(log);
    const auto found = rects.find(view);
    if (found == rects.end()) {
        ADD_FAILURE() << "the dump has no " << view;
        return fields;
    }
    for (const std::string& png : pngs) {
        CFieldPicture f;
        f.picture = readTestPicture(png);
        f.scale = scale;
        f.x = int(found->second[0]);
        f.y = int(found->second[1]);
        f.width = int(found->second[2]);
        f.height = int(found->second[3]);
        if (f.picture.width < f.x + f.width || f.picture.height < f.y + f.height) {
            ADD_FAILURE() << png << " does not hold the field";
            continue;
        }
        fields[png] = f;
    }
    return fields;
}

} // namespace kel::test
