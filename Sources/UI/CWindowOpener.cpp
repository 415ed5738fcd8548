/*
 * Opens popups and windows on behalf of views, at once or after a blocking window has gone.
 * requestOpen queues a request and runs onUpdateTimer, which walks the queue, opens what is free
 * through openRequest and drops what waited too long. While requests remain, a child timer's
 * "tick" runs the same processing again. Requester and blocking window are kept by name and looked
 * up on each pass, so either may vanish in the meantime.
 */
#include "UI/CWindowOpener.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/CView.h"
#include "UI/UIClock.h"

namespace kel {

namespace {

constexpr const char* kSource = "UI/CWindowOpener";
constexpr const char* kHeader = "UI/CWindowOpener";

} // namespace

// The queue owns its requests; those still waiting are released unopened.
CWindowOpener::~CWindowOpener() {
    for (int32_t i = 0; i < m_requests.count(); ++i) poolDelete(m_requests[i]);
}

void CWindowOpener::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("update-timer", [](CObject* object) {
        return handlerResult(static_cast<CWindowOpener*>(object)->onUpdateTimer(),
                             KEL_LOC(kHeader, __LINE__));
    });
}

// One request is kept per requester and template: asking again overwrites the pending one in its
// place in the queue and restarts its waiting time.
CError* CWindowOpener::requestOpen(const CString& requester, const CString& templateName,
                                   const CString& childName, const CAttrMap* attributes,
                                   const CString& blockingWindow, bool showErrors) {
    CRequest* request = nullptr;
    for (int32_t i = 0; i < m_requests.count() && !request; ++i) {
        CRequest* r = m_requests[i];
        if (CString::compare(r->requester, requester) == 0 &&
            CString::compare(r->templateName, templateName) == 0)
            request = r;
    }
    if (!request) request = m_requests.add(poolNew<CRequest>());
    request->requester = requester;
    request->templateName = templateName;
    request->childName = childName;
    // A null map clears the attributes left by an earlier request.
    request->attributes = attributes ? *attributes : CAttrMap();
    request->showErrors = showErrors;
    request->blockingWindow = blockingWindow;
    request->requestTime = uiClockSeconds();
    request->waitTimeout = getAttrDouble("wait-timeout");
    // The whole queue is processed, so an error returned here may come from another request than
    // the one just made.
    if (CError* error = onUpdateTimer()) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    return nullptr;
}

CError* CWindowOpener::onUpdateTimer() {
    // A request made by an event of an opening is appended and picked up by the processing
    // already running.
    if (m_isProcessing) return nullptr;
    m_isProcessing = true;
    const double now = uiClockSeconds();
    int32_t i = 0;
    while (i < m_requests.count()) {
        CRequest* request = m_requests[i];
        // A blocking name that no longer resolves means that window is gone, and the request is
        // free to open.
        const bool blocked = !request->blockingWindow.isEmpty() && findObject(request->blockingWindow);
        // With a timeout of 5 and a request made at 100, it still waits at 105 and is dropped at
        // 106. The age matters only while blocked; a free request opens however old it is.
        if (blocked && now - request->requestTime <= request->waitTimeout) {
            ++i;
            continue;
        }
        if (!blocked) {
            // A failing opening leaves it and every later request pending. The requests opened
            // before it in this processing are already gone from the queue, so that a retry
            // never opens them a second time.
            const CRequest copy = *request;
            // The copy keeps the fields steady while events of the opening may call requestOpen
            // and overwrite the queued request.
            if (CError* error = openRequest(copy)) {
                // Must be cleared on this path too, or every later call would return at the top.
                m_isProcessing = false;
                return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
            }
        }
        // Opened, or waited too long (dropped without a message).
        const int32_t at = m_requests.indexOf(request);
        // i is not advanced, as the next request moves into the freed place.
        if (at >= 0) m_requests.removeAt(at);
        poolDelete(request);
    }
    m_isProcessing = false;
    if (CError* error = updateRetryTimer())
        return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    return nullptr;
}

// Creates the child under the requester, then tells the window about a popup window and finally
// the requester about the result.
CError* CWindowOpener::openRequest(const CRequest& request) {
    CView* requester = dynamic_cast<CView*>(findObject(request.requester));
    if (!requester) return nullptr; // gone, or no view: the request is simply done
    CObject* made = nullptr;
    CError* error =
        requester->createChild(made, request.templateName, request.childName, true, &request.attributes);
    if (error) {
        // An error that is returned stops the processing and keeps the request queued; one that is
        // logged ends the request as done.
        if (!request.showErrors) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
        // The error popup shows such errors to the user; until it exists the log does.
        CError::log(error);
        CError::destroy(error);
        return nullptr;
    }
    int32_t isLocal = made->getAttrBool("is-local-popup") ? 1 : 0;
    // The window named by the requester's root view learns of the popup before the requester does.
    // If that window is not found, the step is skipped, yet the popup still counts as local.
    if (made->getAttrBool("is-popup-window")) {
        CView* root = requester->rootView();
        const CString windowName = root ? root->getAttrString("window") : CString();
        if (CObject* window = windowName.isEmpty() ? nullptr : findObject(windowName)) {
            CAttrMap parameters;
            parameters.findOrInsertCStr("opener")->value.setText(requester->getFullName());
            parameters.findOrInsertCStr("popup")->value.setText(made->getFullName());
            if (CError* e = window->runEvent(CString("popup-changed"), parameters))
                return chainError(e, KEL_LOC(kSource, __LINE__), getFullName());
        }
        isLocal = 1;
    }
    CAttrMap parameters;
    parameters.findOrInsertCStr("is-local-popup")->value.setInt(isLocal);
    parameters.findOrInsertCStr("window")->value.setText(made->getAttrString("window"));
    // Carries the template name, by which the requester can tell its requests apart.
    parameters.findOrInsertCStr("window-tag")->value.setText(request.templateName);
    if (CError* e = requester->runEvent(CString("popup-created"), parameters))
        return chainError(e, KEL_LOC(kSource, __LINE__), getFullName());
    return nullptr;
}

// Keeps the timer only while requests wait: made with the first one left over, destroyed once the
// queue is empty.
CError* CWindowOpener::updateRetryTimer() {
    if (m_requests.count() > 0 && !m_intervalTimer) {
        CString tag = getAttrString("interval-timer-tag");
        if (tag.isEmpty()) tag = CString("ui:interval-timer");
        CAttrMap attributes;
        attributes.findOrInsertCStr("interval")->value.setInt(getAttrInt("update-interval"));
        CObject* timer = nullptr;
        if (CError* error = createChild(timer, tag, CString("update-timer"), false, &attributes))
            return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
        m_intervalTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    } else if (m_requests.count() == 0 && m_intervalTimer) {
        // The timer's name is needed to stop listening, so this comes before destroy. The member
        // is cleared first as well, so that it never points to a destroyed timer.
        unlistenObject(m_intervalTimer->getFullName(), CString("tick"));
        CObject* timer = m_intervalTimer;
        m_intervalTimer = nullptr;
        timer->destroy();
    }
    return nullptr;
}

} // namespace kel
