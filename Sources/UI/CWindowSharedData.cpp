/*
 * Stores the seconds since start as the shared time stamp.
 */
#include "UI/CWindowSharedData.h"

#include "Core/App/CApplication.h"

namespace kel {

void CWindowSharedData::refreshTimeStamp() {
    m_timeStamp = secondsSinceStart();
}

} // namespace kel
