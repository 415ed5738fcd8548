/*
 * Copies the node's input latency into the environment, provided a producer and environment exist.
 */
#include "Audio/Processes/CModOutput.h"

#include "Audio/Env/CAudioEnv.h"

namespace kel {

void CModOutput::update() {
    if (!connectionList()[0]) return;
    CAudioEnv* env = context() ? context()->env : nullptr;
    if (env) env->latency = inputLatency();
}

} // namespace kel
