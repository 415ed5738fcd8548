// User notices and alerts. There is no desktop notification service to rely on here, so a notice
// is written to standard error and an alert, which nobody can answer, takes its default button.
// Main thread.
#pragma once

namespace kel::platform {

// level 0, 1 or 2: note, caution, plain. Does not wait. [main thread]
void showNotice(const char* title, const char* text, int level);

// True when the default button was chosen. [main thread]
bool showAlert(const char* title, const char* text, const char* defaultButton, const char* alternateButton);

} // namespace kel::platform
