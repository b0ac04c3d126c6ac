/*
 * The envelope node is rendered alone and its output is compared with the curve computed from its
 * times: a linear attack, then an exponential decay and release. A helper builds and starts a
 * node, the test queues a note-on that takes effect at the next rendered chunk, and note-off is
 * called on the node directly between renders. The remaining tests cover velocity scaling, exact
 * silence, continuity when a segment is interrupted, and the idle state.
 */
#include "NodeHarness.h"

#include <cmath>

namespace zb::test
{
namespace
{
    constexpr double sr = 48000.0;

    NodeHarness adsr (double attack, double decay, double sustain, double release, double velSens = 0)
    {
        NodeHarness h ("adsr@1");
        h.set ("attack", attack).set ("decay", decay).set ("sustain", sustain).set ("release", release).set ("velSens", velSens);
        h.start (sr);
        return h;
    }

    // Returns the size of the vector when the level is never reached, so a missing peak fails the
    // index comparison.
    size_t firstAtLeast (const std::vector<float>& v, float level)
    {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] >= level)
                return i;
        return v.size();
    }
} // namespace

TEST (AdsrNode, segmentsTakeTheirTimes)
{
    struct Case
    {
        double attack, decay, sustain, release;
    };
    const Case cases[] = { { 10, 100, 50, 200 }, { 1, 20, 0, 50 }, { 100, 500, 80, 1000 }, { 0, 1, 30, 1 }, { 0.01, 5, 100, 5 } };
    for (const auto& c : cases)
    {
        auto h = adsr (c.attack, c.decay, c.sustain, c.release);
        h.noteOn();
        // Two decay times shrink the distance to sustain to a millionth, and 4800 more samples let
        // the level settle on it exactly, as the equality check on the last sample needs. For the
        // first case this is 10080 + 4800 = 14880 samples.
        const int held = (int) ((c.attack + 2 * c.decay) * 0.001 * sr) + 4800;
        const auto on = h.render (held);

        // Linear attack: peak after attack x rate samples (the first sample when that is 1 or less).
        const double a = c.attack * 0.001 * sr;
        const size_t peakAt = firstAtLeast (on.left, 1.0f);
        // The first sample is already one step up, so a 10 ms attack (480 samples) peaks at index
        // 479. An attack of 0.01 ms is 0.48 samples and peaks at index 0.
        EXPECT_EQ (peakAt, a <= 1.0 ? 0 : (size_t) std::ceil (a) - 1) << c.attack;
        if (a > 4)
        {
            EXPECT_NEAR (on.left[(size_t) (a / 2) - 1], std::floor (a / 2) / a, 1.0e-6) << c.attack;
        }

        // Exponential decay: the distance to sustain shrinks to a thousandth in the decay time.
        const double target = c.sustain / 100.0;
        const size_t decayEnd = peakAt + (size_t) std::max (c.decay * 0.001 * sr, 1.0);
        // At 100 % sustain there is no distance to decay through, and the ratio would divide by
        // zero.
        if (decayEnd < on.left.size() && target < 1.0)
        {
            EXPECT_NEAR ((on.left[decayEnd] - target) / (1.0 - target), 0.001, 0.0001) << c.decay;
        }
        EXPECT_EQ (on.left.back(), (float) target);

        // Release: a thousandth of the level in the release time, then idle.
        h.node->noteOff();
        const auto off = h.render ((int) (c.release * 0.001 * sr) + 64000);
        // The first sample after note-off has already decayed by one step, so the release time
        // ends at index length - 1.
        const size_t releaseEnd = (size_t) std::max (c.release * 0.001 * sr, 1.0) - 1;
        if (target > 0.0)
        {
            EXPECT_NEAR (off.left[releaseEnd] / target, 0.001, 0.0001) << c.release;
        }
        EXPECT_EQ (off.left.back(), 0.0f);
        EXPECT_TRUE (h.node->isIdle());
    }
}

TEST (AdsrNode, velocitySensitivityScalesThePeak)
{
    struct Case
    {
        double velSens, velocity, peak;
    };
    // The peak is 1 - velSens x (1 - velocity): 25 % at velocity 0.2 gives 1 - 0.25 x 0.8 = 0.8.
    const Case cases[] = { { 0, 0.3, 1.0 }, { 0, 0.0, 1.0 }, { 100, 0.5, 0.5 }, { 100, 1.0, 1.0 }, { 50, 0.0, 0.5 }, { 25, 0.2, 0.8 } };
    for (const auto& c : cases)
    {
        auto h = adsr (0, 100, 100, 100, c.velSens);
        h.voice.velocity = c.velocity;
        h.noteOn();
        const auto r = h.render (64);
        EXPECT_FLOAT_EQ (r.left[0], (float) c.peak) << c.velSens << " " << c.velocity;
        EXPECT_FLOAT_EQ (r.left[63], (float) c.peak) << c.velSens << " " << c.velocity;
    }
}

TEST (AdsrNode, zeroSustainEndsInExactSilenceWhileTheKeyIsHeld)
{
    auto h = adsr (0, 10, 0, 100);
    h.noteOn();
    const auto r = h.render (4800);
    EXPECT_EQ (r.left.back(), 0.0f);
    const size_t zeroFrom = (size_t) (std::find (r.left.begin(), r.left.end(), 0.0f) - r.left.begin());
    // Once the output reaches zero it must stay there. The last sample before that has to be tiny,
    // so the cut to zero makes no audible step.
    for (size_t i = zeroFrom; i < r.left.size(); ++i)
        ASSERT_EQ (r.left[i], 0.0f);
    EXPECT_LT (r.left[zeroFrom - 1], 1.0e-5 * 1.5);
    // Silence alone does not make the node idle; the key is still held.
    EXPECT_FALSE (h.node->isIdle());
}

TEST (AdsrNode, releaseAndRetriggerStartFromTheCurrentLevel)
{
    auto h = adsr (10, 100, 50, 100); // 480-sample attack
    h.noteOn();
    const auto attack = h.render (160);
    // The decay per sample that multiplies up to exp(-6.9078) = 0.001 over the 4800 samples of the
    // release.
    const double factor = std::exp (-6.907755278982137 / (100 * 0.001 * sr));
    h.node->noteOff();
    const auto released = h.render (160);
    EXPECT_NEAR (released.left[0], attack.left.back() * factor, 1.0e-6);
    EXPECT_EQ (h.node->value(), (double) released.left.back());

    h.noteOn();
    const auto again = h.render (32);
    // The new attack climbs by the usual 1/480 per sample from wherever the release had got to.
    // Restarting at zero would click.
    EXPECT_NEAR (again.left[0], released.left.back() + 1.0 / 480.0, 1.0e-6);
}

TEST (AdsrNode, isIdleOnlyAfterTheReleaseEnds)
{
    auto h = adsr (1, 10, 50, 10);
    EXPECT_TRUE (h.node->isIdle());
    h.noteOn();
    h.render (32);
    EXPECT_FALSE (h.node->isIdle());
    h.node->noteOff();
    // 32 samples are well inside the 480-sample release, so the node must still report activity.
    h.render (32);
    EXPECT_FALSE (h.node->isIdle());
    h.render (4800);
    EXPECT_TRUE (h.node->isIdle());
    EXPECT_EQ (h.node->value(), 0.0);
    h.node->noteOff(); // idle stays idle
    EXPECT_TRUE (h.node->isIdle());
}

} // namespace zb::test
