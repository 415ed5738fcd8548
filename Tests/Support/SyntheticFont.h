// The synthetic bitmap font and image set of the text tests. The font comes from the table
// Tests/Data/Text/synthetic-font.txt (per glyph: advance, offsets, size and a coverage formula),
// is written into the font format with CFont::write and registered as resources
// "synthetic-<style>.fnt"; the Python references read the same table directly. The image set
// "synthetic-button.is" holds Arrow (image 0, the fall-back of a missing name), HR, Color (four
// bytes a pixel), Layers (three layers) and Tall (30 pixels high at scale 1).
// SyntheticShared puts "font.synthetic" (five styles), "font.synthetic-small" (fewer than 165
// images) and "is.button" under a shared root of its own. Test code only.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/ObjectTestTree.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/ResourceTypes.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace texttest {

using kel::CString;

inline const std::string& dataDir() {
    static const std::string dir = std::string(HALMIRA_TEST_DATA) + "/Text";
    return dir;
}

// Coverage of pixel (x, y) of a glyph layer with its seed (the table's formula).
inline uint8_t glyphCoverage(int x, int y, int seed) {
    return uint8_t(((3 * x + 5 * y + seed) % 4) * 85);
}

// One glyph row of the table.
struct GlyphRow {
    int code, advance, offsetX, offsetY, width, height, seed;
};
struct FontTable {
    double ascent = 0, descent = 0, extra = 0, height = 0;
    std::vector<GlyphRow> glyphs;
};

inline std::map<std::string, FontTable> readFontTable() {
    std::map<std::string, FontTable> fonts;
    std::ifstream in(dataDir() + "/synthetic-font.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string kind, style;
        s >> kind >> style;
        FontTable& f = fonts[style];
        if (kind == "font") {
            s >> f.ascent >> f.descent >> f.extra >> f.height;
        } else {
            GlyphRow g{};
            s >> g.code >> g.advance >> g.offsetX >> g.offsetY >> g.width >> g.height >> g.seed;
            f.glyphs.push_back(g);
        }
    }
    return fonts;
}

inline kel::CImageLayer* coverageLayer(int colorSlot, int w, int h, int offsetX, int offsetY, double advance,
                                       int seed) {
    std::vector<uint8_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = glyphCoverage(x, y, seed);
    auto* layer = new kel::CImageLayer();
    layer->setGeometry(colorSlot, 2.0, w, h, offsetX, offsetY, 0, 0, 0, advance, 1, -1, px.data(), 8);
    layer->pixels.allocate(int32_t(px.size()));
    if (!px.empty()) std::copy(px.begin(), px.end(), layer->pixels.data());
    return layer;
}

// The stored forms by resource name; they live as long as the process.
inline std::map<std::string, std::vector<uint8_t>>& syntheticBytes() {
    static std::map<std::string, std::vector<uint8_t>> kept;
    return kept;
}

inline void registerBytes(const std::string& name, const kel::CByteBuffer& buffer) {
    std::vector<uint8_t>& bytes = syntheticBytes()[name];
    bytes.assign(buffer.data(), buffer.data() + buffer.size());
    kel::CResourceMap::registerResource(CString(name.c_str()), bytes.data(), int32_t(bytes.size()));
}

// Builds the fonts and the image set once per process and registers their stored forms at every
// call: a test that starts and finishes the application empties the resource map.
inline void registerSyntheticResources() {
    static const bool built = [] {
        for (const auto& [style, table] : readFontTable()) {
            kel::CFont font;
            font.ascent = table.ascent;
            font.descent = table.descent;
            font.extraMetric = table.extra;
            font.height = table.height;
            for (const GlyphRow& g : table.glyphs) {
                auto* image = new kel::CImage();
                image->addLayer(coverageLayer(0, g.width, g.height, g.offsetX, g.offsetY, g.advance, g.seed));
                font.setImage(g.code, image);
            }
            kel::CByteBuffer buffer;
            kel::CError::destroy(font.saveToBuffer(buffer));
            registerBytes("synthetic-" + style + ".fnt", buffer);
        }
        kel::CImageSet set;
        auto add = [&set](int number, const char* name, std::vector<kel::CImageLayer*> layers) {
            auto* image = new kel::CImage();
            for (kel::CImageLayer* l : layers) image->addLayer(l);
            set.setImage(number, image);
            set.ranges().findOrInsert(CString(name))->value = {number, number};
        };
        add(0, "Arrow", {coverageLayer(0, 10, 16, 0, 0, 0, 1)});
        add(1, "HR", {coverageLayer(0, 40, 2, 0, 0, 0, 2)});
        {
            std::vector<uint8_t> px(12 * 12 * 4);
            for (int i = 0; i < 12 * 12; ++i) {
                px[size_t(i) * 4 + 0] = uint8_t(20 * (i % 12)); // blue, green, red, alpha
                px[size_t(i) * 4 + 1] = uint8_t(20 * (i / 12));
                px[size_t(i) * 4 + 2] = 200;
                px[size_t(i) * 4 + 3] = 255;
            }
            auto* layer = new kel::CImageLayer();
            layer->setGeometry(0, 2.0, 12, 12, 0, 0, 0, 0, 0, 0, 4, -1, px.data(), 32);
            layer->pixels.allocate(int32_t(px.size()));
            std::copy(px.begin(), px.end(), layer->pixels.data());
            add(2, "Color", {layer});
        }
        add(3, "Layers",
            {coverageLayer(0, 14, 14, 0, 0, 0, 0), coverageLayer(1, 10, 10, 2, 2, 0, 1),
             coverageLayer(2, 6, 6, 4, 4, 0, 2)});
        add(4, "Tall", {coverageLayer(0, 8, 60, 0, 0, 0, 3)});
        kel::CByteBuffer buffer;
        kel::CError::destroy(set.saveToBuffer(buffer));
        registerBytes("synthetic-button.is", buffer);
        return true;
    }();
    (void)built;
    for (const auto& [name, bytes] : syntheticBytes())
        kel::CResourceMap::registerResource(CString(name.c_str()), bytes.data(), int32_t(bytes.size()));
}

inline objtest::Node fontNode(const std::string& name, const std::vector<std::string>& styles,
                              const std::string& fileStyle = "") {
    std::vector<objtest::Node> children;
    for (const std::string& style : styles)
        children.push_back(
            objtest::obj("test:object", style,
                         {{"is-font-style", "true"},
                          {"file", "synthetic-" + (fileStyle.empty() ? style : fileStyle) + ".fnt"}}));
    return objtest::obj("font", name, {}, children);
}

// A shared root of its own with "font.synthetic", "font.synthetic-small" and "is.button"; the
// previous shared root comes back at the end.
class SyntheticShared {
public:
    SyntheticShared() {
        objtest::registerCommonTypes();
        if (!kel::CObjectTypeRegistry::findCreator(CString("font")))
            kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(kel::resourceCreatorTable()));
        registerSyntheticResources();
        m_previous = kel::CObject::sharedRoot();
        root = new kel::CObject();
        root->initAsRoot(nullptr);
        kel::CObject::setSharedRoot(root);
        kel::CError* error = objtest::buildChildren(
            root,
            {objtest::obj("test:object", "font", {},
                          {fontNode("synthetic", {"regular", "bold", "italic", "bold-italic", "superscript"}),
                           fontNode("synthetic-small", {"regular"}, "small")}),
             objtest::obj("test:object", "is", {},
                          {objtest::obj("imageset", "button", {{"file", "synthetic-button.is"}})})});
        ok = error == nullptr;
        kel::CError::destroy(error);
    }
    ~SyntheticShared() {
        kel::CObject::setSharedRoot(m_previous);
        root->destroy();
    }
    SyntheticShared(const SyntheticShared&) = delete;
    SyntheticShared& operator=(const SyntheticShared&) = delete;

    kel::CFontObject* font(const char* name = "synthetic") const {
        return dynamic_cast<kel::CFontObject*>(
            root->findObject(CString((std::string("font.") + name).c_str())));
    }

    kel::CObject* root = nullptr;
    bool ok = false;

private:
    kel::CObject* m_previous = nullptr;
};

} // namespace texttest
