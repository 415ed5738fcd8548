/*
 * Keeps a row of child buttons of which at most one is active. The buttons come from the title
 * list when it resolves and from a plain count otherwise, and they are rebuilt when the list's
 * values change. Each button gets child commands that send its mouse events back to the selector
 * together with its index, so a click arrives in onButtonReleased and ends in setActiveButton.
 * m_buttons and m_activeIndex are the shared state: a rebuild replaces the first and then checks
 * whether the second still points at the same item.
 */
#include "UI/Controls/CSelector.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CValueList.h"

#include <cstring>

#define KEL_SOURCE "UI/Controls/CSelector"

namespace kel {

namespace {

constexpr const char* kSelectorHeader = "UI/Controls/CSelector.h";

// The identity of an item: the text after the last separator, the whole text without one.
CString identityOf(const CString& text, const CString& separator) {
    // With the separator "|", "Small|s" has the identity "s", and "A|b|c" has "c", as the last
    // separator counts. An empty separator turns the splitting off.
    if (separator.isEmpty()) return text;
    const int32_t at = text.findLast(separator);
    return at < 0 ? text : CString::substring(text, at + separator.length());
}

// The shown title: the text before the last separator, the whole text without one.
CString titleOf(const CString& text, const CString& separator) {
    // The counterpart of identityOf: "Small|s" shows "Small", and "A|b|c" shows "A|b".
    if (separator.isEmpty()) return text;
    const int32_t at = text.findLast(separator);
    return at < 0 ? text : CString::substring(text, 0, at);
}

// The seven commands of every button: the button's event, the selector's event.
struct CCommandRow {
    const char* name;
    const char* onEvent;
    const char* runEvent;
};
// The run-event names must match those registered in registerTypeEvents. The xbutton row has to
// stay last and at index 6: buildButton finds it by that index, and a row after it would inherit
// its forwarded parameter.
constexpr CCommandRow kCommands[] = {
    {"cmd-release", "mouse-release", "button-released"},
    {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r"},
    {"cmd-press-r", "mouse-press-r", "button-pressed-r"},
    {"cmd-release-r", "mouse-release-r", "button-released-r"},
    {"cmd-enter", "mouse-enter", "button-enter"},
    {"cmd-exit", "mouse-exit", "button-exit"},
    {"cmd-xbutton", "mouse-xbutton-release", "button-xbutton"},
};

} // namespace

CSelector::~CSelector() {
    m_titleList.reset();
}

void CSelector::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    // The handlers cast the object to CSelector without a check, so this record may serve only
    // CSelector and classes derived from it.
    record.setAttrHandler("active-button", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CSelector*>(object)->attrActiveButton(value),
                             KEL_LOC(kSelectorHeader, __LINE__));
    });
    record.setEventParamHandler("button-released", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CSelector*>(object)->onButtonReleased(parameters),
                             KEL_LOC(kSelectorHeader, __LINE__));
    });
    record.setEventParamHandler("button-enter", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CSelector*>(object)->onButtonEnter(parameters),
                             KEL_LOC(kSelectorHeader, __LINE__));
    });
    record.setEventParamHandler("button-exit", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CSelector*>(object)->onButtonExit(parameters),
                             KEL_LOC(kSelectorHeader, __LINE__));
    });
    record.setEventParamHandler("button-cancelled-r", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CSelector*>(object)->onButtonCancelledR(parameters),
                             KEL_LOC(kSelectorHeader, __LINE__));
    });
    record.setEventParamHandler("button-pressed-r", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CSelector*>(object)->onButtonPressedR(parameters),
                             KEL_LOC(kSelectorHeader, __LINE__));
    });
    record.setEventParamHandler("button-released-r", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CSelector*>(object)->onButtonReleasedR(parameters),
                             KEL_LOC(kSelectorHeader, __LINE__));
    });
    record.setEventParamHandler("button-xbutton", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CSelector*>(object)->onButtonXbutton(parameters),
                             KEL_LOC(kSelectorHeader, __LINE__));
    });
    record.setEventHandler("rebuild-buttons", [](CObject* object) {
        return handlerResult(static_cast<CSelector*>(object)->onRebuildButtons(),
                             KEL_LOC(kSelectorHeader, __LINE__));
    });
}

int32_t CSelector::indexParameter(CAttrMap& parameters) {
    CAttrMap::CNode* node = parameters.find("index");
    int32_t index = -1;
    // The result -1 fits no button, so a release without a readable index makes setActiveButton
    // turn the whole row off.
    if (!node || !node->value.readInt(index)) return -1;
    return index;
}

CView* CSelector::button(int32_t index) const {
    return index >= 0 && index < m_buttons.count() ? m_buttons[index] : nullptr;
}

CError* CSelector::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    // The separator is read before the first build, because buildButton splits the titles with it.
    m_separator = getAttrString("separator-char");
    m_titleList.init(this, CString(), CString(), nullptr, CString("button-title-list"));
    m_titleList.addEvent(CString("values-changed"), CString("rebuild-buttons"));
    KEL_TRY_IN(rebuildButtons(), getFullName());
    // This follows the build because setActiveButton accepts just the index of an existing button;
    // on an empty row it would end at -1.
    KEL_TRY_IN(setActiveButton(getAttrInt("active-button"), false), getFullName());
    return nullptr;
}

// Makes button i with its parameter holder and commands. The caller gets it through out when
// everything succeeded; on an error out stays null and the partly built button is destroyed.
// buttonAttrs is shared by the whole row, so the values that differ between buttons are
// overwritten on each call.
CError* CSelector::buildButton(int32_t i, const CStringArray* items, CAttrMap& buttonAttrs, CView*& out) {
    out = nullptr;
    // Without a list, or past its end, the button shows "?", which is not split at the separator.
    const bool hasItem = items && i < items->count();
    const CString realTitle = hasItem ? (*items)[i] : CString("?");
    buttonAttrs.findOrInsertCStr("is-active")->value.setInt(i == m_activeIndex ? 1 : 0);
    // The full text is kept beside the shown title, because restoreActiveButton needs the identity
    // that titleOf cuts off.
    buttonAttrs.findOrInsertCStr("real-title")->value.setText(realTitle);
    buttonAttrs.findOrInsertCStr("title")->value.setText(hasItem ? titleOf(realTitle, m_separator)
                                                                 : realTitle);
    CView* made = nullptr;
    const CString name = CString::concatStr(CString("button"), CString::fromInt(i));
    if (CError* error = createChild(made, getAttrString("button-tag"), name, true, &buttonAttrs)) {
        // Attached but not initialised: a half-made button must not stay in the row.
        if (made) made->destroy();
        return error;
    }

    // One holder with the parameter "index" serves all commands of the button. They refer to it by
    // its full name, so it must exist before they are made.
    CAttrMap holderAttrs;
    CObject* holder = nullptr;
    if (CError* error = made->createChild(holder, getAttrString("run-event-params-tag"),
                                          CString("run-event-params"), true, &holderAttrs)) {
        made->destroy();
        return error;
    }
    CAttrMap paramAttrs;
    paramAttrs.findOrInsertCStr("attr")->value.setText(CString("index"));
    paramAttrs.findOrInsertCStr("value")->value.setInt(i);
    CObject* param = nullptr;
    if (CError* error = holder->createChild(param, getAttrString("param-data-tag"), CString("param"), true,
                                            &paramAttrs)) {
        made->destroy();
        return error;
    }

    CAttrMap commandAttrs;
    commandAttrs.findOrInsertCStr("run-event-target")->value.setText(getFullName());
    commandAttrs.findOrInsertCStr("run-event-params")->value.setText(holder->getFullName());
    const CString& commandTag = getAttrString("view-command-tag");
    for (const CCommandRow& row : kCommands) {
        commandAttrs.findOrInsertCStr("on-event")->value.setText(CString(row.onEvent));
        commandAttrs.findOrInsertCStr("run-event")->value.setText(CString(row.runEvent));
        // onButtonXbutton has to know which extra button was released, so this command also
        // forwards that parameter from the mouse event.
        if (&row == &kCommands[6])
            commandAttrs.findOrInsertCStr("run-event-forward-params")->value.setText(CString("xbutton"));
        CObject* command = nullptr;
        if (CError* error = made->createChild(command, commandTag, CString(row.name), true, &commandAttrs)) {
            made->destroy();
            return error;
        }
    }
    out = made;
    return nullptr;
}

CError* CSelector::rebuildButtons() {
    // Taken from the old button before it is released, since after the rebuild this text alone
    // tells which item was active.
    CString previousRealTitle;
    for (int32_t i = 0; i < m_buttons.count(); ++i) {
        CView* old = m_buttons[i];
        if (i == m_activeIndex) previousRealTitle = old->getAttrString("real-title");
        // A hidden button can never be the one under the pointer, so the hover check of each
        // hide would only lay the row out again; the one layout below places everything.
        KEL_TRY_IN(old->setAttrInt(CString("is-weak-hide"), 1, true), getFullName());
        KEL_TRY_IN(old->setAttrInt(CString("is-hidden"), 1, true), getFullName());
        old->releaseBridged();
    }
    m_buttons.clear();

    int32_t n = getAttrInt("button-count");
    CStringArray items;
    const bool hasList = [&] {
        CValueList* list = m_titleList.resolve();
        if (!list) return false;
        items = list->items();
        return true;
    }();
    // A resolving list overrides "button-count" even when it is empty, and then the row has no
    // buttons.
    if (hasList) n = items.count();

    CAttrMap buttonAttrs;
    buttonAttrs.findOrInsertCStr("placement")->value.setText(CString("left"));
    buttonAttrs.findOrInsertCStr("width")->value.setText(getAttrString("button-width"));
    for (const char* pair :
         {"button-height:height", "button-color:color", "button-inner-border:inner-border"}) {
        // Each pair names the selector's attribute before the colon and the button's after it:
        // "button-height:height" splits at 13 and copies "button-height" to "height". An empty
        // value is not passed on, so the button's own setting stands.
        const char* colon = std::strchr(pair, ':');
        const CString from = CString::substring(CString(pair), 0, int32_t(colon - pair));
        const CString& text = getAttrString(from);
        if (!text.isEmpty()) buttonAttrs.findOrInsertCStr(colon + 1)->value.setText(text);
    }
    buttonAttrs.findOrInsertCStr("is-right-click-allowed")
        ->value.setInt(getAttrBool("is-right-click-allowed") ? 1 : 0);

    for (int32_t i = 0; i < n; ++i) {
        CView* made = nullptr;
        KEL_TRY_IN(buildButton(i, hasList ? &items : nullptr, buttonAttrs, made), getFullName());
        // Added after the build has succeeded, so m_buttons holds no null; when button 3 fails,
        // buttons 0 to 2 remain in the row.
        m_buttons.add(made);
    }

    KEL_TRY_IN(updateLayout(), getFullName());
    KEL_TRY_IN(updateActiveButton(), getFullName());
    KEL_TRY_IN(restoreActiveButton(previousRealTitle), getFullName());
    // A row that shrank below the active index has no button to show it: nothing is active.
    if (m_activeIndex >= m_buttons.count()) KEL_TRY_IN(setActiveButton(-1, false), getFullName());
    return nullptr;
}

CError* CSelector::updateActiveButton() {
    KEL_TRY_IN(setActiveButton(m_activeIndex, false), getFullName());
    return nullptr;
}

CError* CSelector::setActiveButton(int32_t index, bool userAction) {
    (void)userAction;
    // Naming the active index again does nothing, so a caller that needs the buttons written again
    // must change m_activeIndex first, as restoreActiveButton does.
    if (index == m_activeIndex) return nullptr;
    // An index outside the row stays at -1: with 3 buttons and index 5 no pass of the loop
    // matches, and each button is set inactive.
    m_activeIndex = -1;
    for (int32_t j = 0; j < m_buttons.count(); ++j) {
        // The index is stored before the attribute changes, so code run by the newly lit button's
        // change already reads the new value.
        if (j == index) m_activeIndex = j;
        KEL_TRY_IN(m_buttons[j]->setAttrInt(CString("is-active"), j == index ? 1 : 0, true), getFullName());
    }
    return nullptr;
}

CError* CSelector::attrActiveButton(CAttrValue& value) {
    int32_t index = 0;
    // An unreadable value selects the first button here, whereas indexParameter answers -1 and so
    // selects none.
    if (!value.readInt(index)) index = 0;
    KEL_TRY_IN(setActiveButton(index, false), getFullName());
    return nullptr;
}

// This handler and the four after it accept their events without changing the selector.
CError* CSelector::onButtonEnter(CAttrMap&) {
    return nullptr;
}
CError* CSelector::onButtonExit(CAttrMap&) {
    return nullptr;
}
CError* CSelector::onButtonCancelledR(CAttrMap&) {
    return nullptr;
}
CError* CSelector::onButtonPressedR(CAttrMap&) {
    return nullptr;
}
CError* CSelector::onButtonReleasedR(CAttrMap&) {
    return nullptr;
}
CError* CSelector::onButtonXbutton(CAttrMap& parameters) {
    // As on a list button, stepping is the definition's choice: the first extra button (and the
    // wheel turned down, when the user lets the wheel reach lists) moves to the next button, the
    // second (the wheel up) to the previous one, around the row's ends, as a click would.
    if (!getAttrBool("is-x-button-allowed")) return nullptr;
    int32_t xbutton = 0;
    CAttrMap::CNode* node = parameters.find("xbutton");
    if (!node || !node->value.readInt(xbutton)) return nullptr;
    // Values other than 1 and 2 give a step of 0 and leave the row as it is.
    const int32_t step = xbutton == 1 ? 1 : xbutton == 2 ? -1 : 0;
    const int32_t count = m_buttons.count();
    if (step == 0 || count == 0) return nullptr;
    // With no button lit (a value the row does not show), the first step lands on an end.
    int32_t next = m_activeIndex >= 0 && m_activeIndex < count ? m_activeIndex + step
                   : step > 0                                  ? 0
                                                               : count - 1;
    // In a row of 3, a step forward from 2 gives 3 and wraps to 0, and a step back from 0 gives -1
    // and wraps to 2.
    if (next < 0) next = count - 1;
    if (next >= count) next = 0;
    // A turn of the wheel is several steps in a row: each is a combined change, so that they
    // make one undo step and one Undo goes back to the button lit before the first.
    m_isCombiningStep = true;
    CError* error = setActiveButton(next, true);
    // The flag is cleared before the error is passed on, so a failed step does not leave later
    // changes marked as combined.
    m_isCombiningStep = false;
    KEL_TRY_IN(error, getFullName());
    return nullptr;
}

CError* CSelector::onButtonReleased(CAttrMap& parameters) {
    KEL_TRY_IN(setActiveButton(indexParameter(parameters), true), getFullName());
    return nullptr;
}

CError* CSelector::onRebuildButtons() {
    KEL_TRY_IN(rebuildButtons(), getFullName());
    return nullptr;
}

CError* CSelector::restoreActiveButton(const CString& previousRealTitle) {
    // An empty previous title means that there was no old button at the active index or that it
    // had no text, so there is nothing to compare and the index stays.
    if (m_activeIndex < 0 || previousRealTitle.isEmpty()) return nullptr;
    // The row may have shrunk below the active index: there is no button to compare with.
    CView* current = button(m_activeIndex);
    if (!current) {
        KEL_TRY_IN(setActiveButton(-1, false), getFullName());
        return nullptr;
    }
    // Comparing identities lets a title change without losing the choice: "Small|s" and "Petit|s"
    // are both "s". Just the button at the same index is compared, so an item that moved elsewhere
    // in the row is not followed.
    const CString now = identityOf(current->getAttrString("real-title"), m_separator);
    const CString before = identityOf(previousRealTitle, m_separator);
    if (!now.equals(before)) {
        // No button has the index -2, so the call below does not return early when the active
        // index was already 0, and the whole row is written again with the first button lit.
        m_activeIndex = -2;
        KEL_TRY_IN(setActiveButton(0, false), getFullName());
    }
    return nullptr;
}

} // namespace kel
