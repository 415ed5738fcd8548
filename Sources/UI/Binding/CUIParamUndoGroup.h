// Puts the changes of several UI parameters, possibly in several groups, into one undo entry
// named after what actually changed. Keeps one pending entry open on the audio side at all
// times; the bridges of the UI parameters a gesture touches are attached to it, and commit
// submits it under a generated title (or removes it when nothing changed) and opens the next.
// A plain record held by value inside its owner. Main thread only.
//
// The client and the bridges must outlive the record: in an editor tree they are earlier
// siblings of its holder, and a tree is destroyed later children first.
#pragma once

#include "Core/Base/CString.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kel {

class CParamBridge;
class CParamInterfaceClient;
class CUIParam;

class CUIParamUndoGroup {
public:
    CUIParamUndoGroup() = default;
    // A gesture still open is ended as the user left it: submitted when something changed,
    // otherwise removed, so that no change is lost and no host gesture stays open. [main thread]
    ~CUIParamUndoGroup();
    CUIParamUndoGroup(const CUIParamUndoGroup&) = delete;
    CUIParamUndoGroup& operator=(const CUIParamUndoGroup&) = delete;

    // Stores the client and opens the first pending entry. [main thread]
    void init(CParamInterfaceClient* client);
    // Attaches the UI parameter's bridge to the pending entry; nothing without a bridge or for a
    // UI parameter already listed. [main thread]
    void addParam(CUIParam* uiParam);
    // Submits the pending entry under the title built from what changed (removes it when nothing
    // did), detaches the bridges and opens the next entry. [main thread]
    void commit(const CString& title);
    // A commit of a named user action (a file saved, a list loaded): the entry keeps title
    // whatever changed, where commit would name a single changed parameter instead; the group
    // part is added as by commit. [main thread]
    void commitAction(const CString& title);
    // A commit with an empty title whose next entry may be merged into this one. [main thread]
    void commitAndContinue();
    // Ends the gesture without an undo step. [main thread]
    void discard();

    int32_t pendingUndoId() const { return m_pendingUndoId; } // [main thread]
    // The title the last commit built (empty when it removed the entry). [main thread]
    const CString& lastTitle() const { return m_lastTitle; }

private:
    struct CMember {
        CUIParam* uiParam = nullptr;    // not owned
        CParamBridge* bridge = nullptr; // not owned
        int32_t group = 0;              // the UI parameter's group when added
    };
    // Submits or removes the pending entry; no new one is opened.
    // uiParamsAlive: false from the destructor, where the holder's UI parameters (its children)
    // are already gone and the groups they had when added are used.
    // keepTitle: a non-empty title is used as it stands, however many names changed.
    void finish(const CString& title, bool uiParamsAlive, bool keepTitle = false);
    void detachAll();
    void open(bool merge);

    std::vector<CMember> m_params;
    CParamInterfaceClient* m_client = nullptr; // not owned
    // Group name -> visual names changed in it, sorted by the group name's text.
    std::vector<std::pair<CString, std::vector<CString>>> m_changedNames;
    bool m_allSingleGroup = true;
    int32_t m_pendingUndoId = -1;
    CString m_lastTitle;
};

} // namespace kel
