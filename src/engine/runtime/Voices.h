#pragma once

#include "nodes/Node.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zb
{

/** One entry of an instance's voice pool: its own copy of every voice-section node and the
    per-sample note sources those nodes read. */
struct Voice
{
    enum State
    {
        idle = 0,
        held = 1,
        released = 2,
        stealing = 3
    };

    VoiceSources sources;
    double glideStart = 60.0;
    std::vector<std::unique_ptr<Node>> nodes; ///< in voice order
    std::vector<Node*> byGraphIndex; ///< null for nodes of other sections
    std::vector<CompensationDelay*> delays; ///< latency compensation of links into this voice's nodes
    std::vector<OutputPort*> feedbackOutputs; ///< this voice's outputs read a chunk late
    const OutputPort* output = nullptr;
    Node* ampEnv = nullptr;

    int state = idle;
    int note = -1;
    int64_t order = 0;
    bool sustained = false;
    bool started = false; ///< starts from idle: update point and note-on at the next run
    bool retriggered = false; ///< restarted while sounding: likewise, without a reset
    double current = 60.0;
    double target = 60.0;
    double glideStep = 0.0;
    double fade = 1.0;
    double fadeStep = 0.0;
    int silentSamples = 0;
    float velocityFloat = 0.0f;
    float randomValue = 0.0f;

    /** Every node reset, the voice's delay lines and feedback buffers zeroed. Audio thread only. */
    void resetNodes() noexcept;
};

/** How notes map onto voices: poly, mono or legato, glide, sustain pedal and stealing. */
struct VoiceSettings
{
    enum Mode
    {
        poly = 0,
        mono = 1,
        legato = 2
    };

    int voices = 8;
    int mode = poly;
    double glideMs = 0.0;
    bool glideAlways = false;
    double bendRange = 2.0;
    bool stealQuietest = false;
};

/** The voice pool of one instance with its held-note list and pedal.

    Built on the control thread (the pool and the held-note list get their final sizes there);
    every other call is audio thread only and never allocates.
*/
class Voices
{
public:
    /** May allocate: never on the audio thread. */
    Voices (const VoiceSettings& settings, double sampleRate);

    /** May allocate: never on the audio thread. */
    void addVoice (std::unique_ptr<Voice> voice) { pool.push_back (std::move (voice)); }

    void noteOn (int note, int velocity, int sequence) noexcept;
    void noteOff (int note) noexcept;
    void setSustain (bool down) noexcept;

    /** Controllers 120 and 123: release every held voice, pedal or not, and forget held notes. */
    void releaseAll() noexcept;

    /** Every node reset, every voice idle, no held notes, pedal up. */
    void reset() noexcept;

    /** Glide and the note sources for samples j .. j + count - 1, before the voice's nodes run. */
    void prepareSources (Voice& voice, const float* bend, int j, int count) noexcept;

    /** Adds the voice's output to the bus (stealing voices fade) and ends finished voices. */
    void mixAndEnd (Voice& voice, OutputPort& bus, int j, int count) noexcept;

    size_t size() const noexcept { return pool.size(); }
    Voice& operator[] (size_t i) noexcept { return *pool[i]; }
    const Voice& operator[] (size_t i) const noexcept { return *pool[i]; }

    const std::vector<int>& heldNoteList() const noexcept { return heldNotes; }
    bool sustainDown() const noexcept { return sustainPedal; }
    double lastNotePitch() const noexcept { return lastNote; }

private:
    void start (Voice& v, int note, int velocity, int sequence, bool glide) noexcept;
    void release (Voice& v) noexcept;
    Voice& allocate() noexcept;
    void removeHeld (int note) noexcept;
    double glideStepTo (double from, double to) const noexcept;
    /** Moves a held voice to another key without a retrigger: gliding, or at once. */
    void moveTo (Voice& v, int note) noexcept;

    VoiceSettings settings;
    double sampleRate;
    std::vector<std::unique_ptr<Voice>> pool;
    std::vector<int> heldNotes; // key-down order, capacity 128
    bool sustainPedal = false;
    int64_t voiceCounter = 0;
    double lastNote = 60.0;
};

} // namespace zb
