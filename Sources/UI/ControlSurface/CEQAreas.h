// "ui:eqareas": the user's EQ areas, up to 64 coloured frequency ranges with a caption each,
// held in the area parameters and reached through eight UI parameters (area i = element i). As an
// overlay of the graph ("is-editor" false) it draws the enabled areas and places one caption view
// per area above its rectangle; as the companion of the areas editor ("is-editor" true) it draws
// nothing and adds, removes, loads and saves areas, each operation one undo step. The fills lie
// under the spectra and the curve; "fill-opacity" (0 to 1, default 1) lets the display's ground
// show through them without fading the captions, which a view opacity would.
// Main thread only, except draw (render workers, reading what prepareDraw left).
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUndoGroup.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kel {

class CColorSwatch;
class CMinMax;
class CParamInterfaceClient;
class CTextView;
class CUIParam;

// One area as the view keeps it.
struct CEQArea {
    int32_t drawRect = -1; // index in the view's draw rects
    int32_t colorSlot = 0; // colour-table slot (the area's index once its colour is known)
    CString colorName;     // "/" + the swatch's palette colour name
    double highFreq = 0.0; // Hz
    double lowFreq = 0.0;  // Hz
    double height = 0.0;   // fraction of the view's height
    bool enabled = false;
    CTextView* caption = nullptr; // child "label", not owned
    CString title;
    double vertPos = 0.0; // fraction of the view's height from its bottom to the area's bottom
};

class CEQAreas : public CView, public CUIParamUpdateHandler {
public:
    // The eight UI parameters, by role.
    enum Param { kCount, kColor, kEnable, kHeight, kHighFreq, kLowFreq, kTitle, kVertPos, kParamCount };

    CEQAreas() = default;
    // Releases the references; the captions go with the children. [main thread]
    ~CEQAreas() override;

    // CView's handlers, then "add-area", "csv-load", "csv-save", "delete-area" (arguments),
    // "min-max-update", "perform-csv-load" and "perform-csv-save" (arguments). [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's init, the swatch and client references (reported when missing), the undo group,
    // "is-editor", "fill-opacity", and the answers of the file dialogs routed to the perform
    // events. [main thread]
    CError* init() override;
    // CView's initChilds; outside the editor role the frequency range (reported when missing);
    // then the UI parameters: an error without "ui-param-count" or any of the other seven.
    // [main thread]
    CError* initChilds() override;
    // CView's handling, then the areas' rectangles and captions. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // The colour list of the areas below the count; true when one of them is enabled (never in
    // the editor role). [main thread]
    bool prepareDraw() override;
    // Fills each enabled area with entry 200 of its colour's ramp. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // Binds a UI parameter child by its short name; others are ignored. [main thread]
    void onUIParamRegister(CUIParam* uiParam) override;
    // Disabled while any of the eight is inactive. [main thread]
    void onUIParamActive(CUIParam* uiParam) override;
    void onUIParamInactive(CUIParam* uiParam) override;
    // Takes the changed elements into the area records and asks for a layout. [main thread]
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;

    // Event handlers, one undo step each where they write. [main thread]
    virtual CError* onAddArea();
    virtual CError* onCsvLoad();
    virtual CError* onCsvSave();
    virtual CError* onDeleteArea(CAttrMap& parameters);
    virtual CError* onMinMaxUpdate();
    // Replaces the areas by those of the CSV file, as one undo step. A file that is no regular
    // file of at most CCSVTable::kMaxFileBytes, does not read, or holds no area (a table of the
    // EQ-area header alone is the save of no areas, and loads as such) changes nothing and runs
    // "error-csv-load", with the reason as its text where there is one; areas beyond the most the
    // count takes are left out, and the same message says how many.
    virtual CError* onPerformCsvLoad(CAttrMap& parameters);
    virtual CError* onPerformCsvSave(CAttrMap& parameters);

    // Lays the areas out in the view's current rectangle. [main thread]
    CError* layoutAreas();

    bool isEditor() const { return m_isEditor; }                    // [main thread]
    int32_t areaCount() const { return m_areaCount; }               // [main thread]
    int32_t recordCount() const { return int32_t(m_areas.size()); } // [main thread]
    // The record of an area, or null beyond the records made so far. [main thread]
    const CEQArea* eqArea(int32_t index) const {
        return index >= 0 && index < int32_t(m_areas.size()) ? m_areas[size_t(index)].get() : nullptr;
    }
    CUIParam* uiParam(Param role) const { return m_params[role]; } // [main thread]
    CUIParamUndoGroup& undoGroup() { return m_undoGroup; }         // [main thread]

private:
    CEQArea& record(int32_t index);
    void refreshElement(int32_t role, int32_t element);
    void refreshAll();
    void requestLayout();
    bool allParamsActive();
    void addAllToUndo();
    // Runs the view command name; a text replaces its message's default ("title-message").
    CError* runErrorCommand(const char* name, int32_t line, const CString& text = CString());

    CTarget<CColorSwatch*> m_colorSwatch;
    CTarget<CParamInterfaceClient*> m_interfaceClient;
    CTarget<CMinMax*> m_minMaxFreq;
    CUIParam* m_params[kParamCount] = {};
    std::vector<std::unique_ptr<CEQArea>> m_areas;
    std::vector<int32_t> m_drawSlots; // per area below the count: its colour slot, for draw
    CUIParamUndoGroup m_undoGroup;
    int32_t m_areaCount = 0;
    bool m_isEditor = false;
    double m_fillOpacity = 1.0;
};

} // namespace kel
