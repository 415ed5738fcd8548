/*
 * Marking runs the availability test first, so both functions agree on which texts count as
 * unavailable.
 */
#include "UI/Binding/ItemTextAvailability.h"

namespace kel {

namespace {
constexpr const char* kUnavailable = "[N/A]";
constexpr const char* kSeparator = "[IMG=is.button#HR:Action]";
} // namespace

bool isItemTextAvailable(const CString& text) {
    if (text.equals(kSeparator)) return false;
    // Only a match at the very start counts: "Reverb [N/A]" stays available.
    return text.find(kUnavailable) != 0;
}

CString markTextAvailability(const CString& text, bool available) {
    if (available || !isItemTextAvailable(text)) return text;
    return CString::initPrefixed(kUnavailable, text);
}

} // namespace kel
