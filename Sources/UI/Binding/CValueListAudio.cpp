/*
 * Fills a value list from the audio side: channel, group and routing names, parameter texts or
 * evenly spaced numbers, as the "mode" attribute selects. init picks the mode, notes which kinds
 * of UI parameter it requires and creates them as children, which announce themselves through
 * onUIParamRegister. Activity news pass through readinessStep, which rebuilds when readiness
 * flips, while value, group and count changes rebuild directly. Rebuilds run through
 * CValueList::updateValues, which calls collectValues here; while m_isReady is false that yields
 * an empty list.
 */
#include "UI/Binding/CValueListAudio.h"

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Core/Base/CError.h"
#include "Core/Base/CNumberFormat.h"
#include "Core/Base/KelMath.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CUIParam.h"

#include <cmath>

#define KEL_SOURCE "UI/CValueListAudio"

namespace kel {

namespace {

// One row of a lookup table. lookUp returns -1 for an unknown text, so no row may use a negative
// value: init treats one as an error and onUIParamRegister ignores it.
struct CNamedValue {
    const char* text;
    int32_t value;
};

constexpr CNamedValue kModes[] = {
    {"manual", CValueListAudio::kManual},
    {"audio-groups", CValueListAudio::kGroups},
    {"audio-curgroup", CValueListAudio::kCurGroup},
    {"audio-channels", CValueListAudio::kChannels},
    {"audio-ins", CValueListAudio::kIns},
    {"audio-min-max", CValueListAudio::kMinMax},
    {"audio-outs", CValueListAudio::kOuts},
    {"audio-routing-labels", CValueListAudio::kRoutingLabels},
    {"audio-enum-value", CValueListAudio::kEnumValue},
    {"audio-param-values", CValueListAudio::kParamValues},
};

constexpr CNamedValue kRoutingLabelModes[] = {
    {"full", CValueListAudio::kFull},
    {"active-channels", CValueListAudio::kActiveChannels},
    {"active-channel-names", CValueListAudio::kActiveChannelNames},
    {"active-in-channel-labels", CValueListAudio::kActiveInChannelLabels},
    {"active-groups", CValueListAudio::kActiveGroups},
    {"active-groups-with-channels", CValueListAudio::kActiveGroupsWithChannels},
    {"active-group-per-channel", CValueListAudio::kActiveGroupPerChannel},
};

// Read in both directions: createParam names a child by its kind, and onUIParamRegister turns the
// short name back into the kind. A kind without a row here would not be recognised when its child
// announces itself.
constexpr CNamedValue kKindNames[] = {
    {"ui-param-grouping", CValueListAudio::kGrouping},
    {"ui-param-group-names", CValueListAudio::kGroupNames},
    {"ui-param-in-channel-names", CValueListAudio::kInChannelNames},
    {"ui-param-in-routing", CValueListAudio::kInRouting},
    {"ui-param-ms-pairs", CValueListAudio::kMsPairs},
    {"ui-param-sidechain", CValueListAudio::kSideChain},
    {"ui-param-channel-mute", CValueListAudio::kChannelMute},
    {"ui-param-value", CValueListAudio::kValue},
    {"ui-param-group-color", CValueListAudio::kGroupColor},
};

template <size_t N>
int32_t lookUp(const CNamedValue (&table)[N], const CString& text) {
    for (const CNamedValue& entry : table)
        if (text.equals(entry.text)) return entry.value;
    return -1;
}

const char* kindName(int32_t kind) {
    for (const CNamedValue& entry : kKindNames)
        if (entry.value == kind) return entry.text;
    return "";
}

} // namespace

int32_t CValueListAudio::kindOfName(const CString& shortName) {
    return lookUp(kKindNames, shortName);
}

CUIParam* CValueListAudio::paramOf(int32_t kind) const {
    const auto* node = m_uiParams.find(kind);
    return node ? node->value.param : nullptr;
}

CUIParam* CValueListAudio::activeParamOf(int32_t kind) const {
    const auto* node = m_uiParams.find(kind);
    return node && node->value.isActive ? node->value.param : nullptr;
}

// An absent or inactive parameter gives an empty text rather than an error; the group and input
// modes turn that into "?".
CString CValueListAudio::textOf(int32_t kind, int32_t element, int32_t mode) const {
    CString text;
    CUIParam* p = paramOf(kind);
    if (p && p->isActive()) p->getValueText(element, text, mode, -1, 0);
    return text;
}

double CValueListAudio::valueOf(int32_t kind, int32_t element) const {
    CUIParam* p = paramOf(kind);
    return p ? p->getValue(element).v[0] : 0.0;
}

// The selector's group is read once here because subscribing to "group-change" gives no starting
// value; the list would otherwise keep its initial group until the first event.
void CValueListAudio::bindGroupSelector() {
    m_groupSelector.init(this, CString::emptyString, CString::emptyString, nullptr,
                         CString("group-selector"));
    m_groupSelector.reportMissing = true;
    m_groupSelector.addEvent(CString("group-change"), CString("group-change"));
    // Without a selector the list keeps following no group (-1).
    if (CParamGroupSelector* selector = m_groupSelector.resolve()) m_currentGroup = selector->getGroup();
}

bool CValueListAudio::bindInterfaceClient() {
    m_interfaceClient.init(this, CString("ui.interface-client"), CString::emptyString, nullptr,
                           CString::emptyString);
    m_interfaceClient.reportMissing = true;
    return m_interfaceClient.resolve() != nullptr;
}

// The child announces itself while it is being made, so its name, bridge and attributes must be
// complete in this one call. Only the value parameter is handed the list's own "group-selector".
CError* CValueListAudio::createParam(int32_t kind, const char* bridge) {
    CAttrMap attributes;
    attributes.findOrInsertCStr("bridge")->value.setTextCStr(bridge);
    if (kind == kValue)
        attributes.findOrInsertCStr("group-selector")->value.setText(getAttrString("group-selector"));
    CUIParam* created = nullptr;
    KEL_TRY_IN(
        createChild(created, getAttrString("ui-param-tag"), CString(kindName(kind)), true, &attributes),
        getFullName());
    return nullptr;
}

CError* CValueListAudio::init() {
    KEL_TRY_IN(CValueList::init(), getFullName());
    const CString modeText = getAttrString("mode");
    m_mode = lookUp(kModes, modeText);
    if (m_mode < 0)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1"),
            modeText);
    m_isHideReserve = getAttrBool("is-hide-reserve");
    m_isShowAllGroups = getAttrBool("routing-label-show-all-groups");
    m_valueCount = getAttrInt("value-count");
    const CString bridge = getAttrString("bridge");

    // Mode, options and required kinds are set before the children are made, because news from a
    // child can already reach readinessStep and start a rebuild that reads them.
    switch (m_mode) {
    case kCurGroup:
        m_requiredKinds.add(kGroupNames);
        bindGroupSelector();
        break;
    case kMinMax: {
        m_maxValue = getAttrDouble("max-value");
        m_minValue = getAttrDouble("min-value");
        const CString formatId = getAttrString("format-id");
        // The style decides how collectValues prints a bound parameter: 1 and 2 go to normToText
        // with a position from 0 to 1, while -1 prints the text of element i instead. "normal"
        // gives 2, an unknown id -1.
        m_textStyle = formatId.equals("knob-circle")                                      ? 1
                      : formatId.equals("automation-string") || formatId.equals("normal") ? 2
                                                                                          : -1;
        // The format is printed only without a value parameter; a bad one is made safe here once.
        m_format = bridge.isEmpty() ? checkDoubleFormat(getAttrString("format"), getFullName())
                                    : getAttrString("format");
        break;
    }
    case kEnumValue:
    case kParamValues:
        m_requiredKinds.add(kValue);
        break;
    case kGroups:
    case kChannels:
    case kIns:
    case kOuts:
    case kRoutingLabels:
        if (!bindInterfaceClient())
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                              CString("@kelstr_CValueListAudio_updateValues_NoInterfaceClient Unable to "
                                      "locate interface client."));
        if (m_mode == kGroups) {
            m_requiredKinds.add(kGroupNames);
            // The client's event is mapped to "update-values", whose handler from CValueList runs
            // the rebuild, so this class needs no handler of its own for it.
            m_interfaceClient.addEvent(CString("update-group-count"), CString("update-values"));
        } else if (m_mode == kChannels) {
            m_interfaceClient.addEvent(CString("update-internal-channel-count"), CString("update-values"));
        } else if (m_mode == kIns || m_mode == kOuts) {
            m_interfaceClient.addEvent(CString("update-io-channel-counts"), CString("update-values"));
        } else {
            // The list cannot become ready before these four have announced themselves. The
            // optional parameters created further down are not listed, yet once registered they
            // must be active too, because readinessStep checks the registered ones as well.
            for (int kind : {int(kInRouting), int(kGroupNames), int(kInChannelNames), int(kGrouping)})
                m_requiredKinds.add(kind);
            const CString labelMode = getAttrString("routing-label-mode");
            m_routingLabelMode = lookUp(kRoutingLabelModes, labelMode);
            if (m_routingLabelMode < 0)
                return chainError(
                    nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                    CString("@kelstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing "
                            "label mode specified: %1"),
                    labelMode);
            if (m_routingLabelMode != kActiveGroups && m_routingLabelMode != kActiveGroupsWithChannels)
                bindGroupSelector();
            m_interfaceClient.addEvent(CString("update-io-channel-counts"), CString("update-values"));
        }
        break;
    default:
        break;
    }

    // The UI parameters of the mode, as children; each announces itself while it is made.
    switch (m_mode) {
    case kGroups:
    case kCurGroup:
        KEL_TRY_IN(createParam(kGroupNames, "ui.group-names-bridge"), getFullName());
        break;
    case kIns:
        KEL_TRY_IN(createParam(kInChannelNames, "ui.in-channel-names-bridge"), getFullName());
        break;
    case kRoutingLabels:
        KEL_TRY_IN(createParam(kInChannelNames, "ui.in-channel-names-bridge"), getFullName());
        KEL_TRY_IN(createParam(kGroupNames, "ui.group-names-bridge"), getFullName());
        KEL_TRY_IN(createParam(kGrouping, "ui.grouping-bridge"), getFullName());
        KEL_TRY_IN(createParam(kInRouting, "ui.in-routing-bridge"), getFullName());
        // This parameter and the two after it are made only where their bridge object is found;
        // otherwise the list can become ready without them.
        if (findObject(CString("ui.ms-pairs-bridge")))
            KEL_TRY_IN(createParam(kMsPairs, "ui.ms-pairs-bridge"), getFullName());
        if (findObject(CString("ui.sidechain-bridge")))
            KEL_TRY_IN(createParam(kSideChain, "ui.sidechain-bridge"), getFullName());
        if (findObject(CString("ui.sidechain-mute-bridge")))
            KEL_TRY_IN(createParam(kChannelMute, "ui.sidechain-mute-bridge"), getFullName());
        break;
    case kMinMax:
    case kEnumValue:
    case kParamValues:
        // In "audio-min-max" an empty bridge is a valid choice: no parameter is made, and
        // collectValues prints numbers between m_minValue and m_maxValue.
        if (!bridge.isEmpty()) {
            const CString text = CString::initNarrowCopy(bridge);
            KEL_TRY_IN(createParam(kValue, text.narrowData()), getFullName());
        }
        break;
    default:
        break;
    }
    return nullptr;
}

void CValueListAudio::onUIParamRegister(CUIParam* uiParam) {
    const int32_t kind = kindOfName(uiParam->getShortName());
    if (kind < 0) return;
    CValueListAudioParam& entry = m_uiParams.findOrInsert(kind)->value;
    entry.param = uiParam;
    entry.isActive = uiParam->isActive();
}

// Stores one parameter's new state and rebuilds only when the combined state flips. If one of four
// parameters is inactive and turns active, the state goes from false to true and the list is
// filled; if a second one turns inactive instead, it is false before and after and nothing
// happens. m_isReady is set before updateValues because collectValues reads it.
void CValueListAudio::readinessStep(CUIParam* uiParam, bool active) {
    for (int32_t i = 0; i < m_requiredKinds.count(); ++i)
        if (!m_uiParams.find(m_requiredKinds[i])) {
            m_isReady = false;
            return;
        }
    bool wasAllActive = true;
    for (auto* node = m_uiParams.first(); node; node = node->next())
        wasAllActive = wasAllActive && node->value.isActive;
    bool allActive = true;
    for (auto* node = m_uiParams.first(); node; node = node->next()) {
        if (node->value.param == uiParam) node->value.isActive = active;
        allActive = allActive && node->value.isActive;
    }
    m_isReady = allActive;
    if (m_isReady != wasAllActive) {
        // The callback returns nothing, so the error is logged and destroyed here instead of being
        // passed up.
        CError* error = updateValues();
        CError::log(error);
        CError::destroy(error);
    }
}

void CValueListAudio::onUIParamActive(CUIParam* uiParam) {
    readinessStep(uiParam, true);
}

void CValueListAudio::onUIParamInactive(CUIParam* uiParam) {
    readinessStep(uiParam, false);
}

// Which elements changed does not matter: the whole list is rebuilt, and updateValues sends no
// event when the texts come out the same.
CError* CValueListAudio::onUIParamChange(CUIParam*, int32_t, int32_t) {
    KEL_TRY_IN(updateValues(), getFullName());
    return nullptr;
}

CError* CValueListAudio::attrRoutingLabelShowAllGroups() {
    const bool value = getAttrBool("routing-label-show-all-groups");
    if (value == m_isShowAllGroups) return nullptr;
    m_isShowAllGroups = value;
    KEL_TRY_IN(updateValues(), getFullName());
    return nullptr;
}

CError* CValueListAudio::attrValueCount() {
    const int32_t value = getAttrInt("value-count");
    if (value == m_valueCount) return nullptr;
    m_valueCount = value;
    KEL_TRY_IN(updateValues(), getFullName());
    return nullptr;
}

CError* CValueListAudio::onGroupChange(CAttrMap& arguments) {
    // A missing or unreadable "index" counts as -1, no group, for which "audio-curgroup" shows
    // "?".
    int32_t index = -1;
    if (CAttrMap::CNode* node = arguments.findCStr("index"))
        if (!node->value.readInt(index)) index = -1;
    if (index == m_currentGroup) return nullptr;
    m_currentGroup = index;
    KEL_TRY_IN(updateValues(), getFullName());
    return nullptr;
}

CError* CValueListAudio::collectEnumValues(CStringArray& out) {
    CUIParam* p = paramOf(kValue);
    if (!p) return nullptr;
    const bool indexMode = getAttrBool("is-enum-index-mode");
    int32_t min = getAttrInt("enum-min-index");
    int32_t max = getAttrInt("enum-max-index");
    // Outside index mode the bounds are the parameter's own limits, rounded, and i is a value put
    // through the bridge. In index mode i is an element number whose text textOf reads.
    if (!indexMode) {
        min = roundHalfAway(p->getMinValue(0));
        max = roundHalfAway(p->getMaxValue(0));
    }
    // A range needs at least two values: with min and max equal nothing is listed.
    if (max == 8388608 || max <= min) return nullptr;
    const bool addEmpty = getAttrBool("add-empty-value");
    const CString& separator = getAttrString("separator-char");
    bool numbering = false;
    for (int32_t i = min; i <= max; ++i) {
        CString text;
        if (indexMode) {
            out.add(textOf(kValue, i));
            continue;
        }
        if (numbering) {
            if (i == 0 && addEmpty) continue; // the "---" entry stands for 0
            text = CString::fromInt(i);
            // Titles are cut at the last separator, so with "|" the entry "2|2" gets the title "2"
            // while its item keeps the number behind the separator.
            if (!separator.isEmpty() && addEmpty) {
                text.append(separator);
                text.append(CString::fromInt(i));
            }
        } else if (CParamBridge* bridge = p->bridge()) {
            bridge->valueToText(text, 0, 0, double(i));
        }
        // A first text of "Reserve" switches to plain numbers. For 0 to 3, --i and the loop's ++i
        // lead back to 0 and the list reads "0" to "3"; with "add-empty-value" the 0 is left out
        // and it reads "1" to "3". Testing numbering keeps the restart from happening twice.
        if (i == min && !numbering && text.equals("Reserve")) {
            numbering = true;
            --i; // start again at min, now numbering
            continue;
        }
        // Ends the list instead of skipping one entry, so what follows is dropped too: "A", "B",
        // "Reserve", "C" gives "A" and "B".
        if (m_isHideReserve && text.equals("Reserve")) break;
        out.add(text);
    }
    return nullptr;
}

CError* CValueListAudio::collectValues(CStringArray& out) {
    if (!m_isReady) {
        // This also drops the "---" and manual entries that updateValues added before the call, so
        // a list that is not ready is wholly empty.
        out.clear();
        return nullptr;
    }
    CAudioInterfaceClient* client = m_interfaceClient.resolve();
    switch (m_mode) {
    case kManual:
        if (!getAttrBool("is-add-manual-items")) KEL_TRY_IN(collectManualItems(this, out), getFullName());
        break;
    case kGroups:
        for (int32_t i = 0; client && i < client->groupCount(); ++i) {
            const CString name = textOf(kGroupNames, i);
            // The placeholder keeps one entry per group, so the position behind the fixed entries
            // still tells the group index.
            out.add(name.isEmpty() ? CString("?") : name);
        }
        break;
    case kCurGroup: {
        const CString name = m_currentGroup != -1 ? textOf(kGroupNames, m_currentGroup) : CString();
        out.add(name.isEmpty() ? CString("?") : name);
        break;
    }
    case kChannels:
        for (int32_t i = 0; client && i < client->intChannelCount(); ++i) {
            CString text;
            text.appendChar(char32_t(49 + i));
            out.add(text);
        }
        break;
    case kIns: {
        const int32_t n = client ? client->inputChannelCount() : 0;
        const int32_t s = client ? client->sideChainChannelCount() : 0;
        for (int32_t i = 0; i < n; ++i) {
            CString name = textOf(kInChannelNames, i);
            if (name.isEmpty()) name = "?";
            // The side chain inputs are the last s of the n inputs: with n 4 and s 2, the names at
            // 2 and 3 are put in brackets.
            if (i >= n - s) {
                CString wrapped("(");
                wrapped.append(name);
                wrapped.append(")");
                name = wrapped;
            }
            out.add(name);
        }
        break;
    }
    case kMinMax: {
        CUIParam* p = paramOf(kValue);
        for (int32_t i = 0; i < m_valueCount; ++i) {
            // Positions run evenly from 0 to 1, so five values give 0, 0.25, 0.5, 0.75 and 1. A
            // single value takes the middle, which also avoids a division by zero.
            const double f = m_valueCount == 1 ? 0.5 : double(i) / double(m_valueCount - 1);
            if (p) {
                CString text;
                if (m_textStyle == -1)
                    text = textOf(kValue, i);
                else if (CParamBridge* bridge = p->bridge())
                    bridge->normToText(text, 0, m_textStyle, f);
                out.add(text);
            } else {
                // Linear between the limits: from -60 to 0 with five values, i = 1 has f = 0.25
                // and gives -45, printed with m_format.
                out.add(formatDoubleC(m_format, m_minValue + (m_maxValue - m_minValue) * f, 128));
            }
        }
        break;
    }
    case kOuts:
        // Outputs are numbered from 1, so two of them give "OUT1" and "OUT2"; without a client
        // nothing is added.
        for (int32_t i = 0; client && i < client->outputChannelCount(); ++i)
            out.add(CString::concatStr(CString("OUT"), CString::fromInt(i + 1)));
        break;
    case kRoutingLabels:
        KEL_TRY_IN(collectRoutingLabels(out), getFullName());
        break;
    case kEnumValue:
        KEL_TRY_IN(collectEnumValues(out), getFullName());
        break;
    case kParamValues:
        if (CUIParam* p = paramOf(kValue)) {
            const int32_t n = p->getElementCount(-1);
            for (int32_t i = 0; i < n; ++i) out.add(textOf(kValue, i, 1));
        }
        break;
    default:
        break;
    }
    return nullptr;
}

void CValueListAudio::registerTypeEvents(CObjectTypeRecord& record) {
    // The base registration supplies "update-values", which the client events bound in init depend
    // on.
    CValueList::registerTypeEvents(record);
    record.setAttrHandler("routing-label-show-all-groups", [](CObject* o, CAttrValue&) {
        return static_cast<CValueListAudio*>(o)->attrRoutingLabelShowAllGroups();
    });
    record.setAttrHandler("value-count", [](CObject* o, CAttrValue&) {
        return static_cast<CValueListAudio*>(o)->attrValueCount();
    });
    record.setEventParamHandler("group-change", [](CObject* o, CAttrMap& arguments) {
        return static_cast<CValueListAudio*>(o)->onGroupChange(arguments);
    });
}

} // namespace kel
