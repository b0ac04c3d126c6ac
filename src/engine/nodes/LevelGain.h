#pragma once

#include "math/Math.h"

namespace zb
{
/** A level in dB as a linear gain, -60 dB and below silent. The level parameters are audio
    rate but mostly constant, so the conversion runs once per change, not per sample. */
class LevelGain
{
public:
    /** Audio thread. */
    double operator() (float dB) noexcept
    {
        if (dB != lastDb)
        {
            lastDb = dB;
            gain = toGain (dB);
        }
        return gain;
    }

    static double toGain (float dB) noexcept { return dB <= -60.0f ? 0.0 : math::dbToGain (dB); }

private:
    float lastDb = -60.0f;
    double gain = 0.0;
};
} // namespace zb
