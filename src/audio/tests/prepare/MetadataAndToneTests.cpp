/*
 * Checks which tags each output format receives and how a MIDI file is turned into audio. The tag
 * tests change one set of options step by step and ask for the tags again after each change, so
 * later expectations depend on the earlier assignments. The tone tests write a small MIDI file
 * into a scratch folder, render it at a known tempo and rate, and measure length, level, silence
 * and pitch. Input with no note to play has to give a null result.
 */
#include "audio/prepare/MidiTone.h"
#include "audio/prepare/PrepareMetadata.h"

#include "PrepareTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace zb::audiofiles;

TEST (PrepareMetadata, KeysByFormat)
{
    PrepareOptions o;
    o.bpm = 120.0;
    o.hasBpm = true;
    o.oneShot = true;
    o.title = "Snare";
    o.comment = "c";

    // The total of 13 entries also catches a key that is added or lost without being named here.
    // The root note reads 60 even though "acid root set" is "0", so the flag has to be consulted
    // before the note.
    const auto wav = metadataFor (OutputFormat::wav, o);
    EXPECT_EQ (wav["acid one shot"], "1");
    EXPECT_EQ (wav["acid stretch"], "0");
    EXPECT_EQ (wav["acid root set"], "0");
    EXPECT_EQ (wav["acid root note"], "60");
    EXPECT_EQ (wav["acid beats"], "0");
    EXPECT_EQ (wav["acid tempo"], "120");
    EXPECT_EQ (wav["ISFT"], "Zembroline plugin");
    EXPECT_EQ (wav.size(), 13);

    // The bpm field still holds 120 here, so the "0" shows that hasBpm alone decides whether the
    // tempo is used.
    o.hasBpm = false;
    EXPECT_EQ (metadataFor (OutputFormat::wav, o)["acid tempo"], "0");
    o.bpm = 92.5;
    o.hasBpm = true;
    EXPECT_EQ (metadataFor (OutputFormat::wav, o)["acid tempo"], "92.5");

    const auto aiff = metadataFor (OutputFormat::aiff, o);
    EXPECT_EQ (aiff["apple one shot"], "1");
    EXPECT_EQ (aiff["apple root note"], "60");
    EXPECT_EQ (aiff.size(), 6);

    auto flac = metadataFor (OutputFormat::flac, o);
    EXPECT_EQ (flac["TITLE"], "Snare");
    EXPECT_EQ (flac["BPM"], "92.5");
    // FLAC leaves the BPM key out when there is no tempo, where WAV keeps its key and writes "0".
    o.hasBpm = false;
    EXPECT_FALSE (metadataFor (OutputFormat::flac, o).containsKey ("BPM"));
    EXPECT_EQ (metadataFor (OutputFormat::mp3, o).size(), 0);
}

// The fill callback runs after the default of 480 ticks is set, so it can replace the time format,
// and before addTrack, which copies the sequence. A JUCE output stream on an existing file starts
// at its end, hence the rewind and truncate. The stream closes on return, so the caller can read
// the file straight away.
juce::File writeMidi (const juce::File& file, std::function<void (juce::MidiFile&, juce::MidiMessageSequence&)> fill)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    fill (midi, track);
    midi.addTrack (track);
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    midi.writeTo (out);
    return file;
}

TEST (MidiTone, ANoteWithoutOffSoundsHalfASecond)
{
    zb::testing::ScratchFolder scratch;
    const auto file = writeMidi (scratch.file ("one.mid"), [] (auto&, auto& t)
                                 { t.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0); });

    const auto sine = renderMidiTone (file, 120.0, 48000.0, true);
    ASSERT_NE (sine, nullptr);
    EXPECT_EQ (sine->getNumChannels(), 2);
    // The length is 20 ms, the half-second note and 50 ms more, about 27360 samples.
    EXPECT_EQ (sine->getNumSamples(), (int) ((0.02 + 0.5 + 0.05) * 48000));
    EXPECT_NEAR (sine->getMagnitude (0, 12000, 1200), 0.18f, 0.002f);
    // The note ends at sample 24000 and its 20 ms release takes 960 more, so exact silence is due
    // from 24960.
    EXPECT_EQ (sine->getMagnitude (0, 24960, sine->getNumSamples() - 24960), 0.0f) << "silent after the 20 ms release";
    EXPECT_EQ (sine->getMagnitude (1, 0, 1000), sine->getMagnitude (0, 0, 1000));
    // MIDI note 69 is 440 Hz. The 8192 samples from 4800 end at 12992, well inside the sounding
    // note.
    EXPECT_NEAR (zb::testing::spectralPeak (*sine, 48000.0, 4800, 8192, 300, 600), 440.0, 0.5);

    const auto tone = renderMidiTone (file, 120.0, 48000.0, false);
    ASSERT_NE (tone, nullptr);
    EXPECT_EQ (tone->getNumSamples(), (int) (0.9 * 48000));
}

TEST (MidiTone, TicksFollowTheGivenTempoAndSmpteCountsAs960)
{
    zb::testing::ScratchFolder scratch;
    // A note from the second beat to the third at 480 ticks per quarter.
    const auto file = writeMidi (scratch.file ("beat.mid"), [] (auto&, auto& t)
                                 {
                                     t.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 480);
                                     t.addEvent (juce::MidiMessage::noteOff (1, 60), 960); });
    // At 60 BPM a quarter lasts one second, so tick 480 falls on sample 48000 and tick 960 on
    // 96000.
    const auto at60 = renderMidiTone (file, 60.0, 48000.0, true);
    ASSERT_NE (at60, nullptr);
    EXPECT_EQ (at60->getNumSamples(), (int) ((0.02 + 2.0 + 0.05) * 48000));
    EXPECT_EQ (at60->getMagnitude (0, 0, 48000), 0.0f);
    EXPECT_GT (at60->getMagnitude (0, 48000, 4800), 0.15f);

    const auto smpte = writeMidi (scratch.file ("smpte.mid"), [] (auto& m, auto& t)
                                  {
                                      // By SMPTE timing this would be 25 * 40 = 1000 ticks a
                                      // second, starting the note at 0.96 s. Counted as 960 ticks
                                      // per quarter at 120 BPM, tick 960 is 0.5 s, or sample
                                      // 24000, and tick 1920 is 1 s.
                                      m.setSmpteTimeFormat (25, 40);
                                      t.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 960);
                                      t.addEvent (juce::MidiMessage::noteOff (1, 60), 1920); });
    const auto timed = renderMidiTone (smpte, 120.0, 48000.0, true);
    ASSERT_NE (timed, nullptr);
    EXPECT_EQ (timed->getNumSamples(), (int) ((0.02 + 1.0 + 0.05) * 48000));
    EXPECT_EQ (timed->getMagnitude (0, 0, 24000), 0.0f);
}

TEST (MidiTone, NothingToRender)
{
    zb::testing::ScratchFolder scratch;
    // A controller event gives a well-formed file with a track that has no notes.
    const auto empty = writeMidi (scratch.file ("none.mid"), [] (auto&, auto& t)
                                  { t.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0); });
    EXPECT_EQ (renderMidiTone (empty, 120.0, 48000.0, true), nullptr);

    const auto text = scratch.file ("no.mid");
    // The text begins with the MIDI header id, so matching those four letters is not enough to
    // accept a file.
    text.replaceWithText ("MThd? no");
    EXPECT_EQ (renderMidiTone (text, 120.0, 48000.0, true), nullptr);
    EXPECT_EQ (renderMidiTone (scratch.file ("missing.mid"), 120.0, 48000.0, true), nullptr);
}
} // namespace
