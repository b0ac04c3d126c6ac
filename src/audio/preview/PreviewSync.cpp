/*
 * Turns a shape text, tempos and the host's position into a preview class, a playback rate and a
 * start delay, without keeping any state.
 */
#include "audio/preview/PreviewTypes.h"

#include <cmath>

namespace zb
{
int previewClass (const juce::String& shape)
{
    if (shape == "loop")
        return previewLoop;
    if (shape == "one-shot" || shape == "oneshot")
        return previewOneShot;
    if (shape == "song" || shape == "audio" || shape == "stems")
        return previewSong;
    if (shape == "midi")
        return previewMidi;
    return previewOther;
}

int clampSemitones (int semitones)
{
    return juce::jlimit (-12, 12, semitones);
}

double syncRatio (int cls, std::optional<double> materialTempo, std::optional<double> hostTempo, bool sync)
{
    if (! sync || cls == previewOneShot || cls == previewOther || ! materialTempo || ! hostTempo)
        return 1.0;
    // Written as negated comparisons so that NaN is refused along with zero and negative tempos.
    if (! (*materialTempo > 0.0) || ! (*hostTempo > 0.0))
        return 1.0;
    const double ratio = *hostTempo / *materialTempo;
    // A song at 100 BPM follows hosts from 75 to 125 BPM; at 126 it keeps its own speed.
    if (cls == previewSong && std::abs (ratio - 1.0) > 0.25)
        return 1.0;
    return ratio;
}

int64_t barAlignedStart (bool sync, const PreviewTransport& t, double sampleRate)
{
    if (! sync || ! t.playing || ! t.ppq || ! t.tempo)
        return 0;
    const auto bar = nextBarLine (*t.ppq, *t.tempo, sampleRate, t.signature, t.lastBarStart);
    return bar ? bar->offset : 0;
}
} // namespace zb
