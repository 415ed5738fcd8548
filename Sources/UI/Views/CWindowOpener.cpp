#include "UI/Views/CWindowOpener.h"

#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Binding/UIClock.h"
#include "UI/Views/CView.h"

#include <cmath>

#define KEL_SOURCE "UI/CWindowOpener"

namespace kel {

namespace {

constexpr const char* kWindowOpenerHeader = "UI/CWindowOpener";

// Retry period when "update-interval" is missing or not a positive number.
constexpr double kDefaultRetryInterval = 0.2;

} // namespace

CWindowOpener::~CWindowOpener() {
    if (m_retryLoop && m_retryTimerId) m_retryLoop->removeTimer(m_retryTimerId);
    for (int32_t i = 0; i < m_requests.count(); ++i) poolDelete(m_requests[i]);
}

void CWindowOpener::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("update-timer", [](CObject* object) {
        return handlerResult(static_cast<CWindowOpener*>(object)->onUpdateTimer(),
                             KEL_LOC(kWindowOpenerHeader, __LINE__));
    });
}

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
    request->attributes = attributes ? *attributes : CAttrMap();
    request->showErrors = showErrors;
    request->blockingWindow = blockingWindow;
    request->requestTime = uiClockSeconds();
    request->waitTimeout = getAttrDouble("wait-timeout");
    KEL_TRY_IN(onUpdateTimer(), getFullName());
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
        const bool blocked = !request->blockingWindow.isEmpty() && findObject(request->blockingWindow);
        if (blocked && now - request->requestTime <= request->waitTimeout) {
            ++i;
            continue;
        }
        if (!blocked) {
            // A failing opening leaves it and every later request pending. The requests opened
            // before it in this processing are already gone from the queue, so that a retry
            // never opens them a second time.
            const CRequest copy = *request;
            bool made = false;
            if (CError* error = openRequest(copy, made)) {
                // The window exists already when only telling about it failed: kept, the
                // request would make it again at every later processing.
                if (made) {
                    const int32_t at = m_requests.indexOf(request);
                    if (at >= 0) m_requests.removeAt(at);
                    poolDelete(request);
                }
                m_isProcessing = false;
                return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
            }
        }
        if (blocked) {
            // A request that silently vanished would leave the user clicking a button that does
            // nothing: the log says what was given up and which window held it back.
            logLine("Window request dropped after %.1f s: template %s, blocked by %s // %s",
                    now - request->requestTime, narrowForLog(request->templateName).narrowData(),
                    narrowForLog(request->blockingWindow).narrowData(),
                    narrowForLog(getFullName()).narrowData());
        }
        const int32_t at = m_requests.indexOf(request);
        if (at >= 0) m_requests.removeAt(at);
        poolDelete(request);
    }
    m_isProcessing = false;
    KEL_TRY_IN(updateRetryTimer(), getFullName());
    return nullptr;
}

CError* CWindowOpener::openRequest(const CRequest& request, bool& made) {
    made = false;
    CView* requester = dynamic_cast<CView*>(findObject(request.requester));
    if (!requester) return nullptr; // gone, or no view: the request is simply done
    CObject* object = nullptr;
    CError* error =
        requester->createChild(object, request.templateName, request.childName, true, &request.attributes);
    if (error) {
        if (!request.showErrors) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
        // The error popup shows such errors to the user; until it exists the log does.
        CError::log(error);
        CError::destroy(error);
        return nullptr;
    }
    made = true;
    int32_t isLocal = object->getAttrBool("is-local-popup") ? 1 : 0;
    if (object->getAttrBool("is-popup-window")) {
        CView* root = requester->rootView();
        const CString windowName = root ? root->getAttrString("window") : CString();
        if (CObject* window = windowName.isEmpty() ? nullptr : findObject(windowName)) {
            CAttrMap parameters;
            parameters.findOrInsertCStr("opener")->value.setText(requester->getFullName());
            parameters.findOrInsertCStr("popup")->value.setText(object->getFullName());
            if (CError* e = window->runEvent(CString("popup-changed"), parameters))
                return chainError(e, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
        }
        isLocal = 1;
    }
    CAttrMap parameters;
    parameters.findOrInsertCStr("is-local-popup")->value.setInt(isLocal);
    parameters.findOrInsertCStr("window")->value.setText(object->getAttrString("window"));
    parameters.findOrInsertCStr("window-tag")->value.setText(request.templateName);
    if (CError* e = requester->runEvent(CString("popup-created"), parameters))
        return chainError(e, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    return nullptr;
}

CError* CWindowOpener::updateRetryTimer() {
    // The interval timers of the editor tick through the painting of a view's window, and the
    // opener lives outside every view: its retries run on a timer of the main run loop instead,
    // so that a waiting request really is looked at again every "update-interval" seconds.
    if (m_requests.count() > 0 && !m_retryTimerId) {
        double interval = getAttrDouble("update-interval");
        if (!(interval > 0.0) || !std::isfinite(interval)) interval = kDefaultRetryInterval;
        m_retryLoop = &CMainRunLoop::forCurrentThread();
        m_retryTimerId = m_retryLoop->addTimer(
            interval, interval, [this]() { logAndDrop(runEventNoArgs(CString("update-timer"))); });
    } else if (m_requests.count() == 0 && m_retryTimerId) {
        m_retryLoop->removeTimer(m_retryTimerId);
        m_retryTimerId = 0;
        m_retryLoop = nullptr;
    }
    return nullptr;
}

} // namespace kel
