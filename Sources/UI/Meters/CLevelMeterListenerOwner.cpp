/*
 * Reads an owning object's attributes into the settings its level-meter listeners share, then
 * binds the listener children. Modes come first, then the optional value lists, and the children
 * last, because each bind hands over the lists and a listener may read the modes from then on. The
 * first failure ends the setup before any child is bound.
 */
#include "UI/Meters/CLevelMeterListenerOwner.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "UI/Meters/CLevelMeterListener.h"

#include <cstring>

#define KEL_SOURCE "UI/CLevelMeterListenerOwner"

namespace kel {

namespace {

constexpr const char* kInvalidComboMode = "@kelstr_CLevelMeterBase_init_InvalidComboMode Invalid combo mode.";
constexpr const char* kInvalidComboModePeak =
    "@kelstr_CLevelMeterBase_init_InvalidComboModePeak Invalid peak combo mode.";
constexpr const char* kNotValueList =
    "@kelstr_CLevelMeterBase_init_NotValueList Object '%1' is not a value list.";

// The value list an attribute names, relative to owner; null for an empty attribute.
CError* findValueList(CObject* owner, const char* attribute, CLevelMeterValueSource*& out) {
    // Cleared first, so an empty attribute leaves a null list without being an error; only a named
    // object that cannot serve as a value list fails.
    out = nullptr;
    const CString path = owner->getAttrString(attribute);
    if (path.isEmpty()) return nullptr;
    CObject* object = nullptr;
    if (CError* error = owner->findObjectChecked(object, path)) return error;
    out = dynamic_cast<CLevelMeterValueSource*>(object);
    if (!out)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), owner->getFullName(), kNotValueList, path);
    return nullptr;
}

} // namespace

// The position in kWords is the mode number, so the order must match the kCombo constants and the
// modes of combineValues: "min" gives 2.
int32_t CLevelMeterListenerOwner::comboModeOf(const char* word) {
    static const char* const kWords[] = {"sum", "max", "min", "avg", "rms"};
    for (int32_t i = 0; i < 5; ++i)
        if (std::strcmp(word, kWords[i]) == 0) return i;
    return -1;
}

CError* CLevelMeterListenerOwner::init(CObject* owner) {
    layoutDirty = true;
    const int32_t mode = comboModeOf(owner->getAttrString("combo-mode").narrowData());
    if (mode < 0 || owner->getAttrString("combo-mode").length() == 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), owner->getFullName(), kInvalidComboMode);
    comboMode = mode;
    const int32_t peakMode = comboModeOf(owner->getAttrString("combo-mode-peak").narrowData());
    if (peakMode < 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), owner->getFullName(),
                          kInvalidComboModePeak);
    comboModePeak = peakMode;
    CLevelMeterValueSource* channelList = nullptr;
    CLevelMeterValueSource* inputLabels = nullptr;
    if (owner->getAttrBool("use-channel-routing")) {
        KEL_TRY_IN(findValueList(owner, "audio-channels-list", channelList), owner->getFullName());
        KEL_TRY_IN(findValueList(owner, "audio-in-channel-labels", inputLabels), owner->getFullName());
    }
    for (CObject* child : owner->children()) {
        auto* listener = dynamic_cast<CLevelMeterListener*>(child);
        if (!listener) continue;
        // Added before binding, so count() - 1 is this listener's own index. Other children take
        // no number: for a label followed by two listeners, the listeners get 0 and 1.
        listeners.add(listener);
        listener->bindToOwner(listeners.count() - 1, channelList, inputLabels);
    }
    return nullptr;
}

} // namespace kel
