#pragma once

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace zb
{
struct NodeDef;
struct ParamDef;
struct SampleBuffer;
struct SmoothedValue;

/** Rendering runs on a grid of chunks of this many samples. */
constexpr int kChunkSize = 32;

/** Per-voice sources for the current chunk (the voice owns it; voice-section nodes point at it). */
struct VoiceSources
{
    float pitch[kChunkSize] {}; ///< note number with bend and glide (60 = C4)
    float vel[kChunkSize] {};
    float gate[kChunkSize] {};
    float random[kChunkSize] {};
    double velocity = 0.0; ///< note-on velocity 0..1
    int noteSequence = 0; ///< the note's sequence number
};

/** One cv connection into a parameter. */
struct CvInput
{
    const float* source = nullptr; ///< 32 floats: a cv output, a voice source or a global source
    const SmoothedValue* amount = nullptr; ///< the connection's amount value slot
};

/** The live value of one node parameter. */
struct ParamSlot
{
    const ParamDef* def = nullptr;
    const SmoothedValue* smoothed = nullptr; ///< for static and sample parameters a private constant record
    std::vector<CvInput> cvInputs;
    float value = 0.0f; ///< value at the last update point (clamped, rounded for non-floats)
    float samples[kChunkSize] {}; ///< per-sample values, only for float parameters of rate "a"
};

struct OutputPort
{
    float current[2][kChunkSize] {};
    float previous[2][kChunkSize] {};
    bool keepPrevious = false; ///< some connection reads the previous chunk (feedback through a delay)

    /** Silences both chunks. Wait-free. */
    void clear() noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            std::fill (std::begin (current[c]), std::end (current[c]), 0.0f);
            std::fill (std::begin (previous[c]), std::end (previous[c]), 0.0f);
        }
    }
};

/** Delays one audio link so that every input of its target lines up in time. */
struct CompensationDelay
{
    int length = 0;
    std::vector<float> left, right; ///< length + 1 samples each
    int writeIndex = 0;

    /** Forgets what the line holds. Wait-free. */
    void clear() noexcept
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        writeIndex = 0;
    }
};

struct AudioConnection
{
    const OutputPort* source = nullptr; ///< a node output, the engine's input record or the silence record
    bool fromPrevious = false; ///< closes a cycle through a delay: read the previous chunk
    CompensationDelay* compensation = nullptr;
};

struct InputPort
{
    float buffer[2][kChunkSize] {};
    std::vector<AudioConnection> connections;
};

/** Host transport, owned by the engine and passed to every update. */
struct Transport
{
    double sampleRate = 48000.0;
    double ppq = 0.0; ///< beat position
    double bpm = 120.0;
    bool playing = false;
};

/** Base of the fourteen DSP node kinds.

    Created, wired and prepared on the loading thread; after the instance is handed over,
    every call comes from the audio thread and must not block, lock or allocate.
    Parameters, inputs and outputs are addressed by their index in the node reference.
*/
class Node
{
public:
    virtual ~Node() = default;

    /** Loading thread, once, after wiring. */
    virtual void prepare (double newSampleRate) { sampleRate = newSampleRate; }

    /** Audio thread: a voice starts from idle, or the instance is reset. */
    virtual void reset() {}

    /** Loading thread: latency in whole samples at the prepared rate. */
    virtual int latency() { return 0; }

    /** Audio thread. */
    virtual void noteOn() {}
    virtual void noteOff() {}

    /** Audio thread, at an update point, after the parameter values were refreshed. */
    virtual void update (const Transport&) {}

    /** Audio thread: render [start, start + count) of the current chunk into the outputs. */
    virtual void process (int start, int count) = 0;

    /** Audio thread. */
    virtual bool isIdle() { return false; }
    virtual double value() { return 0.0; }

    const NodeDef* def = nullptr;
    std::string id;
    const VoiceSources* voice = nullptr;
    std::vector<ParamSlot> params;
    std::vector<InputPort> inputs;
    std::vector<OutputPort> outputs;
    std::vector<double> values; ///< compiled parameter values; static ones are read here
    const SampleBuffer* const* sampleSlot = nullptr; ///< the instance's active-buffer entry; read at every process call
    int updateIndex = 0;
    double sampleRate = 48000.0;
};
} // namespace zb
