/*
 * Keeps two tables: packet records by id, and fillers by parameter identifier, each filler entry
 * pointing at the record it feeds. Registration fills both, MarkDirty flags records through the
 * filler table, and PostDirtyPackets walks that same table, lets each filler write its record and
 * hands the bytes to the controller. FillFromParameter is a helper a filler can call from within
 * that walk.
 */
#include "Audio/AAXLibrary/AAX_CPacketSender.h"

#include "Audio/AAXLibrary/AAX_IParameter.h"
#include "Audio/AAXLibrary/AAX_VController.h"

#include <cstring>

namespace kel {

AAX_CPacketSender::~AAX_CPacketSender() {
    // The guard is a local, so it unlocks at the end of this body, before the member mutex is
    // destroyed.
    AAX_COwnedMutexGuard guard(m_mutex);
    m_packets.clear();
    m_fillers.clear();
}

void AAX_CPacketSender::Attach(AAX_IController* controller, AAX_IACFEffectParameters* effectParameters) {
    AAX_COwnedMutexGuard guard(m_mutex);
    m_controller = controller;
    m_effectParameters = effectParameters;
}

AAX_Result AAX_CPacketSender::RegisterPacket(const char* identifier, int32_t packetId,
                                             const AAX_IPacketFiller& filler) {
    AAX_COwnedMutexGuard guard(m_mutex);
    AAX_CPacketRecord* record = nullptr;
    if (packetId >= 0) {
        std::unique_ptr<AAX_CPacketRecord>& slot = m_packets[packetId];
        // A second registration under the same id shares the existing record, along with its bytes
        // and dirty flag.
        if (!slot) {
            slot = std::make_unique<AAX_CPacketRecord>();
            slot->id = packetId;
        }
        record = slot.get();
    }
    // The multimap keeps duplicates, so one identifier can feed several packets. The raw record
    // pointer stays valid because the map holds records by unique_ptr.
    m_fillers.emplace(identifier, FillerEntry(record, std::unique_ptr<AAX_IPacketFiller>(filler.Clone())));
    return kAAX_Success;
}

AAX_Result AAX_CPacketSender::MarkDirty(const char* identifier, bool dirty) {
    AAX_COwnedMutexGuard guard(m_mutex);
    auto [first, last] = m_fillers.equal_range(identifier);
    for (auto it = first; it != last; ++it)
        if (it->second.first) it->second.first->dirty = dirty;
    return kAAX_Success;
}

AAX_Result AAX_CPacketSender::PostDirtyPackets() {
    AAX_COwnedMutexGuard guard(m_mutex);
    AAX_Result result = kAAX_Success;
    for (auto& [identifier, entry] : m_fillers) {
        AAX_CPacketRecord* packet = entry.first;
        // Clearing the flag below is what makes a shared packet go once: if "a" and "b" both feed
        // packet 3, "a" fills and posts it and "b" finds it no longer dirty.
        if (!packet || !packet->dirty) continue;
        if (entry.second->Fill(identifier.c_str(), *packet) == kAAX_Success) {
            // The host gets the meaningful bytes the fill recorded, never more than the buffer.
            uint32_t size = packet->size > 0 ? uint32_t(packet->size) : 0;
            // A recorded size of 12 with an 8-byte buffer sends 8 bytes; a negative size has
            // already become 0.
            if (size > packet->buffer.size()) size = uint32_t(packet->buffer.size());
            result = m_controller ? m_controller->SendPacket(packet->id, packet->buffer.data(), size)
                                  : kAAX_MissingObject;
        }
        // Not posted again until the next MarkDirty, whatever the fill answered.
        packet->dirty = false;
    }
    return result;
}

AAX_Result AAX_CPacketSender::FillFromParameter(const char* identifier, AAX_CPacketRecord& packet) {
    // Under PostDirtyPackets this thread already owns the mutex, so this guard takes nothing and
    // leaves the outer lock in place on return.
    AAX_COwnedMutexGuard guard(m_mutex);
    if (!m_effectParameters) return kAAX_MissingObject;
    AAX_IParameter* parameter = nullptr;
    if (m_effectParameters->findHostParam(identifier, &parameter) != kAAX_Success || !parameter)
        return kAAX_MissingObject;

    auto store = [&packet](const void* bytes, size_t count) {
        // Resizes the buffer to exactly the value's bytes: 8 for a double, 4 for the others.
        packet.buffer.assign(count, 0);
        std::memcpy(packet.buffer.data(), bytes, count);
        packet.size = int32_t(count);
    };
    bool flag = false;
    float real = 0.0f;
    int32_t integer = 0;
    double wide = 0.0;
    // The first type the parameter answers for decides the packet's layout, so the order of these
    // reads matters.
    if (parameter->readBool(&flag)) {
        const int32_t asInteger = flag ? 1 : 0;
        store(&asInteger, sizeof asInteger);
    } else if (parameter->readFloat(&real)) {
        store(&real, sizeof real);
    } else if (parameter->readInt32(&integer)) {
        store(&integer, sizeof integer);
    } else if (parameter->readDouble(&wide)) {
        store(&wide, sizeof wide);
    } else {
        return kAAX_MissingObject;
    }
    return kAAX_Success;
}

} // namespace kel
