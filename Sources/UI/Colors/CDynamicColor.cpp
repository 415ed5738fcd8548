/*
 * Turns a colour's attributes into ramps held in a record of the palette. init reads the settings,
 * fetches the record and registers the names; from then on attribute changes reach updateColor,
 * but only once isReady is set. updateColor hands the current values to the record and tells the
 * palette when something changed. An alias has no record: its names are registered for its parent
 * colour.
 */
#include "UI/Colors/CDynamicColor.h"

#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Colors/CDynamicColorData.h"
#include "UI/Colors/CDynamicPalette.h"

#define KEL_SOURCE "UI/CDynamicColor"

namespace kel {

namespace {
constexpr const char* kDynamicColorHandlers = "UI/Controls/../CDynamicColor";
} // namespace

void CDynamicColor::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    // All six feed the same rebuild, so they share one handler.
    for (const char* name : {"brightness", "contrast", "opacity", "tone", "tone2", "tone3"})
        record.setAttrHandler(name, [](CObject* o, CAttrValue&) {
            return handlerResult(static_cast<CDynamicColor*>(o)->attrBrightness(),
                                 KEL_LOC(kDynamicColorHandlers, 119));
        });
    record.setAttrHandler("hover-brightness", [](CObject* o, CAttrValue&) {
        return handlerResult(static_cast<CDynamicColor*>(o)->attrHoverBrightness(),
                             KEL_LOC(kDynamicColorHandlers, 126));
    });
}

CError* CDynamicColor::init() {
    if (CError* error = CObject::init()) return chainError(error, KEL_LOC(KEL_SOURCE, 11), getFullName());
    if (CError* error = findObjectByAttr(palette, CString("palette"), true))
        return chainError(error, KEL_LOC(KEL_SOURCE, 13), getFullName());
    copyDefaultFrom = getAttrString("copy-default-from");
    // Attribute changes are ignored from here until the flag is set, so setting several values
    // does not rebuild the ramps each time.
    isReady = false;
    isCopyParentColor = getAttrBool("is-copy-parent-color");
    // The cast in registerColor below relies on this check.
    if (isCopyParentColor && !dynamic_cast<CDynamicColor*>(parent()))
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, 24), getFullName(),
            CString("@kelstr_CDynamicColor_init_NoParentColor Parent dynamic color not found."));
    // Keeps the starting values apart from the attributes, which may change later.
    defaultBrightness = getAttrDouble("brightness");
    defaultContrast = getAttrDouble("contrast");
    defaultOpacity = getAttrDouble("opacity");
    defaultTone = parseTone(getAttrString("tone"));
    defaultTone2 = parseTone(getAttrString("tone2"));
    defaultTone3 = parseTone(getAttrString("tone3"));

    isBrightnessEditable = isContrastEditable = isEnabledEditable = isOpacityEditable = isToneEditable =
        false;
    const CString& features = getAttrString("editable-features");
    // Letters switch features on until a '-', and off until the next '+': "bc-o+t" makes
    // brightness, contrast and tone editable and opacity not. Features not named stay off, and a
    // later letter overrides an earlier one.
    bool mode = true;
    for (int32_t i = 0; i < features.length(); ++i) {
        switch (features.charAt(i)) {
        case U'+':
            mode = true;
            break;
        case U'-':
            mode = false;
            break;
        case U'b':
            isBrightnessEditable = mode;
            break;
        case U'c':
            isContrastEditable = mode;
            break;
        case U'e':
            // Not counted by isEditable, so a colour with 'e' alone is not editable in that sense.
            isEnabledEditable = mode;
            break;
        case U'o':
            isOpacityEditable = mode;
            break;
        case U't':
            isToneEditable = mode;
            break;
        default:
            return chainError(
                nullptr, KEL_LOC(KEL_SOURCE, 89), getFullName(),
                CString(
                    "@kelstr_CDynamicColor_init_BadEditableFeatures Invalid characters in editable-features "
                    "attribute."));
        }
    }
    editableBrightnessMin = getAttrDouble("editable-brightness-min");
    editableBrightnessMax = getAttrDouble("editable-brightness-max");

    shortName = getShortName();
    CStringArray pieces;
    shortName.split(U'_', pieces, true, true);
    // The underscore is added only when the name has none between pieces: "Text" gives
    // "Text_Hover", "Text_Dark" gives "Text_DarkHover".
    hoverName = CString::concat(shortName, pieces.count() == 1 ? "_Hover" : "Hover");

    // An alias needs no "gradient-size" and its colorData stays null, which updateColor checks.
    if (!isCopyParentColor) {
        const int32_t n = getAttrInt("gradient-size");
        if (n < 1)
            return chainError(
                nullptr, KEL_LOC(KEL_SOURCE, 110), getFullName(),
                CString("@kelstr_CDynamicColor_init_BadGradientSize Gradient size not defined."));
        colorData = palette->getColorData(shortName, n, getAttrBool("is-hoverable"));
    }
    // Passes the direct parent, which may itself be an alias; resolveAlias follows such a chain to
    // its end.
    palette->registerColor(isCopyParentColor ? static_cast<CDynamicColor*>(parent()) : this, shortName,
                           hoverName);
    return nullptr;
}

CDynamicColor* CDynamicColor::resolveAlias() {
    CDynamicColor* color = this;
    // A chain of aliases ends at the first colour that is none; the parents are finite.
    while (color->isCopyParentColor) {
        auto* up = dynamic_cast<CDynamicColor*>(color->parent());
        // A parent that is no colour ends the walk at the last colour reached, so the result is
        // never null.
        if (!up) break;
        color = up;
    }
    return color;
}

CError* CDynamicColor::attrBrightness() {
    if (!isReady) return nullptr;
    if (CError* error = updateColor()) return chainError(error, KEL_LOC(KEL_SOURCE, 138), getFullName());
    return nullptr;
}

CError* CDynamicColor::attrHoverBrightness() {
    // Without a hover variant this value alone causes no rebuild; updateColor still passes it
    // along when another attribute changes.
    if (!isReady || !getAttrBool("is-hoverable")) return nullptr;
    if (CError* error = updateColor()) return chainError(error, KEL_LOC(KEL_SOURCE, 150), getFullName());
    return nullptr;
}

CError* CDynamicColor::updateColor() {
    // Set before the early return, so an alias keeps this flag up to date from its own attribute.
    isBrightnessPositive = getAttrDouble("brightness") > 0;
    if (isCopyParentColor || !colorData) return nullptr;
    const bool changed = colorData->update(
        parseTone(getAttrString("tone")), parseTone(getAttrString("tone2")),
        parseTone(getAttrString("tone3")), getAttrDouble("brightness"), getAttrDouble("contrast"),
        getAttrDouble("opacity"), getAttrDouble("hover-brightness"));
    // The palette is told only about a real change; setting a value that leaves the record as it
    // was ends here.
    if (changed && palette)
        if (CError* error = palette->onColorChanged())
            return chainError(error, KEL_LOC(KEL_SOURCE, 173), getFullName());
    return nullptr;
}

} // namespace kel
