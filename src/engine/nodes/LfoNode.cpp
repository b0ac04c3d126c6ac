/*
 * Computes one control signal from a phase that runs from 0 to 1 and advances by a fixed increment
 * per sample. The update call sets that increment, from a rate or from the host tempo, and may
 * also move the phase onto the beat; process then shapes the phase and steps it on. The random
 * generator and the held value are shared: restarts reseed them, and phase wraps draw new values
 * from them. An update has to come before process, because the increment is zero until then.
 */
#include "graph/EngineProfile.h"
#include "math/Math.h"
#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace zb
{
namespace
{
    enum LfoParam
    {
        wave,
        rate,
        sync,
        depth,
        phaseParam,
        polarity,
        retrigger,
        seed
    };

    enum Wave
    {
        sine,
        triangle,
        saw,
        square,
        sampleHold
    };

    constexpr double twoPi = 6.283185307179586;

    double frac (double x) { return x - std::floor (x); }

    /** Free-running or beat-locked LFO writing cv.

        In the mod section it is global; in a voice (its voice pointer is set) each note has its
        own, and with retrigger on it restarts at its phase at every note and keeps that phase
        instead of following the host's beat position.
    */
    class Lfo final : public Node
    {
    public:
        void prepare (double newSampleRate) override
        {
            // The option texts are parsed here, on the loading thread, because push_back
            // allocates; update only indexes the result. Without a definition the table stays
            // empty and every sync option falls back to the free rate.
            sampleRate = newSampleRate;
            syncBeats.clear();
            if (def != nullptr && def->params.size() > sync)
                for (const auto& option : def->params[sync].options)
                    syncBeats.push_back (math::parseSyncFraction (option));
            rngState = math::seedHash (seedValue());
            math::xorshift (rngState);
            math::xorshift (rngState);
            phase = frac (compiledPhase() / 360.0);
            shValue = math::randomBipolar (math::xorshift (rngState));
        }

        void reset() override
        {
            phase = frac (compiledPhase() / 360.0);
            reseed (seedValue());
        }

        void noteOn() override
        {
            // With retrigger off the note changes nothing, so phase and random sequence run on
            // across notes.
            if (! retriggers())
                return;
            // Uses the live phase parameter, unlike prepare and reset, which read the compiled
            // value. 90 degrees starts at 0.25 and 450 wraps to the same place.
            phase = frac (params[phaseParam].value / 360.0);
            const std::uint32_t note = voice != nullptr ? (std::uint32_t) voice->noteSequence : 0u;
            // Mixing in the note number gives successive notes different sample-and-hold sequences
            // that still repeat from run to run: seed 3 and note 2 give 15841. Without a voice the
            // note counts as 0.
            reseed (note * 7919u + seedValue());
        }

        void update (const Transport& transport) override
        {
            const int option = (int) params[sync].value;
            // An index outside the table yields 0 beats, which selects the free-running branch.
            const double beats = option >= 0 && option < (int) syncBeats.size() ? syncBeats[(size_t) option] : 0.0;
            synced = beats > 0.0;
            if (! synced)
            {
                increment = params[rate].value / sampleRate;
                return;
            }
            // Cycles per sample from the tempo: at 120 bpm, 48000 Hz and 0.5 beats per cycle this
            // is 2 / 48000 / 0.5, or four cycles per second.
            increment = transport.bpm / 60.0 / sampleRate / beats;
            if (voice != nullptr && retriggers())
                return;
            const double target = frac (params[phaseParam].value / 360.0 + transport.ppq / beats);
            // A target more than half a cycle behind means the beat position has wrapped before
            // process did, so the held value is renewed here. Going from 0.98 to 0.01 draws; a
            // small correction from 0.50 to 0.49 does not.
            if ((int) params[wave].value == sampleHold && target < phase - 0.5)
                shValue = math::randomBipolar (math::xorshift (rngState));
            phase = target;
        }

        void process (int start, int count) override
        {
            const double d = params[depth].value / 100.0;
            const int shape = (int) params[wave].value;
            const bool unipolar = (int) params[polarity].value == 1;
            float* out = outputs[0].current[0];
            for (int j = start; j < start + count; ++j)
            {
                double v;
                switch (shape)
                {
                    case sine:
                        v = math::sin (twoPi * phase);
                        break;
                    case triangle:
                        // Starts at -1 for phase 0, peaks at 1 for phase 0.5 and falls back.
                        v = 1.0 - 4.0 * std::fabs (phase - 0.5);
                        break;
                    case saw:
                        v = 2.0 * phase - 1.0;
                        break;
                    case square:
                        v = phase < 0.5 ? 1.0 : -1.0;
                        break;
                    default:
                        v = shValue;
                        break;
                }
                // At depth 50 the unipolar form spans 0 to 0.5 and the bipolar one -0.5 to 0.5.
                out[j] = (float) (unipolar ? d * (v + 1.0) / 2.0 : d * v);
                phase += increment;
                if (phase >= 1.0)
                {
                    // Taking the fraction rather than subtracting 1 also covers an increment of
                    // more than one whole cycle.
                    phase = frac (phase);
                    if (shape == sampleHold)
                        shValue = math::randomBipolar (math::xorshift (rngState));
                }
            }
        }

    private:
        bool retriggers() const { return params[retrigger].value >= 0.5f; }

        // Static values; a node prepared without compiled values uses the node reference's zeros.
        std::uint32_t seedValue() const { return values.size() > seed ? (std::uint32_t) (int) values[seed] : 0u; }
        double compiledPhase() const { return values.size() > phaseParam ? values[phaseParam] : 0.0; }

        void reseed (std::uint32_t v)
        {
            rngState = math::seedHash (v);
            math::xorshift (rngState);
            math::xorshift (rngState);
            shValue = math::randomBipolar (math::xorshift (rngState));
        }

        double phase = 0.0;
        double increment = 0.0;
        float shValue = 0.0f;
        std::uint32_t rngState = 0;
        bool synced = false;
        std::vector<double> syncBeats;
    };
} // namespace

std::unique_ptr<Node> makeLfoNode() { return std::make_unique<Lfo>(); }

} // namespace zb
