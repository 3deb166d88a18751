// Routing labels: CValueListAudio::buildEntries, the entries of mode
// "audio-routing-labels".
//
// Internal channels are fed from the host's inputs through the routing
// parameter (element i: 1 + the channel input i feeds, 0 for none), grouped
// by the grouping parameter, optionally coded as mid/side pairs, given a
// side-chain source or muted. "routing-label-mode" picks the list:
//   0 "full"                         "(a+b)[SUP]A[/SUP]", "m(a & b)...",
//                                    ":sc(...)" for a side-chain source;
//   1 "active-channels"              the letter of each labelled channel;
//   2 "active-channel-names"         the name of each feeding input;
//   3 "active-groups"                "name;n" per group with an unmuted
//                                    channel;
//   4 "active-groups-with-channels"  the same per group with a labelled
//                                    channel;
//   5 "active-group-per-channel"     the group of each channel, or -1.
// Modes 0 to 2 and 5 keep to the current group unless
// "routing-label-show-all-groups" is on; in modes 3 and 4 the current group's
// entry is marked "[N/A]".
//
// Raw values from the parameters are only compared or used as map keys, never
// as array indices: a routing value of 1e9 feeds a channel that does not
// exist and is simply never asked for. Non-finite values route nothing and
// belong to no group.
#include "UI/Lists/CValueListAudio.h"

#include "UI/Lists/CValueListAudioSites.h"

#include "Core/Text/CErrorList.h"
#include "Core/Text/Utf8.h"
#include "UI/Params/CUIParam.h"

#include <map>
#include <string>
#include <vector>

namespace brm {

namespace {

using namespace value_list_audio_sites;

// "No group": never equal to a current group, which is a 32-bit number.
constexpr int64_t kNoGroup = INT64_MIN;

// The first component of element i, rounded; false when it is no finite
// number.
bool roundedValue(CUIParam* param, int32_t index, int32_t group, int32_t& out) {
    double record[4] = {0.0, 0.0, 0.0, 0.0};
    param->getPlainValue(record, index, group);
    return CValueListAudio::toInt32(record[0], out);
}

CString joinNames(const std::vector<int32_t>& inputs, const std::vector<CString>& names) {
    CString out;
    for (size_t k = 0; k < inputs.size(); ++k) {
        if (k > 0)
            out.append(CString("+"));
        out.append(names[size_t(inputs[k])]);
    }
    return out;
}

CString decimal(int64_t value) { return CString(std::to_string(value).c_str()); }

// The channels that the mute parameter marks (value 0.5 or more).
std::map<int64_t, bool> readMuted(CUIParam* muteParam) {
    std::map<int64_t, bool> muted;
    if (!muteParam)
        return muted;
    const int32_t n = muteParam->getElementCount(-1);
    for (int32_t c = 0; c < n; ++c) {
        double record[4] = {0.0, 0.0, 0.0, 0.0};
        muteParam->getPlainValue(record, c, -1);
        if (record[0] >= 0.5)
            muted[c] = true;
    }
    return muted;
}

} // namespace

// What the routing parameters say, read once per build.
struct CValueListAudio::RoutingTables {
    // A mid/side pair of exactly two channels.
    struct PairRole {
        int64_t mid;
        int64_t side;
    };

    std::map<int64_t, bool> muted;
    std::vector<CString> names;                    // input names
    std::map<int64_t, std::vector<int32_t>> feeds; // channel → inputs, ascending
    std::map<int64_t, PairRole> pairOf;
    std::map<int64_t, int64_t> sidechainOf;
    std::map<int64_t, int32_t> seen; // group → labelled channels

    bool hasFeed(int64_t c) const {
        auto it = feeds.find(c);
        return it != feeds.end() && !it->second.empty();
    }
    void readFeeds(CUIParam* routingParam);
    void readPairs(CUIParam* pairsParam);
    void readSidechains(CUIParam* sidechainParam);
    // The label of channel c ("m(a & b)", "a+b", or empty without a feed);
    // severalInputs tells whether it joins more than one input.
    CString channelLabel(int64_t c, bool& severalInputs);
    // The entry of mode "full": the label, its side-chain source and the
    // channel letter.
    CString fullEntry(int64_t c, const CString& label, bool severalInputs);
};

void CValueListAudio::RoutingTables::readFeeds(CUIParam* routingParam) {
    const int32_t routingCount = routingParam->getElementCount(-1);
    const int32_t fed = routingCount < int32_t(names.size()) ? routingCount : int32_t(names.size());
    for (int32_t i = 0; i < fed; ++i) {
        int32_t r = 0;
        if (roundedValue(routingParam, i, -1, r) && r >= 1)
            feeds[int64_t(r) - 1].push_back(i);
    }
}

void CValueListAudio::RoutingTables::readPairs(CUIParam* pairsParam) {
    if (!pairsParam)
        return;
    std::map<int64_t, std::vector<int64_t>> pairs;
    const int32_t n = pairsParam->getElementCount(-1);
    for (int32_t c = 0; c < n; ++c) {
        int32_t v = 0;
        if (roundedValue(pairsParam, c, -1, v) && int64_t(v) - 1 >= 0 && hasFeed(c))
            pairs[int64_t(v) - 1].push_back(c);
    }
    for (const auto& [p, members] : pairs)
        if (members.size() == 2) {
            const PairRole pair{members[0], members[1]};
            pairOf[members[0]] = pair;
            pairOf[members[1]] = pair;
        }
}

void CValueListAudio::RoutingTables::readSidechains(CUIParam* sidechainParam) {
    if (!sidechainParam)
        return;
    const int32_t n = sidechainParam->getElementCount(-1);
    for (int32_t c = 0; c < n; ++c) {
        int32_t s = 0;
        if (roundedValue(sidechainParam, c, -1, s) && s >= 0 && s != c && hasFeed(c))
            sidechainOf[c] = s;
    }
}

CString CValueListAudio::RoutingTables::channelLabel(int64_t c, bool& severalInputs) {
    CString label;
    severalInputs = false;
    auto pair = pairOf.find(c);
    if (pair != pairOf.end()) {
        label = pair->second.mid == c ? "m(" : "s(";
        label.append(joinNames(feeds[pair->second.mid], names));
        label.append(CString(" & "));
        label.append(joinNames(feeds[pair->second.side], names));
        label.append(CString(")"));
    } else if (hasFeed(c)) {
        const std::vector<int32_t>& inputs = feeds[c];
        label = joinNames(inputs, names);
        severalInputs = inputs.size() > 1;
    }
    return label;
}

CString CValueListAudio::RoutingTables::fullEntry(int64_t c, const CString& label, bool severalInputs) {
    CString entry;
    if (severalInputs) {
        entry = "(";
        entry.append(label);
        entry.append(CString(")"));
    } else {
        entry = label;
    }
    auto sc = sidechainOf.find(c);
    if (sc != sidechainOf.end() && hasFeed(sc->second)) {
        entry.append(CString(":sc("));
        entry.append(joinNames(feeds[sc->second], names));
        entry.append(CString(")"));
    }
    entry.append(CString("[SUP]"));
    entry.append(channelLetter(c));
    entry.append(CString("[/SUP]"));
    return entry;
}

CString CValueListAudio::channelLetter(int64_t channel) {
    const int64_t code = int64_t('A') + channel;
    CString out;
    if (code < 0 || code > 0xFFFF) {
        out = "?";
        return out;
    }
    uint8_t utf8[kMaxUtf8Bytes];
    out.assignUtf8(utf8, uint32_t(encodeUtf8(uint32_t(code), utf8)));
    return out;
}

CError CValueListAudio::buildEntries(CStringPtrArray& values) {
    const auto takesPart = [this](Role role) -> CUIParam* {
        const RoleParams::Node* n = m_roleParams.find(int32_t(role));
        return n && n->value.active ? n->value.param : nullptr;
    };
    CUIParam* namesParam = roleParam(kRoleInChannelNames);
    CUIParam* routingParam = roleParam(kRoleInRouting);
    CUIParam* groupingParam = roleParam(kRoleGrouping);
    CUIParam* groupNamesParam = roleParam(kRoleGroupNames);
    if (!namesParam || !routingParam || !groupingParam || !groupNamesParam)
        return nullptr;
    CUIParam* muteParam = takesPart(kRoleChannelMute);
    CUIParam* pairsParam = takesPart(kRoleMsPairs);
    CUIParam* sidechainParam = takesPart(kRoleSidechain);
    CUIParam* colorParam = takesPart(kRoleGroupColor);
    const int32_t labelMode = m_routingLabelMode;

    RoutingTables routing;
    routing.muted = readMuted(muteParam);
    const uint32_t inputCount = clientCount(&CAudioInterfaceClient::inputChannelCount);
    routing.names.reserve(inputCount);
    for (uint32_t i = 0; i < inputCount; ++i)
        routing.names.push_back(nameText(namesParam, i));
    routing.readFeeds(routingParam);
    routing.readPairs(pairsParam);
    routing.readSidechains(sidechainParam);

    if (labelMode == kLabelActiveGroupPerChannel) {
        const int32_t channelCount = groupingParam->getElementCount(-1);
        for (int32_t c = 0; c < channelCount; ++c) {
            const int64_t g = channelGroup(groupingParam, c);
            const bool shown = routing.muted.count(c) == 0 && g != kNoGroup && isGroupInView(g) && routing.hasFeed(c);
            values.add(decimal(shown ? g : -1));
        }
        return nullptr;
    }
    addChannelEntries(values, routing, groupingParam);
    if (labelMode != kLabelActiveGroups && labelMode != kLabelActiveGroupsWithChannels)
        return nullptr;
    return addGroupEntries(values, routing, colorParam, groupNamesParam);
}

int64_t CValueListAudio::channelGroup(CUIParam* groupingParam, int32_t c) {
    int32_t g = 0;
    return roundedValue(groupingParam, c, -1, g) ? int64_t(g) : kNoGroup;
}

bool CValueListAudio::isGroupInView(int64_t g) const { return g == int64_t(m_currentGroup) || m_showAllGroups; }

// One pass over the channels: the entries of modes 0 to 2, and the groups
// seen (with their labelled channels) for modes 3 and 4.
void CValueListAudio::addChannelEntries(CStringPtrArray& values, RoutingTables& routing, CUIParam* groupingParam) {
    const int32_t labelMode = m_routingLabelMode;
    const int32_t channelCount = groupingParam->getElementCount(-1);
    for (int32_t c = 0; c < channelCount; ++c) {
        if (routing.muted.count(c) != 0)
            continue;
        const int64_t g = channelGroup(groupingParam, c);
        if (labelMode == kLabelActiveGroups || labelMode == kLabelActiveGroupsWithChannels) {
            if (g != kNoGroup)
                routing.seen.emplace(g, 0);
        } else if (!isGroupInView(g)) {
            continue;
        }

        bool severalInputs = false;
        const CString label = routing.channelLabel(c, severalInputs);
        if (labelMode == kLabelActiveChannelNames && routing.pairOf.count(c) == 0 && routing.hasFeed(c))
            for (int32_t input : routing.feeds[c])
                values.add(routing.names[size_t(input)]);
        if (label.isEmpty())
            continue;

        switch (labelMode) {
        case kLabelFull:
            values.add(routing.fullEntry(c, label, severalInputs));
            break;
        case kLabelActiveChannels:
            values.add(channelLetter(c));
            break;
        case kLabelActiveGroupsWithChannels:
            if (g != kNoGroup)
                ++routing.seen[g];
            break;
        default:
            break;
        }
    }
}

// The entries of modes 3 and 4: "name;n" per group seen (with a labelled
// channel in mode 4), after the group's colour swatch when there is one; the
// current group's entry is marked "[N/A]".
CError CValueListAudio::addGroupEntries(CStringPtrArray& values, const RoutingTables& routing, CUIParam* colorParam,
                                        CUIParam* groupNamesParam) {
    const int32_t labelMode = m_routingLabelMode;
    if (getBoolAttr("routing-label-disable-current") && m_groupSelector.stored() == nullptr)
        linkGroupSelector();
    CStringPtrArray swatches;
    if (colorParam) {
        CDynListColorSwatch* swatchList = nullptr;
        if (CError error = findObjectByAttr(swatchList, CString("group-color-swatch"), true))
            return trailLine(std::move(error), kLineBuildEntriesSwatch);
        swatchList->getItems(0, swatches, false);
    }
    for (const auto& [g, labelled] : routing.seen) {
        if (labelMode == kLabelActiveGroupsWithChannels && labelled <= 0)
            continue;
        CString text = nameText(groupNamesParam, g);
        if (swatches.count() > 0 && g >= 0 && g <= INT32_MAX) {
            int32_t k = -1;
            if (roundedValue(colorParam, 0, int32_t(g), k) && k >= 0 && k < swatches.count() &&
                swatches.at(k) != nullptr) {
                CString withSwatch(*swatches.at(k));
                withSwatch.append(CString(" "));
                withSwatch.append(text);
                text = withSwatch;
            }
        }
        text.append(CString(";"));
        text.append(decimal(g + 1));
        if (g == int64_t(m_currentGroup))
            markNotAvailable(text, text, false);
        values.add(text);
    }
    return nullptr;
}

} // namespace brm
