/*
 * Logs the error while it still exists, then destroys it.
 */
#include "Core/Base/ErrorSink.h"

#include "Core/Base/CError.h"

namespace kel {

void logAndDrop(CError* error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}

} // namespace kel
