#pragma once

#include <juce_core/juce_core.h>

namespace zb::audiofiles
{
/** How a prepared file is changed in time and pitch. */
struct Conform
{
    double factor = 1.0; // output length = input length / factor, clamped to 0.25..4
    int semitones = 0; // transposition
    double lengthSeconds = 0.0; // above 0: the source is cut to this length first
};

/** The tags a prepared file carries. */
struct PrepareOptions
{
    double bpm = 0.0;
    bool hasBpm = false;
    int rootNote = 60;
    bool hasRootNote = false;
    bool oneShot = false;
    int beats = 0;
    bool hasBeats = false;
    int numerator = 4;
    int denominator = 4;
    juce::String title;
    juce::String comment;
};
} // namespace zb::audiofiles
