// Every channel group processes its channels as group 1 does: a file whose
// channels go to groups 1 to 4 comes out, group by group, as the same
// channels come out of group 1 when they are rendered on their own with the
// same program.
#include "RenderToolFixture.h"

namespace brm::vsthost {
namespace channel_groups_test {
namespace {

using ChannelGroupsTest = RenderToolTest;

constexpr int kRate = 48000;
constexpr sf_count_t kFrames = 9600;

/// Eight channels that differ in tone, level and noise, so that no two
/// channels of a pair are alike (linking and the side signal matter) and a
/// level the output does not follow shows.
Audio eightChannels() {
    static const double levels[8] = {0.5, 0.2, 0.35, 0.08, 0.6, 0.15, 0.3, 0.45};
    static const double tones[8] = {110.0, 170.0, 260.0, 390.0, 610.0, 950.0, 1500.0, 2300.0};
    Audio audio;
    audio.info.channels = 8;
    audio.info.samplerate = kRate;
    audio.info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    audio.info.frames = kFrames;
    audio.samples.resize(size_t(kFrames) * 8);
    uint32_t seed = 7;
    for (sf_count_t j = 0; j < kFrames; ++j)
        for (int c = 0; c < 8; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.2 * levels[c];
            audio.samples[size_t(j) * 8 + size_t(c)] =
                levels[c] * std::sin(2.0 * M_PI * tones[c] * double(j) / kRate) + noise;
        }
    return audio;
}

/// The channels `picked` (numbered from 1) of `from`, in that order.
Audio channelsOf(const Audio& from, const std::vector<int>& picked) {
    Audio audio;
    audio.info = from.info;
    audio.info.channels = int(picked.size());
    for (sf_count_t j = 0; j < from.info.frames; ++j)
        for (int c : picked)
            audio.samples.push_back(from.at(j, c - 1));
    return audio;
}

TEST_F(ChannelGroupsTest, EveryGroupProcessesItsChannelsAsGroupOneDoes) {
    struct Case {
        int channels;        // IN's channels: the first of the eight
        const char* routing; // a routing preset, or null for the tool's choice
        const char* program;
        /// IN channels by the group that processes them (numbered from 1).
        std::vector<std::vector<int>> groups;
    };
    const std::vector<Case> cases = {
        {8, nullptr, "Default", {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
        {8, nullptr, "Depth", {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
        {8, nullptr, "Tape Compression", {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
        {6, "5.1 Surround", "Overcompression", {{1, 2}, {3}, {4}, {5, 6}}},
        {2, "Dual Mono", "Default", {{1}, {2}}},
    };
    const Audio all = eightChannels();

    // The renders of IN, then of each group's channels on their own (each
    // channel set and program once).
    std::vector<std::vector<std::string>> runs;
    std::map<std::pair<std::vector<int>, std::string>, std::string> alone;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::vector<int> first;
        for (int k = 1; k <= c.channels; ++k)
            first.push_back(k);
        const std::string in = "in" + std::to_string(i) + ".wav";
        write(path(in), channelsOf(all, first));
        runs.push_back({in, "out" + std::to_string(i) + ".wav", "--preset", c.program});
        if (c.routing) {
            runs.back().push_back("--routing");
            runs.back().push_back(c.routing);
        }
        for (const std::vector<int>& g : c.groups) {
            const auto key = std::make_pair(g, std::string(c.program));
            if (alone.count(key))
                continue;
            const std::string name = "alone" + std::to_string(alone.size());
            alone[key] = name + "-out.wav";
            write(path(name + ".wav"), channelsOf(all, g));
            runs.push_back({name + ".wav", name + "-out.wav", "--preset", c.program});
        }
    }
    const std::vector<Result> results = runAll(runs, {}, {}, 8);
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(results[i].status, 0) << runs[i][0] << ": " << results[i].output;

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Audio out = read(path("out" + std::to_string(i) + ".wav"));
        ASSERT_EQ(out.info.channels, c.channels);
        for (size_t g = 0; g < c.groups.size(); ++g) {
            const std::vector<int>& channels = c.groups[g];
            SCOPED_TRACE(::testing::Message()
                         << c.program << ", " << (c.routing ? c.routing : "the tool's routing") << ", group " << g + 1);
            const Audio reference = read(path(alone[{channels, c.program}]));
            ASSERT_EQ(reference.info.frames, out.info.frames);
            for (size_t k = 0; k < channels.size(); ++k) {
                std::vector<double> a, b, in;
                double worst = 0.0;
                for (sf_count_t j = 0; j < out.info.frames; ++j) {
                    a.push_back(out.at(j, channels[k] - 1));
                    b.push_back(reference.at(j, int(k)));
                    in.push_back(all.at(j, channels[k] - 1));
                    worst = std::max(worst, std::fabs(a.back() - b.back()));
                }
                // The reference follows its input: group 1 works.
                EXPECT_NEAR(20.0 * std::log10(rms(b) / rms(in)), 0.0, 15.0) << "IN channel " << channels[k];
                EXPECT_LE(worst, 1e-5 * std::max(1e-3, rms(b))) << "IN channel " << channels[k] << ": RMS " << rms(a)
                                                                << " in its group, " << rms(b) << " through group 1";
            }
        }
    }
}

} // namespace
} // namespace channel_groups_test
} // namespace brm::vsthost
