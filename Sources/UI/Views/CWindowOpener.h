// Creates windows and popups from run-time templates on behalf of views (type
// "ui:window-opener", the child "window-opener" of the window shared data), one request at a
// time. A request waits while the window it names as blocking still exists, for at most the
// opener's "wait-timeout" seconds; a new request from the same view for the same template
// replaces the waiting one and starts its wait again. The new object becomes the requester's
// child; a popup window is announced to the requester's window ("popup-changed") and every new
// object to the requester ("popup-created"). Main thread only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"

namespace kel {

class CMainRunLoop;

class CWindowOpener : public CObject {
public:
    CWindowOpener() = default;
    // Frees the pending requests and removes the retry timer. [main thread]
    ~CWindowOpener() override;

    // CObject's handlers, then "update-timer". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // Queues (or renews) the request of requester (a view's full name) for templateName, then
    // processes the queue (unless a processing is running: it picks the request up). attributes
    // may be null. [main thread]
    CError* requestOpen(const CString& requester, const CString& templateName, const CString& childName,
                        const CAttrMap* attributes, const CString& blockingWindow, bool showErrors);
    // Processes every pending request, oldest first: one whose blocking window is gone opens,
    // one that waited longer than its timeout is dropped, the others wait. The first opening
    // that fails returns its error and stays pending with every later request (those opened
    // before it are gone); one whose object was made and only its announcement failed is done,
    // so that no later processing makes its window a second time. A dropped request is logged
    // with its template and blocking window.
    // Then the retry timer (a run-loop timer every "update-interval" seconds, read as a real
    // number) is made or let go. [main thread]
    virtual CError* onUpdateTimer();

    // Pending requests, and whether the retry timer exists. [main thread]
    int32_t pendingCount() const { return m_requests.count(); }
    bool hasRetryTimer() const { return m_retryTimerId != 0; }

private:
    struct CRequest {
        CString requester;
        CString templateName;
        CString childName;
        CAttrMap attributes;
        bool showErrors = false;
        CString blockingWindow;
        double requestTime = 0.0;
        double waitTimeout = 0.0;
    };

    // made: whether the new object exists (an error after that came from announcing it).
    CError* openRequest(const CRequest& request, bool& made);
    CError* updateRetryTimer();

    CArray<CRequest*> m_requests; // owned, oldest first
    // The run-loop timer that retries waiting requests, and its loop; 0 and null while idle.
    CMainRunLoop* m_retryLoop = nullptr;
    uint64_t m_retryTimerId = 0;
    bool m_isProcessing = false;
};

} // namespace kel
