#pragma once

#include "audio/time/MusicalTime.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

namespace zb
{
/** Preview classes: how a preview follows the host tempo when sync is on. */
enum PreviewClass
{
    previewLoop = 0, ///< always
    previewOneShot = 1, ///< never
    previewSong = 2, ///< only within 25 % of the material's tempo
    previewMidi = 3, ///< always
    previewOther = 4, ///< never
};

/** The class of a shape text: exact, case-sensitive comparison of the whole text. */
int previewClass (const juce::String& shape);

/** Transposition limited to an octave either way. */
int clampSemitones (int semitones);

/** What a preview native hands to the preview engine (copied into the voice). */
struct PreviewRequest
{
    juce::String id;
    /** Decoded at the engine's sample rate; shared with whoever decoded it, never written. */
    std::shared_ptr<juce::AudioBuffer<float>> audio;
    double tempo = 0.0;
    bool tempoKnown = false;
    int previewClass = previewSong;
    bool loop = false;
    /** The audio is the decoded head of a file whose full version is still downloading. */
    bool streaming = false;
};

/** The host facts handed to every render call, built per block from the host snapshot. */
struct PreviewTransport
{
    bool playing = false;
    std::optional<double> ppq;
    std::optional<double> tempo;
    TimeSignature signature;
    std::optional<double> lastBarStart;
};

/** The playback rate of a preview: host tempo / material tempo where the class follows the
    host, else 1. Whether the host plays does not matter. */
double syncRatio (int previewClass, std::optional<double> materialTempo, std::optional<double> hostTempo, bool sync);

/** Samples of silence before a synced preview starts on the next bar line (0 on a bar line);
    0 unless sync is on, the host plays and its position and tempo are known. The same bar-line
    sample as a bars capture armed in the same block. */
int64_t barAlignedStart (bool sync, const PreviewTransport& transport, double sampleRate);
} // namespace zb
