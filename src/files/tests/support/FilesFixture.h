/*
 * Gives the file tests a bridge with a recording page attached, and helpers that make WAV files,
 * sine waves and argument lists. BridgeFixture::call plays the page's part: it invokes a native
 * under a fresh id and pumps messages until the page has recorded the answer for that id. It
 * therefore has to run on the message thread.
 */
#pragma once

#include "bridge/core/Bridge.h"
#include "bridge/tests/support/MessagePump.h"
#include "bridge/tests/support/RecordingWebView.h"
#include "bridge/tests/support/TempHome.h"
#include "files/natives/FileNatives.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace zb::test
{
// A base and not a line in the fixture's constructor, because bases are built before members: the
// natives are installed before the Bridge is constructed.
struct NativesInstalled
{
    NativesInstalled() { installFileNatives(); }
};

/** A bridge with the file natives and a recording page attached. */
struct BridgeFixture : NativesInstalled
{
    Bridge bridge { nullptr };
    // Declared after bridge, so it is destroyed first.
    std::unique_ptr<RecordingWebView> view;
    int nextId = 1;

    BridgeFixture()
    {
        view = std::make_unique<RecordingWebView> (bridge.addTo (WebViewOptions {}));
        bridge.attach (view.get(), nullptr);
    }

    ~BridgeFixture()
    {
        // Detaches while the page still exists, then runs the messages already queued, so none of
        // them is left for the next test.
        bridge.detach();
        pumpPending();
    }

    /** Calls the native as the page does and waits for its one answer. */
    juce::var call (const juce::String& name, const juce::Array<juce::var>& params, int timeoutMs = 20000)
    {
        const int id = nextId++;
        view->invoke (name, params, id);
        // Waits for exactly one answer. If two arrive before the check, the condition stays false
        // and the call fails at the timeout.
        const bool answered = pumpUntil ([&]
                                         { return view->answersFor (id).size() == 1; },
                                         timeoutMs);
        EXPECT_TRUE (answered) << name << " gave no answer";
        return answered ? view->answersFor (id).front() : juce::var();
    }
};

/** Writes a WAV of the channels' samples at the rate, 16-bit. */
inline void writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate = 48000.0, const juce::StringPairArray& metadata = {})
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    // The writer takes over the stream. Its destructor completes the WAV header, so the file is
    // ready to read once this function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, (unsigned) channels.size(), 16, metadata, 0));
    ASSERT_NE (writer, nullptr);
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back (c.data());
    // The first channel's length is the frame count for all, so there must be at least one channel
    // and none may be shorter than the first.
    ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels.front().size()));
}

inline std::vector<float> sine (double seconds, double level = 0.5, double rate = 48000.0, double hz = 440.0)
{
    // Rounds, so a product that falls just under a whole number does not lose a sample: 25.5 s at
    // 48000 is 1224000.
    std::vector<float> samples ((size_t) std::llround (seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate));
    return samples;
}

inline juce::Array<juce::var> args (std::initializer_list<juce::var> values)
{
    juce::Array<juce::var> list;
    for (const auto& v : values)
        list.add (v);
    return list;
}

inline juce::var pathList (std::initializer_list<juce::File> files)
{
    juce::Array<juce::var> list;
    for (const auto& f : files)
        list.add (f.getFullPathName());
    return list;
}
} // namespace zb::test
