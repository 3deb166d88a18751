#pragma once
// The one rule by which the command-line tools take a name the user typed
// (a program, a routing preset, a parameter): letters' case does not matter;
// a name spelt exactly as typed wins over others that differ only in case;
// anything else is unknown, and the message names the nearest names.
// Header-only: morvelance-render and morvelance-measure both use it.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brm::render {

/// Edit distance of two names, letters' case ignored.
inline size_t nameDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = std::tolower(uint8_t(a[i - 1])) == std::tolower(uint8_t(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

/// The `count` names nearest to `name`, quoted and separated by commas, in
/// the order of `names` among equally near ones.
inline std::string nearestNames(const std::string& name, const std::vector<std::string>& names, size_t count = 3) {
    std::vector<std::pair<size_t, std::string>> ranked;
    for (const std::string& n : names)
        ranked.emplace_back(nameDistance(name, n), n);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string text;
    for (size_t i = 0; i < ranked.size() && i < count; ++i)
        text += std::string(i ? ", " : "") + "\"" + ranked[i].second + "\"";
    return text;
}

/// What looking a name up found.
struct NameMatch {
    /// The index of the name in the list, or −1.
    int index = -1;
    /// When `index` is −1, the message: "unknown KIND \"NAME\"; the nearest
    /// are ..." or "ambiguous KIND \"NAME\": ...".
    std::string refusal;
};

/// Looks `typed` up among `names` by the rule above; `kind` ("program",
/// "parameter") names what the names are in the message.
inline NameMatch matchName(const std::string& kind, const std::string& typed, const std::vector<std::string>& names) {
    NameMatch match;
    std::vector<std::string> folded;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == typed) {
            match.index = int(i);
            return match;
        }
        if (names[i].size() == typed.size() && nameDistance(names[i], typed) == 0) {
            match.index = folded.empty() ? int(i) : -1;
            folded.push_back(names[i]);
        }
    }
    if (folded.size() == 1)
        return match;
    if (!folded.empty())
        match.refusal = "ambiguous " + kind + " \"" + typed + "\": " + nearestNames(typed, folded, folded.size()) +
                        " differ only in letters' case; type one as it is spelt";
    else
        match.refusal = "unknown " + kind + " \"" + typed + "\"" +
                        (names.empty() ? "; there are none" : "; the nearest are " + nearestNames(typed, names));
    return match;
}

} // namespace brm::render
