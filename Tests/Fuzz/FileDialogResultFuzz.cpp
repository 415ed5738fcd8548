// Fuzz target for what the file dialogs build from names the user chose (outside bytes): the
// save-name sanitising and the result of a dialog. The first byte picks the mode (3 is no valid
// mode), multi-select, a default extension and how the names are decoded (UTF-8, or 16-bit units
// taken as characters, so control characters, surrogates and wide texts come through); the rest,
// split at zero bytes, is the default extension and the chosen paths. Whatever the names, nothing
// may crash, a sanitised name keeps its length and holds none of the replaced characters, and the
// result must hand the choice back whole: path and name together give the chosen path again.
#include "Core/App/CSystem.h"
#include "UI/Dialogs/CFileDialog.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace kel;

namespace {

CString decode(const uint8_t* bytes, size_t size, bool wide) {
    CString s;
    if (!wide) {
        s.setFromUtf8(bytes, int32_t(size));
        return s;
    }
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char32_t c = char32_t(bytes[i] | (bytes[i + 1] << 8));
        if (c != 0) s.appendChar(c);
    }
    return s;
}

const CString* textOf(CAttrMap& params, const char* name) {
    CAttrMap::CNode* node = params.findCStr(name);
    return node ? node->value.readText() : nullptr;
}

// name with the default extension added when the dialog would add it.
bool isCompletion(const CFileDialogRequest& r, const CString& chosen, const CString& name) {
    if (name.equals(chosen)) return true;
    if (r.defaultExtension.isEmpty() || !CSystem::getFileExtension(chosen).isEmpty()) return false;
    CString completed(chosen);
    completed.appendChar(U'.');
    completed.append(r.defaultExtension);
    return name.equals(completed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const uint8_t flags = data[0];
    CFileDialogRequest r;
    r.mode = flags & 3;
    r.isMultiSelect = (flags & 4) != 0;
    const bool wide = (flags & 8) != 0;

    std::vector<CString> fields;
    size_t start = 1;
    for (size_t i = 1; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            fields.push_back(decode(data + start, i - start, wide));
            start = i + 1;
        }
    }
    if (fields.empty()) return 0;
    if (flags & 16) r.defaultExtension = fields[0];

    // The save name: the same length, none of | \ / * " > < ? left.
    for (const CString& field : fields) {
        CString name(field);
        CFileDialog::sanitizeSaveName(name);
        if (name.length() != field.length()) std::abort();
        for (int32_t i = 0; i < name.length(); ++i) {
            const char32_t c = name.charAt(i);
            if (c == U'|' || c == U'\\' || c == U'/' || c == U'*' || c == U'"' || c == U'>' || c == U'<' ||
                c == U'?')
                std::abort();
            if (c != field.charAt(i) && c != U' ') std::abort();
        }
    }

    CStringArray paths, list;
    for (size_t i = 1; i < fields.size(); ++i) paths.add(fields[i]);
    CFileDialog::listOfChoice(r, paths, list);
    CAttrMap params;
    if (!CFileDialog::buildResult(r, list, params)) {
        if (list.count() > 0 && !list[0].isEmpty()) std::abort();
        return 0;
    }
    const CString* path = textOf(params, "path");
    if (!path) std::abort();
    if (list.count() == 1) {
        const CString* name = textOf(params, r.isMultiSelect ? "0" : "filename");
        const CString chosen = list[0];
        if (r.mode == CFileDialogRequest::kModeFolder) {
            if (!path->equals(chosen) || (name && !name->isEmpty())) std::abort();
            return 0;
        }
        // path ends where the name begins: path + the chosen name is the chosen path.
        if (!name || path->length() > chosen.length()) std::abort();
        const CString chosenName = CString::substring(chosen, path->length());
        if (!CString::substring(chosen, 0, path->length()).equals(*path)) std::abort();
        if (!isCompletion(r, chosenName, *name)) std::abort();
        return 0;
    }
    // Several entries: the folder with one final slash, then the non-empty names in order.
    if (path->isEmpty() || path->charAt(path->length() - 1) != U'/') std::abort();
    int32_t n = 0;
    for (int32_t i = 1; i < list.count(); ++i) {
        if (list[i].isEmpty()) continue;
        const CString* name = textOf(params, CString::fromInt(n).narrowData());
        if (!name || !isCompletion(r, list[i], *name)) std::abort();
        ++n;
    }
    int32_t count = -1;
    CAttrMap::CNode* node = params.findCStr("count");
    if (!node || !node->value.readInt(count) || count != n) std::abort();
    return 0;
}
