#include "samples/Resampler.h"

#include "math/Math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <thread>

namespace zb
{
namespace
{
    constexpr double pi = 3.141592653589793;

    double sinc (double u)
    {
        if (u == 0.0)
            return 1.0;
        const double a = pi * u;
        return math::sin (a) / a;
    }

    /** The kernel: windowed sinc with cutoff g and half width h (both in source samples). */
    double kernel (double x, double g, double h)
    {
        const double window = 0.42 + 0.5 * math::cos (pi * x / h) + 0.08 * math::cos (2.0 * pi * x / h);
        return sinc (g * x) * g * window;
    }

    /** Its slope, for the first-order step from a tabulated position to the exact one. */
    double kernelSlope (double x, double g, double h)
    {
        const double u = g * x;
        const double s = u == 0.0 ? 1.0 : math::sin (pi * u) / (pi * u);
        const double ds = u == 0.0 ? 0.0 : (math::cos (pi * u) - s) / u;
        const double window = 0.42 + 0.5 * math::cos (pi * x / h) + 0.08 * math::cos (2.0 * pi * x / h);
        const double dWindow = -(pi / h) * (0.5 * math::sin (pi * x / h) + 0.16 * math::sin (2.0 * pi * x / h));
        return g * (g * ds * window + s * dWindow);
    }

    struct Conversion
    {
        const std::vector<float>* const* in;
        std::vector<float>* const* out;
        int channels;
        double ratio, g, h;
    };

    // The kernel evaluated at every tap of every output sample: about 32/g sines and cosines
    // per output sample. Used where the rates share no small common period.
    void directRange (const Conversion& c, std::size_t from, std::size_t to)
    {
        const auto last = (long long) c.in[0]->size() - 1;
        for (std::size_t i = from; i < to; ++i)
        {
            const double t = double (i) * c.ratio;
            const long long first = std::max (0LL, (long long) std::floor (t - c.h) + 1);
            const long long end = std::min (last, (long long) std::floor (t + c.h));
            double sum[2] = { 0.0, 0.0 };
            for (long long k = first; k <= end; ++k)
            {
                const double x = t - double (k);
                if (! (x > -c.h && x < c.h))
                    continue;
                const double weight = kernel (x, c.g, c.h);
                for (int ch = 0; ch < c.channels; ++ch)
                    sum[ch] += double ((*c.in[ch])[(std::size_t) k]) * weight;
            }
            for (int ch = 0; ch < c.channels; ++ch)
                (*c.out[ch])[i] = (float) sum[ch];
        }
    }

    /** The kernel tabulated per fractional phase. With whole rates source/target = p/q in lowest
        terms, output i sits at exactly i p / q source samples, so only q phases exist. The
        position the conversion has always used is i x ratio rounded to double, a few 1e-10
        away from the exact phase late in a long file; each weight is stepped there along the
        kernel's slope, which keeps every output within rounding of the direct evaluation. */
    struct PhaseTable
    {
        std::int64_t p = 0, q = 0;
        int stride = 0;
        std::vector<int> firstTap, taps; // per phase: offset of the first tap from the base, count
        std::vector<double> weight, slope, centre; // per phase x stride; centre = tap offset + position

        static bool fits (double sourceRate, double targetRate, std::size_t outLength, double h, PhaseTable& table)
        {
            if (sourceRate != std::floor (sourceRate) || targetRate != std::floor (targetRate) || sourceRate > 1.0e7 || targetRate > 1.0e7)
                return false;
            const auto source = (std::int64_t) sourceRate, target = (std::int64_t) targetRate;
            const auto common = std::gcd (source, target);
            table.p = source / common;
            table.q = target / common;
            // Building costs one direct evaluation per table entry: only worth it when the
            // phases repeat several times.
            if (table.q > 16384 || (std::size_t) table.q * 4 > outLength)
                return false;
            table.stride = (int) std::ceil (2.0 * h) + 2;
            return true;
        }

        void build (double g, double h)
        {
            const auto phases = (std::size_t) q;
            firstTap.assign (phases, 0);
            taps.assign (phases, 0);
            weight.assign (phases * (std::size_t) stride, 0.0);
            slope.assign (phases * (std::size_t) stride, 0.0);
            centre.assign (phases * (std::size_t) stride, 0.0);
            const int reach = (int) std::ceil (h) + 1;
            for (std::int64_t r = 0; r < q; ++r)
            {
                int count = 0, first = 0;
                for (int j = -reach; j <= reach; ++j)
                {
                    // Tap base + j sits at x = r/q - j from the exact position.
                    const double x = double (r - (std::int64_t) j * q) / double (q);
                    if (! (x > -h && x < h))
                        continue;
                    if (count == 0)
                        first = j;
                    const auto at = (std::size_t) r * (std::size_t) stride + (std::size_t) count;
                    weight[at] = kernel (x, g, h);
                    slope[at] = kernelSlope (x, g, h);
                    centre[at] = double (j) + x; // exact: a value near r/q on x's own grid
                    ++count;
                }
                firstTap[(std::size_t) r] = first;
                taps[(std::size_t) r] = count;
            }
        }
    };

    void tabulatedRange (const Conversion& c, const PhaseTable& table, std::size_t from, std::size_t to)
    {
        const auto n = (long long) c.in[0]->size();
        const float* in0 = c.in[0]->data();
        const float* in1 = c.channels > 1 ? c.in[1]->data() : nullptr;
        for (std::size_t i = from; i < to; ++i)
        {
            const auto exact = (std::int64_t) i * table.p;
            const auto base = exact / table.q;
            const auto phase = (std::size_t) (exact % table.q);
            // The position as the direct evaluation takes it, relative to the exact base.
            const double f = double (i) * c.ratio - double (base);

            // Taps outside the input are left out, as the direct evaluation leaves them out.
            const long long firstK = base + table.firstTap[phase];
            const int skip = (int) std::max (0LL, -firstK);
            const int count = (int) std::min ((long long) table.taps[phase], n - firstK) - skip;
            const std::size_t row = phase * (std::size_t) table.stride + (std::size_t) skip;
            const double* w = table.weight.data() + row;
            const double* s = table.slope.data() + row;
            const double* centre = table.centre.data() + row;
            const long long k0 = firstK + skip;

            double a[4] = { 0.0, 0.0, 0.0, 0.0 }, b[4] = { 0.0, 0.0, 0.0, 0.0 };
            int t = 0;
            if (in1 == nullptr)
            {
                const float* x = in0 + k0;
                for (; t + 4 <= count; t += 4)
                    for (int l = 0; l < 4; ++l)
                        a[l] += double (x[t + l]) * (w[t + l] + s[t + l] * (f - centre[t + l]));
                for (; t < count; ++t)
                    a[0] += double (x[t]) * (w[t] + s[t] * (f - centre[t]));
                (*c.out[0])[i] = (float) ((a[0] + a[1]) + (a[2] + a[3]));
            }
            else
            {
                const float* x = in0 + k0;
                const float* y = in1 + k0;
                for (; t + 4 <= count; t += 4)
                    for (int l = 0; l < 4; ++l)
                    {
                        const double weightNow = w[t + l] + s[t + l] * (f - centre[t + l]);
                        a[l] += double (x[t + l]) * weightNow;
                        b[l] += double (y[t + l]) * weightNow;
                    }
                for (; t < count; ++t)
                {
                    const double weightNow = w[t] + s[t] * (f - centre[t]);
                    a[0] += double (x[t]) * weightNow;
                    b[0] += double (y[t]) * weightNow;
                }
                (*c.out[0])[i] = (float) ((a[0] + a[1]) + (a[2] + a[3]));
                (*c.out[1])[i] = (float) ((b[0] + b[1]) + (b[2] + b[3]));
            }
        }
    }

    // Every output sample is computed on its own, so splitting the range across threads gives
    // the same result; a long default sample then loads in a fraction of the time.
    template <typename Range>
    void split (std::size_t outLength, const Range& range)
    {
        const std::size_t minimumPerThread = 1 << 15;
        const std::size_t threads = std::min<std::size_t> ({ std::max (1u, std::thread::hardware_concurrency()), 8, outLength / minimumPerThread });
        if (threads <= 1)
        {
            range (0, outLength);
            return;
        }
        const std::size_t share = (outLength + threads - 1) / threads;
        std::vector<std::thread> workers;
        std::size_t handedOut = share; // the calling thread takes the first share
        try
        {
            workers.reserve (threads - 1);
            for (std::size_t w = 1; w < threads; ++w)
            {
                workers.emplace_back (range, std::min (outLength, w * share), std::min (outLength, (w + 1) * share));
                handedOut = std::min (outLength, (w + 1) * share);
            }
        }
        catch (...)
        {
            // No thread to be had: whatever was not handed out is done here.
        }
        range (handedOut, outLength);
        range (0, share);
        for (auto& worker : workers)
            worker.join();
    }

    void convert (const std::vector<float>* const* in, std::vector<float>* const* out, int channels, double sourceRate, double targetRate, bool direct)
    {
        const std::size_t n = in[0]->size();
        const std::size_t outLength = resampledLength (n, sourceRate, targetRate);
        for (int ch = 0; ch < channels; ++ch)
            out[ch]->assign (outLength, 0.0f);
        if (outLength == 0)
            return;

        Conversion c { in, out, channels, sourceRate / targetRate, 0.0, 0.0 };
        c.g = 0.95 * std::min (1.0, 1.0 / c.ratio);
        c.h = 16.0 / c.g;

        PhaseTable table;
        if (! direct && PhaseTable::fits (sourceRate, targetRate, outLength, c.h, table))
        {
            table.build (c.g, c.h);
            split (outLength, [&] (std::size_t from, std::size_t to)
                   { tabulatedRange (c, table, from, to); });
        }
        else
            split (outLength, [&] (std::size_t from, std::size_t to)
                   { directRange (c, from, to); });
    }

    std::vector<float> resampleMono (const std::vector<float>& samples, double sourceRate, double targetRate, bool direct)
    {
        if (sourceRate == targetRate || samples.empty())
            return samples;
        std::vector<float> result;
        const std::vector<float>* in[] = { &samples };
        std::vector<float>* out[] = { &result };
        convert (in, out, 1, sourceRate, targetRate, direct);
        return result;
    }
} // namespace

std::size_t resampledLength (std::size_t n, double sourceRate, double targetRate)
{
    if (sourceRate == targetRate)
        return n;
    // n x target / source rather than n / ratio: exact for whole rates, so 44100 samples at
    // 44.1 kHz become exactly 48000 at 48 kHz instead of 47999.
    return (std::size_t) std::floor (double (n) * targetRate / sourceRate);
}

std::vector<float> resampleSinc (const std::vector<float>& samples, double sourceRate, double targetRate)
{
    return resampleMono (samples, sourceRate, targetRate, false);
}

std::vector<float> resampleSincDirect (const std::vector<float>& samples, double sourceRate, double targetRate)
{
    return resampleMono (samples, sourceRate, targetRate, true);
}

void resampleSincStereo (const std::vector<float>& left,
                         const std::vector<float>& right,
                         double sourceRate,
                         double targetRate,
                         std::vector<float>& outLeft,
                         std::vector<float>& outRight)
{
    if (sourceRate == targetRate || left.empty() || left.size() != right.size())
    {
        outLeft = resampleSinc (left, sourceRate, targetRate);
        outRight = resampleSinc (right, sourceRate, targetRate);
        return;
    }
    const std::vector<float>* in[] = { &left, &right };
    std::vector<float>* out[] = { &outLeft, &outRight };
    convert (in, out, 2, sourceRate, targetRate, false);
}

} // namespace zb
