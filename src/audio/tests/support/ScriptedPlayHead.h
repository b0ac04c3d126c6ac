#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace zb::testing
{
/** A play head whose every fact the test sets; unset facts are absent from the position. With
    running on, each advance moves ppq, seconds and samples on at the scripted tempo. */
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    bool playing = true;
    bool looping = false;
    std::optional<double> bpm = 120.0;
    std::optional<TimeSignature> signature = TimeSignature { 4, 4 };
    std::optional<double> ppq = 0.0;
    std::optional<double> lastBarStart;
    std::optional<juce::int64> barCount;
    std::optional<double> seconds = 0.0;
    std::optional<juce::int64> samples;
    std::optional<LoopPoints> loop;
    std::optional<FrameRate> frameRate;
    double sampleRate = 48000.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setIsLooping (looping);
        if (bpm)
            info.setBpm (*bpm);
        if (signature)
            info.setTimeSignature (*signature);
        if (ppq)
            info.setPpqPosition (*ppq);
        if (lastBarStart)
            info.setPpqPositionOfLastBarStart (*lastBarStart);
        if (barCount)
            info.setBarCount (*barCount);
        if (seconds)
            info.setTimeInSeconds (*seconds);
        if (samples)
            info.setTimeInSamples (*samples);
        if (loop)
            info.setLoopPoints (*loop);
        if (frameRate)
            info.setFrameRate (*frameRate);
        return info;
    }

    /** Moves the transport on by the samples at the scripted tempo (120 when it has none). */
    void advance (int numSamples)
    {
        const double quarters = numSamples / sampleRate * bpm.value_or (120.0) / 60.0;
        if (ppq)
            *ppq += quarters;
        if (seconds)
            *seconds += numSamples / sampleRate;
        if (samples)
            *samples += numSamples;
    }
};
} // namespace zb::testing
