// Where an error ends that nobody above can act on: a listener's callback, a notification, a
// reread after a store change. It goes to the log and is destroyed, so that it is neither lost in
// silence nor leaked.
#pragma once

namespace kel {

class CError;

// Logs the error and destroys it; null is ignored. [any thread, not audio]
void logAndDrop(CError* error);

} // namespace kel
