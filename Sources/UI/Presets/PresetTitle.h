// The title of a preset name as the editor's preset lists show it: registries name their presets
// with their identifier, ':' and the title, and only the title means anything to the user.
#pragma once

#include "Audio/Params/CAudioPreset.h"
#include "Core/Base/CString.h"

namespace kel {

// The text after the first ':', or the whole name when it has none. [any thread, not audio]
inline CString getPresetTitle(const CString& name) {
    CString prefix;
    CString title;
    splitPresetName(name, prefix, title);
    return title;
}

} // namespace kel
