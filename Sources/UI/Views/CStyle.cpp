/*
 * Turns a few look settings into the attribute values that other objects read from this one. After
 * init has bound the palette, three of its colours and the window shared data by name, a changed
 * setting or a palette update reaches one of the small handlers, and each of them runs the same
 * apply. That method reads its inputs afresh, writes the results as attributes on the object
 * itself and then invalidates the windows' root views.
 */
#include "UI/Views/CStyle.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Views/CViewBasePlacement.h"
#include "UI/Views/CWindowSharedData.h"

#define KEL_SOURCE "UI/CStyle"

namespace kel {

void CStyle::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    // The value passed in is dropped, because the handler only signals a change. apply does not
    // read this attribute either: it takes the flat panels switch from the palette colour bound in
    // init.
    record.setAttrHandler("ui-flat-panels", [](CObject* o, CAttrValue&) {
        return handlerResult(static_cast<CStyle*>(o)->attrUiFlatPanels(), KEL_LOC("UI/CStyle.h", __LINE__));
    });
    record.setAttrHandler("ui-shadows", [](CObject* o, CAttrValue&) {
        return handlerResult(static_cast<CStyle*>(o)->attrUiShadows(), KEL_LOC("UI/CStyle.h", __LINE__));
    });
    record.setAttrHandler("ui-spotlight", [](CObject* o, CAttrValue&) {
        return handlerResult(static_cast<CStyle*>(o)->attrUiSpotlight(), KEL_LOC("UI/CStyle.h", __LINE__));
    });
    record.setAttrHandler("ui-textures", [](CObject* o, CAttrValue&) {
        return handlerResult(static_cast<CStyle*>(o)->attrUiTextures(), KEL_LOC("UI/CStyle.h", __LINE__));
    });
    record.setEventHandler("palette-updated", [](CObject* o) {
        return handlerResult(static_cast<CStyle*>(o)->onPaletteUpdated(), KEL_LOC("UI/CStyle.h", __LINE__));
    });
}

CError* CStyle::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_palette.init(this, CString("ui.palette"), CString::emptyString, nullptr, CString::emptyString);
    m_palette.reportMissing = true;
    m_palette.addEvent(CString("dynamic-palette-updated"), CString("palette-updated"));
    // The three switch colours are bound without reportMissing, unlike the palette and the shared
    // data, since isSwitchOn has a fallback for a colour that does not resolve.
    m_flatPanelsColor.init(this, CString("ui.palette.FlatPanels"), CString::emptyString, nullptr,
                           CString::emptyString);
    m_largerPanelBorderColor.init(this, CString("ui.palette.LargerPanelBorder"), CString::emptyString,
                                  nullptr, CString::emptyString);
    m_meterInnerBorderColor.init(this, CString("ui.palette.MeterInnerBorder"), CString::emptyString, nullptr,
                                 CString::emptyString);
    m_windowSharedData.init(this, CString("ui.window-shared-data"), CString::emptyString, nullptr,
                            CString::emptyString);
    m_windowSharedData.reportMissing = true;
    return nullptr;
}

CError* CStyle::attrUiFlatPanels() {
    KEL_TRY_IN(apply(), getFullName());
    return nullptr;
}
CError* CStyle::attrUiShadows() {
    KEL_TRY_IN(apply(), getFullName());
    return nullptr;
}
CError* CStyle::attrUiSpotlight() {
    KEL_TRY_IN(apply(), getFullName());
    return nullptr;
}
CError* CStyle::attrUiTextures() {
    KEL_TRY_IN(apply(), getFullName());
    return nullptr;
}
CError* CStyle::onPaletteUpdated() {
    KEL_TRY_IN(apply(), getFullName());
    return nullptr;
}

// The colour serves as a boolean: a brightness of 0.01 is already on, exactly 0 is off. It is
// resolved again at each call, and whenMissing is the answer when nothing is found.
bool CStyle::isSwitchOn(CTarget<CDynamicColor*>& color, bool whenMissing) {
    CDynamicColor* found = color.resolve();
    return found ? found->getAttrDouble("brightness") > 0 : whenMissing;
}

// The six inputs are read before the first write, so the derived values all come from one state.
// When a write fails, the attributes before it keep their new values, the later ones are not
// touched and no window is invalidated.
CError* CStyle::apply() {
    const bool flatPanels = isSwitchOn(m_flatPanelsColor, true);
    const bool largerBorder = isSwitchOn(m_largerPanelBorderColor, false);
    const bool meterBorder = isSwitchOn(m_meterInnerBorderColor, false);
    const bool shadows = getAttrBool("ui-shadows");
    const bool spotlight = getAttrBool("ui-spotlight");
    const bool textures = getAttrBool("ui-textures");

    struct CText {
        const char* name;
        const char* value;
    };
    const CText texts[] = {
        {"title-frame-spread", largerBorder ? "0.25" : "1"},
        {"title-frame-caption-border", largerBorder ? "B4" : "B5.5"},
        {"title-frame-spread-overlays", largerBorder ? "-1.75" : "-1"},
        {"meter-inner-border", meterBorder ? "1" : "0"},
        {"meter-inner-border-spread", meterBorder ? "3" : "2"},
        {"meter-inner-border-spread2", meterBorder ? "5" : "4"},
    };
    for (const CText& t : texts) KEL_TRY_IN(setAttr(CString(t.name), CString(t.value), true), getFullName());
    // The two flags say hidden, so the settings are inverted here: spotlight on writes 0,
    // spotlight off writes 1.
    KEL_TRY_IN(setAttrInt(CString("is-global-light-hidden"), spotlight ? 0 : 1, true), getFullName());
    KEL_TRY_IN(setAttrInt(CString("is-shadow-hidden"), shadows ? 0 : 1, true), getFullName());
    struct CNumber {
        const char* name;
        double value;
    };
    // Flat panels override the spotlight for the gradient: 0 when on, otherwise 0.66 with the
    // spotlight and 1 without. For the texture overlay, textures on gives 0.75 with flat panels
    // and 1 without; textures off gives 0 with flat panels and still 0.33 without.
    const CNumber numbers[] = {
        {"overlay-gradient-opacity", flatPanels ? 0.0 : (spotlight ? 0.66 : 1.0)},
        {"scroller-shadow-opacity", shadows ? 0.33 : 0.0},
        {"overlay-texture-opacity", textures ? (flatPanels ? 0.75 : 1.0) : (flatPanels ? 0.0 : 0.33)},
        {"overlay-texture-opacity-bg", textures ? 1.0 : 0.0},
    };
    for (const CNumber& n : numbers) KEL_TRY_IN(setAttrDouble(CString(n.name), n.value, true), getFullName());
    // The || binds tighter than the ?:, so either switch selects Panel and RealisticPanel needs
    // both off. The gradient colour below depends on textures alone.
    const char* panelColor = textures || flatPanels ? "Panel" : "RealisticPanel";
    KEL_TRY_IN(setAttr(CString("panel-color"), CString(panelColor), true), getFullName());
    KEL_TRY_IN(setAttr(CString("panel-gradient-color"),
                       CString(textures ? "PanelGradient" : "RealisticPanelGradient"), true),
               getFullName());

    CWindowSharedData* shared = m_windowSharedData.get();
    // The attributes are already written at this point, so having no window list to walk still
    // counts as success.
    if (!shared) return nullptr;
    // A copy: invalidating may open or close nothing, but the list belongs to the shared data.
    const CStringArray names = shared->windowNames();
    for (int32_t i = 0; i < names.count(); ++i) {
        CObject* window = findObject(names[i]);
        if (!window) continue;
        // The view to repaint is the window object's parent, not its child. A parent of another
        // type, or none, is skipped.
        if (auto* root = dynamic_cast<CViewBasePlacement*>(window->parent())) root->invalidate();
    }
    return nullptr;
}

} // namespace kel
