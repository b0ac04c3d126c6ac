// The audio thread of every CLAP bundle of ours, watched by the allocation and lock hooks.
// Left out of sanitizer builds, whose runtime owns those functions itself.
#include "BundleFixture.h"
#include "RealtimeHooks.h"

namespace zb::claphost
{
TEST_F (BundleTest, AudioThreadNeitherAllocatesNorLocks)
{
    auto host = active (48000.0, 4096);
    const auto id = bypassId (*host);
    clap_event_transport_t transport {};
    transport.header = { sizeof (transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
                      | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = 120.0;
    transport.tsig_num = 4;
    transport.tsig_denom = 4;

    // Warm up outside the watch: the first block may touch lazily made things of the host's.
    StereoBlock warm (512, 1);
    host->process (warm.inputs, warm.outputs, 512, &transport);

    const auto sizes = varyingBlockSizes (4096, 60, 7);
    std::vector<StereoBlock> blocks;
    for (size_t i = 0; i < sizes.size(); ++i)
        blocks.emplace_back (sizes[i], (uint32_t) i);
    std::vector<InputEvents> events (sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i)
        events[i].addParameter (id, (i / 7) % 2 == 0 ? 0.0 : 1.0);
    OutputEvents out;

    pluginhost::RealtimeCounts counts;
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        transport.song_pos_beats += (clap_beattime) (CLAP_BEATTIME_FACTOR * (double) sizes[i] / 24000.0);
        host->audio.run ([&]
                         {
            pluginhost::RealtimeScope scope;
            clap_audio_buffer_t in { blocks[i].inputs[0].data(), nullptr, 2, 0, 0 };
            clap_audio_buffer_t outBuffer { blocks[i].outputs[0].data(), nullptr, 2, 0, 0 };
            clap_process_t p {};
            p.steady_time = -1;
            p.frames_count = sizes[i];
            p.transport = &transport;
            p.audio_inputs = &in;
            p.audio_outputs = &outBuffer;
            p.audio_inputs_count = 1;
            p.audio_outputs_count = 1;
            p.in_events = events[i].list();
            p.out_events = out.list();
            host->plugin()->process (host->plugin(), &p);
            const auto c = scope.counts();
            counts.allocations += c.allocations;
            counts.locks += c.locks; });
    }
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);

    // The hooks do see the bundle's own allocations.
    pluginhost::RealtimeCounts saving;
    {
        pluginhost::RealtimeScope scope;
        std::string state;
        host->save (state, 1u << 20);
        saving = scope.counts();
    }
    EXPECT_GT (saving.allocations, 0);
}
} // namespace zb::claphost
