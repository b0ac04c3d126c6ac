/*
 * Presents the host's transport record to the processor as a JUCE position. setTransport stores
 * the record and sample rate for a block, and getPosition converts them afresh on each call
 * through toPosition.
 */
#include "clap/ClapPlayHead.h"

#include <cmath>

namespace zb::clap
{
namespace
{
    // CLAP times are fixed-point integers: a raw value of 1.5 times the factor yields 1.5 beats.
    double beats (clap_beattime t) { return (double) t / (double) CLAP_BEATTIME_FACTOR; }
    double seconds (clap_sectime t) { return (double) t / (double) CLAP_SECTIME_FACTOR; }
} // namespace

void ClapPlayHead::setTransport (const clap_event_transport_t* transport, double sampleRate) noexcept
{
    // Only the pointer is kept, so the record must stay valid until the last getPosition call that
    // uses it.
    current = transport;
    rate = sampleRate;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ClapPlayHead::getPosition() const
{
    if (current == nullptr)
        return {};
    return toPosition (*current, rate);
}

// Fields the host does not flag as present stay unset, so the processor can tell "unknown" from
// zero.
juce::AudioPlayHead::PositionInfo ClapPlayHead::toPosition (const clap_event_transport_t& t, double sampleRate)
{
    PositionInfo info;
    const auto has = [&t] (uint32_t flag)
    { return (t.flags & flag) != 0; };

    if (has (CLAP_TRANSPORT_HAS_TEMPO))
        info.setBpm (t.tempo);
    if (has (CLAP_TRANSPORT_HAS_TIME_SIGNATURE) && t.tsig_num > 0 && t.tsig_denom > 0)
        info.setTimeSignature (TimeSignature { (int) t.tsig_num, (int) t.tsig_denom });
    if (has (CLAP_TRANSPORT_HAS_BEATS_TIMELINE))
    {
        info.setPpqPosition (beats (t.song_pos_beats));
        info.setPpqPositionOfLastBarStart (beats (t.bar_start));
        info.setBarCount (t.bar_number);
        info.setLoopPoints (LoopPoints { beats (t.loop_start_beats), beats (t.loop_end_beats) });
    }
    if (has (CLAP_TRANSPORT_HAS_SECONDS_TIMELINE))
    {
        const double s = seconds (t.song_pos_seconds);
        info.setTimeInSeconds (s);
        // Rounds to the nearest sample: 1.5 s at 48000 Hz gives 72000. Without a positive rate the
        // sample position stays unset.
        if (sampleRate > 0.0)
            info.setTimeInSamples ((juce::int64) std::llround (s * sampleRate));
    }
    info.setIsPlaying (has (CLAP_TRANSPORT_IS_PLAYING));
    info.setIsRecording (has (CLAP_TRANSPORT_IS_RECORDING));
    info.setIsLooping (has (CLAP_TRANSPORT_IS_LOOP_ACTIVE));
    return info;
}
} // namespace zb::clap
