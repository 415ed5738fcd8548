// "ui:control-surface-layer": one set of control points of the control surface, a child of it. It
// holds the defaults of its points, decides how many points exist and where points without
// parameter values start, binds its UI-parameter children to roles by their names
// ("ui-param-x", "ui-param-count", ...), copies its settings into the surface's record for it and
// forwards every change of its parameters to the surface. Not a view. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/ControlSurface/CControlSurfaceStructs.h"

#include <cstdint>

namespace kel {

class CControlSurfaceBase;

class CControlSurfaceLayer : public CObject, public CUIParamUpdateHandler {
public:
    CControlSurfaceLayer() = default;
    ~CControlSurfaceLayer() override = default;

    // CObject's init; finds the parent surface, registers the layer's record and hands it the
    // settings and parameters known so far. [main thread]
    CError* init() override;
    // CObject's initChilds, then the first point set. [main thread]
    CError* initChilds() override;

    // The UI-parameter children by role; other names are ignored. [main thread]
    void onUIParamRegister(CUIParam* uiParam) override;
    void onUIParamActive(CUIParam* uiParam) override;
    void onUIParamInactive(CUIParam* uiParam) override;
    // A count change rebuilds the points first; every change goes to the surface. [main thread]
    CError* onUIParamChange(CUIParam* uiParam, int32_t first, int32_t count) override;

    // The attribute handlers. [main thread]
    virtual CError* attrBasePointNum();
    virtual CError* attrColor();
    virtual CError* attrColorSwatch();
    virtual CError* attrFreeformDrawingDistanceThreshold();
    virtual CError* attrFreeformDrawingPointCount();
    virtual CError* attrIsBalanced();
    virtual CError* attrIsDragSegments();
    virtual CError* attrIsEditable();
    virtual CError* attrIsFixedX();
    virtual CError* attrIsFixedY();
    virtual CError* attrIsSorted();
    virtual CError* attrIsVertical();
    virtual CError* attrIsHidden();
    virtual CError* attrLinkedLayer();
    virtual CError* attrKind();
    virtual CError* attrMinDistance();
    virtual CError* attrMinMaxX();
    virtual CError* attrMinMaxY();
    virtual CError* attrMinMaxYAlt();

    // A fresh point set from "point-count" or the "ui:cs-point" children, handed to the surface;
    // existing points keep their positions. [main thread]
    CError* rebuildPoints();

    // CObject's rows, then the nineteen attributes. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    const CControlSurfacePoint& pointTemplate() const { return m_pointTemplate; } // [main thread]
    int32_t layerIndex() const { return m_layerIndex; }                           // [main thread]
    CControlSurfaceBase* surface() const { return m_surface; }                    // [main thread]

private:
    CControlSurfaceLayerSlot* slot() const;
    CError* bindRange(const char* attribute, int32_t which);
    void applySettings();

    CControlSurfacePoint m_pointTemplate;
    CControlSurfaceBase* m_surface = nullptr; // the parent, not owned
    int32_t m_layerIndex = -1;
    CUIParam* m_countParam = nullptr; // not owned
    CUIParam* m_params[CControlSurfaceLayerSlot::kRoleCount] = {};
    bool m_balanced = false;
    bool m_vertical = false;
};

} // namespace kel
