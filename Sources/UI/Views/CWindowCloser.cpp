#include "UI/Views/CWindowCloser.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Views/CView.h"

#define KEL_SOURCE "UI/CWindowCloser"

namespace kel {

namespace {

constexpr const char* kWindowCloserHeader = "UI/CWindowCloser";

int32_t readQueueId(CAttrMap& parameters) {
    int32_t id = 0;
    auto* node = parameters.findCStr("queue-id");
    if (!node || !node->value.readInt(id)) id = 0;
    return id;
}

CString readWindow(CAttrMap& parameters) {
    auto* node = parameters.findCStr("window");
    const CString* text = node ? node->value.readText() : nullptr;
    return text ? *text : CString();
}

} // namespace

void CWindowCloser::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventParamHandler("confirm-close-window", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CWindowCloser*>(object)->onConfirmCloseWindow(parameters),
                             KEL_LOC(kWindowCloserHeader, __LINE__));
    });
    record.setEventParamHandler("deny-close-window", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CWindowCloser*>(object)->onDenyCloseWindow(parameters),
                             KEL_LOC(kWindowCloserHeader, __LINE__));
    });
}

CWindowCloser::CCloseQueue* CWindowCloser::findQueue(int32_t queueId) const {
    const auto* node = m_queues.find(queueId);
    return node ? node->value : nullptr;
}

void CWindowCloser::removeQueue(int32_t queueId) {
    m_queues.remove(queueId);
}

int32_t CWindowCloser::createQueue(const CString& target) {
    const int32_t id = m_nextQueueId++;
    CCloseQueue* queue = poolNew<CCloseQueue>();
    queue->target = target;
    m_queues.findOrInsert(id)->value = queue;
    return id;
}

void CWindowCloser::addToQueue(int32_t queueId, const CString& rootView) {
    auto* node = m_queues.findOrInsert(queueId);
    if (!node->value) node->value = poolNew<CCloseQueue>();
    node->value->windows.add(rootView);
    node->value->answered.add(0);
    node->value->confirmed.add(0);
}

CError* CWindowCloser::runQueue(int32_t queueId) {
    // The queue may be completed or removed by an answer given inside an event: it is looked up
    // again after every event and never held across one.
    for (int32_t i = 0;; ++i) {
        CCloseQueue* queue = findQueue(queueId);
        if (!queue) return nullptr;
        if (i >= queue->windows.count()) break;
        const CString name = queue->windows[i];
        CView* view = nullptr;
        KEL_TRY_IN(findObjectChecked(view, name), getFullName());
        CAttrMap parameters;
        parameters.findOrInsertCStr("queue-id")->value.setInt(queueId);
        parameters.findOrInsertCStr("window-closer")->value.setText(getFullName());
        if (CError* error = view->runEvent(CString("pre-close-window"), parameters)) {
            // A view that cannot answer keeps its window open: the close is abandoned quietly.
            CError::destroy(error);
            removeQueue(queueId);
            return nullptr;
        }
    }
    KEL_TRY_IN(checkCompletion(queueId), getFullName());
    return nullptr;
}

void CWindowCloser::recordAnswer(int32_t queueId, const CString& window, bool confirmed) {
    CCloseQueue* queue = findQueue(queueId);
    if (!queue) return;
    const int32_t at = queue->windows.indexOf(window);
    if (at < 0) return;
    queue->answered[at] = 1;
    queue->confirmed[at] = confirmed ? 1 : 0;
}

CError* CWindowCloser::checkCompletion(int32_t queueId) {
    CCloseQueue* queue = findQueue(queueId);
    if (!queue) return nullptr;
    for (int32_t i = 0; i < queue->windows.count(); ++i)
        if (!queue->answered[i] || !queue->confirmed[i]) return nullptr;
    CObject* target = nullptr;
    KEL_TRY_IN(findObjectChecked(target, queue->target), getFullName());
    // Removed first, so that whatever the close runs cannot complete this queue a second time.
    removeQueue(queueId);
    KEL_TRY_IN(target->runEventNoArgs(CString("perform-close-window")), getFullName());
    return nullptr;
}

CError* CWindowCloser::onConfirmCloseWindow(CAttrMap& parameters) {
    const int32_t id = readQueueId(parameters);
    recordAnswer(id, readWindow(parameters), true);
    KEL_TRY_IN(checkCompletion(id), getFullName());
    return nullptr;
}

CError* CWindowCloser::onDenyCloseWindow(CAttrMap& parameters) {
    const int32_t id = readQueueId(parameters);
    recordAnswer(id, readWindow(parameters), false);
    // Any recorded denial ends the queue at once, whether or not the other views have answered:
    // a queue kept until every answer arrived could never complete and would only pile up.
    if (CCloseQueue* queue = findQueue(id)) {
        for (int32_t i = 0; i < queue->windows.count(); ++i) {
            if (queue->answered[i] && !queue->confirmed[i]) {
                removeQueue(id);
                return nullptr;
            }
        }
    }
    KEL_TRY_IN(checkCompletion(id), getFullName());
    return nullptr;
}

} // namespace kel
