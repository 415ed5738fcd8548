/*
 * Moves a plug-in instance's state between files, byte vectors and the host's chunk calls. Both
 * directions build head and data as one zeroed record; applyStateFile ends in applyState, and what
 * copyState returns can go to writeStateFile or straight back to applyState.
 */
#include "HostState.h"

#include "HostFiles.h"

#include "Platform/AAXHostInterfaces.h"

#include <cstring>
#include <fstream>

using namespace kel;

namespace {

// The host's chunk head before the data, and the one chunk the plug-in stores.
constexpr size_t kChunkHead = 56;
constexpr int32_t kChunkId = 1;

} // namespace

bool applyStateFile(AAX_IACFEffectParameters_V3* params, const std::string& path, const char* what,
                    std::string& message) {
    std::vector<uint8_t> data;
    std::string why;
    if (!readRegularFile(path, kMaxStateFileBytes, data, why)) {
        message = std::string("cannot read the ") + what + " " + path + ": " + why;
        return false;
    }
    if (!applyState(params, data)) {
        message = std::string("the ") + what + " " + path + " is damaged or not a Halmira state";
        return false;
    }
    return true;
}

bool applyState(AAX_IACFEffectParameters_V3* params, const std::vector<uint8_t>& data) {
    // The size field counts the data alone: 1,000 bytes make a 1,056-byte record whose field holds
    // 1,000.
    std::vector<uint8_t> record(kChunkHead + data.size(), 0);
    const int32_t size = int32_t(data.size());
    std::memcpy(record.data(), &size, 4);
    std::memcpy(record.data() + 20, &kChunkId, 4);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!data.empty()) std::memcpy(record.data() + kChunkHead, data.data(), data.size());
    return params->applyStateChunk(kChunkId, record.data()) == kAAX_Success;
}

bool copyState(AAX_IACFEffectParameters_V3* params, std::vector<uint8_t>& bytes) {
    uint32_t size = 0;
    if (params->stateChunkSize(kChunkId, &size) != kAAX_Success) return false;
    std::vector<uint8_t> record(kChunkHead + size, 0);
    const int32_t room = int32_t(size);
    std::memcpy(record.data(), &room, 4);
    if (params->copyStateChunk(kChunkId, record.data()) != kAAX_Success) return false;
    // Assigned only after both calls succeed, so a failure leaves the caller's earlier bytes
    // untouched.
    bytes.assign(record.begin() + kChunkHead, record.end());
    return true;
}

bool writeStateFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& message) {
    std::ofstream state(path, std::ios::binary | std::ios::trunc);
    state.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes what is still buffered, so the test below also catches a late write error,
    // as well as a failed open.
    state.close();
    if (state) return true;
    message = "cannot write " + path;
    return false;
}
