// The preset manager's lifecycle, its shared banks, its lists and buttons, the bank operations
// and the selection kept between openings. Preset operations: CPresetManagerPresets.cpp; files:
// CPresetManagerFiles.cpp.
#include "UI/Presets/CPresetManager.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CValueList.h"
#include "UI/Presets/PresetTitle.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"

#include <algorithm>

#define KEL_SOURCE "Sources/UI/CPresetManager"

namespace kel {

namespace {

constexpr const char* kNoPresetList =
    "@kelstr_CPresetManager_initChilds_NoPresetList No preset list view found.";
// One item holds both selected rows; saveSelection writes it and restoreSelection reads it.
constexpr const char* kSelectionItem = "preset-manager-selection";

// The attribute's value gets a leading dot before the lookup. The result is also null when the
// object found is not a CTextView; initChilds fails on that for the preset list but goes on
// without a bank list.
CTextView* findListView(CObject* owner, const CString& attr) {
    CString path(".");
    path.append(owner->getAttrString(attr.narrowData()));
    return dynamic_cast<CTextView*>(owner->findObject(path));
}

} // namespace

CPresetManager::CPresetManager() = default;

// Clears the notifier also for a window destroyed without release having run, so the store
// listener does not go on notifying an object that is gone.
CPresetManager::~CPresetManager() {
    m_listListener.clearNotifier();
}

CAppData* CPresetManager::store() const {
    return presetViewStore(m_globalData);
}

CError* CPresetManager::init() {
    KEL_TRY_IN(CWinDrag::init(), getFullName());
    m_checkRouting = getAttrBool("is-check-routing-compatibility");
    m_midSide = getAttrBool("is-mid-side");
    m_sideChain = getAttrBool("is-sidechain");
    m_registry.init(this, true);
    m_groupSelector = nullptr;
    KEL_TRY_IN(findObjectByAttr(m_groupSelector, CString("group-selector"), false), getFullName());
    m_globalData = getAttrBool("is-global-data");
    // The window listens to its own events: "on-bank-load" raised under its name runs
    // "perform-bank-load", and the other three pairs work the same way.
    const CString self = getFullName();
    listenObject(self, CString("on-bank-load"), CString("perform-bank-load"));
    listenObject(self, CString("on-bank-save"), CString("perform-bank-save"));
    listenObject(self, CString("on-preset-load"), CString("perform-preset-load"));
    listenObject(self, CString("on-preset-save"), CString("perform-preset-save"));
    return nullptr;
}

// The order matters: the lists and buttons are found first, because the updates further down write
// to them, and the saved selection comes last, because it is checked against the bank rows that
// the first onPresetUpdate puts in.
CError* CPresetManager::initChilds() {
    KEL_TRY_IN(CWinDrag::initChilds(), getFullName());
    m_bankList = findListView(this, CString("bank-list-path"));
    m_presetList = findListView(this, CString("preset-list-path"));
    // Only the preset list is required. Without a bank list the window works on the first shared
    // bank alone.
    if (!m_presetList)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNoPresetList);
    const CString presets = m_presetList->getFullName();
    listenObject(presets, CString("selected-paragraph-changed"), CString("preset-update"));
    listenObject(presets, CString("paragraph-dbl-clicked"), CString("preset-activate"));
    listenObject(presets, CString("paragraph-text-changed"), CString("preset-rename"));
    if (m_bankList) {
        const CString banks = m_bankList->getFullName();
        // A new selection in the bank list runs the same update as one in the preset list, and
        // that is how picking a bank refills the presets.
        listenObject(banks, CString("selected-paragraph-changed"), CString("preset-update"));
        listenObject(banks, CString("paragraph-text-changed"), CString("bank-rename"));
    }
    // The order of both tables must match the button indices counted up from kBankAdd and
    // kPresetAdd, because the loops add the table position to the first index. The loop bounds 4
    // and 7 are the table lengths and have to change with them. A button that is not found stays
    // null, and updateButtons skips it.
    static const char* const kBankButtons[] = {"add", "delete", "load", "save"};
    static const char* const kPresetButtons[] = {"add",  "delete",   "replace",    "load",
                                                 "save", "activate", "set-default"};
    for (int32_t i = 0; i < 4; ++i) {
        CString path(".");
        path.append(getAttrString("bank-buttons-path"));
        path.append(".");
        path.append(kBankButtons[i]);
        m_buttons[kBankAdd + i] = dynamic_cast<CView*>(findObject(path));
    }
    for (int32_t i = 0; i < 7; ++i) {
        CString path(".");
        path.append(getAttrString("preset-buttons-path"));
        path.append(".");
        path.append(kPresetButtons[i]);
        m_buttons[kPresetAdd + i] = dynamic_cast<CView*>(findObject(path));
    }
    m_registry.listen(this);
    // Watching starts before the first read, so that an item written in between is still
    // announced.
    m_listListener.watch(this, m_globalData, getAttrString("store-name"));
    // A read error is only logged, so damaged shared banks do not keep the window from opening.
    logAndDrop(loadSharedBanks(true));
    // Called here as well because loadSharedBanks returns without updating the lists when it gets
    // no bytes or meets an error.
    KEL_TRY_IN(onPresetUpdate(), getFullName());
    if (m_bankList) KEL_TRY_IN(restoreSelection(), getFullName());
    return nullptr;
}

CError* CPresetManager::release() {
    // Runs before the base class releases the window, while the lists can still be asked for their
    // rows. With either list missing there is no pair of rows to keep.
    if (m_bankList && m_presetList) saveSelection();
    m_listListener.clearNotifier();
    m_registry.unlisten();
    KEL_TRY_IN(CWinDrag::release(), getFullName());
    return nullptr;
}

// --- Registry -----------------------------------------------------------------------------------

void CPresetManager::onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names,
                                      int32_t currentIndex) {
    m_registryId = registryId;
    // The index belongs to the session bank, so a factory update leaves m_currentProgram as it is.
    if (factory) {
        m_factoryNames = names;
    } else {
        m_sessionNames = names;
        m_currentProgram = currentIndex;
    }
    logAndDrop(onPresetUpdate());
}

// Files a copy of the request under a fresh id and returns the id, by which the entry can be found
// again. The counter is raised before use, so m_lastRequestId is the id of the newest entry.
int32_t CPresetManager::enterPending(const CPendingRequest& request) {
    const int32_t id = ++m_lastRequestId;
    m_pending.findOrInsert(id)->value = request;
    return id;
}

// A result of -1 stands for a window without a group selector.
int32_t CPresetManager::groupOfSelector() {
    return m_groupSelector ? m_groupSelector->getGroup() : -1;
}

// --- Selection ----------------------------------------------------------------------------------

int32_t CPresetManager::selectedBankRow() const {
    // Without a bank list the result is 0, the same as for the session row, so a caller that has
    // to tell the two apart checks m_bankList itself, as sharedIndex does.
    return m_bankList && m_bankList->textModel() ? m_bankList->textModel()->selectedParagraph() : 0;
}

int32_t CPresetManager::selectedPresetRow() const {
    return m_presetList && m_presetList->textModel() ? m_presetList->textModel()->selectedParagraph() : -1;
}

// Rows 0 and 1 are the session and factory banks, so row 5 is shared bank 3, while rows 0 and 1
// give -2 and -1. Without a bank list the index is 0 even when no shared bank exists. Callers
// therefore check both ends of the range before they use it.
int32_t CPresetManager::sharedIndex() const {
    return m_bankList ? selectedBankRow() - 2 : 0;
}

bool CPresetManager::hasPresetSelected() const {
    return m_presetList && !m_presetList->isNoItems() && selectedPresetRow() != -1;
}

namespace {

// A row the window selects is drawn as the selected one at once: the list's highlight follows
// its text model only when the list itself moves the selection or lays out again.
void selectListRow(CTextView* list, int32_t row, bool scroll) {
    if (!list || !list->textModel()) return;
    list->textModel()->setSelectedParagraph(row);
    list->updateMarkRects();
    list->invalidate();
    if (scroll) list->scrollToSelectedParagraph();
}

// Gives a list its rows and brings its selection into them. Rebuilding the rows drops the
// selection of a row that went (the last bank or preset deleted): the selected index is kept
// instead and brought into the rows by the validation, so a selection past the rows left moves to
// the last row, and the list draws the row that what follows (titles, marks, buttons) is made for.
CError* setRowsKeepingSelection(CTextView* list, CValueList* values, const CStringArray& rows) {
    const auto selected = [list] { return list->textModel() ? list->textModel()->selectedParagraph() : -1; };
    const int32_t before = selected();
    KEL_TRY_IN(values->setValues(rows), list->getFullName());
    // With rows 0 to 4, row 4 selected and one row deleted, a rebuild that drops the selection is
    // followed by 4 being set again here, which the validation below turns into 3. A selection of
    // -1 beforehand is not put back.
    if (before >= 0 && selected() != before) selectListRow(list, before, false);
    KEL_TRY_IN(list->validateSelectedParagraph(false), list->getFullName());
    return nullptr;
}

} // namespace

void CPresetManager::selectBankRow(int32_t row, bool scroll) {
    selectListRow(m_bankList, row, scroll);
}

void CPresetManager::selectPresetRow(int32_t row, bool scroll) {
    selectListRow(m_presetList, row, scroll);
}

// Writes the two rows as text such as "3 7", the form restoreSelection splits at the space. A
// preset row of -1 is written too; restoreSelection then restores neither row.
void CPresetManager::saveSelection() {
    CString text = CString::fromInt(selectedBankRow());
    text.append(" ");
    text.append(CString::fromInt(selectedPresetRow()));
    if (CAppData* local = appDataLocal()) writeAppDataString(*local, CString(kSelectionItem), text, this);
}

CError* CPresetManager::restoreSelection() {
    CAppData* local = appDataLocal();
    if (!local) return nullptr;
    CStringArray pieces;
    readAppDataString(*local, CString(kSelectionItem), CString()).split(U' ', pieces, true, true);
    // Anything but two pieces, such as the empty text of an item never written, leaves the
    // selection as it is.
    if (pieces.count() != 2) return nullptr;
    const int32_t bankRow = pieces[0].toInt(0);
    const int32_t presetRow = pieces[1].toInt(0);
    const int32_t rows = m_bankList->textModel() ? m_bankList->textModel()->paragraphCount() : 0;
    // Only the bank row can be checked against its list here. The titles of the saved bank are not
    // in the preset list yet, so the upper bound of the preset row is left to onPresetUpdate.
    if (bankRow < 0 || bankRow >= rows || presetRow < 0) return nullptr;
    selectBankRow(bankRow, true);
    // Kept in a field because the session and factory names may arrive only with a later registry
    // update; onPresetUpdate applies the row to the first list that has titles.
    m_pendingPresetSelection = presetRow;
    KEL_TRY_IN(onPresetUpdate(), getFullName());
    return nullptr;
}

// --- Shared banks -------------------------------------------------------------------------------

CError* CPresetManager::loadSharedBanks(bool forced) {
    const CString key = getAttrString("store-name");
    CByteBuffer bytes;
    // A false result ends the load without an error, and the banks and lists stay as they were.
    if (!readPresetViewItem(m_globalData, key, forced, bytes)) return nullptr;
    CAppData* data = store();
    CMemoryReader reader(bytes.data(), bytes.size());
    if (CError* error = CAudioPresetBank::loadPresetList(m_sharedBanks, reader)) {
        // The banks after the damage are lost to this window, but not to the user: the item's
        // bytes are kept beside it before any later store writes the partial list over them.
        CString kept = key;
        kept.append(".bad");
        // A failed copy is only logged, so that the caller still gets the read error that led
        // here.
        CError* keepError = data->setData(kept, bytes, this, CAppData::kTagList);
        if (keepError) {
            logAndDrop(keepError);
        } else {
            logLine("%s: the shared banks \"%s\" read only in part; their bytes are kept as \"%s\".",
                    getFullName().narrowData(), key.narrowData(), kept.narrowData());
        }
        // The lists are not rebuilt on this path; the banks that were read show with the next
        // onPresetUpdate.
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    }
    KEL_TRY_IN(onPresetUpdate(), getFullName());
    return nullptr;
}

// Writes all the shared banks as one item. A null result does not prove that they were written: an
// empty store name or a missing store ends without an error, and a failed write is reported to the
// user here. The only error a caller sees is one from running the error event.
CError* CPresetManager::storeSharedBanks() {
    const CString key = getAttrString("store-name");
    if (key.isEmpty()) return nullptr;
    CAppData* data = store();
    CWriteSeqBuffer buffer;
    CError* error = data ? CAudioPresetBank::savePresetList(m_sharedBanks, buffer) : nullptr;
    // The banks are first written to a buffer, so an error in savePresetList leaves the stored
    // item untouched.
    if (!error && data) {
        CByteBuffer bytes;
        bytes.resize(buffer.getSize());
        if (bytes.size() > 0) buffer.copyTo(bytes.data());
        error = data->setData(key, bytes, this, CAppData::kTagList);
    }
    if (!error) return nullptr;
    // Nothing reached the store: the user is told, and the window shows what is stored again.
    logAndDrop(chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
    KEL_TRY_IN(runErrorEvent("error-bank-save"), getFullName());
    logAndDrop(loadSharedBanks(false));
    return nullptr;
}

CError* CPresetManager::onSharedBanksUpdate() {
    logAndDrop(loadSharedBanks(false));
    return nullptr;
}

// With an empty reason the event runs without parameters instead of with an empty message.
CError* CPresetManager::runErrorEvent(const char* eventName, const CString& reason) {
    CAttrMap parameters;
    if (!reason.isEmpty()) {
        parameters.findOrInsertCStr("title-message")->value.setText(reason);
        parameters.findOrInsertCStr("is-text-wrapped")->value.setInt(1);
    }
    KEL_TRY_IN(runCommand(CString(eventName), reason.isEmpty() ? nullptr : &parameters), getFullName());
    return nullptr;
}

// Takes over the refused error, which must not be null. Its first line is copied before logAndDrop
// uses the error up, because the event further down still needs the text.
CError* CPresetManager::reportRefusal(CError* refused, const char* eventName, const CString& context) {
    const CString reason = refused->lines()[0];
    logAndDrop(chainError(refused, KEL_LOC(KEL_SOURCE, __LINE__), context));
    KEL_TRY_IN(runErrorEvent(eventName, reason), getFullName());
    return nullptr;
}

// --- Lists --------------------------------------------------------------------------------------

void CPresetManager::collectPresetTitles(const CAudioPresetBank& bank, CStringArray& out) const {
    for (int32_t i = 0; i < bank.presetCount(); ++i) {
        const CAudioPreset& preset = bank.preset(i);
        // An incompatible preset is marked and not left out, so row i of the list remains preset i
        // of the bank.
        if (m_checkRouting && !CAudioPreset::isRoutingCompatible(preset.items(), m_midSide, m_sideChain)) {
            CString marked("[N/A](n/a) ");
            marked.append(getPresetTitle(preset.name()));
            out.add(marked);
        } else {
            out.add(getPresetTitle(preset.name()));
        }
    }
}

// Rebuilds both lists and all that depends on them, in a fixed order. The bank rows come first,
// because the selected one decides which titles are collected; then come the preset rows, the
// active mark, a pending selection, the buttons, and last any name edit waiting for its row.
// Without a preset list or its value list it does nothing, and pending work stays pending.
CError* CPresetManager::onPresetUpdate() {
    if (!m_presetList) return nullptr;
    CValueList* presetValues = m_presetList->textSource().resolve();
    if (!presetValues) return nullptr;
    // The active mark is cleared before the rows change and set again only for the session bank,
    // so no mark from the bank shown before stays behind.
    if (m_presetList->textModel()) m_presetList->textModel()->setActiveParagraph(-1);
    CStringArray titles;
    bool session = false;
    CValueList* bankValues = m_bankList ? m_bankList->textSource().resolve() : nullptr;
    if (bankValues) {
        CStringArray banks;
        banks.addCStr("Session Bank");
        banks.addCStr("Factory ROM");
        for (int32_t i = 0; i < m_sharedBanks.count(); ++i) banks.add(m_sharedBanks[i].name());
        KEL_TRY_IN(setRowsKeepingSelection(m_bankList, bankValues, banks), getFullName());
        const int32_t row = selectedBankRow();
        if (row >= 2) {
            // A row past the shared banks leaves the titles empty, so the preset list shows no
            // rows from another bank.
            if (row - 2 < m_sharedBanks.count()) collectPresetTitles(m_sharedBanks[row - 2], titles);
        } else if (m_registry.id() != -1) {
            const CStringArray& names = row == 1 ? m_factoryNames : m_sessionNames;
            for (int32_t i = 0; i < names.count(); ++i) titles.add(getPresetTitle(names[i]));
            // m_currentProgram counts session programs, so it may mark a row only while that bank
            // is shown.
            session = row == 0;
        }
    } else if (m_sharedBanks.count() > 0) {
        collectPresetTitles(m_sharedBanks[0], titles);
    }
    KEL_TRY_IN(setRowsKeepingSelection(m_presetList, presetValues, titles), getFullName());
    if (session && m_presetList->textModel()) m_presetList->textModel()->setActiveParagraph(m_currentProgram);
    // An empty list leaves the pending row waiting. The first list with titles uses it up, even if
    // it does not fit: with 3 titles, a pending row of 5 selects nothing and is not tried again.
    if (m_pendingPresetSelection != -1 && titles.count() > 0) {
        if (m_pendingPresetSelection < titles.count()) selectPresetRow(m_pendingPresetSelection, true);
        m_pendingPresetSelection = -1;
    }
    // Comes after the selection has settled, because most of the button states depend on the
    // selected rows.
    KEL_TRY_IN(updateButtons(), getFullName());
    if (m_bankRenamePending) {
        // Cleared before the edit begins, so that an update caused by the edit does not begin it a
        // second time.
        m_bankRenamePending = false;
        if (m_bankList) KEL_TRY_IN(m_bankList->beginParagraphEdit(-1, true), getFullName());
    }
    if (m_presetRenamePending) {
        m_presetRenamePending = false;
        KEL_TRY_IN(m_presetList->beginParagraphEdit(-1, true), getFullName());
    }
    return nullptr;
}

CError* CPresetManager::updateButtons() {
    const int32_t row = selectedBankRow();
    const bool shared = !m_bankList || row >= 2;
    const bool selected = hasPresetSelected();
    const bool notCurrent =
        !m_presetList || !m_presetList->textModel() ||
        m_presetList->textModel()->selectedParagraph() != m_presetList->textModel()->activeParagraph();
    // A full shared bank takes no further preset: one more and the bank could not be read back.
    const int32_t k = sharedIndex();
    const bool full = shared && k >= 0 && k < m_sharedBanks.count() &&
                      m_sharedBanks[k].presetCount() >= CAudioPresetBank::kMaxPresets;
    // Entries not set below stay false, which leaves adding, loading and saving a bank enabled on
    // every row.
    bool disabled[kButtonCount] = {};
    disabled[kBankDelete] = !shared;
    disabled[kPresetAdd] = !shared || full;
    // Deleting and replacing change a stored bank, so they need a shared bank as well as a
    // selected preset; saving, activating and setting the default need only the selection.
    disabled[kPresetDelete] = disabled[kPresetReplace] = !(shared && selected);
    // Loading is off for the factory bank, for a full shared bank and for a session row that is
    // not the active one: with program 3 active and row 5 selected in the session bank, the button
    // is disabled.
    disabled[kPresetLoad] = row == 1 || (row == 0 && notCurrent) || full;
    disabled[kPresetSave] = disabled[kPresetActivate] = disabled[kPresetSetDefault] = !selected;
    for (int32_t i = 0; i < kButtonCount; ++i)
        if (m_buttons[i]) logAndDrop(m_buttons[i]->setDisabled(disabled[i]));
    const int32_t presets = m_presetList && !m_presetList->isNoItems() && m_presetList->textModel()
                                ? m_presetList->textModel()->paragraphCount()
                                : 0;
    // The sort button needs a shared bank with at least two presets, since fewer have no order to
    // change.
    const bool hidden = (m_bankList && row < 2) || presets < 2;
    KEL_TRY_IN(setAttrInt(CString("is-sort-button-hidden"), hidden ? 1 : 0, true), getFullName());
    return nullptr;
}

// --- Bank operations ----------------------------------------------------------------------------

CError* CPresetManager::onBankAdd(CAttrMap& parameters) {
    if (!m_bankList) return nullptr;
    bool insert = false;
    // A missing or unreadable "is-insert" counts as false, and the new bank goes to the end.
    if (CAttrMap::CNode* node = parameters.findCStr("is-insert")) {
        if (!node->value.readBool(insert)) insert = false;
    }
    CAudioPresetBank bank;
    bank.setName(getAttrString("defbankname"));
    int32_t index = m_sharedBanks.count();
    // The session and factory rows stay in front, so the row is raised to at least 2 before it
    // becomes an index: row 1 inserts at 0 and row 4 at 2, before the bank selected there.
    if (insert) index = std::max(selectedBankRow(), 2) - 2;
    if (index > m_sharedBanks.count()) index = m_sharedBanks.count();
    m_sharedBanks.insertAt(index, bank);
    KEL_TRY_IN(storeSharedBanks(), getFullName());
    selectBankRow(index + 2, true);
    // The new bank may not have its row yet, so the name edit is left to the next onPresetUpdate,
    // which begins it after the rows are rebuilt.
    m_bankRenamePending = true;
    return nullptr;
}

CError* CPresetManager::onBankCanRename() {
    // Rows 0 and 1 are not stored banks and have no name to edit.
    if (!m_bankList || selectedBankRow() < 2) return nullptr;
    KEL_TRY_IN(m_bankList->beginParagraphEdit(-1, false), getFullName());
    return nullptr;
}

CError* CPresetManager::onBankRename() {
    if (!m_bankList || !m_bankList->textModel()) return nullptr;
    const int32_t k = sharedIndex();
    // This also turns away the session and factory rows, whose index is negative.
    if (k < 0 || k >= m_sharedBanks.count()) return nullptr;
    const int32_t row = selectedBankRow();
    // The bank can exist while the list has no row for it yet; without this check the text below
    // would be asked for a paragraph past the end.
    if (row >= m_bankList->textModel()->paragraphCount()) return nullptr;
    const CString typed = m_bankList->textModel()->paragraphText(row);
    const CString name = cleanPresetName(typed);
    // A bank at its bound that a longer name would take past it keeps its name, shown again.
    if (CError* refused = m_sharedBanks[k].checkName(name)) {
        KEL_TRY_IN(reportRefusal(refused, "error-bank-full", getFullName()), getFullName());
        KEL_TRY_IN(onPresetUpdate(), getFullName());
        return nullptr;
    }
    m_sharedBanks[k].setName(name);
    KEL_TRY_IN(storeSharedBanks(), getFullName());
    // The row shows the name as stored, not the typed text it was cleaned from.
    if (name.length() != typed.length()) KEL_TRY_IN(onPresetUpdate(), getFullName());
    return nullptr;
}

CError* CPresetManager::onBankDelete() {
    if (!m_bankList) return nullptr;
    const int32_t k = sharedIndex();
    if (k < 0 || k >= m_sharedBanks.count()) return nullptr;
    // The selected row is left alone here. At the next onPresetUpdate the same row number stands
    // for the bank that followed, or moves up by one if the last bank was deleted.
    m_sharedBanks.removeAt(k);
    KEL_TRY_IN(storeSharedBanks(), getFullName());
    return nullptr;
}

CError* CPresetManager::onBankSort() {
    const int32_t k = sharedIndex();
    if (k < 0 || k >= m_sharedBanks.count()) return nullptr;
    CAudioPresetBank sorted;
    // The sorted order is built in a second bank and then copied back, so the bank is not
    // rewritten while it is being read. Without a bank list this sorts the first shared bank.
    m_sharedBanks[k].copySorted(sorted);
    m_sharedBanks[k].copyPresets(sorted);
    KEL_TRY_IN(storeSharedBanks(), getFullName());
    return nullptr;
}

// --- Registration -------------------------------------------------------------------------------

void CPresetManager::registerTypeEvents(CObjectTypeRecord& record) {
    CFrame::registerTypeEvents(record);
// The method name is pasted into a lambda without captures, and the object arrives as the
// handler's argument. __LINE__ expands where the macro is used, so an error's location points at
// the registration of its own event.
#define KEL_PM_EVENT(name, call)                                                                             \
    record.setEventHandler(name, [](CObject* o) {                                                            \
        return handlerResult(static_cast<CPresetManager*>(o)->call(), KEL_LOC(KEL_SOURCE, __LINE__));        \
    })
// The same for methods that take the event's parameters; the method's signature decides which of
// the two macros fits.
#define KEL_PM_PARAM_EVENT(name, call)                                                                       \
    record.setEventParamHandler(name, [](CObject* o, CAttrMap& p) {                                          \
        return handlerResult(static_cast<CPresetManager*>(o)->call(p), KEL_LOC(KEL_SOURCE, __LINE__));       \
    })
    KEL_PM_PARAM_EVENT("bank-add", onBankAdd);
    KEL_PM_EVENT("bank-can-rename", onBankCanRename);
    KEL_PM_EVENT("bank-delete", onBankDelete);
    KEL_PM_EVENT("bank-load", onBankLoad);
    KEL_PM_EVENT("bank-rename", onBankRename);
    KEL_PM_EVENT("bank-save", onBankSave);
    KEL_PM_EVENT("bank-sort", onBankSort);
    // These four are reached through the listenObject calls in init, which map the window's "on-"
    // events to them.
    KEL_PM_PARAM_EVENT("perform-bank-load", onPerformBankLoad);
    KEL_PM_PARAM_EVENT("perform-bank-save", onPerformBankSave);
    KEL_PM_PARAM_EVENT("perform-preset-load", onPerformPresetLoad);
    KEL_PM_PARAM_EVENT("perform-preset-save", onPerformPresetSave);
    KEL_PM_EVENT("preset-activate", onPresetActivate);
    KEL_PM_PARAM_EVENT("preset-add", onPresetAdd);
    KEL_PM_EVENT("preset-can-rename", onPresetCanRename);
    KEL_PM_EVENT("preset-delete", onPresetDelete);
    KEL_PM_EVENT("preset-load", onPresetLoad);
    KEL_PM_PARAM_EVENT("preset-rename", onPresetRename);
    KEL_PM_EVENT("preset-replace", onPresetReplace);
    KEL_PM_EVENT("preset-save", onPresetSave);
    KEL_PM_EVENT("preset-set-default", onPresetSetDefault);
    KEL_PM_EVENT("preset-update", onPresetUpdate);
    KEL_PM_EVENT("shared-banks-update", onSharedBanksUpdate);
#undef KEL_PM_EVENT
#undef KEL_PM_PARAM_EVENT
}

} // namespace kel
