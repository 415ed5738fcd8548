// A view's colours by name. View classes name colour indices, the definitions name colour slots,
// and the table resolves every name, for every colour state the view has shown, against the
// editor's palette. Changes only mark the table; the next look-up refreshes it, and a clean
// table answers with an index computation. A table belongs to one view, or is shared by the
// children that name it through "shared-color".
//
// Index checks: names are kept for indices 0 to 255 only (a negative or larger index is refused
// with a log line, which bounds the lists), and a look-up checks the index against the names of
// one state, so a bad index never reads the cell of a neighbouring colour state.
//
// Main thread; look-ups also run on the render worker that draws the view's tile while the main
// thread waits. No lock: two threads never use one table at once (the paint order ensures it).
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"

#include <cstdint>

namespace kel {

class CColor;
class CDynamicPalette;

class CViewColorTable {
public:
    // Highest colour or slot index a table accepts.
    static constexpr int32_t kMaxIndex = 255;

    // Empty prefix, one empty colour name, one empty slot name, one empty colour state (current),
    // disabled names "Disabled" and "DisabledText", no palette, no root table, marked changed.
    // [main thread]
    CViewColorTable();
    ~CViewColorTable() = default;
    CViewColorTable(const CViewColorTable&) = delete;
    CViewColorTable& operator=(const CViewColorTable&) = delete;

    // Marks the table for a new resolution. [main thread]
    void markChanged() { m_changed = true; }
    bool isChanged() const { return m_changed; } // [main thread]

    // Stores the prefix when it differs, marking the table. [main thread]
    void setPrefix(const CString& prefix);
    const CString& prefix() const { return m_prefix; } // [main thread]

    // Grows the names to index + 1 (new names empty) and stores the text when it differs; each
    // change marks the table. An index outside 0 to 255 is refused with the log line
    // "Color index out of range: <index>" and false. [main thread]
    bool setColorName(int32_t index, const CString& name);
    // The same on the slot names ("Color slot out of range: <index>"). [main thread]
    bool setSlotName(int32_t index, const CString& name);
    // Names the index "RAW" and keeps the colour for it (not owned); always marks the table.
    // Refused as setColorName refuses. [main thread]
    bool setRawColor(int32_t index, CColor* color);
    // Makes the state current, appending it (and marking the table) when it is new. [main thread]
    void selectColorState(const CString& state);
    // Both disabled names; every write marks the table, so a resolved table (a shared one too)
    // takes them at its next refresh. [main thread]
    void setDisabledNames(const CString& colorName, const CString& textName);
    // Root tables only: stores the palette when it differs, marking the table. [main thread]
    void setPalette(CDynamicPalette* palette);
    // The table the palette is taken from (the table itself for a root view's). [main thread]
    void setRootTable(CViewColorTable* root) { m_rootTable = root; }

    // The refresh: with a root table, and when marked or when the root's palette is another,
    // resolves every name in every state. Logs "RootColors IS NULL" or "PALETTE IS NULL" and keeps
    // the earlier results when it cannot. [main thread]
    void update();
    // Colour of an index in the current state after a refresh; an index outside the names logs
    // "WRONG COLOR INDEX <index>" and gives the palette's default colour (null without palette).
    // [main thread]
    CColor* getColor(int32_t index);
    // The same for a slot ("WRONG SLOT INDEX <slot> (state <state>) // <table>"). [main thread]
    CColor* getSlotColor(int32_t slot);

    // The colour of an index (or slot) in a given colour state as the last refresh resolved it:
    // no refresh and no change of the table, so the render workers read it while the main
    // thread, which refreshed it before the paint, waits. Outside the names it logs as getColor
    // and getSlotColor do and gives the palette's default colour. [any thread]
    CColor* colorInState(int32_t index, int32_t state) const;
    CColor* slotColorInState(int32_t slot, int32_t state) const;

    // The palette colour name of a colour or slot name in a state: a name beginning with "/"
    // stands alone, any other follows the prefix; a state adds "_" and its name. [main thread]
    CString paletteName(const CString& name, const CString& state) const;

    const CStringArray& colorNames() const { return m_colorNames; }             // [main thread]
    const CStringArray& slotNames() const { return m_slotNames; }               // [main thread]
    const CStringArray& colorStates() const { return m_states; }                // [main thread]
    int32_t currentState() const { return m_currentState; }                     // [main thread]
    const CString& disabledColorName() const { return m_disabledName; }         // [main thread]
    const CString& disabledTextColorName() const { return m_disabledTextName; } // [main thread]
    CColor* disabledColor() const { return m_disabledColor; }                   // [main thread]
    CColor* disabledTextColor() const { return m_disabledTextColor; }           // [main thread]
    CDynamicPalette* palette() const { return m_palette; }                      // [main thread]
    CViewColorTable* rootTable() const { return m_rootTable; }                  // [main thread]
    double lastChangeTime() const { return m_lastChangeTime; }                  // [main thread]
    // Position in each colour's gradient; a move marks the table. [main thread]
    void setGradientPosition(double position);
    double gradientPosition() const { return m_gradientPosition; } // [main thread]

private:
    bool acceptIndex(int32_t index, const char* what) const;
    static void growNames(CStringArray& names, int32_t count, bool& changed);
    void resolveGrid(CArray<CColor*>& grid, const CStringArray& names, bool raw);

    CString m_prefix;
    CArray<CColor*> m_colors; // cell (state s, index i) at s x names + i
    CStringArray m_colorNames;
    CStringArray m_slotNames;
    CStringArray m_states;
    int32_t m_currentState = 0;
    CColor* m_disabledColor = nullptr;
    CString m_disabledName;
    CColor* m_disabledTextColor = nullptr;
    CString m_disabledTextName;
    CDynamicPalette* m_palette = nullptr;
    double m_gradientPosition = 0.0;
    double m_lastChangeTime = 0.0;
    bool m_changed = true;
    CArray<CColor*> m_rawColors;
    CViewColorTable* m_rootTable = nullptr;
    CArray<CColor*> m_slotColors; // cell (state s, slot j) at s x slot names + j
};

} // namespace kel
