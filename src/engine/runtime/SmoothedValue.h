#pragma once

namespace zb
{
/** The running value of one value slot of an instance: a linear ramp in whole 32-sample chunks.

        Owned by the instance and touched only by the audio thread once the instance is installed;
        nodes read it through const pointers.
    */
struct SmoothedValue
{
    double start = 0.0; ///< value at the start of the current chunk
    double end = 0.0; ///< value at the end of the current chunk
    double target = 0.0; ///< where the ramp is heading
    double step = 0.0; ///< change per chunk while ramping
    int remaining = 0; ///< chunks left in the ramp
    bool stepped = false; ///< int, bool and enum targets jump instead of ramping
};

/** Sets a new target. Immediate, stepped or without smoothing chunks the value jumps in
        this chunk; otherwise it ramps from the current end over `chunks` chunks.
        Audio thread once the owning instance is installed; wait-free. */
inline void setSmoothedTarget (SmoothedValue& s, double value, int chunks, bool immediate) noexcept
{
    s.target = value;
    if (immediate || s.stepped || chunks <= 0)
    {
        s.start = s.end = value;
        s.remaining = 0;
        return;
    }
    s.step = (value - s.end) / chunks;
    s.remaining = chunks;
}

/** Moves one chunk along the ramp: the old end becomes the new start. Audio thread; wait-free. */
inline void advanceSmoothed (SmoothedValue& s) noexcept
{
    s.start = s.end;
    if (s.remaining > 0)
    {
        --s.remaining;
        s.end = s.remaining == 0 ? s.target : s.end + s.step;
    }
}
} // namespace zb
