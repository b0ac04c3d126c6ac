#include "samples/Resampler.h"

#include "math/Math.h"

#include <algorithm>
#include <cmath>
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

    // Runs the convolution for up to two channels; weights depend only on the output position.
    void convert (const std::vector<float>* const* in,
                  std::vector<float>* const* out,
                  int channels,
                  double sourceRate,
                  double targetRate)
    {
        const std::size_t n = in[0]->size();
        const std::size_t outLength = resampledLength (n, sourceRate, targetRate);
        for (int c = 0; c < channels; ++c)
            out[c]->assign (outLength, 0.0f);
        if (outLength == 0)
            return;

        const double ratio = sourceRate / targetRate;
        const double g = 0.95 * std::min (1.0, 1.0 / ratio);
        const double h = 16.0 / g;
        const auto last = (long long) n - 1;

        auto range = [&] (std::size_t from, std::size_t to)
        {
            for (std::size_t i = from; i < to; ++i)
            {
                const double t = double (i) * ratio;
                const long long first = std::max (0LL, (long long) std::floor (t - h) + 1);
                const long long end = std::min (last, (long long) std::floor (t + h));
                double sum[2] = { 0.0, 0.0 };
                for (long long k = first; k <= end; ++k)
                {
                    const double x = t - double (k);
                    if (! (x > -h && x < h))
                        continue;
                    const double window = 0.42 + 0.5 * math::cos (pi * x / h) + 0.08 * math::cos (2.0 * pi * x / h);
                    const double weight = sinc (g * x) * g * window;
                    for (int c = 0; c < channels; ++c)
                        sum[c] += double ((*in[c])[(std::size_t) k]) * weight;
                }
                for (int c = 0; c < channels; ++c)
                    (*out[c])[i] = (float) sum[c];
            }
        };

        // Every output sample is computed on its own, so splitting the range across threads gives
        // the same result; a long default sample then loads in a fraction of the time.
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
    if (sourceRate == targetRate || samples.empty())
        return samples;
    std::vector<float> result;
    const std::vector<float>* in[] = { &samples };
    std::vector<float>* out[] = { &result };
    convert (in, out, 1, sourceRate, targetRate);
    return result;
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
    convert (in, out, 2, sourceRate, targetRate);
}

} // namespace zb
