#pragma once

#include "audio/preview/PreviewEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace zb
{
/** Plays the preview engine on a system output device: renders at the project's rate and
    converts to the device's rate through a FIFO and one interpolator per channel.

    The engine is rendered in pieces no longer than renderChunk, which no voice's capacity is
    below, so device buffers of any size sound, also before the host prepared the processor. A
    new project rate takes effect at the next device callback. Buffers are sized in
    audioDeviceAboutToStart; the device callback neither allocates nor waits. */
class FallbackCallback : public juce::AudioIODeviceCallback
{
public:
    /** The engine is borrowed and must outlive the callback. */
    FallbackCallback (PreviewEngine& engine, double projectRate);

    /** Any thread: the rate the engine renders at from now on. */
    void setProjectRate (double rate) { wantedProjectRate.store (rate); }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs,
                                           int numInputs,
                                           float* const* outputs,
                                           int numOutputs,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override {}

    /** Project samples per device sample, as the last callback used it. */
    double currentRatio() const { return ratio.load(); }

    static constexpr int renderChunk = 512;

private:
    void restart();
    void renderInto (juce::AudioBuffer<float>& target, int offset, int count);
    void fillFifo (int need);
    void copyToOutputs (const juce::AudioBuffer<float>& source, float* const* outputs, int numOutputs, int offset, int count) const;

    PreviewEngine& engine;
    std::atomic<double> wantedProjectRate;
    double projectRate;
    double deviceRate = 48000.0;
    std::atomic<double> ratio { 1.0 };
    int block = 4096;
    juce::AudioBuffer<float> renderBuffer { 2, 4096 };
    juce::AudioBuffer<float> outputBuffer { 2, 4096 };
    juce::AudioBuffer<float> fifo { 2, 32768 };
    int fifoFill = 0, fifoRead = 0;
    juce::LagrangeInterpolator interpolators[2];
};
} // namespace zb
