#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace zb
{
/** The host's transport facts as the last audio block saw them. Written only by the audio
    thread (update), read by anyone; each field is its own atomic, so a reader may see one
    block's ppq with another block's tempo. */
struct HostSnapshot
{
    std::atomic<bool> hasTempo { false };
    std::atomic<bool> playing { false };
    std::atomic<bool> hasPpq { false };
    std::atomic<bool> hasLastBarStart { false };
    std::atomic<bool> hasBarCount { false };
    std::atomic<bool> looping { false };
    std::atomic<double> tempo { 0.0 };
    std::atomic<double> ppq { 0.0 };
    std::atomic<double> lastBarStart { 0.0 };
    std::atomic<double> seconds { 0.0 };
    std::atomic<double> loopStart { 0.0 };
    std::atomic<double> loopEnd { 0.0 };
    std::atomic<double> fps { 0.0 };
    std::atomic<int> numerator { 4 };
    std::atomic<int> denominator { 4 };
    std::atomic<juce::int64> barCount { 0 };

    /** Audio thread, wait-free: copies what the play head gives for this block. Without a play
        head or a position, only playing, hasPpq and hasTempo change (to false). sampleRate turns
        a position given only in samples into seconds. */
    void update (juce::AudioPlayHead* playHead, double sampleRate);

    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<juce::int64>::is_always_lock_free);
};
} // namespace zb
