// "ui:history": the editor's undo and redo buttons and the change log popup over the undo history
// that the editor's channel client mirrors from the audio side. Row k of the history list is the
// state after k steps (row 0 before any), the position the number of steps applied; each click or
// pick is one "set-undo-history-pos" request, and the view follows when the client reports the new
// history ("undo-history-changed"). Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CParamInterfaceClient;
class CValueList;

class CHistory : public CView {
public:
    CHistory() = default; // [main thread]
    ~CHistory() override = default;

    // The view's initChilds; finds ".button-redo", ".button-undo", the value list ".history-list"
    // and, with "is-log-enabled", ".button-select" (a missing one fails); binds the client.
    // [main thread]
    CError* initChilds() override;
    // "popup-result" of the change log: "set-undo-history-pos" with its "index". [main thread]
    CError* onPopupResult(CAttrMap& parameters) override;

    // "history-change": the list takes the client's titles; the select button's "selected-item"
    // and the buttons' states follow the position. [main thread]
    virtual CError* onHistoryChange();
    // "redo-clicked" / "undo-clicked": one step from the client's position. [main thread]
    virtual CError* onRedoClicked();
    virtual CError* onUndoClicked();

    // The view's handlers and the three events. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    CError* updateButtons(int32_t position);
    CError* stepPosition(int32_t n);

    CObject* m_undoButton = nullptr;
    CObject* m_selectButton = nullptr;
    CObject* m_redoButton = nullptr;
    CValueList* m_historyList = nullptr;
    CTarget<CParamInterfaceClient*> m_interfaceClient;
};

} // namespace kel
