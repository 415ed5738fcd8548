/*
 * Feeds one layer of the control surface from its definition: attributes, parameters and child
 * points are turned into the settings and point records that the surface keeps for that layer.
 * init() obtains the layer's index from the surface, and from then on slot() reaches the record
 * through it. Before that, handlers find no surface or no record, so values are held in the object
 * or left in the attributes until init() copies them over. Point settings take a second route:
 * they change a template kept here, and rebuildPoints() makes new points from it, first from
 * initChilds() and later whenever such a setting or the count parameter changes.
 */
#include "UI/ControlSurface/CControlSurfaceLayer.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CUIParam.h"
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include <cmath>
#include <vector>

#define KEL_SOURCE "UI/Controls/CControlSurfaceLayer"

namespace kel {

// Null until init() has found the surface, which is how the handlers below tell whether there is a
// record to write to.
CControlSurfaceLayerSlot* CControlSurfaceLayer::slot() const {
    return m_surface ? m_surface->layer(m_layerIndex) : nullptr;
}

// The order matters: the surface must be found before addLayer() can give the index, and slot()
// needs both. Points are not built here but in initChilds(), because they may come from child
// objects.
CError* CControlSurfaceLayer::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    CControlSurfaceBase* surface = nullptr;
    KEL_TRY_IN(findObjectChecked(surface, CString("^")), getFullName());
    m_surface = surface;
    m_layerIndex = m_surface->addLayer(getShortName());
    CControlSurfaceLayerSlot* s = slot();
    // The list may not be found yet at this stage; a name that stays empty is looked up once more
    // in initChilds().
    const CString& listName = getAttrString("filter-mode-value-list");
    if (!listName.isEmpty()) s->filterModeListName = findObjectFullName(listName);
    // Parameters that registered before the record existed were kept only in m_params, so they are
    // handed over here.
    for (int32_t role = 0; role < CControlSurfaceLayerSlot::kRoleCount; ++role)
        s->params[role] = m_params[role];
    applySettings();
    return nullptr;
}

// The settings given before the record existed reach it now.
void CControlSurfaceLayer::applySettings() {
    CControlSurfaceLayerSlot* s = slot();
    s->pointTemplate = m_pointTemplate;
    // The threshold, the point count of freeform drawing and the minimum distance replace the
    // record's own defaults only when the definition gives the attribute. The settings further
    // down are written regardless.
    s->freeformThreshold = attributes().find("freeform-drawing-distance-threshold")
                               ? getAttrDouble("freeform-drawing-distance-threshold")
                               : s->freeformThreshold;
    if (attributes().find("freeform-drawing-point-count"))
        s->freeformPointCount = getAttrInt("freeform-drawing-point-count");
    if (attributes().find("min-distance")) s->minDistance = getAttrDouble("min-distance");
    s->linkedLayerName = getAttrString("linked-layer");
    s->dragSegments = getAttrBool("is-drag-segments");
    s->editable = getAttrBool("is-editable");
    s->sorted = getAttrBool("is-sorted");
    s->vertical = m_vertical = getAttrBool("is-vertical");
    s->visible = !getAttrBool("is-hidden");
}

CError* CControlSurfaceLayer::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    // A value list among the layer's own children exists only now.
    CControlSurfaceLayerSlot* s = slot();
    const CString& listName = getAttrString("filter-mode-value-list");
    // Retried only while the name is still empty, so a list found by init() is kept.
    if (s && s->filterModeListName.isEmpty() && !listName.isEmpty())
        s->filterModeListName = findObjectFullName(listName);
    KEL_TRY_IN(rebuildPoints(), getFullName());
    return nullptr;
}

// May run before or after init(): the parameter is kept in m_params for init() to copy, and also
// written straight to the record when there is one. A name that matches no role is ignored.
void CControlSurfaceLayer::onUIParamRegister(CUIParam* uiParam) {
    const int32_t role = CControlSurfaceLayerSlot::roleOf(uiParam->getShortName());
    if (role < 0) return;
    m_params[role] = uiParam;
    // Kept apart so that onUIParamChange() can recognise a change of the number of points.
    if (role == CControlSurfaceLayerSlot::kCount) m_countParam = uiParam;
    if (CControlSurfaceLayerSlot* s = slot()) s->params[role] = uiParam;
}

void CControlSurfaceLayer::onUIParamActive(CUIParam*) {
    if (m_surface) m_surface->updateLayerActivity(m_layerIndex);
}

void CControlSurfaceLayer::onUIParamInactive(CUIParam*) {
    if (m_surface) m_surface->markLayerInactive(m_layerIndex);
}

// A change of the count parameter is first written to "point-count", which rebuildPoints() reads,
// and only after the rebuild passed on. The surface thus handles the change with the new number of
// points in place. Changes that arrive before the record exists are dropped.
CError* CControlSurfaceLayer::onUIParamChange(CUIParam* uiParam, int32_t first, int32_t count) {
    if (!slot()) return nullptr;
    if (uiParam == m_countParam) {
        KEL_TRY_IN(setAttrDouble(CString("point-count"), uiParam->getValue(0).v[0], true), getFullName());
        KEL_TRY_IN(rebuildPoints(), getFullName());
    }
    KEL_TRY_IN(m_surface->onLayerParamChange(m_layerIndex, uiParam, first, count), getFullName());
    return nullptr;
}

// Replaces the layer's points with fresh ones at their start positions; the positions held so far
// are not read. Without a record it does nothing, so a template changed early simply waits for the
// rebuild in initChilds().
CError* CControlSurfaceLayer::rebuildPoints() {
    if (!slot()) return nullptr;
    const int32_t pointCount = int32_t(std::lround(getAttrDouble("point-count")));
    // The flags as the definitions set them: attribute handlers run one by one, and a rebuild
    // started by one of them must not see another's old value.
    m_balanced = getAttrBool("is-balanced");
    m_vertical = getAttrBool("is-vertical");
    std::vector<CObject*> childPoints;
    // Children with other tags are passed over; the order of the remaining ones gives the point
    // indices.
    for (CObject* child : children())
        if (child->tag() == "ui:cs-point") childPoints.push_back(child);
    // A count of 0 means that the child objects define the points. With any other count they are
    // not used.
    const int32_t n = pointCount != 0 ? pointCount : int32_t(childPoints.size());
    // Start positions run evenly from 0 to 1 including both ends: 5 points get 0, 0.25, 0.5, 0.75
    // and 1. A single point sits in the middle at 0.5, which also avoids the division by n - 1 =
    // 0.
    double position = n < 2 ? 0.5 : 0.0;
    const double stepSize = n < 2 ? 0.0 : 1.0 / double(n - 1);
    std::vector<CControlSurfacePoint> points;
    if (pointCount != 0) {
        for (int32_t i = 0; i < n; ++i, position += stepSize) {
            CControlSurfacePoint p;
            p.labelBase = m_pointTemplate.labelBase;
            p.colorIndex = m_pointTemplate.colorIndex;
            p.kind = m_pointTemplate.kind;
            p.fixedX = m_pointTemplate.fixedX;
            p.fixedY = m_pointTemplate.fixedY;
            p.enabled = true;
            // Balanced points are spread along x in a vertical layer and along y otherwise, with
            // the other coordinate at 0. Three points of a vertical layer start at (0, 0), (0.5,
            // 0) and (1, 0); unbalanced, all of them start at (0, 0).
            const double spread = m_balanced ? position : 0.0;
            p.x = p.paramX = m_vertical ? spread : 0.0;
            p.y = p.paramY = m_vertical ? 0.0 : spread;
            points.push_back(p);
        }
    } else {
        for (CObject* child : childPoints) {
            CControlSurfacePoint p;
            const int32_t color = child->getAttrInt("color");
            // A child's own attributes win over the template; for the colour, -1 stands for the
            // template's.
            p.colorIndex = color == -1 ? m_pointTemplate.colorIndex : color;
            p.enabled = true;
            p.fixedX = child->getAttrString("is-fixed-x").isEmpty() ? m_pointTemplate.fixedX
                                                                    : child->getAttrBool("is-fixed-x");
            p.fixedY = child->getAttrString("is-fixed-y").isEmpty() ? m_pointTemplate.fixedY
                                                                    : child->getAttrBool("is-fixed-y");
            const CString& kind = child->getAttrString("kind");
            p.kind = kind == "anchor" ? 3 : kind == "point" ? 0 : m_pointTemplate.kind;
            // A coordinate given by the child is taken as it is; otherwise the same spread applies
            // as for counted points.
            p.x = p.paramX = !child->getAttrString("x").isEmpty()
                                 ? child->getAttrDouble("x")
                                 : (m_vertical && m_balanced ? position : 0.0);
            p.y = p.paramY = !child->getAttrString("y").isEmpty()
                                 ? child->getAttrDouble("y")
                                 : (m_vertical || !m_balanced ? 0.0 : position);
            points.push_back(p);
            // Advances even past a child with its own coordinates, so the others keep their
            // places: of three balanced children, the last still gets 1 when the second sets its
            // position itself.
            position += stepSize;
        }
    }
    // Later changes of the template reach the record only here, since applySettings() runs just
    // once, from init().
    slot()->pointTemplate = m_pointTemplate;
    KEL_TRY_IN(m_surface->setPointCount(m_layerIndex, n), getFullName());
    m_surface->setLayerPoints(m_layerIndex, points);
    return nullptr;
}

// ----- Attributes --------------------------------------------------------------------------------

CError* CControlSurfaceLayer::attrBasePointNum() {
    // Only the code of the first character counts: "A" gives 65, and "12" gives the same 49 as
    // "1". An empty text keeps the present base.
    const CString& text = getAttrString("base-point-num");
    if (text.isEmpty() || int32_t(text.charAt(0)) == m_pointTemplate.labelBase) return nullptr;
    m_pointTemplate.labelBase = int32_t(text.charAt(0));
    KEL_TRY_IN(rebuildPoints(), getFullName());
    return nullptr;
}

CError* CControlSurfaceLayer::attrColor() {
    const int32_t color = getAttrInt("color");
    // An unchanged value returns early, which spares a rebuild and the reset of the points to
    // their start positions.
    if (color == m_pointTemplate.colorIndex) return nullptr;
    m_pointTemplate.colorIndex = color;
    KEL_TRY_IN(rebuildPoints(), getFullName());
    return nullptr;
}

CError* CControlSurfaceLayer::attrColorSwatch() {
    CColorSwatch* swatch = nullptr;
    KEL_TRY_IN(findObjectByAttr(swatch, CString("color-swatch"), false), getFullName());
    if (m_surface && swatch) m_surface->setLayerColorSwatch(m_layerIndex, swatch);
    return nullptr;
}

CError* CControlSurfaceLayer::attrFreeformDrawingDistanceThreshold() {
    // Before init() there is no surface to tell; applySettings() reads the attribute itself later.
    if (m_surface)
        m_surface->setLayerFreeformThreshold(m_layerIndex,
                                             getAttrDouble("freeform-drawing-distance-threshold"));
    return nullptr;
}

CError* CControlSurfaceLayer::attrFreeformDrawingPointCount() {
    if (m_surface)
        m_surface->setLayerFreeformPointCount(m_layerIndex, getAttrInt("freeform-drawing-point-count"));
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsBalanced() {
    const bool value = getAttrBool("is-balanced");
    if (value == m_balanced) return nullptr;
    m_balanced = value;
    KEL_TRY_IN(rebuildPoints(), getFullName());
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsDragSegments() {
    if (m_surface) m_surface->setLayerDragSegments(m_layerIndex, getAttrBool("is-drag-segments"));
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsEditable() {
    if (m_surface) m_surface->setLayerEditable(m_layerIndex, getAttrBool("is-editable"));
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsFixedX() {
    const bool value = getAttrBool("is-fixed-x");
    if (value == m_pointTemplate.fixedX) return nullptr;
    m_pointTemplate.fixedX = value;
    KEL_TRY_IN(rebuildPoints(), getFullName());
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsFixedY() {
    const bool value = getAttrBool("is-fixed-y");
    if (value == m_pointTemplate.fixedY) return nullptr;
    m_pointTemplate.fixedY = value;
    KEL_TRY_IN(rebuildPoints(), getFullName());
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsSorted() {
    if (m_surface) m_surface->setLayerSorted(m_layerIndex, getAttrBool("is-sorted"));
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsVertical() {
    m_vertical = getAttrBool("is-vertical");
    if (m_surface) m_surface->setLayerVertical(m_layerIndex, m_vertical);
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsHidden() {
    // The attribute says hidden while the surface stores visible, hence the negation here and in
    // applySettings().
    if (m_surface) m_surface->setLayerVisible(m_layerIndex, !getAttrBool("is-hidden"));
    return nullptr;
}

CError* CControlSurfaceLayer::attrLinkedLayer() {
    if (CControlSurfaceLayerSlot* s = slot()) s->linkedLayerName = getAttrString("linked-layer");
    return nullptr;
}

CError* CControlSurfaceLayer::attrKind() {
    const CString& text = getAttrString("kind");
    // Text other than "anchor" or "point" maps to the present kind, so the comparison below ends
    // the call without a rebuild.
    const int32_t kind = text == "anchor" ? 3 : text == "point" ? 0 : m_pointTemplate.kind;
    if (kind == m_pointTemplate.kind) return nullptr;
    m_pointTemplate.kind = kind;
    KEL_TRY_IN(rebuildPoints(), getFullName());
    return nullptr;
}

CError* CControlSurfaceLayer::attrMinDistance() {
    if (CControlSurfaceLayerSlot* s = slot()) s->minDistance = getAttrDouble("min-distance");
    return nullptr;
}

// Points one of the record's range targets at the object the attribute names: 0 is x, 1 is y and
// any other value the alternative y range. When the range is not found or there is no record, the
// present target stays as it is.
CError* CControlSurfaceLayer::bindRange(const char* attribute, int32_t which) {
    CMinMax* range = nullptr;
    KEL_TRY_IN(findObjectByAttr(range, CString(attribute), false), getFullName());
    CControlSurfaceLayerSlot* s = slot();
    if (!range || !s) return nullptr;
    CTarget<CMinMax*>& target = which == 0 ? s->minMaxX : which == 1 ? s->minMaxY : s->minMaxYAlt;
    target.init(m_surface, range->getFullName(), CString::emptyString, nullptr, CString::emptyString);
    // The x and y ranges send "min-max-update", on which the surface reads the points again. The
    // alternative range is bound without that event and has a missing object reported instead.
    if (which < 2) {
        target.addEvent(CString("min-max-update"), CString("min-max-update"));
    } else {
        target.reportMissing = true;
    }
    return nullptr;
}

CError* CControlSurfaceLayer::attrMinMaxX() {
    KEL_TRY_IN(bindRange("min-max-x", 0), getFullName());
    return nullptr;
}

CError* CControlSurfaceLayer::attrMinMaxY() {
    KEL_TRY_IN(bindRange("min-max-y", 1), getFullName());
    return nullptr;
}

CError* CControlSurfaceLayer::attrMinMaxYAlt() {
    KEL_TRY_IN(bindRange("min-max-y-alt", 2), getFullName());
    return nullptr;
}

void CControlSurfaceLayer::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
// The handlers ignore the value passed in and read the attribute again by name. __LINE__ takes the
// line where the macro is used, so an error location tells which attribute failed.
#define KEL_LAYER_ATTR(name, op)                                                                             \
    record.setAttrHandler(name, [](CObject* o, CAttrValue&) {                                                \
        return handlerResult(static_cast<CControlSurfaceLayer*>(o)->op(), KEL_LOC(KEL_SOURCE, __LINE__));    \
    })
    // "point-count" and "filter-mode-value-list" get no handler in this table: the first is read
    // at each rebuild, the second during initialisation.
    KEL_LAYER_ATTR("base-point-num", attrBasePointNum);
    KEL_LAYER_ATTR("color", attrColor);
    KEL_LAYER_ATTR("color-swatch", attrColorSwatch);
    KEL_LAYER_ATTR("freeform-drawing-distance-threshold", attrFreeformDrawingDistanceThreshold);
    KEL_LAYER_ATTR("freeform-drawing-point-count", attrFreeformDrawingPointCount);
    KEL_LAYER_ATTR("is-balanced", attrIsBalanced);
    KEL_LAYER_ATTR("is-drag-segments", attrIsDragSegments);
    KEL_LAYER_ATTR("is-editable", attrIsEditable);
    KEL_LAYER_ATTR("is-fixed-x", attrIsFixedX);
    KEL_LAYER_ATTR("is-fixed-y", attrIsFixedY);
    KEL_LAYER_ATTR("is-hidden", attrIsHidden);
    KEL_LAYER_ATTR("is-sorted", attrIsSorted);
    KEL_LAYER_ATTR("is-vertical", attrIsVertical);
    KEL_LAYER_ATTR("linked-layer", attrLinkedLayer);
    KEL_LAYER_ATTR("kind", attrKind);
    KEL_LAYER_ATTR("min-distance", attrMinDistance);
    KEL_LAYER_ATTR("min-max-x", attrMinMaxX);
    KEL_LAYER_ATTR("min-max-y", attrMinMaxY);
    KEL_LAYER_ATTR("min-max-y-alt", attrMinMaxYAlt);
#undef KEL_LAYER_ATTR
}

} // namespace kel
