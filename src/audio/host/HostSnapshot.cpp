/*
 * Copies one block's play head facts into atomics, field by field. A fact the host leaves out
 * clears its flag where it has one, while the value stays from an earlier block, so a reader must
 * test the flag before using the value.
 */
#include "audio/host/HostSnapshot.h"

namespace zb
{
namespace
{
    // Pull-down slows the nominal rate by a factor of 1.001: base 30 gives about 29.97.
    double framesPerSecond (juce::AudioPlayHead::FrameRate rate)
    {
        const double base = rate.getBaseRate();
        return rate.isPullDown() ? base / 1.001 : base;
    }
} // namespace

void HostSnapshot::update (juce::AudioPlayHead* playHead, double sampleRate)
{
    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    if (! position.hasValue())
    {
        playing.exchange (false);
        hasPpq.exchange (false);
        hasTempo.exchange (false);
        return;
    }

    playing.exchange (position->getIsPlaying());

    const auto bpm = position->getBpm();
    hasTempo.exchange (bpm.hasValue() && *bpm > 0.0);
    if (bpm.hasValue() && *bpm > 0.0)
        tempo.exchange (*bpm);

    // When the host gives no signature the last one stays, 4/4 at the start.
    if (const auto signature = position->getTimeSignature())
    {
        numerator.exchange (signature->numerator);
        denominator.exchange (signature->denominator);
    }

    const auto givenPpq = position->getPpqPosition();
    hasPpq.exchange (givenPpq.hasValue());
    if (givenPpq.hasValue())
        ppq.exchange (*givenPpq);

    const auto barStart = position->getPpqPositionOfLastBarStart();
    hasLastBarStart.exchange (barStart.hasValue());
    if (barStart.hasValue())
        lastBarStart.exchange (*barStart);

    const auto bars = position->getBarCount();
    hasBarCount.exchange (bars.hasValue());
    if (bars.hasValue())
        barCount.exchange (*bars);

    // Seconds from the host win; otherwise 96000 samples at 48000 Hz give 2.0. With neither, the
    // old value stays.
    if (const auto time = position->getTimeInSeconds())
        seconds.exchange (*time);
    else if (const auto samples = position->getTimeInSamples(); samples.hasValue() && sampleRate > 0.0)
        seconds.exchange ((double) *samples / sampleRate);

    looping.exchange (position->getIsLooping());

    if (const auto loop = position->getLoopPoints())
    {
        loopStart.exchange (loop->ppqStart);
        loopEnd.exchange (loop->ppqEnd);
    }

    const auto frameRate = position->getFrameRate();
    // There is no flag for the frame rate, so 0 marks it as unknown.
    fps.exchange (frameRate.hasValue() ? framesPerSecond (*frameRate) : 0.0);
}
} // namespace zb
