// The on-screen keyboard as the editable views use it: opening one under a view (at most one per
// window) and turning a pressed key's label into the key press the view handles. Shared by the text
// view and the alternative readout. Main thread only.
#pragma once

#include "Core/Objects/CAttrValue.h"

namespace kel {

class CError;
class CView;

namespace virtualkeyboard {

// Opens the view's "virtual-keyboard-tag" popup below it, closing the keyboard the window opened
// last (its "last-virtual-keyboard"), and records the new one there.
CError* open(CView& view); // [main thread]

// A "virtual-keyboard-press" ("key": the label, "caps-button": the caps key's path): "OK", "Cancel",
// "Bkspace" and "Tab" become Return, Escape, Backspace and Tab; "CAPS" toggles the caps key; any
// other label types its first character, letters in capitals only while caps is on. The key is
// sent to the view as a "key-press" without modifiers.
CError* press(CView& view, CAttrMap& parameters); // [main thread]

} // namespace virtualkeyboard
} // namespace kel
