/*
 * Keeps one slot per value of a linked list and sets the captions in those slots on an arc around
 * a point in the placement parent. A change of the values and an update of the view area both end
 * in layoutLabels. The first also sets m_dirty, which asks that pass to make, drop and retitle
 * captions; without it the pass just moves them. The first layout, started by initChilds, already
 * uses the centre, radius and circle mode that init reads, so init must come first.
 */
#include "UI/Controls/CKnobLabels.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CColor.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CCaption.h"
#include "UI/Views/CViewArea.h"

#include <cmath>
#include <numbers>

#define KEL_SOURCE "UI/Controls/CKnobLabels"

namespace kel {

namespace {

// To 1/128 pixel, then to a whole pixel, halves away from zero both times.
double roundTwice(double x) {
    // The two steps can differ from a single rounding: 2.498 becomes 320 / 128 = 2.5 and then 3,
    // where rounding once would give 2.
    return roundHalfAway(roundHalfAway(x * 128.0) / 128.0);
}

} // namespace

CKnobLabels::~CKnobLabels() {
    m_scale.reset();
}

void CKnobLabels::registerTypeEvents(CObjectTypeRecord& record) {
    CPicture::registerTypeEvents(record);
    record.setEventHandler("scale-values-change", [](CObject* object) {
        return handlerResult(static_cast<CKnobLabels*>(object)->onScaleValuesChange(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

CError* CKnobLabels::init() {
    KEL_TRY_IN(CPicture::init(), getFullName());
    if (CObject* owner = parent()) {
        m_centerX = owner->getAttrDouble("center-x");
        m_centerY = owner->getAttrDouble("center-y");
    }
    m_labelRadius = getAttrDouble("label-radius");
    m_smallCircles = getAttrBool("use-small-circles");
    return nullptr;
}

CError* CKnobLabels::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    m_scale.init(this, CString(".scale"), CString(), nullptr, CString());
    m_scale.reportMissing = true;
    // Ties the list's "values-changed" to the handler set in registerTypeEvents, so each change
    // comes back through onScaleValuesChange.
    m_scale.addEvent(CString("values-changed"), CString("scale-values-change"));
    KEL_TRY_IN(onScaleValuesChange(), getFullName());
    return nullptr;
}

CError* CKnobLabels::onScaleValuesChange() {
    m_dirty = true;
    KEL_TRY_IN(layoutLabels(), getFullName());
    return nullptr;
}

CError* CKnobLabels::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CPicture::handleViewAreaUpdate(total, clip), getFullName());
    KEL_TRY_IN(layoutLabels(), getFullName());
    return nullptr;
}

void CKnobLabels::draw(CSectorMap::CTile* tile) {
    if (!m_smallCircles) CPicture::draw(tile);
}

CError* CKnobLabels::layoutLabels() {
    CValueList* scale = m_scale.resolve();
    CViewBasePlacement* owner = placementParent();
    // Leaving here keeps m_dirty set, so the rebuild is made up for by a later pass that finds
    // both.
    if (!scale || !owner) return nullptr;
    const CStringArray& titles = scale->titles();
    const int32_t n = titles.count();
    if (m_dirty) {
        m_dirty = false;
        // Surplus captions are released before the resize, which drops the only pointers kept to
        // them here.
        for (size_t i = size_t(n); i < m_labels.size(); ++i)
            if (m_labels[i]) m_labels[i]->releaseBridged();
        if (m_labels.size() > size_t(n)) m_labels.resize(size_t(n));
        for (int32_t i = int32_t(m_labels.size()); i < n; ++i) {
            CCaption* made = nullptr;
            // With small circles, seven values get captions at 0, 3 and 6. The other slots hold
            // null, so a slot's index still gives its value's angle.
            if (!m_smallCircles || i % 3 == 0) {
                CObject* child = nullptr;
                KEL_TRY_IN(createChild(child, getAttrString("label-tag"), CString("label"), true, nullptr),
                           getFullName());
                made = dynamic_cast<CCaption*>(child);
            }
            m_labels.push_back(made);
        }
        // Reused captions get their title again too, since a value may have changed while the
        // count stayed the same.
        for (int32_t i = 0; i < n; ++i)
            if (m_labels[size_t(i)])
                KEL_TRY_IN(m_labels[size_t(i)]->setAttr(CString("title"), titles[i], true), getFullName());
    }
    if (m_labels.empty() || !area() || !owner->area()) return nullptr;
    const CLayoutRect& own = area()->totalRect();
    const CLayoutRect& knob = owner->area()->totalRect();
    // Subtracting own.x makes the centre relative to this view: a knob 40 wide at 100, centre 0.5,
    // with this view at 80, gives 20 + 20 = 40.
    const double cx = roundTwice(knob.width * m_centerX + (knob.x - own.x));
    const double cy = roundTwice(knob.height * m_centerY + (knob.y - own.y));
    const double s = area()->totalScale();
    const size_t count = m_labels.size();
    for (size_t i = 0; i < count; ++i) {
        CCaption* caption = m_labels[i];
        if (!caption || !caption->area()) continue;
        const double f = n == 1 ? 0.5 : double(i) / double(count - 1);
        // The angle runs from -36 degrees at f = 0 through 90 at 0.5 to 216 at 1. The offsets are
        // subtracted below, so a positive cosine means left and a positive sine means up.
        const double theta = 2.0 * std::numbers::pi * (0.15 + 0.7 * f) - std::numbers::pi / 2.0;
        double w = 0.0, h = 0.0;
        caption->getTextSize(w, h, false);
        // Half the text size is added so that the caption's middle, not its corner, lands on the
        // arc.
        const double dx = roundTwice(std::cos(theta) * m_labelRadius * s + w / 2.0);
        const double dy = roundTwice(std::sin(theta) * m_labelRadius * s + h / 2.0);
        caption->area()->setOuterBorderLeft(cx - dx);
        caption->area()->setOuterBorderTop(cy - dy);
    }
    return nullptr;
}

} // namespace kel
