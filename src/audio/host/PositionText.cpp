/*
 * Formats positions as bars and beats, minutes and seconds, or frame timecode. The bar and frame
 * texts round down with a small tolerance, so a position a rounding error below a line counts as
 * on it.
 */
#include "audio/host/PositionText.h"

#include <cmath>

namespace zb
{
juce::String formatBarsBeats (double ppq, TimeSignature signature, std::optional<double> lastBarStart, std::optional<juce::int64> barCount)
{
    constexpr double epsilon = barLineTolerance;
    const int num = signature.numerator > 0 ? signature.numerator : 4;
    const int den = signature.denominator > 0 ? signature.denominator : 4;
    const double quartersPerBar = 4.0 / den * num;
    const double quartersPerBeat = 4.0 / den;

    juce::int64 bar = 0;
    double barStart = 0.0;
    if (lastBarStart.has_value() && *lastBarStart <= ppq + epsilon)
    {
        bar = barCount.has_value() ? *barCount : (juce::int64) std::floor (*lastBarStart / quartersPerBar + epsilon);
        barStart = *lastBarStart;
    }
    else
    {
        // floor also serves positions before zero: ppq -1 in 4/4 gives bar index -1, starting at
        // -4, and reads "0.4.1".
        bar = (juce::int64) std::floor (ppq / quartersPerBar + epsilon);
        barStart = (double) bar * quartersPerBar;
    }

    const double inBar = std::max (0.0, ppq - barStart);
    const int beat = std::min ((int) std::floor (inBar / quartersPerBeat + epsilon), num - 1);
    const auto sixteenth = (juce::int64) std::floor ((inBar - beat * quartersPerBeat) * 4.0 + epsilon);
    // In 6/8 a beat is half a quarter and holds 2 sixteenths: ppq 4.25 is 1.25 into the bar at 3
    // and reads "2.3.2".
    const auto sixteenthsPerBeat = std::max<juce::int64> (1, std::llround (quartersPerBeat * 4.0));
    const auto tick = std::min (sixteenth, sixteenthsPerBeat - 1) + 1;

    return juce::String (bar + 1) + "." + juce::String (beat + 1) + "." + juce::String (tick);
}

juce::String formatMinutesSeconds (double seconds)
{
    // Rounding to whole milliseconds first lets the carry reach the minutes: 59.9996 gives 60000
    // ms and "1:00.000".
    const auto ms = (long long) std::llround (std::max (seconds, 0.0) * 1000.0);
    return juce::String::formatted ("%lld:%02lld.%03lld", ms / 60000, ms / 1000 - (ms / 60000) * 60, ms % 1000);
}

juce::String formatTimecode (double seconds, double fps)
{
    if (! (fps > 0.0))
        return formatMinutesSeconds (seconds);

    const auto frames = (long long) std::floor (fps * std::max (seconds, 0.0) + 1e-6);
    // Labels count in the nearest whole rate and skip none: at 30 / 1.001 fps, 3600 seconds is
    // frame 107892, which reads "00:59:56:12".
    const auto rounded = std::max (1LL, (long long) std::llround (fps));
    const auto whole = frames / rounded;
    return juce::String::formatted ("%02lld:%02lld:%02lld:%02lld", whole / 3600, whole / 60 - (whole / 3600) * 60, whole % 60, frames % rounded);
}
} // namespace zb
