/*
 * Assigns notes to a fixed pool of voices and follows each voice from note start to silence. Note
 * events change voice states at once, while pitch, gate and fades move on when a sub-block is
 * rendered. For each sounding voice the caller fills the sources, runs the nodes, then mixes, and
 * mixing is also where a voice becomes idle again. The list of held keys, in order of pressing,
 * decides what mono and legato modes return to.
 */
#include "Voices.h"

#include "math/Math.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zb
{

void Voice::resetNodes() noexcept
{
    for (auto& n : nodes)
        n->reset();

    // A reused voice must not replay the end of the note it played last (a stolen one stops
    // at full level).
    for (auto* d : delays)
        d->clear();
    // Both halves: a note starting mid-chunk leaves the start of this chunk unwritten, and the
    // next chunk reads all of it.
    for (auto* out : feedbackOutputs)
        out->clear();
}

Voices::Voices (const VoiceSettings& s, double rate)
    : settings (s), sampleRate (rate)
{
    // One place per MIDI note. noteOn checks the capacity before it adds, so the list never
    // allocates while playing.
    heldNotes.reserve (128);
}

void Voices::removeHeld (int note) noexcept
{
    heldNotes.erase (std::remove (heldNotes.begin(), heldNotes.end(), note), heldNotes.end());
}

// Change per sample, in semitones. An octave over 100 ms at 48 kHz gives 12 / 4800 = 0.0025. The
// lower limit of one sample prevents a division by zero.
double Voices::glideStepTo (double from, double to) const noexcept
{
    return (to - from) / std::max (1.0, settings.glideMs * 0.001 * sampleRate);
}

void Voices::noteOn (int note, int velocity, int sequence) noexcept
{
    if (pool.empty())
        return;

    // Removing first keeps each note in the list once and moves a repeated one to the end, as the
    // latest.
    removeHeld (note);
    if (heldNotes.size() < heldNotes.capacity())
        heldNotes.push_back (note);

    if (settings.mode == VoiceSettings::poly)
    {
        for (auto& v : pool)
        {
            // A repeated note restarts the voice already playing it instead of taking a second
            // one. Voices fading out after a steal are passed over.
            if ((v->state == Voice::held || v->state == Voice::released) && v->note == note)
            {
                start (*v, note, velocity, sequence, settings.glideAlways);
                return;
            }
        }
        start (allocate(), note, velocity, sequence, settings.glideAlways);
        return;
    }

    Voice* sounding = nullptr;
    for (auto& v : pool)
    {
        if (v->state == Voice::held || v->state == Voice::released)
        {
            sounding = v.get();
            break;
        }
    }

    if (sounding == nullptr)
    {
        start (allocate(), note, velocity, sequence, settings.glideAlways);
        return;
    }

    // The new note is already in the list, so two entries mean another key is still down. A voice
    // held only by the pedal therefore retriggers.
    if (settings.mode == VoiceSettings::legato && heldNotes.size() >= 2 && sounding->state == Voice::held)
    {
        // Legato: same envelope, same velocity, only the pitch moves.
        moveTo (*sounding, note);
        return;
    }

    // Lets a glide begin at the pitch reached so far, even when the last glide was cut short.
    lastNote = sounding->current;
    start (*sounding, note, velocity, sequence, settings.glideAlways);
}

// Starts a note on an idle or a sounding voice. Only an idle one has its nodes reset; a sounding
// one keeps its state and is marked as retriggered, so its signal is not cut off.
void Voices::start (Voice& v, int note, int velocity, int sequence, bool glide) noexcept
{
    const bool wasIdle = v.state == Voice::idle;
    if (wasIdle)
    {
        v.resetNodes();
        v.fade = 1.0;
        v.silentSamples = 0;
    }

    v.state = Voice::held;
    v.note = note;
    v.order = ++voiceCounter;
    v.sustained = false;
    v.sources.velocity = velocity / 127.0;
    v.velocityFloat = (float) v.sources.velocity;
    v.sources.noteSequence = sequence;

    // Seeded from the sequence number alone, so the same number gives the same random value.
    uint32_t w = math::seedHash ((uint32_t) sequence * 0x9E3779B1u + 17u);
    math::xorshift (w);
    math::xorshift (w);
    math::xorshift (w);
    v.randomValue = math::randomBipolar (w);

    const double from = glide ? lastNote : (double) note;
    v.target = note;
    if (settings.glideMs > 0.0 && from != note)
    {
        v.current = from;
        v.glideStep = glideStepTo (from, note);
    }
    else
    {
        v.current = note;
        v.glideStep = 0.0;
    }
    v.glideStart = from;

    if (wasIdle)
        v.started = true;
    else
        v.retriggered = true;

    lastNote = note;
}

// While the pedal is down the voice stays held, gate included, and is only marked; setSustain
// releases it when the pedal comes up.
void Voices::release (Voice& v) noexcept
{
    if (sustainPedal)
    {
        v.sustained = true;
        return;
    }
    v.state = Voice::released;
    v.silentSamples = 0;
    for (auto& n : v.nodes)
        n->noteOff();
}

void Voices::noteOff (int note) noexcept
{
    if (pool.empty())
        return;

    removeHeld (note);

    for (auto& v : pool)
    {
        if (v->state != Voice::held || v->note != note)
            continue;

        if (settings.mode == VoiceSettings::poly || heldNotes.empty())
        {
            release (*v);
            continue;
        }

        // Mono and legato fall back to the last key still down, without a retrigger.
        moveTo (*v, heldNotes.back());
    }
}

// Changes the pitch without setting a start flag, so the envelope carries on. A glide runs from
// the current pitch, not from the last note.
void Voices::moveTo (Voice& v, int note) noexcept
{
    v.note = note;
    v.target = note;
    if (settings.glideMs > 0.0)
    {
        v.glideStep = glideStepTo (v.current, note);
    }
    else
    {
        v.glideStep = 0.0;
        v.current = note;
    }
    lastNote = note;
}

void Voices::setSustain (bool down) noexcept
{
    const bool wasDown = sustainPedal;
    sustainPedal = down;
    // Only the change from down to up releases voices. Those whose key is still pressed lack the
    // sustained mark and play on.
    if (wasDown && ! down)
        for (auto& v : pool)
            if (v->state == Voice::held && v->sustained)
                release (*v);
}

void Voices::releaseAll() noexcept
{
    const bool pedal = sustainPedal;
    // The pedal is lifted for the moment, as release() would otherwise only mark the voices. Its
    // real state is put back afterwards.
    sustainPedal = false;
    for (auto& v : pool)
        if (v->state == Voice::held)
            release (*v);
    sustainPedal = pedal;
    heldNotes.clear();
}

void Voices::reset() noexcept
{
    for (auto& v : pool)
    {
        v->resetNodes();
        v->state = Voice::idle;
        v->started = v->retriggered = false;
        v->sustained = false;
    }
    heldNotes.clear();
    sustainPedal = false;
}

// Finds a voice for a new note and returns it idle. With a limit of 8 and 8 voices sounding, one
// begins to fade and the note takes a spare. Voices already fading do not count towards the limit.
Voice& Voices::allocate() noexcept
{
    int sounding = 0;
    Voice* victim = nullptr;
    for (auto& v : pool)
    {
        if (v->state != Voice::held && v->state != Voice::released)
            continue;
        ++sounding;

        if (victim == nullptr)
        {
            victim = v.get();
            continue;
        }
        if (settings.stealQuietest)
        {
            const double level = v->ampEnv != nullptr ? v->ampEnv->value() : 0.0;
            const double best = victim->ampEnv != nullptr ? victim->ampEnv->value() : 0.0;
            // Equal levels go to the older voice; without envelopes all levels are 0, so the
            // oldest is chosen.
            if (level < best || (level == best && v->order < victim->order))
                victim = v.get();
        }
        else if (v->order < victim->order)
        {
            victim = v.get();
        }
    }

    if (sounding >= settings.voices && victim != nullptr)
    {
        victim->state = Voice::stealing;
        // At 48 kHz the gain falls by 1 / 240 per sample.
        victim->fadeStep = 1.0 / std::max (0.005 * sampleRate, 1.0); // 5 ms
    }

    Voice* result = nullptr;
    for (auto& v : pool)
    {
        if (v->state == Voice::idle)
        {
            result = v.get();
            break;
        }
    }
    // With no idle voice left, the one that has faded furthest is cut off, as its jump is the
    // smallest.
    if (result == nullptr)
        for (auto& v : pool)
            if (v->state == Voice::stealing && (result == nullptr || v->fade < result->fade))
                result = v.get();
    if (result == nullptr)
        result = pool.front().get();

    result->state = Voice::idle; // start() then resets its nodes
    return *result;
}

// Fills the note sources for this range and advances the glide sample by sample, so each sample
// must be covered exactly once.
void Voices::prepareSources (Voice& v, const float* bend, int j, int count) noexcept
{
    const float gate = v.state == Voice::held ? 1.0f : 0.0f;
    for (int i = j; i < j + count; ++i)
    {
        if (v.glideStep != 0.0)
        {
            v.current += v.glideStep;
            // The last step can pass the target through rounding, so the pitch is set to it
            // exactly and the glide stops.
            if ((v.glideStep > 0.0 && v.current >= v.target) || (v.glideStep < 0.0 && v.current <= v.target))
            {
                v.current = v.target;
                v.glideStep = 0.0;
            }
        }
        v.sources.pitch[i] = (float) (bend[i] * settings.bendRange + v.current);
        v.sources.vel[i] = v.velocityFloat;
        v.sources.gate[i] = gate;
        v.sources.random[i] = v.randomValue;
    }
}

void Voices::mixAndEnd (Voice& v, OutputPort& bus, int j, int count) noexcept
{
    float peak = 0.0f;
    const auto& out = v.output->current;

    for (int i = j; i < j + count; ++i)
    {
        // The peak is taken before the fade gain.
        peak = std::max ({ peak, std::abs (out[0][i]), std::abs (out[1][i]) });
        double gain = 1.0;
        if (v.state == Voice::stealing)
        {
            v.fade = std::max (0.0, v.fade - v.fadeStep);
            gain = v.fade;
        }
        bus.current[0][i] += (float) (out[0][i] * gain);
        bus.current[1][i] += (float) (out[1][i] * gain);
    }

    if (v.state == Voice::stealing)
    {
        if (v.fade <= 0.0)
            v.state = Voice::idle;
        return;
    }

    if (v.state == Voice::released)
    {
        // Counts silent samples in a row; one louder sample sets it back to 0. At 48 kHz 2400 of
        // them, 50 ms, end the voice, so short gaps in a release tail do not.
        v.silentSamples = peak < 1.0e-6f ? v.silentSamples + count : 0;
        const bool envelopeDone = v.ampEnv != nullptr && v.ampEnv->isIdle();
        if (envelopeDone || v.silentSamples >= (int) (0.05 * sampleRate))
            v.state = Voice::idle;
    }
}

} // namespace zb
