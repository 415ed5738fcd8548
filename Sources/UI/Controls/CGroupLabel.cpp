/*
 * Keeps the view's "title" equal to the titles of a bound value list. initChilds binds the list,
 * subscribes to its "values-changed" event and fills in the first title; later changes arrive
 * through the handler registered under "audio-routing-change", which rebuilds the whole text each
 * time.
 */
#include "UI/Controls/CGroupLabel.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CValueList.h"

#define KEL_SOURCE "UI/Controls/CGroupLabel"

namespace kel {

namespace {
constexpr const char* kGroupLabelHeader = "UI/Controls/CGroupLabel.h";
} // namespace

CGroupLabel::~CGroupLabel() {
    m_routingLabels.reset();
}

void CGroupLabel::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setEventHandler("audio-routing-change", [](CObject* object) {
        return handlerResult(static_cast<CGroupLabel*>(object)->onAudioRoutingChange(),
                             KEL_LOC(kGroupLabelHeader, __LINE__));
    });
}

CError* CGroupLabel::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    m_routingLabels.init(this, CString(), CString(), nullptr, CString("audio-routing-labels"));
    m_routingLabels.reportMissing = true;
    m_routingLabels.addEvent(CString("values-changed"), CString("audio-routing-change"));
    // Called directly so that the title is right before the list reports its first change.
    KEL_TRY_IN(onAudioRoutingChange(), getFullName());
    return nullptr;
}

CError* CGroupLabel::onAudioRoutingChange() {
    // Without its list the label has no channel to name: it says so rather than keep a stale
    // text.
    CValueList* list = m_routingLabels.get();
    CString title;
    if (list) {
        const CStringArray& values = list->titles();
        for (int32_t i = 0; i < values.count(); ++i) {
            // The separator precedes every title but the first: "In 1" and "In 2" become "In 1, In
            // 2".
            if (i > 0) title.append(", ");
            title.append(values[i]);
        }
    }
    if (!list || list->titles().isEmpty()) title = "No active channels";
    KEL_TRY_IN(setAttr(CString("title"), title, true), getFullName());
    return nullptr;
}

} // namespace kel
