#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace zbhost
{
/** Plays one library file at a time into the slot's own output, so an audition reaches the
    DAW's mixer like the plug-in's signal. A read-ahead thread decodes ahead; the audio thread
    only adds what is ready, and only when it gets the lock without waiting. */
class AuditionPlayer
{
public:
    /** Starts the "Zembroline audition" read-ahead thread. */
    AuditionPlayer();
    ~AuditionPlayer();

    /** Host preparing thread; takes the player's lock. Blocks longer than blockSize get no
        audition. */
    void prepare (double sampleRate, int blockSize);

    /** Audio thread only: adds the next out.getNumSamples() samples of the playing file.
        Wait-free: a busy lock costs this block its audition. Never allocates. */
    void mixInto (juce::AudioBuffer<float>& out) noexcept;

    /** Message thread. False when no format reads the file; what was playing goes on then. */
    bool play (const juce::File& file);

    /** Message thread. */
    void stop();

    /** Message thread. The path being played; empty once the file has played to its end. */
    juce::String currentFile() const;

private:
    juce::AudioFormatManager formats;
    juce::TimeSliceThread readAhead { "Zembroline audition" };
    juce::AudioTransportSource transport;
    std::unique_ptr<juce::AudioFormatReaderSource> source;
    juce::AudioBuffer<float> mix;
    juce::String path;
    std::atomic<bool> prepared { false };
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (AuditionPlayer)
};

} // namespace zbhost
