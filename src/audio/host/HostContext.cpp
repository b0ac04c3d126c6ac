/*
 * Turns the plain host values into the object the page reads, choosing bars and beats when a
 * musical position is known and clock text otherwise. An unknown tempo or frame rate, or a loop
 * that cannot be shown, becomes null rather than zero.
 */
#include "audio/host/HostContext.h"

#include "audio/host/PositionText.h"
#include "bridge/core/Results.h"

namespace zb
{
juce::var HostContext::toVar() const
{
    juce::String position;
    if (hasPpq)
        position = formatBarsBeats (ppq,
                                    signature,
                                    hasLastBarStart ? std::optional<double> (lastBarStart) : std::nullopt,
                                    hasBarCount ? std::optional<juce::int64> (barCount) : std::nullopt);
    else
        position = formatTimecode (seconds, fps);

    juce::var loop;
    // Loop ends are counted from ppq 0 in the current signature, without the host's bar start: in
    // 4/4, 4 to 12 reads "2.1.1" to "4.1.1".
    if (looping && hasPpq && loopEnd > loopStart)
        loop = makeObject ({ { "from", formatBarsBeats (loopStart, signature) }, { "to", formatBarsBeats (loopEnd, signature) } });

    // known tells a real track name from the placeholder put in for an empty one.
    const auto track = makeObject ({ { "name", trackName.isEmpty() ? juce::String ("This track") : trackName },
                                     { "color", trackColour.isEmpty() ? juce::String ("#93d3fb") : trackColour },
                                     { "known", trackName.isNotEmpty() } });

    juce::Array<juce::var> sig { signature.numerator, signature.denominator };

    return makeObject ({
        { "host", host },
        { "format", format },
        { "sampleRate", sampleRate },
        { "channels", channels == 1 ? "Mono" : "Stereo" },
        { "tempo", hasTempo ? juce::var (tempo) : juce::var() },
        { "sig", sig },
        { "playing", playing },
        { "hasPpq", hasPpq },
        { "ppq", ppq },
        { "pos", position },
        { "timecode", fps > 0.0 ? juce::var (formatTimecode (seconds, fps)) : juce::var() },
        { "seconds", seconds },
        { "fps", fps > 0.0 ? juce::var (fps) : juce::var() },
        { "loop", loop },
        { "track", track },
        { "araSupported", false },
        { "videoHost", videoHost },
    });
}
} // namespace zb
