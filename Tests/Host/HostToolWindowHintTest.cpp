// The hint line of every tool window of the product that has hints: each window is opened
// headless with the product's definitions at scales 1 and 2, its widest hint is brought up by
// resting the pointer on its view, and the window is read back from two view dumps and two
// pictures, at rest and with the hint showing. The hint line must be a line of its own: as high as
// a line of its font (ascent plus descent, read from the font file), wide enough for each hint of
// the window, overlapping no other view, and nothing may move when the hint appears. The picture
// must hold the whole text: as many rows of ink as the font's own rendering of the same text,
// unclipped, so that no descender is cut.
#include "Support/EditorViewDump.h"
#include "Support/PictureCompare.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace hosttoolwindowhinttest {

namespace {

using kel::test::CDumpedView;
using kel::test::CTestPicture;
using kel::test::CToolResult;
using Dump = std::map<std::string, CDumpedView>;

// Every tool window of the product is opened by its window position id; a window's own dump names
// it "ui.main-window.popup-1" (the first window the main window opens).
constexpr const char* kRoot = "ui.main-window.popup-1";

// What a window needs before its hints can show: the areas editor has a row (with its fields and
// their hints) only once an area exists.
std::string setupFor(const std::string& id) {
    if (id == "eqareas-editor") return "move-to .areas.add 0.5 0.5\npress left\nrelease left\nwait 0.5\n";
    return "";
}

// The tool windows whose views carry hints, as the test finds them (the group names, the colour
// editor and the change notes have none).
const std::set<std::string> kWindowsWithHints = {
    "chanlabels",      "eq-presets",       "eqareas-editor", "eqareas-presets", "global-settings",
    "plugin",          "preset-manager",   "routing",        "routing-presets", "specstatic-editor",
    "spectrum-editor", "spectrum-presets", "uicolor-presets"};

// A font as its file gives it: the line metrics at scale 1 and each glyph's advance in pixels at
// scale 1 (the file keeps a glyph at a scale of its own, named in the glyph's raw layer).
struct CFontMetrics {
    double ascent = 0, descent = 0;
    std::map<int32_t, double> advance;
};

uint32_t readU32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b) v |= uint32_t(uint8_t(bytes[at + b])) << (8 * b);
    return v;
}

// The metrics of the product's font file NAME.fnt, through `halmira-tool font show --raw`: its
// listing gives the metrics and advances, its raw layers the scale each glyph is kept at.
CFontMetrics readFont(const std::string& name, const std::string& rawFile) {
    CFontMetrics font;
    const CToolResult r = kel::test::runProgram(
        HALMIRA_TOOL_PATH, {"font", "show", std::string(HALMIRA_RESOURCE_DIR) + "/Gfx/Fonts/" + name + ".fnt",
                            "--raw", rawFile});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<int32_t, double> stored;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "metrics") words >> font.ascent >> font.descent;
        if (kind == "glyph") {
            int32_t code = 0;
            double advance = 0;
            words >> code >> advance;
            stored[code] = advance;
        }
    }
    // Raw layers: nine 32-bit fields (image, colour slot, bytes per pixel, width, height, offsets,
    // alignment, level), the layer's scale as a double, then its pixels.
    std::ifstream in(rawFile, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at + 44 <= raw.size();) {
        const int32_t image = int32_t(readU32(raw, at));
        const size_t pixels = size_t(readU32(raw, at + 8)) * readU32(raw, at + 12) * readU32(raw, at + 16);
        double scale = 0;
        std::memcpy(&scale, raw.data() + at + 36, sizeof scale);
        if (stored.count(image) && !font.advance.count(image) && scale > 0)
            font.advance[image] = stored[image] / scale;
        at += 44 + pixels;
    }
    EXPECT_GT(font.ascent + font.descent, 0.0) << name;
    EXPECT_FALSE(font.advance.empty()) << name;
    return font;
}

// The width of a line of text at a scale, each glyph at its full advance (the text layout snaps
// advances down to whole pixels, so the line it lays out is never wider than this).
double textWidth(const CFontMetrics& font, const std::string& text, double scale) {
    double width = 0;
    for (unsigned char c : text) {
        const auto it = font.advance.find(int32_t(c));
        EXPECT_NE(it, font.advance.end()) << "no glyph for '" << c << "'";
        if (it != font.advance.end()) width += it->second * scale;
    }
    return width;
}

bool visible(const CDumpedView& v) {
    return v.rect.size() == 4 && v.rect[2] > 0 && v.rect[3] > 0;
}

double overlapArea(const std::vector<double>& a, const std::vector<double>& b) {
    const double w = std::min(a[0] + a[2], b[0] + b[2]) - std::max(a[0], b[0]);
    const double h = std::min(a[1] + a[3], b[1] + b[3]) - std::max(a[1], b[1]);
    return w > 0 && h > 0 ? w * h : 0.0;
}

bool isWithin(const std::string& name, const std::string& view) {
    return name == view || name.rfind(view + ".", 0) == 0;
}

std::string describe(const std::vector<double>& r) {
    std::ostringstream s;
    s << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
    return s.str();
}

// The rows (from the picture's top) in which a picture differs from another inside a rectangle.
std::vector<int32_t> differingRows(const CTestPicture& a, const CTestPicture& b, int32_t x0, int32_t y0,
                                   int32_t x1, int32_t y1) {
    std::vector<int32_t> rows;
    for (int32_t y = std::max(y0, 0); y < std::min(y1, a.height); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x1, a.width); ++x) {
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
            if (std::memcmp(&a.px[i], &b.px[i], 3) != 0) {
                rows.push_back(y);
                break;
            }
        }
    return rows;
}

// The rows of ink in a picture of text on a plain ground (its top-left pixel's colour).
std::vector<int32_t> inkRows(const CTestPicture& p) {
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            if (std::memcmp(&p.px[(size_t(y) * size_t(p.width) + size_t(x)) * 4], &p.px[0], 3) != 0) {
                rows.push_back(y);
                break;
            }
    return rows;
}

class ToolWindowHint : public ::testing::Test {
protected:
    CToolResult editor(const std::string& id, int scale, const std::string& script) {
        const std::string file = dir.file("script.txt");
        std::ofstream(file) << "window 1\n" << setupFor(id) << script;
        return kel::test::runProgram("/usr/bin/env",
                                     {"XDG_CONFIG_HOME=" + dir.file("config"), HALMIRA_HOST_PATH, "editor",
                                      "--headless", "--frames", "2", "--scale", std::to_string(scale),
                                      "--open", id, "--script", file});
    }
    // The tool windows the product's editor offers, as the harness names them when asked for one
    // it lacks.
    std::vector<std::string> toolWindows() {
        const CToolResult r = kel::test::runProgram(
            "/usr/bin/env", {"XDG_CONFIG_HOME=" + dir.file("config"), HALMIRA_HOST_PATH, "editor",
                             "--headless", "--frames", "1", "--open", "no-such-window"});
        const std::string marker = "it has: ";
        const size_t at = r.err.find(marker);
        EXPECT_NE(at, std::string::npos) << r.err;
        std::vector<std::string> ids;
        if (at == std::string::npos) return ids;
        std::istringstream words(r.err.substr(at + marker.size(), r.err.find('\n', at) - at - marker.size()));
        for (std::string id; words >> id;) ids.push_back(id);
        return ids;
    }
    void checkWindow(const std::string& id, int scale);

    kel::test::CTempFolder dir{"tool-window-hint"};
    std::map<std::string, CFontMetrics> fonts;
};

void ToolWindowHint::checkWindow(const std::string& id, int scale) {
    // The window at rest: its hints, and the view of the one that needs the most room.
    const CToolResult first = editor(id, scale, "dump\n");
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<Dump> opened = kel::test::viewDumps(first.err);
    ASSERT_FALSE(opened.empty()) << first.err;
    const Dump& views = opened.back();
    ASSERT_TRUE(views.count(kRoot));
    const std::string statusName = std::string(kRoot) + "." + views.at(kRoot).attrs.at("window-status-path");
    ASSERT_TRUE(views.count(statusName)) << statusName;
    const CDumpedView& status = views.at(statusName);
    const std::string fontAttr = status.attrs.at("font-name");
    const std::string fontPrefix = "shared::font.";
    ASSERT_EQ(fontAttr.rfind(fontPrefix, 0), 0u) << fontAttr;
    const std::string fontName = fontAttr.substr(fontPrefix.size());
    if (!fonts.count(fontName)) fonts[fontName] = readFont(fontName, dir.file(fontName + ".raw"));
    const CFontMetrics& font = fonts.at(fontName);

    // Every hint of the window fits the line's width between its inner borders.
    const double textRoom = status.rect[2] - status.innerLeft - status.innerRight;
    std::string hovered, hint;
    double widest = -1;
    for (const auto& [name, view] : views) {
        const auto it = view.attrs.find("hint");
        if (it == view.attrs.end() || it->second.empty() || !visible(view)) continue;
        const double width = textWidth(font, it->second, scale);
        EXPECT_LE(width, textRoom) << "the hint of " << name << ", \"" << it->second << "\", is " << width
                                   << " pixels wide; its line has room for " << textRoom;
        if (width > widest) {
            widest = width;
            hovered = name;
            hint = it->second;
        }
    }
    ASSERT_FALSE(hovered.empty()) << "no view of the window has a hint";

    // The same window with that hint showing.
    const std::string rest = dir.file(id + "-" + std::to_string(scale) + "-rest.png");
    const std::string shown = dir.file(id + "-" + std::to_string(scale) + "-hint.png");
    const CToolResult run = editor(id, scale,
                                   "dump\npng " + rest + "\nmove-to " + hovered.substr(std::strlen(kRoot)) +
                                       " 0.5 0.5\nwait 1.5\ndump\npng " + shown + "\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Dump> dumps = kel::test::viewDumps(run.err);
    ASSERT_GE(dumps.size(), 2u);
    const Dump& before = dumps[dumps.size() - 2];
    const Dump& after = dumps.back();
    ASSERT_TRUE(after.count(statusName));
    const CDumpedView& line = after.at(statusName);
    EXPECT_EQ(line.attrs.at("title"), hint) << "the hint did not show";

    // The line holds a whole line of its font, as the layout gives it whole pixels.
    const double lineHeight = std::ceil((font.ascent + font.descent) * scale);
    EXPECT_GE(line.rect[3], lineHeight) << "the hint line is " << line.rect[3] << " pixels high; a line of "
                                        << fontName << " needs " << lineHeight;

    // It lies inside the window and overlaps no other view, with or without the hint.
    const std::vector<double>& window = after.at(kRoot).rect;
    EXPECT_GE(line.rect[1], window[1]);
    EXPECT_LE(line.rect[1] + line.rect[3], window[1] + window[3]);
    for (const Dump* dump : {&before, &after})
        for (const auto& [name, view] : *dump) {
            if (name == kRoot || isWithin(name, statusName) || !visible(view)) continue;
            EXPECT_EQ(overlapArea(view.rect, dump->at(statusName).rect), 0.0)
                << "the hint line (" << describe(dump->at(statusName).rect) << ") overlaps " << name << " ("
                << describe(view.rect) << ")";
        }

    // Nothing moved when the hint appeared.
    EXPECT_EQ(before.size(), after.size());
    for (const auto& [name, view] : before) {
        const auto it = after.find(name);
        if (it == after.end()) {
            ADD_FAILURE() << name << " went away when the hint appeared";
            continue;
        }
        EXPECT_EQ(it->second.rect, view.rect) << name << " moved from " << describe(view.rect) << " to "
                                              << describe(it->second.rect) << " when the hint appeared";
    }

    // The pictures: outside the hint line and the hovered view (which may show that it is hovered)
    // nothing changed; inside the line, the text has as many rows of ink as the font draws for it.
    const auto popup = [](const std::string& file) {
        return file.substr(0, file.size() - 4) + "-popup-1.png";
    };
    const CTestPicture a = kel::test::readTestPicture(popup(rest));
    const CTestPicture b = kel::test::readTestPicture(popup(shown));
    ASSERT_EQ(a.width, int32_t(window[2]));
    ASSERT_EQ(a.height, int32_t(window[3]));
    ASSERT_EQ(b.width, a.width);
    ASSERT_EQ(b.height, a.height);
    const std::vector<double>& lr = line.rect;
    const std::vector<double>& hr = after.at(hovered).rect;
    int outside = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
            const auto inside = [&](const std::vector<double>& r) {
                return x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
            };
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
            if (!inside(lr) && !inside(hr) && std::memcmp(&a.px[i], &b.px[i], 3) != 0 && outside++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " changed when the hint appeared";
        }
    EXPECT_EQ(outside, 0);

    const std::vector<int32_t> drawn =
        differingRows(a, b, int32_t(lr[0] + line.innerLeft), int32_t(lr[1]),
                      int32_t(lr[0] + lr[2] - line.innerRight), int32_t(lr[1] + lr[3]));
    const std::string alone = dir.file(id + "-" + std::to_string(scale) + "-text.png");
    const CToolResult text = kel::test::runProgram(
        HALMIRA_TOOL_PATH,
        {"font", "show", std::string(HALMIRA_RESOURCE_DIR) + "/Gfx/Fonts/" + fontName + ".fnt", "--scale",
         std::to_string(scale), "--text", hint, "--png", alone});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<int32_t> ink = inkRows(kel::test::readTestPicture(alone));
    ASSERT_FALSE(ink.empty());
    ASSERT_FALSE(drawn.empty()) << "the hint drew nothing";
    EXPECT_EQ(drawn.back() - drawn.front(), ink.back() - ink.front())
        << "the hint's text spans rows " << drawn.front() << " to " << drawn.back()
        << " of the window; the font "
        << "draws it " << ink.back() - ink.front() + 1 << " rows high";
}

TEST_F(ToolWindowHint, EveryToolWindowsHintHasAWholeLineOfItsOwnAtBothScales) {
    const std::vector<std::string> ids = toolWindows();
    ASSERT_FALSE(ids.empty());
    std::set<std::string> withHints;
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        // Which windows have hints is read from the window itself.
        const CToolResult opened = editor(id, 1, "dump\n");
        ASSERT_EQ(opened.status, 0) << opened.err;
        const std::vector<Dump> dumps = kel::test::viewDumps(opened.err);
        ASSERT_FALSE(dumps.empty());
        const bool hasHints = std::any_of(dumps.back().begin(), dumps.back().end(), [](const auto& v) {
            const auto it = v.second.attrs.find("hint");
            return it != v.second.attrs.end() && !it->second.empty() && visible(v.second);
        });
        if (!hasHints) continue;
        withHints.insert(id);
        for (int scale : {1, 2}) {
            SCOPED_TRACE(scale);
            checkWindow(id, scale);
        }
    }
    EXPECT_EQ(withHints, kWindowsWithHints);
}

} // namespace

} // namespace hosttoolwindowhinttest
