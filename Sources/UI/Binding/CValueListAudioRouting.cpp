// The routing labels of the audio value list: the plug-in's channel routing (inputs feeding each
// internal channel, mid/side pairs, side-chains, muted channels, channel groups) turned into the
// texts of channel selectors and group lists. The tables are built afresh at every rebuild.
#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Core/Base/CError.h"
#include "UI/Binding/CDynListObject.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueListAudio.h"
#include "UI/Binding/ItemTextAvailability.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#define KEL_SOURCE "UI/CValueListAudioRouting"

namespace kel {

namespace {

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t roundLabelValue(double v) {
    return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// Code point 49 is "1", so channel 0 gives "1" and channel 8 gives "9". The result is one
// character, not a formatted number.
CString channelChar(int32_t channel) {
    CString text;
    text.appendChar(char32_t(49 + channel));
    return text;
}
} // namespace

// Works in two stages: the first fills lookup tables from the parameters, the second walks the
// channels once and writes entries for m_routingLabelMode. The two group modes only collect groups
// in that walk and write their entries in a last loop. Names, routing and grouping are required,
// and without one of them the list stays empty without an error. Pairs, side-chain, mute and
// colour come from activeParamOf and are skipped when null.
CError* CValueListAudio::collectRoutingLabels(CStringArray& out) {
    CAudioInterfaceClient* client = m_interfaceClient.resolve();
    CUIParam* names = paramOf(kInChannelNames);
    CUIParam* routing = paramOf(kInRouting);
    CUIParam* grouping = paramOf(kGrouping);
    CUIParam* pairsParam = activeParamOf(kMsPairs);
    CUIParam* sideChainParam = activeParamOf(kSideChain);
    CUIParam* muteParam = activeParamOf(kChannelMute);
    CUIParam* colorParam = activeParamOf(kGroupColor);
    if (!names || !routing || !grouping) return nullptr;

    std::vector<CString> inputNames;
    std::map<int32_t, std::vector<int32_t>> routed; // channel -> inputs
    std::map<int32_t, std::vector<int32_t>> pairs;  // pair -> channels
    std::map<int32_t, int32_t> pairCode;            // channel -> pair, + 1000 for the second
    std::map<int32_t, int32_t> sideChain;           // channel -> channel feeding its side-chain
    std::vector<bool> muted;
    std::map<int32_t, int32_t> groupsSeen;

    const int32_t channelCount = grouping->getElementCount(-1);
    muted.assign(size_t(std::max(channelCount, 0)), false);
    // A channel outside the table counts as not muted, so callers need no range check of their
    // own.
    auto isMuted = [&](int32_t ch) { return ch >= 0 && ch < int32_t(muted.size()) && muted[size_t(ch)]; };
    if (muteParam) {
        const int32_t n = muteParam->getElementCount(-1);
        for (int32_t w = 0; w < n; ++w)
            if (muteParam->getValue(w).v[0] >= 0.5) {
                // The mute parameter may have more elements than the grouping, which sized the
                // table, so the table grows to fit.
                if (w >= int32_t(muted.size())) muted.resize(size_t(w) + 1, false);
                muted[size_t(w)] = true;
            }
    }
    const int32_t inputCount = client ? client->inputChannelCount() : 0;
    for (int32_t i = 0; i < inputCount; ++i) {
        CString name = textOf(kInChannelNames, i);
        // An unnamed input still takes its place as "?", because the routing refers to inputs by
        // position.
        inputNames.push_back(name.isEmpty() ? CString("?") : name);
    }
    // The smaller count keeps each input index stored in routed valid for inputNames, which
    // joined() reads without a check.
    const int32_t routedInputs = std::min(routing->getElementCount(-1), int32_t(inputNames.size()));
    for (int32_t i = 0; i < routedInputs; ++i) {
        const int32_t v = roundLabelValue(routing->getValue(i).v[0]);
        // Routing values are one-based, and 0 or less means not routed. If inputs 0 and 1 both
        // hold 2, routed[1] becomes {0, 1}.
        if (v > 0) routed[v - 1].push_back(i);
    }
    if (pairsParam) {
        const int32_t n = pairsParam->getElementCount(-1);
        for (int32_t c = 0; c < n; ++c) {
            const int32_t p = roundLabelValue(pairsParam->getValue(c).v[0]);
            // Pair values are one-based too. A channel without inputs is left out, so its partner
            // remains alone and the size check below drops the pair.
            if (p > 0 && routed.count(c)) pairs[p - 1].push_back(c);
        }
        for (const auto& [pair, channels] : pairs) {
            if (channels.size() != 2) continue; // only two-channel pairs form mid and side
            // The lower channel becomes mid and the higher one side, since channels were added in
            // ascending order. A pair value of 3 on channels 4 and 5 gives the codes 2 and 1002.
            pairCode[channels[0]] = pair;
            pairCode[channels[1]] = pair + 1000;
        }
    }
    if (sideChainParam) {
        const int32_t n = sideChainParam->getElementCount(-1);
        for (int32_t c = 0; c < n; ++c) {
            const int32_t s = roundLabelValue(sideChainParam->getValue(c).v[0]);
            // Unlike routing and pairs, this value is a zero-based channel: 0 means channel 0 and
            // a negative value means none. A channel naming itself is ignored.
            if (s >= 0 && s != c && routed.count(c)) sideChain[c] = s;
        }
    }
    auto joined = [&](int32_t ch) {
        CString text;
        auto it = routed.find(ch);
        if (it == routed.end()) return text;
        for (size_t k = 0; k < it->second.size(); ++k) {
            if (k) text.append("+");
            text.append(inputNames[size_t(it->second[k])]);
        }
        return text;
    };
    auto isShown = [&](int32_t ch, int32_t g) {
        return !isMuted(ch) && (g == m_currentGroup || m_isShowAllGroups);
    };

    const int32_t mode = m_routingLabelMode;
    // Writes one entry per channel, so an entry's position is its channel number. Muted, hidden
    // and unrouted channels hold their place with "-1".
    if (mode == kActiveGroupPerChannel) {
        for (int32_t ch = 0; ch < channelCount; ++ch) {
            const int32_t g = roundLabelValue(grouping->getValue(ch).v[0]);
            out.add(isShown(ch, g) && routed.count(ch) ? CString::fromInt(g) : CString("-1"));
        }
        return nullptr;
    }

    const bool groupModes = mode == kActiveGroups || mode == kActiveGroupsWithChannels;
    for (int32_t ch = 0; ch < channelCount; ++ch) {
        if (isMuted(ch)) continue;
        const int32_t g = roundLabelValue(grouping->getValue(ch).v[0]);
        // The group is noted before the channel's inputs are looked at, so kActiveGroups also
        // lists a group whose unmuted channels have no input. emplace leaves a count that is
        // already there untouched.
        if (groupModes)
            groupsSeen.emplace(g, 0);
        else if (!isShown(ch, g))
            continue;
        CString text;
        bool multi = false;
        auto code = pairCode.find(ch);
        if (code != pairCode.end()) {
            const int32_t k = code->second;
            // Both channels of a pair list the same two members in the same order and differ only
            // in the letter. With L on the first and R on the second, they read "m(L & R)" and
            // "s(L & R)".
            const std::vector<int32_t>& members = pairs[k < 1000 ? k : k - 1000];
            text = k < 1000 ? "m(" : "s(";
            text.append(joined(members[0]));
            text.append(" & ");
            text.append(joined(members[1]));
            text.append(")");
        } else if (routed.count(ch)) {
            text = joined(ch);
            multi = routed[ch].size() > 1;
        }
        // These modes name a channel by its first input alone, paired channels included. With L
        // and R on channel 0, the entry is "L", or "L;1" in kActiveInChannelLabels.
        if ((mode == kActiveChannelNames || mode == kActiveInChannelLabels) && routed.count(ch)) {
            for (int32_t input : routed[ch]) {
                if (input >= int32_t(inputNames.size())) continue;
                CString entry = inputNames[size_t(input)];
                if (mode == kActiveInChannelLabels) {
                    entry.append(";");
                    entry.append(channelChar(ch));
                }
                out.add(entry);
                break;
            }
            text = CString();
        }
        if (text.isEmpty()) continue;
        if (mode == kActiveGroupsWithChannels) {
            ++groupsSeen[g];
        } else if (mode == kActiveChannels) {
            out.add(channelChar(ch));
        } else if (mode == kFull) {
            // Brackets keep several inputs together before the suffixes. Channel 0 with L and R,
            // side-chained from a channel fed by K, reads "(L+R):sc(K)[SUP]1[/SUP]". Pair texts
            // bring their own brackets and leave multi false.
            if (multi) {
                CString wrapped("(");
                wrapped.append(text);
                wrapped.append(")");
                text = wrapped;
            }
            auto sc = sideChain.find(ch);
            if (sc != sideChain.end() && routed.count(sc->second)) {
                text.append(":sc(");
                text.append(joined(sc->second));
                text.append(")");
            }
            text.append("[SUP]");
            text.append(channelChar(ch));
            text.append("[/SUP]");
            out.add(text);
        }
    }
    if (!groupModes) return nullptr;

    if (getAttrBool("routing-label-disable-current") && !m_groupSelector.resolve()) bindGroupSelector();
    CStringArray colors;
    if (colorParam) {
        // Stays null when no swatch is found. The colours are then empty and the groups are listed
        // without chips.
        CDynListObject* swatch = nullptr;
        KEL_TRY_IN(findObjectByAttr(swatch, CString("group-color-swatch"), true), getFullName());
        if (swatch) {
            swatch->resetItemStates(0);
            swatch->isCompactItems = false;
            swatch->getItems(0, colors);
        }
    }
    // The map is sorted by key, so groups appear in ascending order whatever channel they were met
    // on.
    for (const auto& [g, channels] : groupsSeen) {
        if (mode == kActiveGroupsWithChannels && channels == 0) continue;
        CString name = textOf(kGroupNames, g);
        if (name.isEmpty()) name = "?";
        // Colours are filled only when colorParam is set, so this test also guards its use below.
        if (colors.count() > 0) {
            // A colour index outside the swatch's colours gives the group no chip rather than a
            // text read from past the list.
            const int32_t color = roundLabelValue(colorParam->getValue(0, g).v[0]);
            if (color >= 0 && color < colors.count()) {
                CString chip = colors[color];
                chip.append(" ");
                chip.append(name);
                name = chip;
            }
        }
        name.append(";");
        // The number after ";" is one-based, so group 0 ends in ";1", while kActiveGroupPerChannel
        // writes the group value itself.
        name.append(CString::fromInt(g + 1));
        if (g == m_currentGroup) name = markTextAvailability(name, false);
        out.add(name);
    }
    return nullptr;
}

} // namespace kel
