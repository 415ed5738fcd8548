// Small blocks of data (packets) from a parameters object to its instance's real-time algorithm:
// the sender remembers which parameter feeds which packet, marks packets dirty when a parameter
// changes and posts every dirty packet through the controller on request. The product registers
// no packets, so its tables stay empty. Every operation holds the sender's owned mutex; a filler
// may call back into the sender on the same thread. Never on the render thread (it waits).
#pragma once

#include "Audio/AAXLibrary/AAX_COwnedMutex.h"
#include "Platform/AAXHostInterfaces.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kel {

class AAX_IController;

// One packet: the host's field index, whether it must be posted, and its bytes.
struct AAX_CPacketRecord {
    int32_t id;
    bool dirty = true;
    int32_t size = 0; // meaningful bytes of buffer
    std::vector<uint8_t> buffer = std::vector<uint8_t>(8, 0);
};

// Implemented by whoever registers a packet. [any thread, not audio]
class AAX_IPacketFiller {
public:
    virtual ~AAX_IPacketFiller() = default;
    // A new filler of the same kind, owned by the caller.
    virtual AAX_IPacketFiller* Clone() const = 0;
    // Writes the packet's bytes and size; 0 when it was filled.
    virtual AAX_Result Fill(const char* identifier, AAX_CPacketRecord& packet) = 0;
};

class AAX_CPacketSender {
public:
    // [main thread]
    AAX_CPacketSender() = default;
    // Deletes the records and fillers under the mutex. [main thread]
    ~AAX_CPacketSender();
    AAX_CPacketSender(const AAX_CPacketSender&) = delete;
    AAX_CPacketSender& operator=(const AAX_CPacketSender&) = delete;

    // Neither is owned. [main thread]
    void Attach(AAX_IController* controller, AAX_IACFEffectParameters* effectParameters);
    // Files a clone of filler (the caller keeps its own) for identifier, feeding packet packetId;
    // a negative id registers the filler without a packet. 0. [any thread, not audio]
    AAX_Result RegisterPacket(const char* identifier, int32_t packetId, const AAX_IPacketFiller& filler);
    // Sets the dirty flag of every packet identifier feeds. 0. [any thread, not audio]
    AAX_Result MarkDirty(const char* identifier, bool dirty);
    // Fills and posts every dirty packet, in identifier order; a packet fed by several
    // identifiers goes once. The last SendPacket result, 0 when nothing was posted.
    // [any thread, not audio]
    AAX_Result PostDirtyPackets();
    // A ready-made fill: the parameter's current value (bool as int32, float, int32 or double) in
    // the machine's byte order. kAAX_MissingObject without such a parameter or value.
    // [any thread, not audio]
    AAX_Result FillFromParameter(const char* identifier, AAX_CPacketRecord& packet);

    // The owned mutex, for tests of the nesting. [any thread]
    AAX_COwnedMutex& mutex() { return m_mutex; }

private:
    using FillerEntry = std::pair<AAX_CPacketRecord*, std::unique_ptr<AAX_IPacketFiller>>;

    std::map<int32_t, std::unique_ptr<AAX_CPacketRecord>> m_packets;
    std::multimap<std::string, FillerEntry> m_fillers;
    AAX_IController* m_controller = nullptr;
    AAX_IACFEffectParameters* m_effectParameters = nullptr;
    AAX_COwnedMutex m_mutex;
};

} // namespace kel
