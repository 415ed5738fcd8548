// Plain text between a framework string and the system clipboard, for copy and paste in text
// editing, readouts, the EQ curve editor and message windows. Reading takes the first item that
// offers text, in the first text flavour of its list (UTF-16, UTF-8 or plain 8-bit text); writing
// replaces the clipboard by one UTF-8 text flavour. Failures of the clipboard are silent: reading
// then gives the empty string, writing leaves the clipboard as the system left it. Main thread
// only.
#pragma once

namespace kel {

class CString;

// Empties text, then fills it from the clipboard. UTF-16 text stays 8-bit while every character
// is below 256; a surrogate pair becomes its one character. [main thread]
void getClipboardText(CString& text);

// The same, saying whether the clipboard could be read: false (text empty) when it cannot be
// reached or another program's text did not arrive or was refused, so that a paste can leave
// the text it would replace alone; true for an empty clipboard too. [main thread]
bool readClipboardText(CString& text);

// Replaces the clipboard's content by text as UTF-8 (the empty text included). [main thread]
void setClipboardText(const CString& text);

} // namespace kel
