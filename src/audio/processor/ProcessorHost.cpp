// The processor's host facts: the per-block snapshot, the context for the page, the track.

#include "audio/processor/ZembrolineProcessor.h"

namespace zb
{
void ZembrolineProcessor::updateHostSnapshot()
{
    // JUCE allows the play head to be queried only during a block, so everything else reads this
    // snapshot.
    snapshot.update (getPlayHead(), currentSampleRate.load());
}

PreviewTransport ZembrolineProcessor::hostTransport() const
{
    PreviewTransport transport;
    transport.playing = snapshot.playing.load();
    // A value the host did not give stays an empty optional. Without a position or tempo, for
    // instance, barAlignedStart returns 0 and a synced preview starts at once.
    if (snapshot.hasPpq.load())
        transport.ppq = snapshot.ppq.load();
    if (snapshot.hasTempo.load())
        transport.tempo = snapshot.tempo.load();
    transport.signature = { snapshot.numerator.load(), snapshot.denominator.load() };
    if (snapshot.hasLastBarStart.load())
        transport.lastBarStart = snapshot.lastBarStart.load();
    return transport;
}

HostContext ZembrolineProcessor::getHostContext() const
{
    const juce::PluginHostType hostType;
    HostContext context;
    context.host = hostType.getHostDescription();
    if (context.host.isEmpty() || context.host == "Unknown")
        context.host = wrapperType == wrapperType_Standalone ? "Standalone" : "Your host";
    // JUCE's own wrapper types do not include CLAP, so the flag is checked first.
    context.format = is_clap ? juce::String ("CLAP") : juce::String (getWrapperTypeDescription (wrapperType));

    context.sampleRate = currentSampleRate.load();
    context.channels = getTotalNumInputChannels();

    // The tempo, position, bar start and bar count count only where their flag is set; the numbers
    // are copied either way.
    context.hasTempo = snapshot.hasTempo.load();
    context.tempo = snapshot.tempo.load();
    context.signature = { snapshot.numerator.load(), snapshot.denominator.load() };
    context.playing = snapshot.playing.load();
    context.hasPpq = snapshot.hasPpq.load();
    context.ppq = snapshot.ppq.load();
    context.hasLastBarStart = snapshot.hasLastBarStart.load();
    context.lastBarStart = snapshot.lastBarStart.load();
    context.hasBarCount = snapshot.hasBarCount.load();
    context.barCount = snapshot.barCount.load();
    context.seconds = snapshot.seconds.load();
    context.looping = snapshot.looping.load();
    context.loopStart = snapshot.loopStart.load();
    context.loopEnd = snapshot.loopEnd.load();
    context.fps = snapshot.fps.load();

    {
        // Strings cannot be read atomically, so name and colour are copied under the lock that
        // updateTrackProperties takes.
        const juce::ScopedLock lock (trackLock);
        context.trackName = trackName;
        context.trackColour = trackColour;
    }

    context.araSupported = false;
    context.videoHost = hostType.isAdobeAudition() || hostType.isPremiere() || hostType.isDaVinciResolve() || hostType.isFinalCut();
    return context;
}

bool ZembrolineProcessor::isHostProcessing() const
{
    const auto last = lastBlockTime.load();
    // Zero means that no block has arrived yet. A last block 150 ms ago counts as processing, one
    // 250 ms ago does not.
    return last != 0 && (juce::int64) juce::Time::getMillisecondCounter() - last < 200;
}

// The colour becomes lower-case hex without alpha, such as "#ff8800", or an empty string when
// there is none.
void ZembrolineProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // The host leaves the colour transparent black when it has none.
    const auto colour = properties.colour == juce::Colours::transparentBlack
                            ? juce::String()
                            : "#" + properties.colour.toDisplayString (false).toLowerCase();

    // Taken after the colour text is built, to hold it briefly. Both fields change under one lock,
    // so getHostContext never pairs a new name with an old colour.
    const juce::ScopedLock lock (trackLock);
    trackName = properties.name;
    trackColour = colour;
}
} // namespace zb
