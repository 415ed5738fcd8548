// Parsing, line breaking, vertical layout, line lookup, hover and selection of whole paragraphs,
// and the layout dump of CTextWrapper. Main thread only.
//
// A paragraph is laid out in two steps. Its markup is read once from left to right into items
// (glyph and image runs, tags, breaks); every "[" finds its "]" in a table built by one backward
// pass. The line breaking then walks the items; the only places where it goes back are the breaks
// at a space, which lay the items after that space out again on the next line, and the last space
// run of the pending line is remembered instead of searched for, so both steps are linear in the
// text length.
#include "UI/Text/CTextWrapper.h"

#include "Core/Base/KelMath.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSetObject.h"

#include <cmath>

namespace kel {

namespace {

// Scales to hundredths before rounding, so 12.5 becomes the integer 1250 and is written with two
// decimals. dumpLayout uses it for its measurements.
CString fixed2(double v) {
    return CString::fromFixedPoint(int64_t(roundAway(v * 100.0)), 2);
}

// Style flags of the markup.
enum : uint8_t { kBold = 1, kItalic = 2, kColor1 = 4, kColor2 = 8, kSuper = 16 };

// Compares the tag text [start, end) of text with a short literal.
bool tagIs(const CString& text, int32_t start, int32_t end, const char* tag) {
    int32_t i = 0;
    for (; tag[i]; ++i)
        if (start + i >= end || text.charAt(start + i) != char32_t(uint8_t(tag[i]))) return false;
    // The literal must use up the whole range, otherwise "B" would also match the start of "BR".
    // The comparison is case-sensitive, so "[b]" stays ordinary text.
    return start + i == end;
}

// The text of [start, end) as a string.
CString piece(const CString& text, int32_t start, int32_t end) {
    return CString::substring(text, start, end - start);
}

// Maps the style bits to an index into m_fonts: bold 0, bold italic 1, italic 2, plain 3,
// superscript 4. Bold and italic have no effect inside superscript because that bit is tested
// first.
int32_t variantIndex(uint8_t flags) {
    if (flags & kSuper) return 4;
    if (flags & kBold) return (flags & kItalic) ? 1 : 0;
    return (flags & kItalic) ? 2 : 3;
}

} // namespace

// What an image tag names, found by scanning only up to the tag's end.
struct CImageTagResult {
    CImage* image = nullptr;
    // Both ends stay at -1 when the tag names no colour; parseRuns tests for that before it stores
    // a name.
    int32_t colorStart = -1;
    int32_t colorEnd = -1;
};

// Reads "IMG=path[:colour[:...]]" between start (after "IMG=") and end (the "]"). Empty pieces
// are skipped. A path holding "[" cannot name an object, so the scan stops there: a tag nested in
// another tag is then read on its own, and overlapping tags cost no repeated look-ups.
static bool readImageTag(const CString& text, int32_t start, int32_t end, CImageTagResult& out) {
    int32_t i = start;
    while (i < end && text.charAt(i) == U':') ++i;
    const int32_t pathStart = i;
    while (i < end && text.charAt(i) != U':') {
        // On false the caller keeps the "[" as an ordinary character and moves on by one position,
        // which is how the inner tag gets its own turn.
        if (text.charAt(i) == U'[') return false;
        ++i;
    }
    const int32_t pathEnd = i;
    if (pathEnd == pathStart) return false;
    // The path's pieces at "#": set, then image.
    int32_t j = pathStart;
    while (j < pathEnd && text.charAt(j) == U'#') ++j;
    const int32_t setStart = j;
    while (j < pathEnd && text.charAt(j) != U'#') ++j;
    const int32_t setEnd = j;
    while (j < pathEnd && text.charAt(j) == U'#') ++j;
    const int32_t nameStart = j;
    while (j < pathEnd && text.charAt(j) != U'#') ++j;
    const int32_t nameEnd = j;
    // A path made of "#" alone has no set. A path without "#" passes this test and is looked up
    // with an empty image name; pieces after the second are ignored.
    if (setEnd == setStart) return false;
    out.image =
        CImageSetObject::findImage(piece(text, setStart, setEnd), piece(text, nameStart, nameEnd), true);
    if (!out.image) return false;
    // The colour: the next non-empty piece at ":".
    while (i < end && text.charAt(i) == U':') ++i;
    // For "a#b::red:x" the colour range covers "red" and the rest is ignored. Trailing colons
    // alone leave the range unset.
    if (i < end) {
        out.colorStart = i;
        while (i < end && text.charAt(i) != U':') ++i;
        out.colorEnd = i;
    }
    return true;
}

// This is the share for one side of a line. Layout adds it above and below, so a modifier of 4 at
// scale 1.5 gives 3 here and 6 in the line height. Rounding each side keeps both equal.
double CTextWrapper::lineModifierPixels(double scale) const {
    return roundAway(m_lineHeightModifier * 0.5 * scale);
}

// Brings parsing and layout up to date and does little when nothing changed. Methods that read
// lines call it first, because parsing frees the old lines while m_lineIndex and the prev and next
// links still point at them; only the layout at the end rebuilds those pointers.
void CTextWrapper::update() {
    while (m_paragraphs.isEmpty() && !m_allowNoParagraphs) appendParagraph(CString());
    const double scale = currentScale();
    const bool scaleChanged = doublesDiffer(scale, m_lastScale);
    const CFont* regular = m_fonts[CFontObject::kRegular];
    // New fonts or a new scale alter every advance, so all paragraphs are parsed again. Without a
    // regular font m_fontsChanged stays set, and the full parse waits until that font exists.
    if ((m_fontsChanged || scaleChanged) && regular) {
        m_fontsChanged = false;
        m_ascent = regular->ascent * scale * 0.9998;
        m_descent = regular->descent * scale;
        m_fontHeight = regular->height * scale;
        for (int32_t i = 0; i < m_paragraphs.count(); ++i) parseParagraph(i);
    } else {
        // Queued indices may have gone out of range since they were added, hence the bounds check.
        // A duplicate merely costs a second parse, as parseParagraph starts by freeing the old
        // lines.
        for (int32_t q : m_reparseQueue)
            if (q >= 0 && q < m_paragraphs.count()) parseParagraph(q);
    }
    m_reparseQueue.clear();
    // This test must follow the parsing, since parseParagraph sets m_layoutChanged itself.
    if (m_layoutChanged || scaleChanged) {
        m_layoutChanged = false;
        m_lastScale = scale;
        layoutVertically(scale);
        ++m_layoutCount;
    }
}

double CTextWrapper::lineX(double width, double scale) const {
    // A line wider than the room between the insets shows its beginning, whatever the alignment:
    // centred or right-aligned it would lose its first characters past the left edge, and a name
    // is read from its start.
    if (width > m_availableWidth - m_insets[0] - m_insets[1]) return m_insets[0];
    switch (m_alignH) {
    case kAlignLeft:
    case kAlignJustify:
        return m_insets[0];
    case kAlignRight:
        // With 100 available, a width of 30, scale 1 and a right inset of 5, the line starts at
        // 63: two scaled pixels stay free beside the inset.
        return m_availableWidth - width - 2.0 * scale - m_insets[1];
    default:
        return (m_availableWidth - width) * 0.5;
    }
}

// Rebuilds the lines of one paragraph: prepare the text, let parseRuns fill m_items, then let
// breakLines turn those items into lines. Vertical positions are left to layoutVertically.
void CTextWrapper::parseParagraph(int32_t index) {
    ++m_parseCount;
    CTextParagraph* p = para(index);
    p->colorNames.clear();
    freeLines(p);
    // Set ahead of the early return below, because the old lines are already gone and the line
    // index has to be rebuilt in that case too.
    m_layoutChanged = true;
    const double scale = currentScale();
    const double maxWidth = m_availableWidth - m_insets[0] - m_insets[1];
    // With less than one pixel of room a wrapped paragraph keeps no lines, so it adds no line
    // height and cannot be hit by findLineAt.
    if (m_wrapped && maxWidth < 1.0) return;

    // The parsed copy: masked in password mode, with the active prefix in front.
    CString text;
    if (m_password) {
        // One asterisk per character keeps the length, so character positions still match the real
        // text. Markup and line breaks are masked as well and therefore have no effect.
        const int32_t n = p->text.length();
        text.setLength(n, false);
        for (int32_t i = 0; i < n; ++i) text.narrowBuffer()[i] = '*';
    } else {
        text = p->text;
    }
    // The prefix is joined after masking, so it stays readable in password mode. Character
    // positions in this paragraph's runs and lines then count from the start of the prefix.
    if (index == m_activeParagraph && !m_activePrefix.isEmpty())
        text = CString::concatStr(m_activePrefix, text);

    // Empty text skips both steps and gets one line without runs, so the paragraph still takes up
    // a line's height and can be found by position.
    if (text.isEmpty()) {
        CTextLine& line = p->lines.addNew();
        line.naturalHeight = m_ascent + m_descent;
        line.paragraph = index;
        line.x = lineX(0, scale);
        return;
    }
    // Both calls share m_items, so they must run back to back for the same paragraph.
    parseRuns(p, text, scale);
    breakLines(p, index, text.equals(separatorText()), scale);
}

void CTextWrapper::parseRuns(CTextParagraph* p, const CString& text, double scale) {
    const int32_t n = text.length();
    const double r = lineModifierPixels(scale);
    const double fullHeight = m_ascent + m_descent;

    // For every position, the first "]" at or after it.
    m_nextClose.setCount(n + 1);
    // The extra entry at n ends the recurrence: -1 means that no "]" follows. For "a[B]c" the
    // table is 3, 3, 3, 3, -1, -1.
    m_nextClose[n] = -1;
    for (int32_t i = n - 1; i >= 0; --i) m_nextClose[i] = text.charAt(i) == U']' ? i : m_nextClose[i + 1];

    // Rounding both parts up puts the glyph base on a whole pixel: a full height of 18.4 with a
    // descent of 4.2 gives 19 - 5 = 14.
    const double glyphBase = std::ceil(fullHeight) - std::ceil(m_descent);
    CImage* ruleImage = nullptr;
    bool ruleLooked = false;

    // The items live in a buffer kept across parses, as the pending runs of the line breaking do.
    CArray<CTextItem>& items = m_items;
    items.clear();
    uint8_t flags = 0;
    int32_t i = 0;
    // The loop runs one step past the text and reads a line break there, so the last line is
    // closed like the others. "ab" yields two glyph items and a break; a text ending in a line
    // break yields an empty last line.
    while (i <= n) {
        const char32_t c = i < n ? text.charAt(i) : U'\n';
        CTextItem item;
        // Items and characters do not correspond one to one, since a whole tag is one item. This
        // position after the item tells breakLines where the next line's text begins.
        item.next = i + 1;
        item.isSpace = c == U' ';
        if (c == U'\n') {
            item.isBreak = true;
            items.add(item);
            ++i;
            continue;
        }

        CTextRun& run = item.run;
        if (c == U'[' && i + 1 < n && m_nextClose[i + 1] > 0) {
            const int32_t close = m_nextClose[i + 1];
            const int32_t ts = i + 1;
            bool tag = true;
            uint8_t set = 0, clear = 0;
            // Styles are switches, not a nesting count: after two "[B]" a single "[/B]" turns bold
            // off. Text that matches none of these names is tried as an image tag and otherwise
            // shown literally.
            if (tagIs(text, ts, close, "B"))
                set = kBold;
            else if (tagIs(text, ts, close, "/B"))
                clear = kBold;
            else if (tagIs(text, ts, close, "I"))
                set = kItalic;
            else if (tagIs(text, ts, close, "/I"))
                clear = kItalic;
            else if (tagIs(text, ts, close, "C1"))
                set = kColor1;
            else if (tagIs(text, ts, close, "/C1"))
                clear = kColor1;
            else if (tagIs(text, ts, close, "C2"))
                set = kColor2;
            else if (tagIs(text, ts, close, "/C2"))
                clear = kColor2;
            else if (tagIs(text, ts, close, "SUP"))
                set = kSuper;
            else if (tagIs(text, ts, close, "/SUP"))
                clear = kSuper;
            else if (tagIs(text, ts, close, "BR"))
                item.isBreak = true;
            else
                tag = false;
            if (tag) {
                // "[BR]" sets and clears nothing, so the styles carry on over line breaks until
                // the end of the paragraph.
                flags = uint8_t((flags | set) & ~clear);
                item.next = close + 1;
                items.add(item);
                i = item.next;
                continue;
            }
            CImageTagResult found;
            // The length test keeps the four-character comparison inside the tag.
            if (close - ts >= 4 && tagIs(text, ts, ts + 4, "IMG=") &&
                readImageTag(text, ts + 4, close, found)) {
                item.next = close + 1;
                // An image without layers still consumes its tag: the item is added without a run,
                // takes no width and shows no text.
                if (found.image->layerCount() > 0) {
                    // The rule image is looked up at most once per parse, and only if the text has
                    // a usable image tag. The flag also remembers a failed look-up.
                    if (!ruleLooked) {
                        ruleImage = CImageSetObject::findImage(CString("is.button"), CString("HR"), false);
                        ruleLooked = true;
                    }
                    const CImageLayer* layer = found.image->layer(0);
                    const bool isRule = ruleImage && found.image == ruleImage;
                    const double h = (layer->height + layer->offsetY) * scale * layer->invScale;
                    item.isImage = true;
                    item.imageHeight = h;
                    // A rule takes no width, so it does not move what follows it on the line.
                    // Other images are cut to whole pixels.
                    run.advance =
                        isRule ? 0.0 : std::trunc((layer->width + layer->offsetX) * scale * layer->invScale);
                    run.image = found.image;
                    run.isChar = 0;
                    run.isRule = isRule ? 1 : 0;
                    run.charIndex = i;
                    run.colorSelector = (flags & kColor2) ? 2 : (flags & kColor1) ? 1 : 0;
                    // Centres the image on the text height. With a full height of 20, an image
                    // height of 30 and r of 0 the offset is -5, so the image reaches above the
                    // text.
                    run.offsetY = isRule ? r : r + fullHeight * 0.5 - h * 0.5;
                    if (found.colorStart >= 0 && found.colorEnd > found.colorStart) {
                        // The name is kept with the paragraph and the run holds its index, so
                        // colorNames must not be reordered while these runs exist.
                        p->colorNames.add(piece(text, found.colorStart, found.colorEnd));
                        run.colorNameIndex = p->colorNames.count() - 1;
                        run.runColored = 0;
                    }
                    item.hasRun = true;
                }
                items.add(item);
                i = item.next;
                continue;
            }
        }
        // Control characters get no run but still become items, so they take no width while the
        // positions stay right.
        if (c >= 32) {
            const int32_t v = variantIndex(flags);
            if (const CFont* font = m_fonts[v]) {
                CImage* image = c <= 0x7FFFFFFF ? font->image(int32_t(c)) : nullptr;
                // A missing glyph is replaced by the fallback image if the font has that many
                // images. If neither exists the character takes no width.
                if (!image && font->imageCount() > kFallbackGlyph) image = font->image(kFallbackGlyph);
                if (image && image->layerCount() > 0) {
                    const CImageLayer* layer = image->layer(0);
                    const double a = layer->advance * scale * layer->invScale;
                    // Advances are cut down to whole pixels except for the last character before a
                    // line break or the end: 7.6 counts as 7 inside the text and as 8 there.
                    const bool last = i + 1 >= n || text.charAt(i + 1) == U'\n';
                    run.advance = last ? roundAway(a) : std::floor(a);
                    run.image = image;
                    run.charIndex = i;
                    run.isSpace = c == U' ' ? 1 : 0;
                    run.variant = uint8_t(v);
                    run.colorSelector = (flags & kColor2) ? 2 : (flags & kColor1) ? 1 : 0;
                    run.offsetY = r + glyphBase + ((flags & kSuper) ? -0.5 * m_fontHeight : 0.0);
                    item.hasRun = true;
                }
            }
        }
        items.add(item);
        ++i;
    }
}

// Walks m_items and collects runs until a break or an overflow closes the line. Every wrap resumes
// after the space it broke at, so the walk always moves forward.
void CTextWrapper::breakLines(CTextParagraph* p, int32_t index, bool separator, double scale) {
    const double maxWidth = m_availableWidth - m_insets[0] - m_insets[1];
    const double fullHeight = m_ascent + m_descent;
    const CArray<CTextItem>& items = m_items;

    // The pending runs live in a buffer kept across parses, so a long line is not built twice
    // in fresh memory.
    CArray<CTextRun>& pending = m_pendingRuns;
    pending.clear();
    double x = 0;
    // A separator's first line starts without height, so it becomes only as tall as its tallest
    // image.
    double H = separator ? 0.0 : fullHeight;
    double S = 0;
    bool rule = false;
    int32_t lineStart = 0;
    int32_t spaces = 0;
    int32_t lastSpaceRun = -1; // position of the last space run among the pending runs
    bool prevRun = false;
    // The state of the line just before its latest space, which is what the line returns to when
    // it wraps there.
    struct {
        int32_t item = -1;
        double x = 0, H = 0, S = 0;
    } save;

    // Closes the pending line and resets the state for the next one. H and S must already hold the
    // values of the finished line when this is called.
    auto endLine = [&](double width, bool byBreak, int32_t nextStart) {
        CTextLine& line = p->lines.addNew();
        line.runs = pending;
        line.naturalHeight = H;
        line.firstChar = lineStart;
        line.paragraph = index;
        line.textShift = S;
        line.width = width;
        line.isRuleLine = rule;
        if (!rule) {
            line.x = lineX(width, scale);
            // Only wrapped lines are stretched; one ended by a break or by the end of the text
            // keeps its natural width. With 200 of room, a width of 180 and four spaces, each
            // space gains 5.
            if (m_alignH == kAlignJustify && byBreak && spaces > 0)
                line.justifyExtra = (maxWidth - width) / spaces;
        }
        pending.clear();
        x = 0;
        H = fullHeight;
        S = 0;
        rule = false;
        spaces = 0;
        lastSpaceRun = -1;
        lineStart = nextStart;
    };

    int32_t k = 0;
    while (k < items.count()) {
        const CTextItem& item = items[k];
        if (item.isSpace) {
            ++spaces;
            save.item = k;
            // The width excludes the space itself and adds one pixel after a run. Two glyphs of 10
            // followed by a space give 21.
            save.x = x + (prevRun ? 1.0 : 0.0);
            save.H = H;
            save.S = S;
        }
        if (item.isBreak) {
            endLine(x, false, item.next);
            prevRun = false;
            ++k;
            continue;
        }
        if (item.isImage) {
            if (item.imageHeight > H) {
                // An image taller than the line sets both height and text shift. With a font
                // height of 20, an ascent of 16 and an image of 30 the shift is 9.
                S = m_fontHeight * 0.5 + item.imageHeight * 0.5 - m_ascent;
                H = item.imageHeight;
            }
            if (item.run.isRule) {
                S = 0;
                rule = true;
            }
        }
        // Tags have neither a run nor a space, so they cannot force a wrap.
        if (m_wrapped && (item.hasRun || item.isSpace) && x + item.run.advance > maxWidth) {
            bool found = false;
            if (item.isSpace) {
                found = true;
            } else if (lastSpaceRun >= 1) {
                // Drops the space and everything after it; those items are walked again for the
                // next line. An overflowing space has not been added yet, so it needs no cut.
                pending.setCount(lastSpaceRun);
                found = true;
            }
            if (found && save.item >= 0) {
                // The line ends at the space with the height it had there: what follows the
                // space, an image that raised the line included, is laid out on the next line.
                H = save.H;
                S = save.S;
                // The space that ends the line was already counted but is not part of it, so it
                // must not share in the justification.
                --spaces;
                const int32_t resume = save.item + 1;
                endLine(save.x, true, items[save.item].next);
                save.item = -1;
                prevRun = false;
                k = resume;
                continue;
            }
        }
        if (item.hasRun) {
            pending.add(item.run);
            if (item.run.isSpace) lastSpaceRun = pending.count() - 1;
            x += item.run.advance;
        }
        prevRun = item.hasRun;
        ++k;
    }
}

// Stacks all lines from top to bottom, links them across paragraphs and fills m_lineIndex. It has
// to run after any parse, because it stores the addresses of the lines.
void CTextWrapper::layoutVertically(double scale) {
    m_lineIndex.clear();
    m_widestLine = 0;
    double y = 0;
    const double r = lineModifierPixels(scale);
    CTextLine* previous = nullptr;
    bool anyLine = false;
    for (int32_t pi = 0; pi < m_paragraphs.count(); ++pi) {
        CTextParagraph* p = para(pi);
        // The top is taken before the spacing is added, so the gap lies between a paragraph's top
        // and its first line, and the height counts the lines alone.
        p->top = y;
        p->height = 0;
        if (pi > 0) y += m_paragraphSpacing * scale;
        for (CTextLine& line : p->lines) {
            line.prev = previous;
            line.next = nullptr;
            if (previous) previous->next = &line;
            previous = &line;
            const double h = 2.0 * r + line.naturalHeight;
            // Lines take whole pixels and the rounding surplus is split evenly. A height of 20.4
            // takes 21, and the line starts 0.3 below y.
            line.height = std::ceil(h);
            line.top = y + (line.height - h) * 0.5;
            y += line.height;
            p->height += line.height;
            if (line.width > m_widestLine) m_widestLine = line.width;
            // Lines are added from top to bottom, the order that the binary search in findLineAt
            // relies on.
            m_lineIndex.add(&line);
            anyLine = true;
        }
    }
    m_totalHeight = anyLine ? y : m_ascent + m_descent;
    m_alignOffsetY = 0;
    if (m_alignV == kAlignVCenter && !m_paragraphs.isEmpty()) {
        // Text taller than the available height gives a negative offset and so starts above zero.
        // Paragraphs and lines shift by the same amount, which keeps their order.
        const double d = (m_availableHeight - m_totalHeight) * 0.5;
        m_alignOffsetY = d;
        for (CTextParagraph& p : m_paragraphs) {
            p.top += d;
            for (CTextLine& line : p.lines) line.top += d;
        }
    }
}

// The width is that of the widest line before justification and without the insets.
void CTextWrapper::getTextSize(double& width, double& height) {
    update();
    width = m_widestLine;
    height = m_totalHeight;
}

// Returns null below the text, in a gap between paragraphs and, unless asked for, on a separator.
// The pointer holds only until the paragraph is parsed again.
CTextLine* CTextWrapper::findLineAt(double y, bool includeSeparator) {
    update();
    CTextLine* found = nullptr;
    const int32_t count = m_lineIndex.count();
    if (count == 1) {
        CTextLine* line = m_lineIndex[0];
        // A single line is also hit from above its top, even at a negative y; with several lines a
        // negative y finds nothing.
        if (y < line->top + line->height) found = line;
    } else if (count > 1 && y >= 0) {
        // The last line whose top is at or above y.
        int32_t lo = 0, hi = count;
        while (lo < hi) {
            const int32_t mid = (lo + hi) / 2;
            if (m_lineIndex[mid]->top <= y)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo > 0) {
            CTextLine* line = m_lineIndex[lo - 1];
            if (y < line->top + line->height) found = line;
        }
    }
    if (found && !includeSeparator && isSeparatorParagraph(found->paragraph)) return nullptr;
    return found;
}

// Does not call update itself, so the caller must have done so. Separator lines count too, and the
// result is null only if there are no lines.
CTextLine* CTextWrapper::nearestLineTo(double y) const {
    CTextLine* nearest = nullptr;
    double best = 0.0;
    for (int32_t i = 0; i < m_lineIndex.count(); ++i) {
        CTextLine* line = m_lineIndex[i];
        const double bottom = line->top + line->height;
        const double distance = y < line->top ? line->top - y : (y >= bottom ? y - bottom : 0.0);
        // The strict comparison lets the upper line win a tie: between lines ending at 20 and
        // starting at 26, y = 23 gives the first.
        if (!nearest || distance < best) {
            nearest = line;
            best = distance;
        }
    }
    return nearest;
}

void CTextWrapper::onMouseMove(double x, double y, bool buttonDown) {
    update();
    CTextLine* line = findLineAt(y, false);
    // Leaving at the sides ends only the hover. The drag below looks up its line again by y alone,
    // so selecting continues beyond both edges.
    if (x < 0 || x > m_availableWidth) line = nullptr;
    if (m_hoverable) {
        int32_t candidate = line ? line->paragraph : -1;
        if (candidate >= 0 && paragraph(candidate).unavailable) candidate = -1;
        if (candidate != m_hovered) {
            // The old and the new paragraph both need redrawing, and either index may be -1 for
            // none.
            invalidateParagraphRect(m_hovered);
            m_hovered = candidate;
            invalidateParagraphRect(m_hovered);
        }
    }
    if (buttonDown && !m_selectAllMode && !m_readOnly) {
        CTextLine* target = findLineAt(y, false);
        if (!target) target = nearestLineTo(y); // a drag past the text's lines keeps selecting
        if (target) {
            CTextPosition position = m_selEnd;
            setPositionFromX(x, target, position, false, false);
            extendSelection(position);
        }
    }
}

void CTextWrapper::onMouseRelease(double x, double y) {
    (void)x;
    CTextLine* line = findLineAt(y, false);
    // A release on no line or on an unavailable paragraph changes nothing, so a pending select-all
    // mode waits for the next release.
    if (!line || paragraph(line->paragraph).unavailable) return;
    setSelectedParagraph(line->paragraph);
    if (m_selectAllMode) {
        m_selectAllMode = false;
        selectAll();
    }
}

// Returns true only if the selection changed. A request for an unavailable paragraph keeps the
// current one if that is available and otherwise clears the selection; -1 clears it directly.
bool CTextWrapper::setSelectedParagraph(int32_t index) {
    if (index >= 0 && index < m_paragraphs.count() && para(index)->unavailable) {
        const bool currentAvailable =
            m_selected >= 0 && m_selected < m_paragraphs.count() && !para(m_selected)->unavailable;
        index = currentAvailable ? m_selected : -1;
    }
    if (!m_selectable || index == m_selected) return false;
    invalidateParagraphRect(m_selected);
    m_selected = index;
    invalidateParagraphRect(m_selected);
    return true;
}

// A position without a line, separators included, counts as unavailable.
bool CTextWrapper::isUnavailableAt(double y) {
    CTextLine* line = findLineAt(y, false);
    return !line || paragraph(line->paragraph).unavailable;
}

void CTextWrapper::dumpLayout(CStringArray& lines) {
    const CFont* regular = m_fonts[CFontObject::kRegular];
    if (!regular) return;
    // The dump reads stored layout values, so they must be current before the first one is
    // written.
    update();
    const double scale = currentScale();
    const double r = lineModifierPixels(scale);
    auto add = [&lines](const CString& head, const CString& value) {
        lines.add(CString::concatStr(head, value));
    };
    add(CString("FontAscent "), fixed2(regular->ascent * scale * 0.9998));
    add(CString("FontDescent "), fixed2(regular->descent * scale));
    add(CString("FontHeight "), fixed2(regular->height * scale));
    // The first number is the rounded amount for both sides, followed by the unrounded setting: a
    // modifier of 4 at scale 1.5 prints 6.00, then 4.00 and 1.50.
    CString modifier = CString::concatStr(CString("LineHeightModifier "), fixed2(2 * r));
    modifier.append(" (original ");
    modifier.append(fixed2(m_lineHeightModifier));
    modifier.append(", winscale ");
    modifier.append(fixed2(scale));
    modifier.append(")");
    lines.add(modifier);
    CString size = CString::concatStr(CString("TextSize "), fixed2(m_widestLine));
    size.append(" x ");
    size.append(fixed2(m_totalHeight));
    lines.add(size);
    add(CString("AvailableHeight "), fixed2(m_availableHeight));
    add(CString("AlignOffsetY "), fixed2(m_alignV == kAlignVCenter ? m_alignOffsetY : 0.0));
    for (int32_t pi = 0; pi < m_paragraphs.count(); ++pi) {
        const CTextParagraph* p = para(pi);
        const CString head = CString::concatStr(CString("Paragraph["), CString::fromInt(pi));
        add(CString::concat(head, "].StartY "), fixed2(p->top));
        for (int32_t li = 0; li < p->lines.count(); ++li) {
            const CTextLine* line = p->lines.at(li);
            CString lineHead = CString::concat(head, "].Line[");
            lineHead.append(CString::fromInt(li));
            add(CString::concat(lineHead, "].StartY "), fixed2(line->top));
            add(CString::concat(lineHead, "].Height "), fixed2(line->height));
            // The index counts runs, not text positions: images have an entry, while tags and the
            // space at a wrap have none.
            for (int32_t ci = 0; ci < line->runs.count(); ++ci) {
                CString charHead = CString::concat(lineHead, "].Char[");
                charHead.append(CString::fromInt(ci));
                add(CString::concat(charHead, "].ShiftY "), fixed2(line->runs[ci].offsetY));
            }
        }
    }
}

} // namespace kel
