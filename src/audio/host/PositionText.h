#pragma once

#include "audio/time/MusicalTime.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace zb
{
/** "bar.beat.sixteenth", each counted from 1: 1 quarter note into 4/4 is "1.2.1". The bar
    counts from the host's last bar start (and its bar count) when that is at or before ppq. */
juce::String formatBarsBeats (double ppq,
                              TimeSignature signature,
                              std::optional<double> lastBarStart = std::nullopt,
                              std::optional<juce::int64> barCount = std::nullopt);

/** "m:ss.mmm" of a position in seconds (negative counts as 0). */
juce::String formatMinutesSeconds (double seconds);

/** "hh:mm:ss:ff" at the frame rate; the minutes-seconds text when fps is not above 0. */
juce::String formatTimecode (double seconds, double fps);
} // namespace zb
