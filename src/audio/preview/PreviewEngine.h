#pragma once

#include "audio/preview/PreviewTypes.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

namespace zb
{
/** Plays auditions of library sounds, songs and MIDI renders into the plug-in's output,
    following the host's tempo, bar lines and beat position.

    A new preview replaces the playing one with a short fade; up to eight replaced previews fade
    out at once. Voices are created and destroyed on the message thread; the audio thread only
    renders them, under a render lock that it tries once per block and never waits for. */
class PreviewEngine : public juce::Timer
{
public:
    class Voice;

    /** Starts the 33 ms timer that retires finished voices. Message thread. */
    PreviewEngine();
    ~PreviewEngine() override;

    /** Host thread (prepareToPlay): silences every voice at once. */
    void prepare (double sampleRate, int blockCapacity, int numChannels);

    /** Message thread: starts a preview; a request without samples is dropped. May allocate. */
    void play (const PreviewRequest& request, bool sync, int semitones);

    /** Message thread: the current preview fades out. */
    void stop();

    void setSemitones (int semitones) { engineSemitones.store (clampSemitones (semitones)); }
    void setSync (bool on) { engineSync.store (on ? 1 : 0); }
    int getSemitones() const { return engineSemitones.load(); }
    bool getSync() const { return engineSync.load() != 0; }

    /** Message thread: hands a streaming preview its full audio, when it still plays that id. */
    void completeStreaming (const juce::String& id, std::shared_ptr<juce::AudioBuffer<float>> audio);

    juce::String currentId() const;

    /** Audio thread, wait-free: adds the voices into the first n samples of the buffer. */
    void render (juce::AudioBuffer<float>& buffer, int n, const PreviewTransport& transport);

    /** Message thread, every 33 ms: retires finished voices and frees unused ones. */
    void timerCallback() override;

    std::atomic<bool> playing { false };
    /** A current or a fading voice exists: the processor renders only while it is set. */
    std::atomic<bool> active { false };
    /** Seconds: the current voice's read position within its material, and its length. */
    std::atomic<double> position { 0.0 };
    std::atomic<double> duration { 0.0 };

    static constexpr int retiringSlots = 8;

    /** For tests: the voices that exist (current, fading or waiting to be freed). */
    int ownedVoices() const { return (int) owned.size(); }
    /** For tests: the fading voices still in a slot. */
    int retiringVoices() const;

private:
    void lock() const;
    bool tryLock() const;
    void unlock() const;
    void retire (Voice* voice);

    double sampleRate = 48000.0;
    int blockCapacity = 512;
    int numChannels = 2;

    mutable std::atomic<int32_t> renderLock { 0 };
    Voice* current = nullptr;
    Voice* retiring[retiringSlots] {};
    std::vector<std::unique_ptr<Voice>> owned; // message thread only

    std::atomic<int> engineSemitones { 0 };
    std::atomic<int> engineSync { 1 };

    juce::CriticalSection idLock;
    juce::String id;

    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<int32_t>::is_always_lock_free);
};
} // namespace zb
