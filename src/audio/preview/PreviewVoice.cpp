/*
 * Renders one preview voice, adding it to whatever the buffer already holds. The first block
 * settles the pre-roll and the anchor; each later one may jump a loop back onto the beat grid,
 * then copies the material directly or runs it through the stretcher, and finally applies fade and
 * limiter. readPosition links the blocks: it is the place in the material that is being heard,
 * even while the stretcher is fed further ahead. The scratch buffers are sized in the constructor,
 * and render keeps within those sizes.
 */
#include "audio/preview/PreviewVoice.h"

#include <cmath>

namespace zb
{
namespace
{
    constexpr float limiterCeiling = 0.891251f; // about -1 dBFS
    constexpr double resyncSeconds = 0.02;
} // namespace

void PreviewEngine::Voice::Scratch::allocate (int numChannels, int samples)
{
    // ptrs has room for two channels and points into data, so data must not be resized anywhere
    // but here.
    size = samples;
    data.assign ((size_t) numChannels * (size_t) samples, 0.0f);
    for (int c = 0; c < numChannels; ++c)
        ptrs[c] = data.data() + (size_t) c * (size_t) samples;
}

PreviewEngine::Voice::Voice (const PreviewRequest& r, bool syncOn, int semis, double sampleRate, int blockCapacity)
    : request (r)
    , activeAudio (r.audio.get())
    , streaming (r.streaming)
    , sync (syncOn)
    , semitones (semis)
    , appliedSemitones (semis)
{
    channels = juce::jlimit (1, 2, activeAudio != nullptr ? activeAudio->getNumChannels() : 1);

    const float rate = (float) sampleRate;
    // Step 9 of render lets the rate reach 4, so one block can consume four input samples per
    // output sample: a capacity of 512 gives 2064.
    const int inputSize = (int) std::ceil (4.0 * blockCapacity) + 16;
    stretcher.configure (channels, (int) (rate * 0.12f), (int) (rate * 0.03f), sampleRate, inputSize, blockCapacity + 16);
    stretcher.setTransposeSemitones ((float) semis);

    // Sized for the lowest transposition, which the engine may switch to later.
    const int p4 = (int) ((float) stretcher.maxOutputLatency() * 4.0f + (float) stretcher.inputLatency());
    input.allocate (channels, inputSize);
    output.allocate (channels, blockCapacity + 16);
    priming.allocate (channels, p4 + 16);
}

int64_t PreviewEngine::Voice::length() const
{
    return activeAudio != nullptr ? activeAudio->getNumSamples() : 0;
}

float PreviewEngine::Voice::sampleAt (int channel, int64_t i) const
{
    const int64_t len = length();
    if (len <= 0)
        return 0.0f;
    const int ch = juce::jmin (channel, activeAudio->getNumChannels() - 1);
    // The second modulo handles negative indices: with 100 samples, -1 becomes 99.
    if (request.loop)
        i = ((i % len) + len) % len;
    else if (i < 0 || i >= len)
        return 0.0f;
    return activeAudio->getSample (ch, (int) i);
}

void PreviewEngine::Voice::render (juce::AudioBuffer<float>& buffer, int n, const PreviewTransport& t, double R)
{
    // 1.
    if (finished.load() || n <= 0)
        return;

    // 2. A streaming voice's full audio, handed over by the engine.
    if (auto* full = pendingAudio.exchange (nullptr))
    {
        // readPosition stays as it is, so playback goes on from the same sample in the full audio.
        activeAudio = full;
        streaming.store (false);
    }
    const int64_t len = length();

    // 3. Waiting for the full audio: neither advance nor fade.
    if (streaming.load() && ! firstBlock && readPosition + 4.0 * n >= (double) len)
        return;

    // 4. The first block decides the pre-roll and the sync anchor.
    if (firstBlock)
    {
        firstBlock = false;
        preRoll = barAlignedStart (sync, t, R);
        if (preRoll > 0 && t.ppq)
        {
            // The anchor is the host position, in quarter notes, at which the material's sample 0
            // sounds.
            anchor = nextBarPpq (*t.ppq, t.signature, t.lastBarStart);
            fadeGain = fadeTarget; // starts at full level on the bar line
            anchorSet = true;
        }
        else if (t.playing && t.ppq)
        {
            anchor = *t.ppq;
            anchorSet = true;
        }
    }

    // 5. Replaced before it began.
    if (preRoll > 0 && fadeTarget <= 0.0f)
    {
        // Nothing has sounded yet, so no fade is needed; waiting for one would hold the voice
        // until the bar line.
        fadeGain = 0.0f;
        finished.store (true);
        return;
    }

    // 6. Silence before the bar line.
    const int c = preRoll > 0 ? (int) juce::jmin<int64_t> (preRoll, n) : 0;
    // With 700 samples of pre-roll and blocks of 512, the first block stays silent and the second
    // starts at offset 188.
    preRoll -= c;
    if (c >= n)
        return;

    // 7. A block beyond the capacity given at creation.
    const int L = n - c;
    // output.size is the capacity plus 16, so this compares L with the capacity itself. A skipped
    // block leaves readPosition where it was.
    if (L > output.size - 16)
        return;

    const double materialTempo = request.tempo;
    const std::optional<double> material = request.tempoKnown ? std::optional<double> (materialTempo) : std::nullopt;

    // 8. Anchor once the host plays.
    if (! anchorSet && sync && t.playing && t.ppq)
    {
        double k = t.tempo ? *t.tempo : 120.0;
        if (request.tempoKnown)
            k = materialTempo;
        // Dates the anchor back by the beats already played: at 120 BPM and 48000 Hz, 48000
        // samples read put it two quarter notes before the current position.
        anchor = *t.ppq - readPosition / (R * 60.0 / juce::jmax (k, 1.0));
        anchorSet = true;
    }

    // 9.
    const double ratio = juce::jlimit (0.25, 4.0, syncRatio (request.previewClass, material, t.tempo, sync));

    // 10. Loop re-sync: jump back onto the host's beat grid after a drift of more than 20 ms.
    if (request.loop && sync && t.playing && anchorSet && t.ppq && t.tempo && request.tempoKnown && materialTempo > 0.0 && len > 0)
    {
        // Samples per beat at the material's own tempo. At 100 BPM and 48000 Hz that is 28800, so
        // a loop of 115200 samples has 4 beats.
        const double w = R * 60.0 / materialTempo;
        const double loopBeats = (double) len / w;
        const double spq = samplesPerQuarter (*t.tempo, R);
        if (spq > 0.0)
        {
            // Beats since the anchor at the first sample rendered here, c samples into the block.
            // In a 4-beat loop, 5.5 beats wrap to 1.5.
            double x = (double) c / spq + *t.ppq - anchor;
            x = std::fmod (x, loopBeats);
            // fmod keeps the sign, so a host that jumped to before the anchor gives a negative x.
            if (x < 0.0)
                x += loopBeats;
            const double expected = x * w;
            const double d = std::abs (std::fmod (readPosition, (double) len) - expected);
            // Measures the shorter way round the loop: in 96000 samples, 95900 and 100 are 200
            // apart, not 95800.
            const double drift = juce::jmin ((double) len - d, d);
            if (drift > R * resyncSeconds)
            {
                readPosition = expected;
                fractionalInput = 0.0;
                // The stretcher still holds audio from the old place and must be primed again from
                // the new one.
                primed = false;
            }
        }
    }

    // 11.
    if (semitones != appliedSemitones)
    {
        stretcher.setTransposeSemitones ((float) semitones);
        appliedSemitones = semitones;
    }

    // 12-14.
    const bool direct = std::abs (ratio - 1.0) < 1e-6 && semitones == 0;
    const int64_t base = (int64_t) std::floor (readPosition);
    int endIndex = L;
    // The output sample at which the material runs out: 1000 samples left at a rate of 2 end at
    // index 500. Loops keep L, which the mix loop never reaches.
    if (! request.loop)
        endIndex = (int) juce::jlimit (0.0, (double) L, std::ceil (((double) len - readPosition) / ratio));

    double advance = 0.0;
    if (direct)
    {
        // 15.
        for (int ch = 0; ch < channels; ++ch)
            for (int k = 0; k < L; ++k)
                output.ptrs[ch][k] = sampleAt (ch, base + k);
        // The stretcher gets no input in a direct block, so its contents are stale when it is next
        // used.
        primed = false;
        advance = L;
    }
    else
    {
        // 16.
        if (! primed)
        {
            const int q = juce::jmin (priming.size, (int) ((float) stretcher.outputLatency() * (float) ratio + (float) stretcher.inputLatency()));
            for (int ch = 0; ch < channels; ++ch)
                for (int k = 0; k < q; ++k)
                    priming.ptrs[ch][k] = sampleAt (ch, base + k);
            stretcher.outputSeek (priming.ptrs, q, ratio);
            // Feeding continues behind the primed samples, while readPosition stays at the place
            // being heard.
            stretchInputIndex = base + q;
            fractionalInput = readPosition - (double) base;
            primed = true;
        }
        // Carries the fraction between blocks: 512 samples at a rate of 1.1 need 563.2, so 563 go
        // in and 0.2 is added to the next block's need.
        const double need = L * ratio + fractionalInput;
        int count = (int) need;
        fractionalInput = need - count;
        count = juce::jmin (count, input.size);
        for (int ch = 0; ch < channels; ++ch)
            for (int k = 0; k < count; ++k)
                input.ptrs[ch][k] = sampleAt (ch, stretchInputIndex + k);
        stretcher.process (input.ptrs, count, output.ptrs, L);
        stretchInputIndex += count;
        advance = L * ratio;
    }

    // 17.
    readPosition += advance;

    // 18. Fades, limiter and mix.
    const float step = 1.0f / ((float) R * 0.01f);
    // The limiter recovers with a time constant of 50 ms, while the fade step above crosses the
    // full range in 10 ms.
    const float a = 1.0f - std::exp (-1.0f / ((float) R * 0.05f));
    const int outChannels = buffer.getNumChannels();
    for (int i = 0; i < L; ++i)
    {
        if (i == endIndex)
            fadeTarget = 0.0f;
        if (fadeGain < fadeTarget)
            fadeGain = juce::jmin (fadeTarget, fadeGain + step);
        else if (fadeGain > fadeTarget)
            fadeGain = juce::jmax (fadeTarget, fadeGain - step);

        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            peak = juce::jmax (peak, std::abs (fadeGain * output.ptrs[ch][i]));
        limiterGain = limiterGain + (1.0f - limiterGain) * a;
        // The gain drops at once: a peak of 2.0 brings it to about 0.446. One gain serves all
        // channels, which keeps their balance.
        if (peak * limiterGain > limiterCeiling)
            limiterGain = limiterCeiling / peak;

        const float g = limiterGain * fadeGain;
        // A mono voice feeds every output channel from its single run.
        for (int j = 0; j < outChannels; ++j)
            buffer.getWritePointer (j)[c + i] += g * output.ptrs[juce::jmin (j, channels - 1)][i];
    }

    // 19.
    if (fadeTarget <= 0.0f && fadeGain <= 0.0f)
        finished.store (true);
}
} // namespace zb
