// Marks list item texts as not selectable: a text view shows an item that starts with "[N/A]" as
// an unavailable paragraph. The separator item is never selectable and never marked.
#pragma once

#include "Core/Base/CString.h"

namespace kel {

// False for the separator item "[IMG=is.button#HR:Action]" and for texts that start with
// "[N/A]". [any thread, not audio]
bool isItemTextAvailable(const CString& text);

// With available false: "[N/A]" + text, unless the text is already unavailable (then unchanged),
// so marking twice gives one prefix. With available true the text is returned as it is.
// [any thread, not audio]
CString markTextAvailability(const CString& text, bool available);

} // namespace kel
