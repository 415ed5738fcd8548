/*
 * Keeps a history list and its step buttons in line with the undo history of an interface client.
 * The client's event runs onHistoryChange, which fills the list and then lets updateButtons work
 * out the button states from the list's row count. Clicks and popup picks only send a position to
 * the client; nothing in the view changes until that event runs again. initChilds has to succeed
 * first, because updateButtons relies on both step buttons having been found.
 */
#include "UI/Presets/CHistory.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/Base/CError.h"
#include "UI/Binding/CValueList.h"

#define KEL_SOURCE "Sources/UI/Controls/CHistory"

namespace kel {

CError* CHistory::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    KEL_TRY_IN(findObjectChecked(m_redoButton, CString(".button-redo")), getFullName());
    KEL_TRY_IN(findObjectChecked(m_undoButton, CString(".button-undo")), getFullName());
    KEL_TRY_IN(findObjectChecked(m_historyList, CString(".history-list")), getFullName());
    // Cleared first because the button is looked up only with the log enabled; onHistoryChange
    // takes null to mean there is no button to update.
    m_selectButton = nullptr;
    if (getAttrBool("is-log-enabled"))
        KEL_TRY_IN(findObjectChecked(m_selectButton, CString(".button-select")), getFullName());
    m_interfaceClient.init(this, CString::emptyString, CString("history-change"), this,
                           CString("interface-client"));
    m_interfaceClient.addEvent(CString("undo-history-changed"), CString("history-change"));
    return nullptr;
}

CError* CHistory::onHistoryChange() {
    CParamInterfaceClient* client = m_interfaceClient.get();
    if (!client || !m_historyList) return nullptr;
    const int32_t position = client->undoHistoryPosition();
    // The titles go in before updateButtons runs, because it takes the row count from this list.
    KEL_TRY_IN(m_historyList->setValues(client->undoHistoryTitles()), getFullName());
    if (m_selectButton)
        KEL_TRY_IN(m_selectButton->setAttrInt(CString("selected-item"), position, true), getFullName());
    KEL_TRY_IN(updateButtons(position), getFullName());
    return nullptr;
}

// Both buttons stay disabled with an empty list or a position of -1. With 4 rows, position 3
// disables redo, position 0 disables undo and position 1 leaves both enabled; with a single row
// both are disabled.
CError* CHistory::updateButtons(int32_t position) {
    const int32_t rows = m_historyList ? m_historyList->titles().count() : 0;
    bool redoDisabled = true;
    bool undoDisabled = true;
    if (rows != 0 && position != -1) {
        redoDisabled = position == rows - 1;
        undoDisabled = position == 0;
    }
    KEL_TRY_IN(m_redoButton->setAttrInt(CString("is-disabled"), redoDisabled ? 1 : 0, true), getFullName());
    KEL_TRY_IN(m_undoButton->setAttrInt(CString("is-disabled"), undoDisabled ? 1 : 0, true), getFullName());
    return nullptr;
}

CError* CHistory::stepPosition(int32_t n) {
    // No bounds check: the buttons are disabled at the ends and the audio side ignores a
    // position outside its history.
    if (CParamInterfaceClient* client = m_interfaceClient.get())
        client->setUndoHistoryPos(client->undoHistoryPosition() + n);
    return nullptr;
}

CError* CHistory::onRedoClicked() {
    return stepPosition(1);
}

CError* CHistory::onUndoClicked() {
    return stepPosition(-1);
}

// List rows and history positions count alike, so the picked index is sent unchanged. A missing or
// unreadable "index" is ignored without an error.
CError* CHistory::onPopupResult(CAttrMap& parameters) {
    int32_t index = 0;
    CAttrMap::CNode* node = parameters.findCStr("index");
    if (!node || !node->value.readInt(index)) return nullptr;
    if (CParamInterfaceClient* client = m_interfaceClient.get()) client->setUndoHistoryPos(index);
    return nullptr;
}

void CHistory::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setEventHandler("history-change", [](CObject* o) {
        return handlerResult(static_cast<CHistory*>(o)->onHistoryChange(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("redo-clicked", [](CObject* o) {
        return handlerResult(static_cast<CHistory*>(o)->onRedoClicked(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("undo-clicked", [](CObject* o) {
        return handlerResult(static_cast<CHistory*>(o)->onUndoClicked(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
