#pragma once

#include "audio/time/MusicalTime.h"

#include <juce_core/juce_core.h>

namespace zb
{
/** Host and transport facts for the page, built on demand on the message thread: the answer of
    host_getContext and the payload of the "context" event. A plain value; it refers to nothing. */
struct HostContext
{
    juce::String host;
    juce::String format;
    double sampleRate = 48000.0;
    int channels = 2;
    bool hasTempo = false;
    double tempo = 0.0;
    TimeSignature signature;
    bool playing = false;
    bool hasPpq = false;
    double ppq = 0.0;
    bool hasLastBarStart = false;
    double lastBarStart = 0.0;
    bool hasBarCount = false;
    juce::int64 barCount = 0;
    double seconds = 0.0;
    bool looping = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    double fps = 0.0;
    juce::String trackName;
    juce::String trackColour;
    bool araSupported = false;
    bool videoHost = false;

    /** The page's object: host, format, sampleRate, channels, tempo, sig, playing, hasPpq, ppq,
        pos, timecode, seconds, fps, loop, track, araSupported, videoHost, in that order. */
    juce::var toVar() const;
};
} // namespace zb
