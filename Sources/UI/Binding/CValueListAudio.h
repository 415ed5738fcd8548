// The value list that fills itself from the audio side ("ui:value-list"): channel-group names, the
// current group, internal channels, inputs and outputs, routing labels, evenly spaced values of a
// range, the values of an enumeration or the value texts of a parameter's elements, chosen by
// "mode". It reads the audio side through UI parameters it creates as its own children, the
// counts of the interface client and the group selector, and rebuilds when any of them changes.
// Main thread only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Binding/CValueList.h"

#include <cstdint>

namespace kel {

class CAudioInterfaceClient;
class CParamGroupSelector;
class CUIParam;

struct CValueListAudioParam {
    bool isActive = false;
    CUIParam* param = nullptr; // not owned: a child of the list
};

class CValueListAudio : public CValueList, public CUIParamUpdateHandler {
public:
    enum Mode : int32_t {
        kManual = 0,
        kGroups = 1,
        kCurGroup = 2,
        kChannels = 3,
        kIns = 4,
        kMinMax = 5,
        kOuts = 6,
        kRoutingLabels = 7,
        kEnumValue = 8,
        kParamValues = 9,
    };
    // Kinds of UI parameter, by the short name each announces itself with.
    enum Kind : int32_t {
        kGrouping = 0,
        kGroupNames = 1,
        kInChannelNames = 2,
        kInRouting = 3,
        kMsPairs = 6,
        kSideChain = 7,
        kChannelMute = 8,
        kValue = 9,
        kGroupColor = 10,
    };
    enum RoutingLabelMode : int32_t {
        kFull = 0,
        kActiveChannels = 1,
        kActiveChannelNames = 2,
        kActiveInChannelLabels = 3,
        kActiveGroups = 4,
        kActiveGroupsWithChannels = 5,
        kActiveGroupPerChannel = 6,
    };

    CValueListAudio() = default;

    // CValueList's init, the mode and its options, the references and the mode's UI parameters.
    // Errors: an unknown "mode" or "routing-label-mode", no interface client, a UI parameter that
    // could not be made. [main thread]
    CError* init() override;

    // Handler operations: announce, activity, change (a rebuild). [main thread]
    void onUIParamRegister(CUIParam* uiParam) override;
    void onUIParamActive(CUIParam* uiParam) override;
    void onUIParamInactive(CUIParam* uiParam) override;
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;
    // "routing-label-show-all-groups", "value-count": rebuild on a new value. [main thread]
    virtual CError* attrRoutingLabelShowAllGroups();
    virtual CError* attrValueCount();
    // "group-change" ("index"): rebuild on a new index. [main thread]
    virtual CError* onGroupChange(CAttrMap& arguments);

    // The entries of the mode; nothing at all (not even "---") while not ready. [main thread]
    CError* collectValues(CStringArray& out) override;

    // The routing labels of the current tables (the "audio-routing-labels" mode). [main thread]
    CError* collectRoutingLabels(CStringArray& out);

    int32_t mode() const { return m_mode; }                 // [main thread]
    int32_t currentGroup() const { return m_currentGroup; } // [main thread]
    bool isReady() const { return m_isReady; }              // [main thread]
    const CString& format() const { return m_format; }      // [main thread]

    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    static int32_t kindOfName(const CString& shortName);
    CUIParam* paramOf(int32_t kind) const;
    // A parameter of the kind that takes part: announced and active.
    CUIParam* activeParamOf(int32_t kind) const;
    CString textOf(int32_t kind, int32_t element, int32_t mode = 0) const;
    double valueOf(int32_t kind, int32_t element) const;
    void bindGroupSelector();
    bool bindInterfaceClient();
    CError* createParam(int32_t kind, const char* bridge);
    void readinessStep(CUIParam* uiParam, bool active);
    CError* collectEnumValues(CStringArray& out);

    CMap<int, CValueListAudioParam> m_uiParams;
    int32_t m_currentGroup = -1;
    CString m_format;
    int32_t m_textStyle = -1;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_isReady = true;
    bool m_isHideReserve = false;
    bool m_isShowAllGroups = false;
    int32_t m_mode = kManual;
    CArray<int> m_requiredKinds;
    int32_t m_routingLabelMode = kFull;
    int32_t m_valueCount = 0;
    double m_minValue = 0.0;
    double m_maxValue = 0.0;
};

} // namespace kel
