// Image sets, fonts and their objects: numbering and ranges, the look-ups with their fall-backs,
// the stored forms written and read back (and written again from a zero-copy read), the font
// objects' style rules, and damaged files refused with an error before any large allocation.
#include "Core/Base/ByteOrder.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/ObjectTestTree.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "Other/ResourceTypes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace othertest {
extern thread_local size_t t_largestMalloc;
}

namespace imagesettest {

using namespace kel;
using namespace objtest;

namespace {

using Bytes = std::vector<uint8_t>;

CImage* imageWithLayer(int w, int h, int bpp, uint8_t fill, double advance = 0) {
    CImageLayer* l = new CImageLayer();
    Bytes px(size_t(w) * h * bpp, fill);
    l->setGeometry(0, 2.0, w, h, -1, -2 * h, 0, 0, 0, advance, bpp, -1, px.data(), 8 * bpp);
    l->pixels.allocate(int32_t(px.size()));
    std::copy(px.begin(), px.end(), l->pixels.data());
    CImage* image = new CImage();
    image->addLayer(l);
    return image;
}

Bytes toBytes(const CByteBuffer& b) {
    return Bytes(b.data(), b.data() + b.size());
}

Bytes save(CDataSet& set) {
    CByteBuffer b;
    EXPECT_EQ(set.saveToBuffer(b), nullptr);
    return toBytes(b);
}

std::string firstLine(CError* e) {
    if (!e) return std::string();
    const std::string line = str(e->lines()[0]);
    CError::destroy(e);
    return line;
}

// The numbering of the button set: images 1..8, 11..18 and 21..28, and the range "" over 1..8.
void fillNumbered(CImageSet& set) {
    for (int base : {1, 11, 21})
        for (int i = 0; i < 8; ++i) set.setImage(base + i, imageWithLayer(2, 2, 2, uint8_t(base + i)));
    set.ranges().findOrInsert(CString(""))->value = {1, 8};
    set.ranges().findOrInsert(CString("hover"))->value = {11, 18};
    set.ranges().findOrInsert(CString("far"))->value = {500, 501};
}

void registerResourceTypes() {
    static const bool done = [] {
        registerCommonTypes();
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
        return true;
    }();
    (void)done;
}

} // namespace

TEST(ImageSet, NumberingAndRoundTrip) {
    CImageSet set;
    fillNumbered(set);
    const Bytes stored = save(set);

    CImageSet back;
    CByteBuffer in;
    in.allocate(int32_t(stored.size()));
    std::copy(stored.begin(), stored.end(), in.data());
    ASSERT_EQ(back.loadFromBuffer(in), nullptr);
    ASSERT_EQ(back.imageCount(), 29);
    for (int n = 0; n < 29; ++n) {
        const bool empty = n == 0 || n == 9 || n == 10 || n == 19 || n == 20;
        EXPECT_EQ(back.image(n) == nullptr, empty) << n;
        if (empty) continue;
        ASSERT_EQ(back.image(n)->layerCount(), 1);
        const CImageLayer* l = back.image(n)->layer(0);
        EXPECT_NE(l->externalPixels, nullptr); // pixels stay in the set's block
        EXPECT_EQ(l->level, n);
        EXPECT_EQ(l->offsetY, -4);
    }
    EXPECT_EQ(back.ranges().count(), 3);
    EXPECT_EQ(back.findRange(CString("hover")), 11);
    // Writing a set that was read zero-copy gives the same bytes.
    EXPECT_EQ(save(back), stored);
    EXPECT_EQ(back.getTypeTag(), loadLE32("imgs"));
}

TEST(ImageSet, FindRange) {
    CImageSet set;
    fillNumbered(set);
    set.ranges().remove(CString(""));
    LogCapture log;
    EXPECT_EQ(set.findRange(CString("hover")), 11);
    EXPECT_EQ(set.findRange(CString("nothing")), 0);
    EXPECT_EQ(set.findRange(CString("")), 0);
    int found = 0, other = 0;
    for (const std::string& l : log.lines()) {
        found += l.find("Range not found <nothing>") != std::string::npos;
        other += l.find("Range not found <>") != std::string::npos;
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(other, 0);
    set.ranges().findOrInsert(CString(""))->value = {1, 8};
    EXPECT_EQ(set.findRange(CString("")), 1);
}

TEST(ImageSetObject, FileAttributeAndFindImage) {
    registerResourceTypes();
    test::CTempFolder dir("imageset");
    ASSERT_FALSE(dir.path().empty());
    CImageSet numbered; // no image 0
    fillNumbered(numbered);
    ASSERT_EQ(numbered.saveToFile(CString(dir.file("button.is").c_str())), nullptr);
    CImageSet withZero;
    withZero.setImage(0, imageWithLayer(1, 1, 1, 250));
    withZero.setImage(2, imageWithLayer(1, 1, 1, 251));
    ASSERT_EQ(withZero.saveToFile(CString(dir.file("zero.is").c_str())), nullptr);

    SharedRootScope shared;
    ASSERT_EQ(takeLines(buildChildren(shared.root,
                                      {obj("test:object", "is", {},
                                           {obj("imageset", "button", {{"file", dir.file("button.is")}}),
                                            obj("imageset", "zero", {{"file", dir.file("zero.is")}}),
                                            obj("imageset", "none")})})),
              std::vector<std::string>{});
    auto* button = dynamic_cast<CImageSetObject*>(shared.root->findObject(CString("is.button")));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->imageSet(), nullptr);
    const CImageSet* zeroSet =
        dynamic_cast<CImageSetObject*>(shared.root->findObject(CString("is.zero")))->imageSet();

    LogCapture log;
    struct Case {
        const char* path;
        const char* range;
        bool fallBack;
        const CImage* expected;
    };
    const Case cases[] = {
        {"is.button", "", false, button->imageSet()->image(1)},
        {"is.button", "hover", false, button->imageSet()->image(11)},
        {"is.button", "far", false, nullptr}, // first beyond the list
        // Entry 0 is empty: the fall-back gives the set's first image, number 1.
        {"is.button", "far", true, button->imageSet()->image(1)},
        {"is.zero", "unknown", false, zeroSet->image(0)}, // unknown names give number 0
        {"is.zero", "unknown", true, zeroSet->image(0)},
        {"is.none", "", true, nullptr}, // no set loaded
        {"is.missing", "", true, nullptr},
        {"is", "", true, nullptr}, // not an image-set object
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImageSetObject::findImage(CString(c.path), CString(c.range), c.fallBack), c.expected)
            << c.path << " " << c.range << " " << c.fallBack;
    // A range whose first names a null entry falls back to entry 0 only with the flag.
    const CImageSet* zs = zeroSet;
    const_cast<CImageSet*>(zs)->ranges().findOrInsert(CString("gap"))->value = {1, 1};
    EXPECT_EQ(CImageSetObject::findImage(CString("is.zero"), CString("gap"), false), nullptr);
    EXPECT_EQ(CImageSetObject::findImage(CString("is.zero"), CString("gap"), true), zeroSet->image(0));

    // An empty "file" keeps the set; a file that fails keeps it too and reports the error.
    const CImageSet* before = button->imageSet();
    EXPECT_EQ(button->setAttr(CString("file"), CString(""), true), nullptr);
    EXPECT_EQ(button->imageSet(), before);
    std::ofstream(dir.file("bad.is"), std::ios::binary) << std::string("\x02\0\0\0", 4);
    const std::vector<std::string> lines =
        takeLines(button->setAttr(CString("file"), CString(dir.file("bad.is").c_str()), true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unsupported image set version 2.");
    bool located = false;
    for (const std::string& l : lines)
        located |= l.find("UI/Resources/CImageSetObject( 53 ) // is.button") == 0;
    EXPECT_TRUE(located);
    EXPECT_EQ(button->imageSet(), before);
}

namespace {

// A stored set built byte by byte: version, then a QPAC block of the given content.
Bytes storedSet(const Bytes& content, int32_t version = 1) {
    CByteBuffer block;
    block.allocate(int32_t(content.size()));
    std::copy(content.begin(), content.end(), block.data());
    CWriteSeqBuffer out;
    uint8_t v[4];
    storeLE32(v, uint32_t(version));
    out.write(v, 4);
    EXPECT_EQ(out.writeCompressedDataQPAC(block, 0), nullptr);
    CByteBuffer all;
    out.moveTo(all);
    return toBytes(all);
}

void put32(Bytes& b, int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
}
void put16(Bytes& b, int v) {
    b.push_back(uint8_t(v & 255));
    b.push_back(uint8_t((v >> 8) & 255));
}

// Content: no ranges, one image of one raw 1-byte layer of w x h with a block of n bytes.
Bytes oneLayerContent(int w, int h, int blockBytes, int number = 3, int layers = 1) {
    Bytes c;
    put32(c, 0);
    put32(c, 1);
    put32(c, number);
    put16(c, layers);
    put16(c, 0);
    uint8_t d[8];
    storeLEDouble(d, 2.0);
    c.insert(c.end(), d, d + 8);
    for (int v : {w, h, -5, -6, -7, -8, 0, 255}) put16(c, v);
    c.insert(c.end(), 8, 0);
    put16(c, 1);
    c.push_back(0);
    put32(c, blockBytes);
    c.insert(c.end(), size_t(blockBytes > 0 && blockBytes < 4096 ? blockBytes : 0), 9);
    return c;
}

} // namespace

TEST(ImageSet, DamagedFilesAreRefused) {
    Bytes hugeRanges;
    put32(hugeRanges, 1000000000);
    Bytes hugeImages;
    put32(hugeImages, 0);
    put32(hugeImages, 500000000);
    Bytes truncatedRange;
    put32(truncatedRange, 1);
    put32(truncatedRange, 100);
    truncatedRange.insert(truncatedRange.end(), 8, 0);
    const Bytes valid = storedSet(oneLayerContent(3, 2, 6));
    struct Case {
        const char* what;
        Bytes file;
        const char* message; // null: accepted
    };
    const Case cases[] = {
        {"a valid set with negative extras and offsets", valid, nullptr},
        {"version 2", storedSet(oneLayerContent(3, 2, 6), 2), "Unsupported image set version 2."},
        {"version 0 alone", Bytes{0, 0, 0, 0}, "Unsupported image set version 0."},
        {"file cut inside the block", Bytes(valid.begin(), valid.end() - 3), "Premature end"},
        {"layer block one byte short", storedSet(oneLayerContent(3, 2, 5)), "does not match 3 x 2"},
        {"negative width", storedSet(oneLayerContent(-3, 2, 0)), "Invalid layer size -3 x 2."},
        {"huge range count", storedSet(hugeRanges), "Invalid range count 1000000000"},
        {"huge image count", storedSet(hugeImages), "Invalid image count 500000000"},
        {"huge layer count", storedSet(oneLayerContent(3, 2, 6, 3, 32767)), "Layer count 32767 exceeds"},
        {"huge layer block", storedSet(oneLayerContent(30000, 30000, 900000000)), "Premature end"},
        {"negative image number", storedSet(oneLayerContent(3, 2, 6, -1)), "Invalid image number -1."},
        {"image number above 65535", storedSet(oneLayerContent(3, 2, 6, 65536)),
         "Invalid image number 65536."},
        {"string length beyond the block", storedSet(truncatedRange), "Premature end"},
        {"negative layer count means none", storedSet(oneLayerContent(3, 2, 6, 3, -3)), nullptr},
    };
    for (const Case& c : cases) {
        CByteBuffer in;
        in.allocate(int32_t(c.file.size()));
        std::copy(c.file.begin(), c.file.end(), in.data());
        othertest::t_largestMalloc = 0;
        CImageSet set;
        CError* e = set.loadFromBuffer(in);
        EXPECT_LT(othertest::t_largestMalloc, size_t(1) << 20) << c.what;
        if (!c.message) {
            EXPECT_EQ(e, nullptr) << c.what << ": " << firstLine(e);
            continue;
        }
        const std::string line = firstLine(e);
        EXPECT_NE(line.find(c.message), std::string::npos) << c.what << ": " << line;
    }
    // The accepted ones hold what they say.
    CByteBuffer in;
    in.allocate(int32_t(valid.size()));
    std::copy(valid.begin(), valid.end(), in.data());
    CImageSet set;
    ASSERT_EQ(set.loadFromBuffer(in), nullptr);
    const CImageLayer* l = set.image(3)->layer(0);
    EXPECT_EQ(l->extraWidth, -7);
    EXPECT_EQ(l->offsetX, -5);
    const Bytes none = storedSet(oneLayerContent(3, 2, 6, 3, -3));
    CByteBuffer in2;
    in2.allocate(int32_t(none.size()));
    std::copy(none.begin(), none.end(), in2.data());
    CImageSet trailing;
    // The layer's bytes after a count of -3 are simply not read.
    ASSERT_EQ(trailing.loadFromBuffer(in2), nullptr);
    EXPECT_EQ(trailing.image(3)->layerCount(), 0);
}

TEST(Font, GlyphsMetricsAndVersion) {
    CFont font;
    for (int code = 32; code < 200; ++code) font.setImage(code, imageWithLayer(3, 3, 1, 0, 7.25));
    font.setImage(65, imageWithLayer(4, 5, 1, 255, 9.5));
    font.setImage(70, nullptr); // a null entry inside the list
    font.ascent = 14.5;
    font.descent = 3.25;
    font.extraMetric = 3.0;
    font.height = 10.5;
    const Bytes stored = save(font);
    EXPECT_EQ(loadLE32(stored.data()), 1u);
    EXPECT_EQ(loadLEDouble(stored.data() + stored.size() - 32), 14.5);

    CFont back;
    CByteBuffer in;
    in.allocate(int32_t(stored.size()));
    std::copy(stored.begin(), stored.end(), in.data());
    ASSERT_EQ(back.loadFromBuffer(in), nullptr);
    EXPECT_EQ(back.ascent, 14.5);
    EXPECT_EQ(back.descent, 3.25);
    EXPECT_EQ(back.extraMetric, 3.0);
    EXPECT_EQ(back.height, 10.5);
    EXPECT_EQ(back.getTypeTag(), loadLE32("font"));
    ASSERT_NE(back.glyph(65), nullptr);
    EXPECT_EQ(back.glyph(65)->width, 4);
    EXPECT_EQ(back.glyph(65)->advance, 9.5);
    // Missing codes (null entry, beyond the list) fall back to 164 when the list reaches past it.
    EXPECT_EQ(back.glyph(70), back.image(164)->layer(0));
    EXPECT_EQ(back.glyph(9000), back.image(164)->layer(0));
    EXPECT_EQ(back.glyph(-1), back.image(164)->layer(0));
    CFont small;
    small.setImage(65, imageWithLayer(1, 1, 1, 0));
    EXPECT_EQ(small.glyph(66), nullptr);
    small.setImage(164, imageWithLayer(1, 1, 1, 0));
    EXPECT_EQ(small.glyph(66), small.image(164)->layer(0)); // 165 entries: 164 is in reach
}

TEST(FontObject, StyleChildren) {
    registerResourceTypes();
    test::CTempFolder dir("font");
    ASSERT_FALSE(dir.path().empty());
    for (int k = 0; k < 2; ++k) {
        CFont f;
        f.setImage(65, imageWithLayer(1, 1, 1, 0));
        f.ascent = 10 + k;
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "f" + std::to_string(k).
        std::string name = "f";
        name += std::to_string(k);
        name += ".fnt";
        ASSERT_EQ(f.saveToFile(CString(dir.file(name).c_str())), nullptr);
    }
    const std::string f0 = dir.file("f0.fnt"), f1 = dir.file("f1.fnt");
    SharedRootScope shared;
    ASSERT_EQ(takeLines(buildChildren(
                  shared.root,
                  {obj("font", "base", {},
                       {obj("test:object", "regular", {{"is-font-style", "true"}, {"file", f0}}),
                        obj("test:object", "bold", {{"file", f1}}), // not a style: ignored
                        obj("test:object", "italic", {{"is-font-style", "false"}, {"file", "missing"}})}),
                   obj("font", "twice", {},
                       {obj("test:object", "bold", {{"is-font-style", "true"}, {"file", f0}}),
                        obj("test:object", "bold", {{"is-font-style", "true"}, {"file", f1}})})})),
              std::vector<std::string>{});
    auto* base = dynamic_cast<CFontObject*>(shared.root->findObject(CString("base")));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->variantCount(), 5);
    for (int i : {0, 1, 2, 4}) EXPECT_EQ(base->variantAt(i), nullptr) << i;
    ASSERT_NE(base->variantAt(3), nullptr);
    EXPECT_EQ(base->variantAt(3)->ascent, 10);
    EXPECT_EQ(base->variant(true, false, false), base->variantAt(3)); // bold draws regular
    auto* twice = dynamic_cast<CFontObject*>(shared.root->findObject(CString("twice")));
    ASSERT_NE(twice->variantAt(0), nullptr);
    EXPECT_EQ(twice->variantAt(0)->ascent, 11); // the later child replaces the earlier

    // Names are compared exactly; a failed load and a font of another version stop the build.
    struct Case {
        const char* style;
        std::string file;
        std::string message;
        int location;
    };
    std::ofstream(dir.file("v2.fnt"), std::ios::binary) << std::string("\x02\0\0\0", 4);
    const Case cases[] = {
        {"Bold", f0, "Unknown font style 'Bold'.", 56},
        {"regular", dir.file("v2.fnt"), "Unsupported font version 2.", 62},
        {"regular", dir.file("absent.fnt"), "", 62},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "broken" + std::to_string(index++);
        const std::vector<std::string> lines = takeLines(buildChildren(
            shared.root,
            {obj("font", name, {},
                 {obj("test:object", c.style, {{"is-font-style", "true"}, {"file", c.file}})})}));
        ASSERT_FALSE(lines.empty()) << c.style;
        if (!c.message.empty()) {
            EXPECT_EQ(lines[0], c.message);
        }
        bool located = false;
        const std::string where = "UI/Resources/CFontObject( " + std::to_string(c.location) + " ) // " + name;
        std::string all;
        for (const std::string& l : lines) {
            located |= l.find(where) == 0;
            all += l + "\n";
        }
        EXPECT_TRUE(located) << c.style << " " << c.file << "\n" << all;
    }
}

namespace {

// Registers bytes as an embedded resource. Embedded bytes live as long as the process, which a
// set loaded from them relies on: they are kept here for good.
CString embed(const std::string& name, const Bytes& bytes) {
    static std::deque<Bytes> kept;
    const Bytes& lasting = kept.emplace_back(bytes);
    CResourceMap::registerResource(CString(name.c_str()), lasting.data(), int32_t(lasting.size()));
    return CString(name.c_str());
}

std::string logged(LogCapture& log) {
    std::string all;
    for (const std::string& l : log.lines()) all += l + "\n";
    return all;
}

} // namespace

// A set loaded from an embedded resource decodes its block when first used: until then it holds
// nothing decoded, and from then on it is the set a direct read gives, byte for byte.
TEST(ImageSet, AnEmbeddedSetIsDecodedWhenFirstUsed) {
    CImageSet numbered;
    fillNumbered(numbered);
    const Bytes stored = save(numbered);

    struct Case {
        const char* what;
        std::function<void(const CImageSet&)> use;
    };
    const Case cases[] = {
        {"image", [](const CImageSet& s) { (void)s.image(11); }},
        {"count", [](const CImageSet& s) { (void)s.imageCount(); }},
        {"ranges", [](const CImageSet& s) { (void)s.ranges().count(); }},
        {"find range", [](const CImageSet& s) { (void)s.findRange(CString("hover")); }},
        {"write", [](const CImageSet& s) { (void)save(const_cast<CImageSet&>(s)); }},
    };
    for (const Case& c : cases) {
        CImageSet set;
        ASSERT_EQ(set.loadFromResource(embed("lazy-test.is", stored)), nullptr) << c.what;
        EXPECT_TRUE(set.isDeferred()) << c.what;
        c.use(set);
        EXPECT_FALSE(set.isDeferred()) << c.what;
        ASSERT_EQ(set.imageCount(), 29) << c.what;
        EXPECT_EQ(set.image(11)->layer(0)->level, 11) << c.what;
        EXPECT_EQ(set.findRange(CString("hover")), 11) << c.what;
        EXPECT_EQ(save(set), stored) << c.what;
    }

    // Images stored into a set still waiting keep what the block holds beside them.
    CImageSet edited;
    ASSERT_EQ(edited.loadFromResource(embed("lazy-test.is", stored)), nullptr);
    edited.setImage(40, imageWithLayer(1, 1, 1, 7));
    EXPECT_EQ(edited.imageCount(), 41);
    EXPECT_NE(edited.image(1), nullptr);
    // Cleared before it was used, it is empty and stays so.
    CImageSet cleared;
    ASSERT_EQ(cleared.loadFromResource(embed("lazy-test.is", stored)), nullptr);
    cleared.clear();
    EXPECT_FALSE(cleared.isDeferred());
    EXPECT_EQ(cleared.imageCount(), 0);

    // A file is read and decoded at once: its bytes are not the process's.
    test::CTempFolder dir("lazyset");
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(numbered.saveToFile(CString(dir.file("n.is").c_str())), nullptr);
    CImageSet fromFile;
    ASSERT_EQ(fromFile.loadFromResource(CString(dir.file("n.is").c_str())), nullptr);
    EXPECT_FALSE(fromFile.isDeferred());
    EXPECT_EQ(fromFile.imageCount(), 29);

    // A font reads its metrics at load and its glyphs when first drawn.
    CFont font;
    font.setImage(65, imageWithLayer(2, 2, 1, 3, 4.5));
    font.ascent = 9.5;
    font.height = 12.25;
    const Bytes fontBytes = save(font);
    CFont lazyFont;
    ASSERT_EQ(lazyFont.loadFromResource(embed("lazy-test.fnt", fontBytes)), nullptr);
    EXPECT_TRUE(lazyFont.isDeferred());
    EXPECT_EQ(lazyFont.ascent, 9.5);
    EXPECT_EQ(lazyFont.height, 12.25);
    ASSERT_NE(lazyFont.glyph(65), nullptr);
    EXPECT_EQ(lazyFont.glyph(65)->advance, 4.5);
    EXPECT_EQ(save(lazyFont), fontBytes);
    CResourceMap::unregisterResource(CString("lazy-test.is"));
    CResourceMap::unregisterResource(CString("lazy-test.fnt"));
}

// The damaged files of DamagedFilesAreRefused, embedded: what the envelope shows is refused at
// load with the same message; what only decoding shows is logged with it when the set is first
// used, and the set is then empty rather than half made.
TEST(ImageSet, AnEmbeddedDamagedSetIsRefusedAtLoadOrLoggedEmptyAtFirstUse) {
    const Bytes valid = storedSet(oneLayerContent(3, 2, 6));
    Bytes hugeRanges;
    put32(hugeRanges, 1000000000);
    Bytes badCheck = valid;
    badCheck[4 + 4 + 8] ^= 1; // the header's check value
    Bytes badCodec = valid;
    badCodec[4 + 16] = uint8_t((badCodec[4 + 16] & 0x0F) | 0x30); // a stream format that is none
    struct Case {
        const char* what;
        Bytes file;
        const char* atLoad;     // null: loads
        const char* atFirstUse; // null: decodes
    };
    const Case cases[] = {
        {"valid", valid, nullptr, nullptr},
        {"version 2", storedSet(oneLayerContent(3, 2, 6), 2), "Unsupported image set version 2.", nullptr},
        {"cut inside the block", Bytes(valid.begin(), valid.end() - 3), "Premature end", nullptr},
        {"header check value", badCheck, "Invalid CRC", nullptr},
        {"stream format", badCodec, nullptr, "Invalid uncompressed data"},
        {"layer block one byte short", storedSet(oneLayerContent(3, 2, 5)), nullptr, "does not match 3 x 2"},
        {"huge range count", storedSet(hugeRanges), nullptr, "Invalid range count 1000000000"},
    };
    for (const Case& c : cases) {
        CImageSet set;
        const std::string loadLine = firstLine(set.loadFromResource(embed("damaged-test.is", c.file)));
        if (c.atLoad) {
            EXPECT_NE(loadLine.find(c.atLoad), std::string::npos) << c.what << ": " << loadLine;
            EXPECT_FALSE(set.isDeferred()) << c.what;
            continue;
        }
        ASSERT_EQ(loadLine, "") << c.what;
        LogCapture log;
        const int32_t count = set.imageCount();
        if (!c.atFirstUse) {
            EXPECT_EQ(count, 4) << c.what << "\n" << logged(log);
            continue;
        }
        EXPECT_NE(logged(log).find(c.atFirstUse), std::string::npos) << c.what << "\n" << logged(log);
        EXPECT_EQ(count, 0) << c.what;
        EXPECT_EQ(set.ranges().count(), 0) << c.what;
        EXPECT_FALSE(set.isDeferred()) << c.what;
    }
    CResourceMap::unregisterResource(CString("damaged-test.is"));
}

// Editor workers may ask for a set's first image together: one of them decodes, the others wait,
// and every one sees the same images.
TEST(ImageSet, ThreadsAskingFirstTogetherSeeOneDecodedSet) {
    CImageSet numbered;
    fillNumbered(numbered);
    const Bytes stored = save(numbered);
    for (int round = 0; round < 20; ++round) {
        CImageSet set;
        ASSERT_EQ(set.loadFromResource(embed("threads-test.is", stored)), nullptr);
        constexpr int kThreads = 6;
        std::atomic<int> ready{0};
        std::vector<const CImage*> seen(kThreads, nullptr);
        std::vector<int32_t> counts(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                seen[size_t(t)] = set.image(21);
                counts[size_t(t)] = set.imageCount();
            });
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(seen[size_t(t)], set.image(21)) << t;
            EXPECT_EQ(counts[size_t(t)], 29) << t;
        }
        ASSERT_NE(set.image(21), nullptr);
        EXPECT_EQ(set.image(21)->layer(0)->level, 21);
    }
    CResourceMap::unregisterResource(CString("threads-test.is"));
}

} // namespace imagesettest
