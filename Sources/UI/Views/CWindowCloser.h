// Lets a window close only once every view tree that would go with it has agreed (type
// "ui:window-closer", the child "window-closer" of the window shared data). A close queue names
// the object to close and the root views to ask; each is sent "pre-close-window" and answers,
// at once or posted, with "confirm-close-window" or "deny-close-window". When all have
// confirmed, the target receives "perform-close-window", exactly once; a denial abandons the
// close. Main thread only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CWindowCloser : public CObject {
public:
    CWindowCloser() = default;
    // Frees every open queue. [main thread]
    ~CWindowCloser() override = default;

    // CObject's handlers, then "confirm-close-window" and "deny-close-window". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // A new empty queue whose completion closes target (a full name); ids start at 1 and are
    // never reused while the closer lives. [main thread]
    int32_t createQueue(const CString& target);
    // Appends a root view (full name) to the queue; an unknown id makes the queue (with no
    // target) first. [main thread]
    void addToQueue(int32_t queueId, const CString& rootView);
    // Sends "pre-close-window" ("queue-id", "window-closer") to each listed root view in order.
    // A view that is missing or no view fails the run, the queue staying open; a view whose
    // handler fails abandons the close without a message. Then the completion check.
    // [main thread]
    CError* runQueue(int32_t queueId);

    // "confirm-close-window" / "deny-close-window" ("queue-id", "window"). Answers for unknown
    // queues or names not listed change nothing. [main thread]
    virtual CError* onConfirmCloseWindow(CAttrMap& parameters);
    virtual CError* onDenyCloseWindow(CAttrMap& parameters);

    // Whether a queue is still open. [main thread]
    bool hasQueue(int32_t queueId) const { return m_queues.find(queueId) != nullptr; }

private:
    struct CCloseQueue {
        CStringArray windows;
        CArray<uint8_t> answered;
        CArray<uint8_t> confirmed;
        CString target;
    };

    CCloseQueue* findQueue(int32_t queueId) const;
    void removeQueue(int32_t queueId);
    void recordAnswer(int32_t queueId, const CString& window, bool confirmed);
    CError* checkCompletion(int32_t queueId);

    int32_t m_nextQueueId = 1;
    CMap<int32_t, CCloseQueue*, true> m_queues;
};

} // namespace kel
