/*
 * Turns the instances' raw samples into the host's output one sample at a time, in the order
 * crossfade, guard, DC blocker, limiter, clip. The filter and limiter states carry over between
 * calls, so pieces must arrive in time order.
 */
#include "OutputStage.h"

#include "math/Math.h"

#include <algorithm>
#include <cmath>

namespace zb
{

void OutputStage::prepare (double sampleRate)
{
    r = 1.0 - 31.41592653589793 / sampleRate; // corner near 5 Hz
    release = math::exp (-1.0 / (0.08 * sampleRate)); // 80 ms
}

void OutputStage::reset() noexcept
{
    level = 0.0;
    previousIn[0] = previousIn[1] = 0.0;
    previousOut[0] = previousOut[1] = 0.0;
}

bool OutputStage::process (const ChunkBuffer& current, const ChunkBuffer* fading, double& fadePosition, double fadeStep, int j, int count, float* const* out, int d) noexcept
{
    bool bad = false;

    for (int k = 0; k < count; ++k)
    {
        const int i = j + k;
        double x[2];

        if (fading != nullptr)
        {
            // Advanced before mixing, so the fade's last sample is purely the new instance.
            const double u = std::min (1.0, fadePosition + fadeStep);
            fadePosition = u;
            for (int c = 0; c < 2; ++c)
                x[c] = (double) current[c][i] * u + (double) (*fading)[c][i] * (1.0 - u);
        }
        else
        {
            x[0] = current[0][i];
            x[1] = current[1][i];
        }

        double y[2];
        for (int c = 0; c < 2; ++c)
        {
            // NaN needs its own test because comparisons with it are false; infinities fail the
            // bound.
            if (std::isnan (x[c]) || std::abs (x[c]) > runaway)
            {
                bad = true;
                x[c] = 0.0;
            }

            y[c] = x[c] - previousIn[c] + r * previousOut[c];
            previousIn[c] = x[c];
            // Flushing tiny values lets the decaying tail reach exact zero, which isSettled tests
            // for.
            previousOut[c] = std::abs (y[c]) < 1.0e-30 ? 0.0 : y[c];
        }

        // The level jumps up at once and decays slowly. Both channels share it, which keeps the
        // stereo balance. A peak of 2 gets a gain of about 0.483.
        level = std::max ({ level * release, std::abs (y[0]), std::abs (y[1]) });
        const double gain = level > ceiling ? ceiling / level : 1.0;

        for (int c = 0; c < 2; ++c)
            out[c][d + k] = (float) std::clamp (gain * y[c], -clip, clip);
    }

    return bad;
}

} // namespace zb
