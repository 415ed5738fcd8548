/*
 * Builds the slot list from the range of one UI parameter and the names held by the exchange. init
 * sets up the references and the table entry that the base class attaches and tracks. A change of
 * names arrives as "update-slot-names" and goes on to notifyListUpdated, which empties the cached
 * states, so the next getItems starts from current names. Parameter value 0 means no slot, and
 * value i stands for exchange slot i - 1.
 */
#include "UI/Binding/CDynListAudioExportSlots.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CUIParam.h"

#include <cmath>

#define KEL_SOURCE "UI/CDynListAudioExportSlots"

namespace kel {

namespace {
constexpr const char* kDynListAudioExportSlotsHandlers = "UI/Binding/CDynListAudioExportSlots.h";

int32_t roundSlot(double v) {
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3, where floor(v + 0.5) alone
    // would give -2. The rounded value must fit int32_t.
    return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

CString slotNameText(CVizExchange* exchange, int32_t slot) {
    if (!exchange) return CString();
    const auto* node = exchange->exportSlotNames().find(slot);
    return node ? node->value : CString();
}
} // namespace

void CDynListAudioExportSlots::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("update-slot-names", [](CObject* o) {
        // The cast is unchecked, so this handler may be registered only for objects of this class
        // or one derived from it.
        return handlerResult(static_cast<CDynListAudioExportSlots*>(o)->onUpdateSlotNames(),
                             KEL_LOC(kDynListAudioExportSlotsHandlers, __LINE__));
    });
}

CError* CDynListAudioExportSlots::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_colorSwatch.init(this, CString::emptyString, CString::emptyString, nullptr, CString("color-swatch"));
    m_colorSwatch.reportMissing = true;
    m_isImport = getAttrBool("is-import");
    m_vizExchange.init(this, CString("ui.viz-exchange"), CString::emptyString, nullptr, CString::emptyString);
    m_vizExchange.reportMissing = true;
    m_vizExchange.addEvent(CString("export-slot-names-changed"), CString("update-slot-names"));
    // The base class starts out ready, but the counted entry added below starts inactive. The flag
    // has to agree with it until readinessStep recomputes it.
    m_isReady = false;
    // getItems looks the entry up under the same key 0. It has to exist before the parameter
    // registers, because registration fills existing entries and adds none.
    CDynListAudioParam& entry = m_uiParams.findOrInsert(0)->value;
    entry.isCounted = true;
    entry.isRequired = true;
    entry.name = "ui-param-export-slot";
    return nullptr;
}

CError* CDynListAudioExportSlots::onUpdateSlotNames() {
    KEL_TRY_IN(notifyListUpdated(), getFullName());
    return nullptr;
}

void CDynListAudioExportSlots::parseSlotName(const CString& text, CString& name, int32_t* option1,
                                             int32_t* option2) {
    // The defaults come first so that each early exit leaves all outputs set. "Bass`opt1=3`opt2=x"
    // gives the name "Bass", option1 3 and option2 -1.
    name = text;
    if (option1) *option1 = -1;
    if (option2) *option2 = -1;
    CStringArray pieces;
    text.split(U'`', pieces, true, true);
    if (pieces.count() <= 1) return;
    name = pieces[0];
    for (int32_t i = 1; i < pieces.count(); ++i) {
        // A piece counts when the prefix stands at its very start. An option the caller passed as
        // null ends up as a null target, just like an unknown piece, and is skipped.
        int32_t* target = pieces[i].find("opt1=") == 0   ? option1
                          : pieces[i].find("opt2=") == 0 ? option2
                                                         : nullptr;
        if (!target) continue;
        bool ok = false;
        // 5 is the length of both "opt1=" and "opt2=".
        const int32_t value = CString::substring(pieces[i], 5).toInt(-1, &ok);
        *target = ok ? value : -1;
    }
}

void CDynListAudioExportSlots::getSlotName(CVizExchange* exchange, int32_t slot, CString& name,
                                           int32_t* option1, int32_t* option2) {
    parseSlotName(slotNameText(exchange, slot), name, option1, option2);
}

void CDynListAudioExportSlots::getItems(int32_t listId, CStringArray& out) {
    const auto* entry = m_uiParams.find(0);
    // Until the parameter is attached and active its range is not read, and the list stays empty
    // with no states recorded.
    if (!m_isReady || !entry || !entry->value.isActive || !entry->value.param) return;
    CUIParam* p = entry->value.param;
    const int32_t min = roundSlot(p->getMinValue(0));
    const int32_t max = roundSlot(p->getMaxValue(0));
    CVizExchange* exchange = m_vizExchange.resolve();
    // k counts the items added, i the parameter values, and they drift apart when slots are
    // skipped. In an import list over 0 to 3 with just exchange slot 1 named, item 0 has value 0
    // and item 1 has value 2.
    int32_t k = -1;
    for (int32_t i = min; i <= max; ++i) {
        if (i == 0) {
            ++k;
            itemState(listId, k).value = 0;
            out.addCStr("---");
            continue;
        }
        const CString text = slotNameText(exchange, i - 1);
        // Must come before ++k, or the state indexes would no longer match the positions in out.
        if (text.isEmpty() && m_isImport) continue;
        ++k;
        CDynListItemState& state = itemState(listId, k);
        state.value = i;
        // An import list has already skipped its empty texts, so bare numbers appear in export
        // lists alone.
        if (text.isEmpty() || (isCompactItems && !m_isImport)) {
            out.add(CString::fromInt(i));
            continue;
        }
        CString name;
        int32_t option1 = -1;
        parseSlotName(text, name, &option1, nullptr);
        // With option 3 and a swatch that maps 3 to "red", "Bass" becomes "Bass
        // [IMG=is.button#Color:red]".
        if (option1 >= 0) {
            // Without the swatch the name stands alone: a chip of no colour would mean nothing.
            if (CColorSwatch* swatch = m_colorSwatch.resolve()) {
                name.append(" [IMG=is.button#Color:");
                name.append(swatch->colorName(option1));
                name.append("]");
            }
            if (!m_isImport) state.isUnavailable = true;
        }
        out.add(name);
    }
}

} // namespace kel
