/*
 * Resolves colour and slot names, for each colour state, into two flat grids of palette ramps and
 * answers look-ups from them. Setters only raise m_changed; update does the resolving, and
 * getColor and getSlotColor call it first. The palette comes from the root table, so that table
 * has to be set and hold a palette before a refresh can fill the grids. colorInState and
 * slotColorInState read the grids as they stand and rely on an earlier update.
 */
#include "UI/Colors/CViewColorTable.h"

#include "Core/App/CApplication.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "UI/Colors/CDynamicPalette.h"

#include <cmath>

namespace kel {

CViewColorTable::CViewColorTable() : m_disabledName("Disabled"), m_disabledTextName("DisabledText") {
    // One empty state from the start keeps m_currentState 0 valid, and paletteName adds no suffix
    // for it.
    m_colorNames.addNew();
    m_slotNames.addNew();
    m_states.addNew();
}

void CViewColorTable::setPrefix(const CString& prefix) {
    if (m_prefix.equals(prefix)) return;
    m_prefix = prefix;
    m_changed = true;
}

bool CViewColorTable::acceptIndex(int32_t index, const char* what) const {
    if (index >= 0 && index <= kMaxIndex) return true;
    logLine("%s out of range: %i", what, int(index));
    return false;
}

void CViewColorTable::growNames(CStringArray& names, int32_t count, bool& changed) {
    if (names.count() >= count) return;
    names.setCount(count);
    changed = true;
}

bool CViewColorTable::setColorName(int32_t index, const CString& name) {
    if (!acceptIndex(index, "Color index")) return false;
    // Growing marks the table by itself, so an empty name at a new index is resolved too, although
    // the comparison below finds no difference.
    growNames(m_colorNames, index + 1, m_changed);
    if (!m_colorNames[index].equals(name)) {
        m_colorNames[index] = name;
        m_changed = true;
    }
    return true;
}

bool CViewColorTable::setSlotName(int32_t index, const CString& name) {
    if (!acceptIndex(index, "Color slot")) return false;
    growNames(m_slotNames, index + 1, m_changed);
    if (!m_slotNames[index].equals(name)) {
        m_slotNames[index] = name;
        m_changed = true;
    }
    return true;
}

bool CViewColorTable::setRawColor(int32_t index, CColor* color) {
    // A refused index returns before m_rawColors grows. The mark below is unconditional because a
    // second raw colour at the same index leaves the name "RAW" unchanged.
    if (!setColorName(index, CString("RAW"))) return false;
    if (m_rawColors.count() < index + 1) m_rawColors.setCount(index + 1);
    m_rawColors[index] = color;
    m_changed = true;
    return true;
}

void CViewColorTable::selectColorState(const CString& state) {
    const int32_t at = m_states.indexOf(state);
    if (at >= 0) {
        // No mark is needed: a refreshed grid has cells for each known state, so only the offset
        // moves.
        m_currentState = at;
        return;
    }
    m_states.add(state);
    m_currentState = m_states.count() - 1;
    m_changed = true;
}

void CViewColorTable::setDisabledNames(const CString& colorName, const CString& textName) {
    m_disabledName = colorName;
    m_disabledTextName = textName;
    m_changed = true;
}

void CViewColorTable::setPalette(CDynamicPalette* palette) {
    if (palette == m_palette) return;
    m_palette = palette;
    m_changed = true;
}

void CViewColorTable::setGradientPosition(double position) {
    if (!doublesDiffer(position, m_gradientPosition)) return;
    m_gradientPosition = position;
    m_changed = true;
}

CString CViewColorTable::paletteName(const CString& name, const CString& state) const {
    CString result;
    // With prefix "Knob" and state "Hover", "Text" becomes "KnobText_Hover" and "/Text" becomes
    // "Text_Hover".
    if (!name.isEmpty() && name.charAt(0) == U'/') {
        result = CString::substring(name, 1);
    } else {
        result = m_prefix;
        result.append(name);
    }
    if (!state.isEmpty()) {
        result.append("_");
        result.append(state);
    }
    return result;
}

void CViewColorTable::resolveGrid(CArray<CColor*>& grid, const CStringArray& names, bool raw) {
    const int32_t n = names.count();
    const int32_t states = m_states.count();
    grid.setCount(0);
    grid.setCount(states * n);
    // Cells lie state by state: with 3 names, index 2 of state 1 is cell 5; a fourth name moves it
    // to cell 6, so the whole grid is rebuilt.
    for (int32_t s = 0; s < states; ++s) {
        for (int32_t i = 0; i < n; ++i) {
            CColor*& cell = grid[s * n + i];
            if (raw && names[i].equals("RAW")) {
                // A "RAW" name without a raw colour at its index has no colour.
                cell = i < m_rawColors.count() ? m_rawColors[i] : nullptr;
            } else {
                cell = m_palette->getColor(paletteName(names[i], m_states[s]), m_gradientPosition);
            }
        }
    }
}

void CViewColorTable::update() {
    if (!m_rootTable) {
        logLine("RootColors IS NULL");
        return;
    }
    if (m_changed) m_lastChangeTime = secondsSinceStart();
    if (!m_changed && m_palette == m_rootTable->m_palette) return;
    // Cleared before the null check, so a missing palette is logged once and not at each look-up.
    // When the root gets a palette later, the pointers differ (or setPalette has marked the root
    // itself) and the refresh runs.
    m_changed = false;
    m_palette = m_rootTable->m_palette;
    if (!m_palette) {
        logLine("PALETTE IS NULL");
        return;
    }
    resolveGrid(m_colors, m_colorNames, true);
    resolveGrid(m_slotColors, m_slotNames, false);
    m_disabledColor = m_palette->getColor(m_disabledName, 0.0);
    m_disabledTextColor = m_palette->getColor(m_disabledTextName, 0.0);
}

CColor* CViewColorTable::getColor(int32_t index) {
    update();
    const int32_t n = m_colorNames.count();
    const int64_t cell = int64_t(index) + int64_t(n) * m_currentState;
    if (index >= 0 && index < n && cell < m_colors.count()) return m_colors[int32_t(cell)];
    logLine("WRONG COLOR INDEX %i", int(index));
    return m_palette ? m_palette->fallbackColor() : nullptr;
}

CColor* CViewColorTable::getSlotColor(int32_t slot) {
    update();
    const int32_t n = m_slotNames.count();
    const int64_t cell = int64_t(slot) + int64_t(n) * m_currentState;
    if (slot >= 0 && slot < n && cell < m_slotColors.count()) return m_slotColors[int32_t(cell)];
    logLine("WRONG SLOT INDEX %i (state %i) // %p", int(slot), int(m_currentState), static_cast<void*>(this));
    return m_palette ? m_palette->fallbackColor() : nullptr;
}

// The cell is computed from the current number of names, but the cells lie by the number at the
// last refresh. After 3 names grow to 4, index 0 of state 1 would read cell 4, which still holds
// index 1, so update has to run in between.
CColor* CViewColorTable::colorInState(int32_t index, int32_t state) const {
    const int32_t n = m_colorNames.count();
    const int64_t cell = int64_t(index) + int64_t(n) * state;
    if (index >= 0 && index < n && state >= 0 && cell < m_colors.count()) return m_colors[int32_t(cell)];
    logLine("WRONG COLOR INDEX %i", int(index));
    return m_palette ? m_palette->fallbackColor() : nullptr;
}

CColor* CViewColorTable::slotColorInState(int32_t slot, int32_t state) const {
    const int32_t n = m_slotNames.count();
    const int64_t cell = int64_t(slot) + int64_t(n) * state;
    if (slot >= 0 && slot < n && state >= 0 && cell < m_slotColors.count())
        return m_slotColors[int32_t(cell)];
    logLine("WRONG SLOT INDEX %i (state %i) // %p", int(slot), int(state), static_cast<const void*>(this));
    return m_palette ? m_palette->fallbackColor() : nullptr;
}

} // namespace kel
