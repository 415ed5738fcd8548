/*
 * Runs editor requests on the linked endpoint and holds one reply queue per client, backed by a
 * stock of spare records. queueClientDataLocked merges a reply, makes room for it and stores its
 * bytes in a record; takeClientData hands the bytes out and gives the record back. After an
 * overflow a flag in the queue holds parameter replies back until resyncClientIfBehind clears it
 * and has the endpoint send them again. Queues, flags and spare records share m_queueLock, while
 * m_baseMutex guards the endpoint pointer and is held during calls into the endpoint.
 */
#include "Audio/Channel/CParamInterfaceBaseConnector.h"

#include "Audio/Channel/CParamInterfaceBase.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Streams/CMemoryReader.h"

#define KEL_SOURCE "Other/CParamInterface"

namespace kel {

namespace {

// Whether a queued reply is superseded by a newer one of this key.
bool supersedes(const CInterfaceReplyKey& newer, const CInterfaceReplyKey& queued) {
    if (newer.kind != queued.kind) return false;
    if (newer.kind != CInterfaceReplyKey::kParamValues && newer.kind != CInterfaceReplyKey::kState)
        return false;
    // For parameter values the extent has to match as well: an update of other elements would lose
    // the queued ones if it took their place.
    return newer.listenerId == queued.listenerId && newer.detail == queued.detail;
}

bool isParamReply(const CInterfaceReplyKey& key) {
    return key.kind == CInterfaceReplyKey::kParamValues || key.kind == CInterfaceReplyKey::kParamInfo;
}
} // namespace

CParamInterfaceBaseConnector::~CParamInterfaceBaseConnector() {
    CSpinLockGuard guard(m_queueLock);
    m_queues.clear();
    for (int32_t i = 0; i < m_spareRecords.count(); ++i) poolDelete(m_spareRecords[i]);
    m_spareRecords.clear();
}

CError* CParamInterfaceBaseConnector::processClientData(CMemoryReader& reader) {
    // Held for the whole request, so another thread cannot unlink the endpoint through setBase
    // meanwhile; being recursive, it lets a handler come back in on the same thread.
    std::lock_guard<std::recursive_mutex> baseGuard(m_baseMutex);
    if (!m_base)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject "
                                  "No base object defined."));
    CError* error = m_base->runRequest(reader.data(), reader.size(), reader.position());
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()) : nullptr;
}

void CParamInterfaceBaseConnector::setBase(CParamInterfaceBase* base) {
    std::lock_guard<std::recursive_mutex> guard(m_baseMutex);
    m_base = base;
}

bool CParamInterfaceBaseConnector::takeClientData(int32_t clientIndex, CByteBuffer& block) {
    block.resize(0);
    CSpinLockGuard guard(m_queueLock);
    auto* node = m_queues.find(clientIndex);
    if (!node || node->value->replies.isEmpty()) return false;
    CQueuedReply* reply = node->value->replies[0];
    node->value->replies.removeAt(0);
    if (reply->block.size() > kKeptBlockBytes)
        block = std::move(reply->block);
    else
        block = reply->block;
    recycleRecordLocked(reply);
    return true;
}

int32_t CParamInterfaceBaseConnector::queuedClientDataSize(int32_t clientIndex) {
    CSpinLockGuard guard(m_queueLock);
    auto* node = m_queues.find(clientIndex);
    // A result of 0 is unambiguous, because blocks of size 0 are not queued.
    return node && !node->value->replies.isEmpty() ? node->value->replies[0]->block.size() : 0;
}

int32_t CParamInterfaceBaseConnector::queuedClientCount(int32_t clientIndex) {
    CSpinLockGuard guard(m_queueLock);
    auto* node = m_queues.find(clientIndex);
    return node ? node->value->replies.count() : 0;
}

CParamInterfaceBaseConnector::CQueuedReply* CParamInterfaceBaseConnector::takeRecordLocked() {
    if (!m_spareRecords.isEmpty()) {
        CQueuedReply* record = m_spareRecords.last();
        m_spareRecords.removeAt(m_spareRecords.count() - 1);
        return record;
    }
    CQueuedReply* record = poolNew<CQueuedReply>();
    if (!record) storageExhausted(sizeof(CQueuedReply));
    return record;
}

void CParamInterfaceBaseConnector::recycleRecordLocked(CQueuedReply* record) {
    if (m_spareRecords.count() >= kSpareRecords) {
        poolDelete(record);
        return;
    }
    // A block grown past what a kept record holds on to is given back.
    if (!record->block.isInline() && record->block.data() &&
        CMemoryPool::blockSize(record->block.data()) > size_t(kKeptBlockBytes))
        record->block.allocate(0);
    record->block.resize(0);
    record->key = CInterfaceReplyKey();
    m_spareRecords.add(record);
}

void CParamInterfaceBaseConnector::queueClientDataLocked(int32_t clientIndex, CByteBuffer& block,
                                                         const CInterfaceReplyKey& key, bool copy) {
    if (block.size() <= 0) return;
    bool inserted = false;
    auto* node = m_queues.findOrInsert(clientIndex, &inserted);
    if (inserted || !node->value) node->value = poolNew<CClientQueue>();
    CClientQueue& queue = *node->value;
    CArray<CQueuedReply*>& replies = queue.replies;
    // Merging comes before the limit test: with 1024 replies queued and one of them superseded,
    // the count falls to 1023, the new reply brings it back to 1024, and the client does not count
    // as behind.
    for (int32_t i = 0; i < replies.count(); ++i)
        if (supersedes(key, replies[i]->key)) {
            recycleRecordLocked(replies[i]);
            replies.removeAt(i);
            break; // merging keeps at most one of each key queued
        }
    // The sweep runs from the end so that removeAt does not shift entries still to be visited.
    // Plain and state replies survive it and can carry the queue past the limit.
    if (replies.count() >= kQueueLimit) {
        // Fallen behind: the parameter replies give way to a full resend on the next poll.
        for (int32_t i = replies.count() - 1; i >= 0; --i)
            if (isParamReply(replies[i]->key)) {
                recycleRecordLocked(replies[i]);
                replies.removeAt(i);
            }
        queue.resyncPending = true;
        // overflowSeen stays set as long as the queue exists, so overflowToLog is raised once
        // however often the client falls behind.
        if (!queue.overflowSeen) queue.overflowSeen = queue.overflowToLog = true;
    }
    // Applies below the limit too: the sweep may have left the queue nearly empty, yet parameter
    // replies stay unwanted until the resend.
    if (queue.resyncPending && isParamReply(key)) {
        // With copy set, the same block still has to reach further clients, so it keeps its bytes.
        if (!copy) block.resize(0);
        return; // the resend covers it
    }
    CQueuedReply* reply = takeRecordLocked();
    if (!copy && block.size() > kKeptBlockBytes) {
        reply->block = std::move(block);
    } else {
        // Into the record's own storage; the caller's block keeps its storage for the next reply.
        reply->block = block;
        if (!copy) block.resize(0);
    }
    reply->key = key;
    replies.add(reply);
}

void CParamInterfaceBaseConnector::removeQueueLocked(int32_t clientIndex) {
    m_queues.remove(clientIndex);
}

void CParamInterfaceBaseConnector::resyncClientIfBehind(int32_t clientIndex) {
    bool resync = false;
    bool log = false;
    {
        CSpinLockGuard guard(m_queueLock);
        auto* node = m_queues.find(clientIndex);
        if (node) {
            resync = node->value->resyncPending;
            log = node->value->overflowToLog;
            // Must be cleared before the resend, which consists of parameter replies:
            // queueClientDataLocked would drop them while the flag is set.
            node->value->resyncPending = false;
            node->value->overflowToLog = false;
        }
    }
    if (log)
        logLine("Reply queue of client %d passed %d messages; its parameters are sent again in full. // %s",
                int(clientIndex), int(kQueueLimit), CString::initNarrowCopy(getFullName()).narrowData());
    // The resend runs with the queue lock released, since the replies it queues take that lock
    // again.
    if (!resync) return;
    std::lock_guard<std::recursive_mutex> baseGuard(m_baseMutex);
    if (m_base) m_base->resendClientState(clientIndex);
}

// Call it without the queue lock, as the endpoint may queue replies while it ends the client's
// edits.
void CParamInterfaceBaseConnector::notifyClientGone(int32_t clientIndex) {
    std::lock_guard<std::recursive_mutex> baseGuard(m_baseMutex);
    if (m_base) m_base->onClientGone(clientIndex);
}

} // namespace kel
