/*
 * Destroys a job's untaken error; waitAll nulls those it takes.
 */
#include "Core/Threads/CWorkerThread.h"

#include "Core/Base/CError.h"

namespace kel {

CWorkerThread::~CWorkerThread() {
    CError::destroy(m_error);
}

} // namespace kel
