/*
 * Runs one graph node over part of a chunk. At an update point or a note start the parameter
 * values are computed before the node's noteOn and update see them; then audio-rate parameters and
 * inputs are filled for just the requested samples, and process uses them. Indices are positions
 * within the chunk, so it can be run in pieces, but in order and without repeats, because
 * compensation delays step once per sample.
 */
#include "NodeRunner.h"

#include "graph/EngineProfile.h"
#include "math/Math.h"
#include "runtime/SmoothedValue.h"

#include <algorithm>
#include <cmath>

namespace zb
{

namespace
{
    double modulate (const ParamSlot& p, double base, int i) noexcept
    {
        if (p.cvInputs.empty())
            return base;

        double sum = 0.0;
        // The amount is taken at its chunk-start value for every sample; only the source varies
        // with i.
        for (const auto& cv : p.cvInputs)
            sum += (double) cv.source[i] * cv.amount->start;

        // Octaves multiply, so one unit of amount moves a frequency by one octave.
        return p.def->cvUnit == CvUnit::Oct ? base * math::pow (2.0, sum) : base + sum;
    }

    double clampToDef (const ParamDef& def, double v) noexcept
    {
        v = std::clamp (v, def.min, def.max);
        // Halves round upward: 2.5 becomes 3 and -2.5 becomes -2.
        if (def.type != ParamType::Float)
            v = std::floor (v + 0.5);
        return v;
    }
} // namespace

void computeUpdateValues (Node& node, int start) noexcept
{
    node.updateIndex = start;
    for (auto& p : node.params)
    {
        if (p.def->type == ParamType::Sample)
            continue;
        // The base is the smoothed value at the chunk start, even when start lies later; only the
        // cv is read at start.
        p.value = (float) clampToDef (*p.def, modulate (p, p.smoothed->start, start));
    }
}

void runNode (Node& node, int start, int count, bool updatePoint, bool noteOn, const Transport& transport) noexcept
{
    if (updatePoint || noteOn)
    {
        computeUpdateValues (node, start);
        if (noteOn)
            node.noteOn();
        node.update (transport);
    }

    for (auto& p : node.params)
    {
        if (! p.def->audioRate || p.def->type != ParamType::Float)
            continue;

        const double s0 = p.smoothed->start;
        // The ramp would reach its end value at index kChunkSize, the next chunk's first sample.
        // Since i counts from the chunk start, splitting a chunk does not bend the ramp.
        const double slope = (p.smoothed->end - s0) / kChunkSize;
        if (p.cvInputs.empty() && slope == 0.0)
        {
            // The common case: a settled value without modulation.
            std::fill (p.samples + start, p.samples + start + count, (float) clampToDef (*p.def, s0));
        }
        else
        {
            for (int i = start; i < start + count; ++i)
                p.samples[i] = (float) clampToDef (*p.def, modulate (p, s0 + i * slope, i));
        }
    }

    for (auto& in : node.inputs)
    {
        if (in.connections.size() == 1 && in.connections[0].compensation == nullptr)
        {
            const auto& conn = in.connections[0];
            // Reading the same index of the previous chunk delays a feedback link by exactly
            // kChunkSize samples.
            const auto& src = conn.fromPrevious ? conn.source->previous : conn.source->current;
            for (int c = 0; c < 2; ++c)
                std::copy (src[c] + start, src[c] + start + count, in.buffer[c] + start);
            continue;
        }

        for (int c = 0; c < 2; ++c)
            std::fill (in.buffer[c] + start, in.buffer[c] + start + count, 0.0f);

        for (const auto& conn : in.connections)
        {
            const auto& src = conn.fromPrevious ? conn.source->previous : conn.source->current;
            if (auto* d = conn.compensation)
            {
                for (int i = start; i < start + count; ++i)
                {
                    d->left[(size_t) d->writeIndex] = src[0][i];
                    d->right[(size_t) d->writeIndex] = src[1][i];
                    // The ring has length + 1 places, and after the step the index points at the
                    // oldest one. With length 2, a sample written to place 0 is read again two
                    // samples later, when the index wraps to 0.
                    d->writeIndex = (d->writeIndex + 1) % (d->length + 1);
                    in.buffer[0][i] += d->left[(size_t) d->writeIndex];
                    in.buffer[1][i] += d->right[(size_t) d->writeIndex];
                }
            }
            else
            {
                for (int i = start; i < start + count; ++i)
                {
                    in.buffer[0][i] += src[0][i];
                    in.buffer[1][i] += src[1][i];
                }
            }
        }
    }

    node.process (start, count);
}

} // namespace zb
