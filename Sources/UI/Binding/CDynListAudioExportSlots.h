// The slots through which plug-in instances exchange visual data, as a dynamic list
// ("ui:dynlist-audio-export-slots"): the numbers the UI parameter "ui-param-export-slot" can
// take, "---" for none, the name under which another instance holds a slot with a colour chip
// chosen by the name's first option, occupied slots unavailable in an export list; an import list
// shows only the named slots. Names come from the visual-data exchange; without it the list shows
// "---" and the numbers, without the swatch a named slot shows its name without a chip.
// Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CDynListAudio.h"
#include "UI/Binding/CVizExchange.h"

namespace kel {

class CDynListAudioExportSlots : public CDynListAudio {
public:
    CDynListAudioExportSlots() = default;

    // The references, "is-import", and the required entry "ui-param-export-slot". [main thread]
    CError* init() override;
    // "update-slot-names": notifyListUpdated. [main thread]
    virtual CError* onUpdateSlotNames();
    // Every list id gives the same items. [main thread]
    void getItems(int32_t listId, CStringArray& out) override;

    // The display name of a slot (from 0) and its options "opt1=" / "opt2=" after backquotes (-1
    // when absent or not a whole number); an empty name without the exchange. [main thread]
    static void getSlotName(CVizExchange* exchange, int32_t slot, CString& name, int32_t* option1 = nullptr,
                            int32_t* option2 = nullptr);
    // The same parsing of one name text. [main thread]
    static void parseSlotName(const CString& text, CString& name, int32_t* option1, int32_t* option2);

    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    CTarget<CColorSwatch*> m_colorSwatch;
    bool m_isImport = false;
    CTarget<CVizExchange*> m_vizExchange;
};

} // namespace kel
