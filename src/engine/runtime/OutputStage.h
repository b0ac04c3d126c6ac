#pragma once

#include "ChunkBuffer.h"

namespace zb
{

/** The last stage before the host: crossfade between the current and the fading instance,
    guard against non-finite or runaway values, DC blocker, peak limiter and final clip.

    Whatever a generated graph does, the host receives finite samples below full scale.
    The blocker and limiter state persists across chunks and package changes; only reset()
    (after bad output) and a new engine clear it.
*/
class OutputStage
{
public:
    static constexpr double ceiling = 0.9660508789898133; // -0.3 dBFS
    static constexpr double clip = 0.9885530946569389; // -0.1 dBFS
    static constexpr double runaway = 1.0e6;

    /** Recomputes the blocker and release coefficients. Control thread, before rendering. */
    void prepare (double sampleRate);

    /** Zeroes the blocker states and the limiter level. Audio thread only. */
    void reset() noexcept;

    /** Mixes samples j .. j + count - 1 of current (and fading, when non-null) into
        out[c][d .. d + count - 1]. fadePosition advances by fadeStep per sample while fading.
        Returns true when a sample was NaN or beyond the runaway bound (it was written as 0).
        Audio thread only; wait-free. */
    bool process (const ChunkBuffer& current, const ChunkBuffer* fading, double& fadePosition, double fadeStep, int j, int count, float* const* out, int d) noexcept;

    /** Every state at zero: silence in gives silence out without running the stage. */
    bool isSettled() const noexcept
    {
        return level == 0.0 && previousIn[0] == 0.0 && previousIn[1] == 0.0 && previousOut[0] == 0.0 && previousOut[1] == 0.0;
    }

    double blockerCoefficient() const noexcept { return r; }
    double releaseFactor() const noexcept { return release; }
    double limiterLevel() const noexcept { return level; }

private:
    double r = 0.999;
    double release = 0.999;
    double level = 0.0;
    double previousIn[2] {};
    double previousOut[2] {};
};

} // namespace zb
