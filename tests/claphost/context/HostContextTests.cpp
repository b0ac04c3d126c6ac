// The main product's processor inside the CLAP wrapper, in this process: the transport the
// host gives each block reaches the page's host context, which names the format "CLAP".
#include "ClapTestHost.h"
#include "audio/processor/ZembrolineProcessor.h"
#include "clap/ClapEntry.h"
#include "clap/ClapInstance.h"

#include <gtest/gtest.h>

namespace zb::clap
{
// Function-local statics live until the process ends, so the returned reference stays valid for
// every caller.
const PluginInfo& pluginInfo()
{
    // The null pointer ends the list, as CLAP expects of a feature array.
    static const char* const features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr };
    // The id must equal the string the test passes to host.create. The factory builds a new
    // processor on each call.
    static const PluginInfo info { "com.zembroline.context-test", "Zembroline", "Zembroline", "", "1.0.0", "", features, []() -> juce::AudioProcessor*
                                   { return new zb::ZembrolineProcessor(); } };
    return info;
}
} // namespace zb::clap

ZB_CLAP_EXPORT_ENTRY

namespace zb::claphost
{
namespace
{
    // Positions become CLAP's fixed-point integers, whose factors are powers of two. Values such
    // as 7.5 beats or 3.515625 seconds therefore convert without rounding, which lets the test
    // compare seconds exactly.
    clap_event_transport_t transport (uint32_t flags, double tempo, double beats, double barStart, int32_t bar, double seconds, double loopFrom, double loopTo, uint16_t num, uint16_t den)
    {
        // Zeroing first leaves the fields not set below, such as the tempo increment, at zero.
        clap_event_transport_t t {};
        t.header = { sizeof (t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
        t.flags = flags;
        t.tempo = tempo;
        t.song_pos_beats = (clap_beattime) (beats * CLAP_BEATTIME_FACTOR);
        t.bar_start = (clap_beattime) (barStart * CLAP_BEATTIME_FACTOR);
        t.bar_number = bar;
        t.song_pos_seconds = (clap_sectime) (seconds * CLAP_SECTIME_FACTOR);
        t.loop_start_beats = (clap_beattime) (loopFrom * CLAP_BEATTIME_FACTOR);
        t.loop_end_beats = (clap_beattime) (loopTo * CLAP_BEATTIME_FACTOR);
        t.tsig_num = num;
        t.tsig_denom = den;
        return t;
    }
} // namespace

TEST (ClapHostContext, TransportOfEachBlockReachesTheHostContextAsCLAP)
{
    std::string error;
    auto bundle = Bundle::fromEntry (clap_entry, error);
    ASSERT_NE (bundle, nullptr) << error;
    // Declared after bundle and so destroyed before it, because Host keeps a reference to the
    // Bundle.
    Host host (*bundle);
    ASSERT_TRUE (host.create ("com.zembroline.context-test"));
    ASSERT_TRUE (host.activate (44100.0, 1, 1024));
    auto* processor = dynamic_cast<ZembrolineProcessor*> (clap::ClapInstance::of (host.plugin()).getProcessor());
    ASSERT_NE (processor, nullptr);

    constexpr uint32_t all = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
                             | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    // At 128 BPM, 7.5 beats last 7.5 * 60 / 128 = 3.515625 seconds. CLAP counts bars from zero, so
    // bar 2 reads as 3; the position is 1.5 beats past the bar start at 6, giving beat 2,
    // sixteenth 3: "3.2.3". In 3/4 the loop from 3 to 9 runs from "2.1.1" to "4.1.1".
    const auto playingLooped = transport (all | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_LOOP_ACTIVE, 128.0, 7.5, 6.0, 2, 3.515625, 3.0, 9.0, 3, 4);
    // With neither tempo nor beats flagged, the expected position is clock time: 1.25 seconds
    // reads "0:01.250".
    const auto stoppedNoTempo = transport (CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE, 0.0, 0.0, 0.0, 0, 1.25, 0.0, 0.0, 6, 8);
    const struct
    {
        const char* name;
        const clap_event_transport_t* transport;
        juce::var tempo;
        bool playing, hasPpq;
        const char* pos;
        const char* loop;
        int numerator, denominator;
        double seconds;
    } rows[] = {
        { "playing in a loop", &playingLooped, 128.0, true, true, "3.2.3", "{\"from\": \"2.1.1\", \"to\": \"4.1.1\"}", 3, 4, 3.515625 },
        { "stopped without tempo", &stoppedNoTempo, juce::var(), false, false, "0:01.250", "null", 6, 8, 1.25 },
        // No transport: the facts of earlier blocks stay, the transport is not playing.
        { "no transport", nullptr, juce::var(), false, false, "0:01.250", "null", 6, 8, 1.25 },
    };
    // All rows run on one instance, so their order matters: the last row expects the signature and
    // seconds left by the second.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        {
            // 256 frames lie within the activated range of 1 to 1024. The vectors own the samples
            // and must outlive the process call, since the port lists hold bare pointers.
            std::vector<float> l (256), r (256), ol (256), orr (256);
            std::vector<std::vector<float*>> in { { l.data(), r.data() } }, out { { ol.data(), orr.data() } };
            ASSERT_EQ (host.process (in, out, 256, row.transport), CLAP_PROCESS_CONTINUE);
        }
        const auto context = processor->getHostContext().toVar();
        EXPECT_EQ (context["format"].toString(), "CLAP");
        EXPECT_EQ (context["sampleRate"], juce::var (44100.0));
        // A void var means no tempo is known.
        EXPECT_EQ (context["tempo"], row.tempo);
        EXPECT_EQ ((bool) context["playing"], row.playing);
        EXPECT_EQ ((bool) context["hasPpq"], row.hasPpq);
        EXPECT_EQ (context["pos"].toString(), row.pos);
        // Compared as one-line JSON text, so spacing and property order count too; an absent loop
        // prints as "null".
        EXPECT_EQ (juce::JSON::toString (context["loop"], true), row.loop);
        EXPECT_EQ ((int) context["sig"][0], row.numerator);
        EXPECT_EQ ((int) context["sig"][1], row.denominator);
        EXPECT_DOUBLE_EQ ((double) context["seconds"], row.seconds);
    }
}

TEST (ClapHostContext, OutsideTheCLAPWrapperTheFormatIsNotCLAP)
{
    // No wrapper is involved here, so the test starts JUCE itself, before the processor and until
    // after its destruction.
    const juce::ScopedJuceInitialiser_GUI juce;
    ZembrolineProcessor processor;
    EXPECT_NE (processor.getHostContext().format, "CLAP");
}
} // namespace zb::claphost
