/*
 * Stretches audio with Rubber Band and then resamples it to shift the pitch. Input goes through
 * feed, which discards start-up output still owed and lets pull move the rest, low-pass filtered
 * when shifting up, into the mid buffer; render then reads mid in steps of `pitch` with cubic
 * interpolation. Because that reading shortens the audio by the pitch factor, the stretch ratio is
 * multiplied by it beforehand. configure has to succeed before anything else has an effect, and
 * outputSeek starts a new stream by clearing the state that process and flush carry from call to
 * call.
 */
#include "audio/stretch/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zb::dsp
{
namespace
{
    using RB = RubberBand::RubberBandStretcher;

    // The finer engine sizes its buffers at construction for the whole ratio range, so ratio
    // changes never reallocate; its short window keeps the latency and the cost of a seek low.
    constexpr RB::Options options = RB::OptionProcessRealTime | RB::OptionThreadingNever | RB::OptionEngineFiner
                                    | RB::OptionWindowShort | RB::OptionChannelsTogether;

    // Playback rates 1/4..4 and transpositions of an octave either way need stretch ratios of
    // 1/8..8; beyond them Rubber Band leaves its real-time guarantees.
    constexpr double minStretch = 1.0 / 8.0, maxStretch = 8.0;
    constexpr double minPitch = 0.5, maxPitch = 2.0;

    // Interpolates between y1 (t = 0) and y2 (t = 1); the outer points only shape the slope. The
    // curve can overshoot: 0, 1, 1, 0 at t = 0.5 gives 1.125.
    float catmullRom (float y0, float y1, float y2, float y3, float t)
    {
        const float c1 = 0.5f * (y2 - y0);
        const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
        const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
        return ((c3 * t + c2) * t + c1) * t + y1;
    }
} // namespace

TimeStretcher::TimeStretcher() = default;
TimeStretcher::~TimeStretcher() = default;

bool TimeStretcher::configure (int numChannels,
                               int blockSamples,
                               int intervalSamples,
                               double sampleRate,
                               int maxInput,
                               int maxOutput)
{
    // The old engine goes before the arguments are checked, so a failed configure leaves the
    // object unconfigured and later processing calls return at once.
    stretcher.reset();
    channels = 0;
    // The rate test is written as a negated range so that NaN is rejected too.
    if (numChannels < 1 || numChannels > 8 || blockSamples <= 0 || intervalSamples <= 0
        || ! (sampleRate >= 8000.0 && sampleRate <= 192000.0) || maxInput <= 0 || maxOutput <= 0)
        return false;

    channels = numChannels;

    maxOut = maxOutput;
    // Largest piece handed to Rubber Band at once, and the per-channel length of silence and
    // scratch. With 512 in and 512 out it is 1024.
    chunk = std::max ({ maxInput, maxOutput, 1024 });
    semitones = 0.0;
    pitch = 1.0;
    timeRatio = 1.0;
    owedDiscard = 0;
    underrun = 0;

    stretcher = std::make_unique<RB> ((size_t) std::lround (sampleRate), (size_t) channels, options, 1.0, 1.0);
    stretcher->setMaxProcessSize ((size_t) chunk);

    // Rubber Band's start pad and delay cover its window; a quarter more covers the hop
    // granularity of its output. Its delay is in stretched samples, of which the resampler
    // reads `pitch` per output sample.
    const int pad = (int) stretcher->getPreferredStartPad();
    const int delay = (int) stretcher->getStartDelay();
    inLatency = pad + pad / 4 + 4;
    outLatencyUnshifted = delay + delay / 4 + 4;

    silence.assign ((size_t) chunk, 0.0f);
    scratch.assign ((size_t) chunk * (size_t) channels, 0.0f);
    inPointers.assign ((size_t) channels, nullptr);
    outPointers.assign ((size_t) channels, nullptr);

    // Room for what a seek at the extreme rates leaves waiting plus two calls' worth.
    midCapacity = (int) (maxStretch * (pad + delay)) * 2 + 4 * (int) (maxPitch * maxOutput) + 64;
    // With pad + delay = 2000 and maxOut = 512, the capacity is 32000 + 4096 + 64 = 36160 samples
    // per channel.
    mid.assign ((size_t) midCapacity * (size_t) channels, 0.0f);
    // One zero sample sits ahead of the read position because the interpolation reads x[i - 1];
    // readPos must therefore never fall below 1.
    midCount = 1;
    readPos = 1.0;
    filterState.assign ((size_t) channels * 8, 0.0f);
    setFilter();
    return true;
}

void TimeStretcher::setTransposeSemitones (float newSemitones)
{
    if (stretcher == nullptr || (double) newSemitones == semitones)
        return;
    semitones = (double) newSemitones;
    // 12 semitones give 2.0; 24 would give 4.0 and are held at 2.0. The unclamped semitones are
    // what the next call compares against.
    pitch = std::clamp (std::pow (2.0, semitones / 12.0), minPitch, maxPitch);
    setFilter();
}

int TimeStretcher::outputLatency() const
{
    // The delay is counted in stretched samples, so 1000 of them last 2000 output samples at pitch
    // 0.5 and 500 at pitch 2.
    return (int) std::ceil (outLatencyUnshifted / pitch);
}

// Replaces the coefficients only. filterState is kept, so a transposition during playback
// continues from the filter's recent samples.
void TimeStretcher::setFilter()
{
    // Reading faster than 1 folds everything above the new Nyquist frequency back: a 4-pole
    // Butterworth low-pass at 0.45 of it first.
    filtering = pitch > 1.0 + 1e-9;
    if (! filtering)
        return;
    // At pitch 2 the cutoff is 0.225 cycles per sample, just under the limit of 0.25 above which
    // the resampler would alias.
    const double fc = 0.45 / pitch; // in cycles per sample
    const double k = std::tan (M_PI * fc);
    // The Q values of the two second-order sections that together form a fourth-order Butterworth
    // filter; both sections share one cutoff.
    const double qs[2] = { 0.54119610, 1.30656296 };
    for (int s = 0; s < 2; ++s)
    {
        const double q = qs[s];
        const double norm = 1.0 / (1.0 + k / q + k * k);
        auto& sec = sections[s];
        sec.b0 = (float) (k * k * norm);
        sec.b1 = 2.0f * sec.b0;
        sec.b2 = sec.b0;
        sec.a1 = (float) (2.0 * (k * k - 1.0) * norm);
        sec.a2 = (float) ((1.0 - k / q + k * k) * norm);
    }
}

void TimeStretcher::setStretchRatio (double ratio)
{
    ratio = std::clamp (ratio, minStretch, maxStretch);
    if (ratio != timeRatio)
    {
        timeRatio = ratio;
        stretcher->setTimeRatio (ratio);
    }
}

void TimeStretcher::feed (const float* const* input, int count)
{
    // With a chunk of 1024, 2500 samples go in as 1024, 1024 and 452. Output is drained after each
    // piece, so it does not pile up inside the library.
    for (int done = 0; done < count;)
    {
        const int n = std::min (chunk, count - done);
        for (int c = 0; c < channels; ++c)
            inPointers[(size_t) c] = input[c] + done;
        stretcher->process (inPointers.data(), (size_t) n, false);
        done += n;
        dropOwedOutput();
        pull();
    }
}

void TimeStretcher::feedSilence (int count)
{
    for (int done = 0; done < count;)
    {
        const int n = std::min (chunk, count - done);
        for (int c = 0; c < channels; ++c)
            inPointers[(size_t) c] = silence.data();
        stretcher->process (inPointers.data(), (size_t) n, false);
        done += n;
        dropOwedOutput();
        pull();
    }
}

void TimeStretcher::dropOwedOutput()
{
    while (owedDiscard > 0)
    {
        const int avail = std::max (stretcher->available(), 0);
        // Limited by chunk because scratch holds no more per channel. Whatever is not available
        // yet stays owed and is dropped after a later piece.
        const int n = (int) std::min<int64_t> ({ owedDiscard, (int64_t) avail, (int64_t) chunk });
        if (n <= 0)
            return;
        for (int c = 0; c < channels; ++c)
            outPointers[(size_t) c] = scratch.data() + (size_t) c * (size_t) chunk;
        stretcher->retrieve (outPointers.data(), (size_t) n);
        owedDiscard -= n;
    }
}

// Moves what Rubber Band has ready into the resampler's buffer, through the anti-alias filter.
void TimeStretcher::pull()
{
    // Start-up output must not reach mid, or every later sample would be late by that amount.
    if (owedDiscard > 0)
        return;
    for (;;)
    {
        // What does not fit in mid stays inside Rubber Band until render has freed space and a
        // later pull fetches it.
        const int n = std::min (std::max (stretcher->available(), 0), midCapacity - midCount);
        if (n <= 0)
            return;
        for (int c = 0; c < channels; ++c)
            outPointers[(size_t) c] = mid.data() + (size_t) c * (size_t) midCapacity + (size_t) midCount;
        const int got = (int) stretcher->retrieve (outPointers.data(), (size_t) n);
        // Filters only the samples just retrieved, in place, so none passes through twice. Samples
        // already waiting in mid keep the filtering they got on arrival.
        if (filtering)
        {
            for (int c = 0; c < channels; ++c)
            {
                float* x = outPointers[(size_t) c];
                for (int s = 0; s < 2; ++s)
                {
                    const auto& f = sections[s];
                    float* z = filterState.data() + (size_t) c * 8 + (size_t) s * 4;
                    float x1 = z[0], x2 = z[1], y1 = z[2], y2 = z[3];
                    for (int i = 0; i < got; ++i)
                    {
                        const float in = x[i];
                        const float y = f.b0 * in + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
                        x2 = x1;
                        x1 = in;
                        y2 = y1;
                        y1 = y;
                        x[i] = y;
                    }
                    z[0] = x1, z[1] = x2, z[2] = y1, z[3] = y2;
                }
            }
        }
        midCount += got;
        if (got <= 0)
            return;
    }
}

// Reads count samples at `pitch` stretched samples per output sample.
void TimeStretcher::render (float* const* output, int count, bool countShortfall)
{
    pull();
    int k = 0;
    for (; k < count; ++k)
    {
        const double pos = readPos + k * pitch;
        const int i = (int) pos;
        // The interpolation needs two samples past i. With readPos 1, pitch 1 and midCount 4, the
        // first output reads index 3 and the second has to wait.
        if (i + 2 >= midCount)
            break;
        const float t = (float) (pos - i);
        for (int c = 0; c < channels; ++c)
        {
            const float* x = mid.data() + (size_t) c * (size_t) midCapacity;
            output[c][k] = catmullRom (x[i - 1], x[i], x[i + 1], x[i + 2], t);
        }
    }
    // The gap is filled with zeros, but readPos advances only by the k samples produced, so the
    // missing audio is delayed rather than skipped.
    if (k < count)
    {
        for (int c = 0; c < channels; ++c)
            std::memset (output[c] + k, 0, sizeof (float) * (size_t) (count - k));
        if (countShortfall)
            underrun += count - k;
    }
    readPos += k * pitch;

    // Keep the sample before the read position for the next interpolation.
    const int drop = std::min ((int) readPos - 1, midCount);
    // A readPos of 5.5 drops 4 samples and becomes 1.5, which keeps one sample of history in
    // front.
    if (drop > 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            float* x = mid.data() + (size_t) c * (size_t) midCapacity;
            std::memmove (x, x + drop, sizeof (float) * (size_t) (midCount - drop));
        }
        midCount -= drop;
        readPos -= drop;
    }
}

void TimeStretcher::outputSeek (const float* const* input, int count, double playbackRate)
{
    if (stretcher == nullptr)
        return;
    stretcher->reset();
    const double rate = playbackRate > 0.0 ? playbackRate : 1.0;
    setStretchRatio (pitch / rate);
    std::fill (filterState.begin(), filterState.end(), 0.0f);
    for (int c = 0; c < channels; ++c)
        mid[(size_t) c * (size_t) midCapacity] = 0.0f;
    midCount = 1;
    readPos = 1.0;
    owedDiscard = 0;
    // Rubber Band's real-time start: silence fills the window first, then the start delay is
    // discarded, so the first sample kept corresponds to input[0]. The ratio is set earlier
    // because the pad and delay belong to it.
    feedSilence ((int) stretcher->getPreferredStartPad());
    owedDiscard = (int64_t) stretcher->getStartDelay();
    feed (input, std::max (count, 0));
}

void TimeStretcher::process (const float* const* input, int inputCount, float* const* output, int outputCount)
{
    if (stretcher == nullptr || outputCount <= 0)
        return;
    outputCount = std::min (outputCount, maxOut);
    if (inputCount > 0)
    {
        // At pitch 1, 1024 samples in for 512 out give a ratio of 0.5. A call without input keeps
        // the previous ratio and only reads what is waiting.
        setStretchRatio (pitch * (double) outputCount / (double) inputCount);
        feed (input, inputCount);
    }
    render (output, outputCount, true);
}

void TimeStretcher::flush (float* const* output, int outputCount, double playbackRate)
{
    if (stretcher == nullptr || outputCount <= 0)
        return;
    outputCount = std::min (outputCount, maxOut);
    const double rate = playbackRate > 0.0 ? playbackRate : 1.0;
    setStretchRatio (pitch / rate);
    // 512 output samples at rate 2 push 1024 samples of silence, which drives the remaining tail
    // out. Zeros written here are not counted as underrun.
    feedSilence ((int) std::lround (outputCount * rate));
    render (output, outputCount, false);
}
} // namespace zb::dsp
