/*
 * Builds the key and value pairs that the chosen format's writer stores as tags, all as text.
 * Values the options lack become neutral defaults in WAV and AIFF, whereas FLAC leaves an unknown
 * tempo out.
 */
#include "audio/prepare/PrepareMetadata.h"

namespace zb::audiofiles
{
juce::StringPairArray metadataFor (OutputFormat format, const PrepareOptions& o)
{
    juce::StringPairArray m;
    // 60 stands in when no root note is known; the root set key then holds "0", so that a reader
    // can tell it from a real 60.
    const juce::String rootNote (o.hasRootNote ? o.rootNote : 60);
    const juce::String beats (o.hasBeats ? o.beats : 0);
    const auto flag = [] (bool b)
    { return juce::String (b ? "1" : "0"); };

    switch (format)
    {
        case OutputFormat::wav:
            m.set ("acid one shot", flag (o.oneShot));
            m.set ("acid root set", flag (o.hasRootNote));
            // One shot and stretch are opposites here, so exactly one of the two is "1".
            m.set ("acid stretch", flag (! o.oneShot));
            m.set ("acid disk based", "0");
            m.set ("acidizer flag", "0");
            m.set ("acid root note", rootNote);
            m.set ("acid beats", beats);
            m.set ("acid denominator", juce::String (o.denominator));
            m.set ("acid numerator", juce::String (o.numerator));
            m.set ("acid tempo", juce::String (o.hasBpm ? o.bpm : 0.0));
            m.set ("INAM", o.title);
            m.set ("CMNT", o.comment);
            m.set ("ISFT", "Zembroline plugin");
            break;

        case OutputFormat::aiff:
            // Tempo, title and comment have no key in this branch.
            m.set ("apple one shot", flag (o.oneShot));
            m.set ("apple root set", flag (o.hasRootNote));
            m.set ("apple root note", rootNote);
            m.set ("apple beats", beats);
            m.set ("apple denominator", juce::String (o.denominator));
            m.set ("apple numerator", juce::String (o.numerator));
            break;

        case OutputFormat::flac:
            m.set ("TITLE", o.title);
            m.set ("COMMENT", o.comment);
            if (o.hasBpm)
                m.set ("BPM", juce::String (o.bpm));
            break;

        case OutputFormat::mp3:
            break;
    }
    return m;
}
} // namespace zb::audiofiles
