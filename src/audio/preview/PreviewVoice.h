#pragma once

#include "audio/preview/PreviewEngine.h"
#include "audio/stretch/TimeStretcher.h"

namespace zb
{
/** One playing preview: its decoded audio, its stretcher and the state that keeps it on the
    host's bar lines and beat grid.

    Constructed on the message thread (allocates every buffer it will use); rendered on the
    audio thread under the engine's render lock without allocating, locking or calling the
    system. */
class PreviewEngine::Voice
{
public:
    Voice (const PreviewRequest& request, bool sync, int semitones, double sampleRate, int blockCapacity);

    /** Adds this voice into samples 0..n-1 of the buffer; audio thread only. */
    void render (juce::AudioBuffer<float>& buffer, int n, const PreviewTransport& transport, double sampleRate);

    /** The material's sample, 0 outside it; loops wrap. */
    float sampleAt (int channel, int64_t index) const;

    /** Samples of the audio being played (0 without audio). */
    int64_t length() const;

    PreviewRequest request;
    const juce::AudioBuffer<float>* activeAudio = nullptr;
    std::shared_ptr<juce::AudioBuffer<float>> fullAudio;
    std::atomic<juce::AudioBuffer<float>*> pendingAudio { nullptr };
    std::atomic<bool> streaming { false };

    int channels = 1;
    bool sync = true;
    int semitones = 0;
    int appliedSemitones = 0;

    double readPosition = 0.0;
    int64_t stretchInputIndex = 0;
    double fractionalInput = 0.0;
    int64_t preRoll = 0;
    bool firstBlock = true;
    bool primed = false;

    float fadeGain = 0.0f;
    float fadeTarget = 1.0f;
    float limiterGain = 1.0f;

    double anchor = 0.0;
    bool anchorSet = false;

    std::atomic<bool> finished { false };

private:
    /** Planar scratch: one run per voice channel and the channel pointers into it. */
    struct Scratch
    {
        void allocate (int numChannels, int samples);
        int size = 0;
        std::vector<float> data;
        float* ptrs[2] {};
    };

    dsp::TimeStretcher stretcher;
    Scratch input, output, priming;
};
} // namespace zb
