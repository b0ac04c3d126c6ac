/*
 * Saturates a stereo signal with a tanh-shaped curve, tilts its tone and blends it with the dry
 * input. prepare picks the oversampling factor, designs the filters and sizes the dry line; update
 * turns the tone setting into two gains; process then takes each sample through drive, shaper, the
 * high cut in tape mode, tone tilt, output gain and mix. Filter lines, one-pole states and the dry
 * line carry over between calls, so prepare and update must come before process.
 */
#include "math/Math.h"
#include "nodes/DelayMemory.h"
#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zb
{
namespace
{
    constexpr double pi = 3.141592653589793;

    enum Param
    {
        mode,
        drive,
        tone,
        output,
        mix,
        oversample
    };

    enum Mode
    {
        soft,
        tape
    };

    // Flushes values that have decayed to almost nothing, so the recursive states do not linger in
    // slow denormal arithmetic.
    double guarded (double v) { return std::fabs (v) < 1e-30 ? 0.0 : v; }

    /** One half-band FIR stage of the oversampler: Blackman-windowed sinc taps and, per
        channel, a line for the way up and one for the way down. */
    struct OversamplerStage
    {
        // Each value is stored twice, n apart, so the last n values are always contiguous.
        struct Line
        {
            std::vector<double> data;
            int position = 0;
        };

        std::vector<double> taps;
        Line up[2], down[2];

        // May allocate: never on the audio thread.
        void design (int n)
        {
            taps.assign ((size_t) n, 0.0);
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double c = i - (n - 1) / 2.0;
                // The sinc's limit at the centre is 0.5, where the formula would divide by zero. n
                // must be odd for a tap to land there: with n = 31 the centre is i = 15 and its
                // neighbours get 1 / pi = 0.318 before windowing.
                const double ideal = c == 0.0 ? 0.5 : math::sin (c * pi / 2.0) / (c * pi);
                const double window = 0.42 - 0.5 * math::cos (2.0 * pi * i / (n - 1))
                                      + 0.08 * math::cos (4.0 * pi * i / (n - 1));
                taps[(size_t) i] = ideal * window;
                sum += taps[(size_t) i];
            }
            // A tap sum of one gives unity gain at DC, which the factor 2.0 in the upsampling
            // pushes relies on.
            for (auto& t : taps)
                t /= sum;
            for (int ch = 0; ch < 2; ++ch)
            {
                up[ch].data.assign (2 * (size_t) n, 0.0);
                down[ch].data.assign (2 * (size_t) n, 0.0);
            }
            // The lines are already zero; this call is needed to rewind the positions, which
            // assign does not touch.
            clear();
        }

        void clear()
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                std::fill (up[ch].data.begin(), up[ch].data.end(), 0.0);
                std::fill (down[ch].data.begin(), down[ch].data.end(), 0.0);
                up[ch].position = down[ch].position = 0;
            }
        }

        void push (Line& line, double v) const
        {
            const int n = (int) taps.size();
            line.data[(size_t) line.position] = v;
            line.data[(size_t) (line.position + n)] = v;
            if (++line.position == n)
                line.position = 0;
        }

        // taps[0] meets the newest value, the one just before the write position.
        double filter (const Line& line) const
        {
            const int n = (int) taps.size();
            // With n = 31, after a write to slot 4 the position is 5, and the walk runs from slot
            // 35, the second copy of slot 4, down to slot 5, the oldest value.
            const double* newest = line.data.data() + line.position + n - 1;
            double sum = 0.0;
            for (int k = 0; k < n; ++k)
                sum += taps[(size_t) k] * newest[-k];
            return sum;
        }
    };

    /** Soft (tanh) or tape (asymmetric, high-cut) saturation, optionally oversampled two or
        four times; the dry path is delayed by the oversampler's latency so mixing does not comb. */
    class Saturate final : public Node
    {
    public:
        // May allocate: never on the audio thread.
        void prepare (double rate) override
        {
            Node::prepare (rate);
            // The factor is fixed here and not in process, so a new oversample value takes effect
            // at the next prepare. A values list too short to hold it counts as 0.0.
            const double option = values.size() > oversample ? values[oversample] : 0.0;
            factor = delaymem::saturateFactor (option);
            latencySamples = delaymem::saturateLatency (option);
            stageOne.design (31);
            stageTwo.design (17);
            const size_t dryLength = delaymem::saturateDryLineSize (latencySamples);
            for (auto& line : dry)
                line.assign (dryLength, 0.0f);
            // The mask wraps indices correctly only if dryLength is a power of two, and the length
            // must exceed the latency for the delayed read to reach back far enough.
            dryMask = (int) dryLength - 1;
            // One-pole coefficient 1 - exp(-2 pi f / rate): at 48 kHz the 14 kHz corner gives
            // about 0.84. At low rates the corner drops to 0.45 of the rate, which stays below
            // Nyquist.
            highCut = 1.0 - math::exp (-2.0 * pi * std::fmin (0.45 * sampleRate, 14000.0) / sampleRate);
            toneCut = 1.0 - math::exp (-5026.548245743669 / sampleRate);
            reset();
        }

        void reset() override
        {
            stageOne.clear();
            stageTwo.clear();
            for (int ch = 0; ch < 2; ++ch)
            {
                std::fill (dry[ch].begin(), dry[ch].end(), 0.0f);
                dryPosition[ch] = 0;
                tapeState[ch] = toneState[ch] = 0.0;
            }
        }

        // Answers before prepare too: the graph compiler asks every node for its latency.
        int latency() override
        {
            return delaymem::saturateLatency (values.size() > oversample ? values[oversample] : 0.0);
        }

        void update (const Transport&) override
        {
            // Tone 50 gives t = 0.5, so the lows fall by 3 dB and the highs rise by 3 dB. Both
            // gains start at zero, so the wet path is silent until the first update.
            const double t = std::fmin (std::fmax ((double) params[tone].value, -100.0), 100.0) / 100.0;
            lowGain = math::dbToGain (-6.0 * t);
            highGain = math::dbToGain (6.0 * t);
        }

        void process (int start, int count) override
        {
            const bool isTape = (int) params[mode].value == tape;
            const float* driveDb = params[drive].samples;
            const float* outputDb = params[output].samples;
            const float* mixPercent = params[mix].samples;

            // Drive and output are mostly steady across a chunk: convert only on change, once for both channels.
            double driveGain[kChunkSize], outputGain[kChunkSize];
            // The gain arrays share the index i with the buffers, so start + count must not exceed
            // kChunkSize.
            toGains (driveDb, driveGain, start, count);
            toGains (outputDb, outputGain, start, count);

            // Channels alternate within the sample loop: their filter chains are independent, so
            // the processor overlaps them.
            for (int i = start; i < start + count; ++i)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float* in = inputs[0].buffer[ch];
                    float* out = outputs[0].current[ch];
                    const double x = in[i];
                    const double h = driveGain[i];
                    double y = isTape ? shapeOversampled<true> (ch, x, h) : shapeOversampled<false> (ch, x, h);

                    if (isTape)
                    {
                        tapeState[ch] = guarded ((y - tapeState[ch]) * highCut + tapeState[ch]);
                        y = tapeState[ch];
                    }
                    toneState[ch] = guarded ((y - toneState[ch]) * toneCut + toneState[ch]);
                    // The state holds the lows and y minus the state the highs, so with both gains
                    // at one the parts add back to y.
                    const double z = (y - toneState[ch]) * highGain + toneState[ch] * lowGain;

                    auto& line = dry[ch];
                    line[(size_t) dryPosition[ch]] = in[i];
                    // The mask also wraps negative indices: with a length of 8, position 2 and
                    // latency 5, -3 & 7 reads slot 5, written five samples ago.
                    const double dryValue = latencySamples > 0 ? (double) line[(size_t) ((dryPosition[ch] - latencySamples) & dryMask)] : x;
                    dryPosition[ch] = (dryPosition[ch] + 1) & dryMask;

                    const double m = (double) mixPercent[i] / 100.0;
                    const double g = outputGain[i];
                    // Output gain scales the wet part only: at mix 25 the result is 0.75 of dry
                    // plus 0.25 of g times wet.
                    out[i] = (float) ((1.0 - m) * dryValue + g * z * m);
                }
            }
        }

    private:
        static void toGains (const float* db, double* gains, int start, int count)
        {
            float last = db[start];
            double gain = math::dbToGain (last);
            for (int i = start; i < start + count; ++i)
            {
                if (db[i] != last)
                {
                    last = db[i];
                    gain = math::dbToGain (last);
                }
                gains[i] = gain;
            }
        }

        // The tape curve is tanh shifted by 0.15, which makes its limits uneven, about 0.85
        // upwards and -1.15 downwards. Subtracting the value at 0.15 keeps zero input at zero
        // output.
        template <bool isTape>
        static double shape (double u)
        {
            if constexpr (isTape)
                return math::fastTanh (u + 0.15) - math::fastTanh (0.15);
            else
                return math::fastTanh (u);
        }

        template <bool isTape>
        double shapeOversampled (int ch, double x, double h)
        {
            if (factor == 1)
                return shape<isTape> (h * x);

            auto& one = stageOne;
            // A zero follows each input sample, which halves the average level, and doubling the
            // sample restores it. a and b are the two resulting samples at twice the rate.
            one.push (one.up[ch], 2.0 * x);
            const double a = one.filter (one.up[ch]);
            one.push (one.up[ch], 0.0);
            const double b = one.filter (one.up[ch]);

            if (factor == 2)
            {
                // Both shaped samples must enter the line, but only one filter result is read,
                // which brings the rate back down by two.
                one.push (one.down[ch], shape<isTape> (h * a));
                one.push (one.down[ch], shape<isTape> (h * b));
                return one.filter (one.down[ch]);
            }

            // Any factor other than 1 or 2 ends up here, at four times the rate. a and b become e,
            // f, g and k, which must be pushed in this time order.
            auto& two = stageTwo;
            two.push (two.up[ch], 2.0 * a);
            const double e = two.filter (two.up[ch]);
            two.push (two.up[ch], 0.0);
            const double f = two.filter (two.up[ch]);
            two.push (two.up[ch], 2.0 * b);
            const double g = two.filter (two.up[ch]);
            two.push (two.up[ch], 0.0);
            const double k = two.filter (two.up[ch]);

            two.push (two.down[ch], shape<isTape> (h * e));
            two.push (two.down[ch], shape<isTape> (h * f));
            const double c = two.filter (two.down[ch]);
            two.push (two.down[ch], shape<isTape> (h * g));
            two.push (two.down[ch], shape<isTape> (h * k));
            const double d = two.filter (two.down[ch]);

            one.push (one.down[ch], c);
            one.push (one.down[ch], d);
            return one.filter (one.down[ch]);
        }

        int factor = 1;
        int latencySamples = 0;
        OversamplerStage stageOne, stageTwo;
        std::vector<float> dry[2];
        int dryPosition[2] {};
        int dryMask = 0;
        double tapeState[2] {}, toneState[2] {};
        double highCut = 0.0, toneCut = 0.0, lowGain = 0.0, highGain = 0.0;
    };
} // namespace

std::unique_ptr<Node> makeSaturateNode() { return std::make_unique<Saturate>(); }
} // namespace zb
