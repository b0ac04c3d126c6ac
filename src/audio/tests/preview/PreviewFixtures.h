/*
 * Builds the inputs for the preview voice tests: shared buffers filled from a function, requests
 * and playing transports. A Render collects what a renderer writes, block by block, into one long
 * buffer, so that a test can ask for an output sample by its absolute index. The transport moves
 * on between blocks as a host's would, which lets a bar line fall in a later block.
 */
#pragma once

#include "audio/preview/PreviewVoice.h"

#include <functional>
#include <memory>

namespace previewtest
{
using Audio = std::shared_ptr<juce::AudioBuffer<float>>;

/** Material whose sample i of channel c is f (c, i). */
inline Audio material (int channels, int samples, std::function<float (int, int)> f)
{
    auto a = std::make_shared<juce::AudioBuffer<float>> (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            a->setSample (c, i, f (c, i));
    return a;
}

inline Audio dc (int samples, float value, int channels = 1)
{
    return material (channels, samples, [value] (int, int)
                     { return value; });
}

inline zb::PreviewRequest request (Audio audio, int cls, bool loop, std::optional<double> tempo = std::nullopt, const char* id = "p")
{
    zb::PreviewRequest r;
    r.id = id;
    r.audio = std::move (audio);
    r.previewClass = cls;
    r.loop = loop;
    // An unknown tempo is stored as 0, so only tempoKnown tells it from a given tempo of 0.
    r.tempo = tempo.value_or (0.0);
    r.tempoKnown = tempo.has_value();
    return r;
}

inline zb::PreviewTransport playingAt (double ppq, double tempo)
{
    zb::PreviewTransport t;
    t.playing = true;
    t.ppq = ppq;
    t.tempo = tempo;
    return t;
}

/** Renders blocks of n samples into one long buffer, advancing a playing transport. */
struct Render
{
    Render (int channels, int total)
        : out (channels, total) { out.clear(); }

    template <typename Renderer>
    void run (Renderer&& render, zb::PreviewTransport t, double rate, int n)
    {
        juce::AudioBuffer<float> block (out.getNumChannels(), n);
        // Only whole blocks are rendered; a remainder shorter than n keeps the silence from the
        // constructor.
        for (int pos = 0; pos + n <= out.getNumSamples(); pos += n)
        {
            block.clear();
            render (block, n, t);
            for (int c = 0; c < out.getNumChannels(); ++c)
                out.copyFrom (c, pos, block, c, 0, n);
            // A block of 512 at 120 BPM and 44100 Hz moves ppq by 512 / 22050, about 0.0232
            // quarters.
            if (t.playing && t.ppq && t.tempo)
                t.ppq = *t.ppq + n / zb::samplesPerQuarter (*t.tempo, rate);
        }
    }

    float at (int c, int i) const { return out.getSample (c, i); }
    juce::AudioBuffer<float> out;
};
} // namespace previewtest
