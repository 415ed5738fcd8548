/*
 * Destroys the error held in m_error along with the object.
 */
#include "Core/CWorkerThread.h"

#include "Core/CError.h"

namespace kel {

CWorkerThread::~CWorkerThread() {
    CError::destroy(m_error);
}

} // namespace kel
