/*
 * Mixes one audio file at a time into blocks the caller already holds. The constructor registers
 * the formats and starts the read-ahead thread, prepare must have run before mixInto adds
 * anything, and play swaps in a new source. One lock guards the transport, source, mix buffer and
 * path; mixInto alone merely tries it, so the audio thread never waits.
 */
#include "slot/audition/AuditionPlayer.h"

namespace zbhost
{
namespace
{
    constexpr int readAheadSamples = 65536;
    constexpr int stopWaitMs = 2000;
} // namespace

AuditionPlayer::AuditionPlayer()
{
    formats.registerBasicFormats();
    readAhead.startThread();
}

AuditionPlayer::~AuditionPlayer()
{
    {
        // Members are destroyed in reverse order, source before transport, so the transport must
        // let go of its raw pointer here, while the read-ahead thread still runs.
        const juce::ScopedLock sl (lock);
        transport.setSource (nullptr);
    }
    readAhead.stopThread (stopWaitMs);
}

void AuditionPlayer::prepare (double sampleRate, int blockSize)
{
    const juce::ScopedLock sl (lock);
    transport.prepareToPlay (blockSize, sampleRate);
    const int samples = std::max (1, blockSize);
    if (mix.getNumChannels() != 2 || mix.getNumSamples() != samples)
        mix.setSize (2, samples);
    prepared = true;
}

bool AuditionPlayer::play (const juce::File& file)
{
    // Opening the file before taking the lock keeps disk access from costing audio blocks, and a
    // failure leaves the current audition untouched.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;

    const double fileRate = reader->sampleRate;
    auto next = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    next->setLooping (false);

    const juce::ScopedLock sl (lock);
    transport.stop();
    // Detached first, because the next assignment deletes the old source.
    transport.setSource (nullptr);
    source = std::move (next);
    transport.setSource (source.get(), readAheadSamples, &readAhead, fileRate, 2);
    transport.setPosition (0.0);
    transport.start();
    path = file.getFullPathName();
    return true;
}

void AuditionPlayer::stop()
{
    const juce::ScopedLock sl (lock);
    transport.stop();
    path.clear();
}

juce::String AuditionPlayer::currentFile() const
{
    const juce::ScopedLock sl (lock);
    return transport.isPlaying() ? path : juce::String();
}

void AuditionPlayer::mixInto (juce::AudioBuffer<float>& out) noexcept
{
    if (! prepared.load())
        return;

    const juce::ScopedTryLock tl (lock);
    if (! tl.isLocked())
        return;

    // A skipped block doesn't advance the transport: prepared for 512, a 1024-sample block adds
    // nothing and the file later resumes where it was.
    const int n = out.getNumSamples();
    if (! transport.isPlaying() || n > mix.getNumSamples() || n <= 0)
        return;

    mix.clear (0, n);
    transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&mix, 0, n));

    // A mono output takes the left channel; every channel past the second takes the right one.
    for (int c = 0; c < out.getNumChannels(); ++c)
        out.addFrom (c, 0, mix, std::min (c, mix.getNumChannels() - 1), 0, n);
}

} // namespace zbhost
