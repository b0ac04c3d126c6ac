/*
 * Generates an envelope as a small state machine, one level per sample. Note events only switch
 * the stage; process moves the level and makes the remaining transitions itself. update turns the
 * times into per-sample steps and factors that process relies on, so it has to run before the
 * first block and after a change of time or sample rate. The level carries over between blocks and
 * stages, and each stage starts from where the last one ended.
 */
#include "math/Math.h"
#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

#include <algorithm>
#include <cmath>

namespace zb
{
namespace
{
    // Indexes into params, so the order has to match the order of the node's parameters.
    enum AdsrParam
    {
        attack,
        decay,
        sustain,
        release,
        velSens
    };

    enum Stage
    {
        idle,
        attacking,
        decaying,
        sustaining,
        releasing
    };

    // ln 1000: decay and release shrink the distance to their target to a thousandth in their time.
    constexpr double ln1000 = 6.907755278982137;
    // Exponential curves never reach their target, so this distance ends a decay or release. A
    // release from level 1 gets here after 5/3 of its set time: 300 ms takes about 500 ms to
    // become idle.
    constexpr double floorLevel = 1.0e-5;

    /** Linear attack, exponential decay and release; writes its level as cv. */
    class Adsr final : public Node
    {
    public:
        void reset() override
        {
            stage = idle;
            level = 0.0;
        }

        // The level is kept: a retriggered envelope attacks from where it is, without a click.
        void noteOn() override
        {
            const double velocity = voice != nullptr ? voice->velocity : 1.0;
            // Sensitivity sets how far a soft note lowers the peak: at 50 percent and velocity 0.4
            // the peak is 1 - 0.5 * 0.6 = 0.7.
            peak = 1.0 - params[velSens].value / 100.0 * (1.0 - velocity);
            stage = attacking;
        }

        void noteOff() override
        {
            // An idle envelope stays idle; a note-off in any other stage releases from the present
            // level, even in mid-attack.
            if (stage != idle)
                stage = releasing;
        }

        void update (const Transport&) override
        {
            const double a = params[attack].value * 0.001 * sampleRate;
            // An attack of one sample or less gets a step of 2, so the first sample passes the
            // peak and is clamped to it. 10 ms at 48 kHz gives 1/480.
            attackStep = a <= 1.0 ? 2.0 : 1.0 / a;
            // The floor of one sample keeps a zero time from dividing by zero.
            decayFactor = math::exp (-ln1000 / std::max (params[decay].value * 0.001 * sampleRate, 1.0));
            releaseFactor = math::exp (-ln1000 / std::max (params[release].value * 0.001 * sampleRate, 1.0));
        }

        void process (int start, int count) override
        {
            const double target = params[sustain].value / 100.0 * peak;
            float* out = outputs[0].current[0];
            for (int j = start; j < start + count; ++j)
            {
                switch (stage)
                {
                    case attacking:
                        // The step scales with the peak, so a rise from zero takes the same time
                        // at every velocity.
                        level += peak * attackStep;
                        if (level >= peak)
                        {
                            level = peak;
                            stage = decaying;
                        }
                        break;
                    case decaying:
                        level = (level - target) * decayFactor + target;
                        if (std::fabs (level - target) < floorLevel)
                        {
                            level = target;
                            stage = sustaining;
                        }
                        break;
                    case sustaining:
                        // Follows the target directly, so a sustain change shows in the next block
                        // without a glide.
                        level = target;
                        break;
                    case releasing:
                        level *= releaseFactor;
                        if (level < floorLevel)
                        {
                            stage = idle;
                            level = 0.0;
                        }
                        break;
                    default:
                        level = 0.0;
                        break;
                }
                out[j] = (float) level;
            }
        }

        // A sustain of 0 is silent but not idle: only a finished release or reset gets here.
        bool isIdle() override { return stage == idle; }
        double value() override { return (double) (float) level; }

    private:
        int stage = idle;
        double level = 0.0;
        double peak = 0.0;
        double attackStep = 0.0;
        double decayFactor = 0.0;
        double releaseFactor = 0.0;
    };
} // namespace

std::unique_ptr<Node> makeAdsrNode() { return std::make_unique<Adsr>(); }

} // namespace zb
