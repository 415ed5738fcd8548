// One named colour of the editor ("ui:dynamic-color"), a child or grandchild of the palette: a
// base tone (one to three stops), brightness, contrast and opacity, which of these the user may
// edit, whether it has several shades and a hover variant, or whether it only stands for its
// parent colour. It builds its ramps into the record the palette owns and tells the palette when
// they changed; drawing code never asks it directly. Main thread only.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CDynamicColorData;
class CDynamicPalette;

class CDynamicColor : public CObject {
public:
    CDynamicColor() = default;
    ~CDynamicColor() override = default;

    // Reads the attributes (palette, editable features, defaults, names), takes its record from
    // the palette and registers its names there. An alias registers its parent colour.
    // [main thread]
    CError* init() override;

    // Change handler of "brightness", "contrast", "opacity", "tone", "tone2", "tone3":
    // updateColor once the palette has applied its data. [main thread]
    virtual CError* attrBrightness();
    // Change handler of "hover-brightness": updateColor when ready and hoverable. [main thread]
    virtual CError* attrHoverBrightness();

    // Rebuilds the ramps from the current attributes and tells the palette when they changed.
    // [main thread]
    CError* updateColor();

    // Whether the user may edit any of brightness, contrast, opacity or tone. [main thread]
    bool isEditable() const {
        return isBrightnessEditable || isContrastEditable || isOpacityEditable || isToneEditable;
    }
    // The colour that stands behind an alias chain (this one when it is no alias). [main thread]
    CDynamicColor* resolveAlias();

    static void registerTypeEvents(CObjectTypeRecord& record);

    CDynamicColorData* colorData = nullptr; // owned by the palette; null for an alias
    CString shortName;
    CString hoverName;
    CString copyDefaultFrom;
    double editableBrightnessMin = 0.0;
    double editableBrightnessMax = 0.0;
    CDynamicPalette* palette = nullptr;
    bool isReady = false;
    bool isCopyParentColor = false;
    bool isBrightnessEditable = false;
    bool isContrastEditable = false;
    bool isEnabledEditable = false;
    bool isOpacityEditable = false;
    bool isToneEditable = false;
    bool isBrightnessPositive = false;
    bool isFromPaletteData = false;
    double defaultBrightness = 0.0;
    double defaultContrast = 0.0;
    double defaultOpacity = 0.0;
    int32_t defaultTone = -1;
    int32_t defaultTone2 = -1;
    int32_t defaultTone3 = -1;
};

} // namespace kel
