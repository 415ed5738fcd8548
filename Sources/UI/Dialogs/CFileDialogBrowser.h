// What the dialog window of the file dialogs shows and does, without the drawing: the entries of
// one folder (folders first, then the files of the offered types), the selection, the path line
// the user types into, and what Return, a click, a double click and Control+click mean for each
// mode. The window turns input into these calls and draws the state; tests drive it directly.
//
// Names on disk are outside bytes: a name that is not valid UTF-8 cannot be handed back as the
// same file, so it is not listed; control characters are kept in the name (and only drawn as
// '?'); the path line takes at most kMaxPathLine characters. Main thread only.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"
#include "UI/Dialogs/CFileDialog.h"

#include <cstdint>
#include <vector>

namespace kel {

class CFileDialogBrowser {
public:
    struct CEntry {
        CString name;
        bool isFolder = false;
    };

    static constexpr int32_t kMaxPathLine = 4096;
    static constexpr size_t kMaxEntries = 20000;

    // Opens the request's folder; when it cannot be listed, the home folder, then "/". The path
    // line starts with the suggested name in save mode. [main thread]
    explicit CFileDialogBrowser(const CFileDialogRequest& request);

    // Lists a folder (absolute, or relative to the current one); false when it cannot be read,
    // and the current folder stays. Clears the selection. [main thread]
    bool openFolder(const CString& path);

    // Path line editing: a printable character is appended (control characters are ignored);
    // erase removes the last one, or goes to the parent folder when the line is empty.
    // [main thread]
    void typeCharacter(char32_t c);
    void erase();

    // A click on entry index: selects it alone, or with addToSelection (Control held, open mode
    // with multi-select) adds or removes it. The path line shows the clicked file's name (or the
    // folder's in folder mode). [main thread]
    void click(int32_t index, bool addToSelection);
    // A double click: enters a folder, chooses a file: open mode takes it (true: done), save mode
    // accepts its name as Return does, so replacing it asks first. [main thread]
    bool doubleClick(int32_t index);
    // Moves the selection up or down by delta entries. [main thread]
    void moveCursor(int32_t delta);

    // Return (and the accept button): the typed path or the selection. A typed folder is entered
    // (accepted in folder mode); a typed file is accepted when the mode allows it; otherwise
    // message() says why. A save name is completed first (saveName) and saving over an existing
    // file asks: the next accept of the same completed path replaces it, whether it comes from
    // Return, the button or a double click on the file; any edit of the name asks again.
    // Without a typed path: the selected files, a selected folder is entered (accepted in folder
    // mode), and in folder mode with nothing selected the current folder. True: done, chosen()
    // holds the full paths. [main thread]
    bool accept();

    const CString& folder() const { return m_folder; }               // [main thread]
    const std::vector<CEntry>& entries() const { return m_entries; } // [main thread]
    bool isSelected(int32_t index) const;                            // [main thread]
    int32_t cursor() const { return m_cursor; }                      // [main thread]
    const CString& pathLine() const { return m_pathLine; }           // [main thread]
    const CString& message() const { return m_message; }             // [main thread]
    const CStringArray& chosen() const { return m_chosen; }          // [main thread]
    const CFileDialogRequest& request() const { return m_request; }  // [main thread]

    // The name a save gets: as typed when its extension is one the request offers (any extension
    // when it offers none), else with "." and the default extension added ("mine.txt" becomes
    // "mine.txt.cpf" where only cpf is offered), so the file is one its own open dialogs list.
    // Unchanged without a default extension or where the request does not complete names.
    // [any thread]
    static CString saveName(const CFileDialogRequest& request, const CString& name);
    // Whether a file name's extension is one the request offers (any name when it offers none).
    // [any thread]
    static bool isOffered(const CFileDialogRequest& request, const CString& name);
    // The text of the question a save over an existing file asks. [any thread]
    static const char* replaceQuestion();

    // folder + "/" + name, without doubling the slash. [any thread]
    static CString joinPath(const CString& folder, const CString& name);
    // An absolute path with "." and ".." and repeated slashes taken out, without a final slash
    // ("/" for the root). [any thread]
    static CString normalizePath(const CString& path);

private:
    enum class CKind { kMissing, kFolder, kFile, kOther };
    static CKind kindOf(const CString& path);
    bool offersFile(const CString& name) const;
    bool allowsMultiple() const;
    void finishWith(const CString& path);
    bool acceptTyped();

    CFileDialogRequest m_request;
    CString m_folder;
    std::vector<CEntry> m_entries;
    std::vector<bool> m_selected;
    int32_t m_cursor = -1;
    CString m_pathLine;
    CString m_message;
    CString m_confirmedReplace; // the existing file a save asked about, until the name changes
    CStringArray m_chosen;
};

} // namespace kel
