/*
 * Builds one format manager on the first call and returns that same object from then on. The
 * initialiser of a function-local static does the work, so concurrent first callers wait for it to
 * finish.
 */
#include "audio/files/AudioFormats.h"

#include "audio/formats/MediaFoundationFormat.h"
#include "audio/formats/OpusAudioFormat.h"

namespace zb::audiofiles
{
juce::AudioFormatManager& formatManager()
{
    // Never destroyed: jobs may still decode while static objects are torn down at exit.
    static juce::AudioFormatManager* const manager = []
    {
        auto* m = new juce::AudioFormatManager();
        // The manager takes ownership of the formats. Their order matters: a file goes to the
        // first one that accepts it and opens it.
        m->registerFormat (new juce::WavAudioFormat(), true);
        m->registerFormat (new juce::AiffAudioFormat(), false);
        m->registerFormat (new juce::FlacAudioFormat(), false);
        m->registerFormat (new juce::OggVorbisAudioFormat(), false);
        m->registerFormat (new OpusAudioFormat(), false);
        m->registerFormat (new juce::MP3AudioFormat(), false);
        m->registerFormat (new MediaFoundationFormat(), false);
        return m;
    }();
    return *manager;
}
} // namespace zb::audiofiles
