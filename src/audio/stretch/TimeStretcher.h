#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

namespace zb::dsp
{
/** Time-stretch and pitch-shift of planar 32-bit float audio, on the Rubber Band library in its
    real-time mode.

    Rubber Band only stretches here (its pitch scale stays 1): the transposition is a stretch by
    the pitch factor followed by our own interpolating resampler. Rubber Band's built-in
    resampler allocates at every change of its ratio and costs more than the stretch itself.

    The stream model: after outputSeek the next output sample is the first sample handed to the
    seek, and from then on every output sample follows from the input handed to process at the
    rate that call implies (input count / output count), shifted by the transposition.

    configure allocates: message thread only. Every other call is wait-free: it neither
    allocates, locks nor waits, and may run on the audio thread (one thread at a time). */
class TimeStretcher
{
public:
    TimeStretcher();
    ~TimeStretcher();

    TimeStretcher (const TimeStretcher&) = delete;
    TimeStretcher& operator= (const TimeStretcher&) = delete;

    /** Prepares for a channel count at a sample rate. blockSamples and intervalSamples are the
        analysis block and hop the caller asks for; Rubber Band chooses its own window from the
        sample rate, so they only have to be above 0. maxInput is the usual input count of one
        call (larger ones are taken in pieces of it); maxOutput bounds the output count of one
        process or flush call. Message thread only: may allocate. False when an
        argument is out of range (channels 1..8, rate 8000..192000 Hz, counts above 0). */
    bool configure (int channels,
                    int blockSamples,
                    int intervalSamples,
                    double sampleRate,
                    int maxInput,
                    int maxOutput);

    bool isConfigured() const { return stretcher != nullptr; }
    int channelCount() const { return channels; }

    /** Transposition in semitones (no tonality limit); takes effect at the next processed
        sample. Wait-free. */
    void setTransposeSemitones (float semitones);

    /** Input samples the stretcher reads ahead of the sample it outputs. */
    int inputLatency() const { return inLatency; }

    /** Output samples the stretcher holds back behind its input at the current transposition
        (shifting down holds back more). A seek with outputLatency() * rate + inputLatency()
        samples lets every following process call deliver its output whole at that rate.
        Wait-free. */
    int outputLatency() const;

    /** The output latency at the lowest transposition, an octave down: what a caller sizes
        its seek buffer for. */
    int maxOutputLatency() const { return outLatencyUnshifted * 2; }

    /** Forgets all history and takes count input samples so that the next output starts at the
        first of them. playbackRate is the rate of the process calls that follow. Wait-free. */
    void outputSeek (const float* const* input, int count, double playbackRate = 1.0);

    /** Takes inputCount samples and writes exactly outputCount samples. inputCount may be 0.
        Output the stretcher cannot deliver yet is written as silence and counted. Wait-free. */
    void process (const float* const* input, int inputCount, float* const* output, int outputCount);

    /** Writes outputCount samples of the tail of the input given so far, as if it went on in
        silence at playbackRate input samples per output sample. Wait-free. */
    void flush (float* const* output, int outputCount, double playbackRate = 1.0);

    /** Output samples written as silence because the stretcher had none ready (since configure). */
    int64_t silentOutputSamples() const { return underrun; }

private:
    void feed (const float* const* input, int count);
    void feedSilence (int count);
    void setStretchRatio (double ratio);
    void dropOwedOutput();
    void pull();
    void render (float* const* output, int count, bool countShortfall);
    void setFilter();

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int channels = 0;
    int chunk = 0;
    int maxOut = 0;
    int inLatency = 0, outLatencyUnshifted = 0;
    double semitones = 0.0, pitch = 1.0;
    double timeRatio = 1.0;
    int64_t owedDiscard = 0;
    int64_t underrun = 0;
    std::vector<float> silence, scratch;

    // Stretched audio waiting for the resampler: one run of midCapacity per channel, the
    // sample before the read position kept for the interpolation.
    std::vector<float> mid;
    int midCapacity = 0, midCount = 0;
    double readPos = 1.0;

    // Two biquad sections against aliasing while the resampler reads faster than 1.
    struct Section
    {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    Section sections[2];
    bool filtering = false;
    std::vector<float> filterState; // 4 values per section and channel
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
};
} // namespace zb::dsp
