// The last step of rewriting a file safely: a complete new copy, written beside the target,
// takes the target's place. Every writer that replaces a whole file (the framework's file writer,
// PNG files) ends through here, so they all keep a file's other names. Any thread, not audio:
// file I/O.
#pragma once

namespace kel::platform {

// How the new content took the target's place, or why it did not.
struct CReplaceResult {
    int error = 0;         // 0 on success, else the errno of the step that failed
    bool inPlace = false;  // the target had other names (hard links) and was rewritten in place
    bool keptTemp = false; // the in-place rewrite failed part-way: temp still holds the whole content
};

// Puts the file at temp (complete; written in the target's folder) in target's place.
// A target with one name is replaced by renaming temp over it: readers see the old file or the
// new one, and one holding the old file open keeps reading the old content. A target with more
// names would be split from them by a rename (the other names keeping the old content), so temp
// is synced and copied over the target in place, which is then cut to the new length and synced;
// temp is removed once that succeeded. On a failure temp is left where it is: when the in-place
// copy failed after it began, the target may be part old, part new, and temp, the one complete
// copy, must stay (keptTemp) for the caller to name in its message; otherwise the target is as it
// was and the caller removes temp. [any thread, not audio]
CReplaceResult replaceFile(const char* temp, const char* target);

} // namespace kel::platform
