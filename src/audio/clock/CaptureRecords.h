#pragma once

#include "audio/time/MusicalTime.h"

#include <juce_core/juce_core.h>

namespace zb
{
/** The capture state for the page: "idle", "armed" (also while an arm command waits for the
    audio thread) or "recording". */
struct CaptureStatus
{
    juce::String state { "idle" };
    int bars = 4;
    bool barsMode = true;
    double progress = 0.0;

    bool operator== (const CaptureStatus& other) const
    {
        return state == other.state && bars == other.bars && barsMode == other.barsMode && progress == other.progress;
    }
    bool operator!= (const CaptureStatus& other) const { return ! operator== (other); }
};

/** A finished or discarded capture on its way to the page. file is empty when nothing was kept. */
struct CaptureResult
{
    juce::String file;
    juce::String name;
    int bars = 0;
    double seconds = 0.0;
    double tempo = 0.0;
    TimeSignature signature;
    double sampleRate = 0.0;
    int channels = 0;
    bool discarded = false;
    bool overflowed = false;
};
} // namespace zb
