/*
 * These tests play MIDI notes into a complete engine, render audio, and then read the voice pool
 * directly to see which voice is held, fading, released or idle. A package is built, sometimes
 * patched through its JSON, and loaded by the fixture's constructor. Voice states are read only
 * after a render has followed the event that should change them. Renders are whole multiples of 32
 * samples at 48 kHz, so a time in milliseconds is bracketed by one render that stops just short of
 * it and one that goes past it.
 */
#include "RuntimeFixtures.h"

#include "runtime/Engine.h"
#include "runtime/PluginInstance.h"

#include <gtest/gtest.h>

namespace
{
// Owns the engine from constructor to destructor, so a voice pointer or reference taken by a test
// must not outlive the Synth. The pool is looked up through the current instance on each call, so
// it follows the engine when another package takes over.
struct Synth
{
    explicit Synth (const rt::Package& p)
        : engine (zb_engine_create (48000, 512))
    {
        // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ (p.loadInto (engine), 0) << zb_engine_last_error (engine);
        rt::renderLeft (engine, 32);
    }
    ~Synth() { zb_engine_destroy (engine); }

    const zb::Voices& voices() const { return engine->currentInstance()->voicePool(); }

    void noteOn (int note) { rt::midi (engine, 0x90, note, 100); }
    void noteOff (int note) { rt::midi (engine, 0x80, note, 0); }
    void render (int samples) { rt::renderLeft (engine, samples); }

    /** Pool indices of voices in a state. */
    std::vector<int> inState (int state) const
    {
        std::vector<int> found;
        for (size_t i = 0; i < voices().size(); ++i)
            if (voices()[i].state == state)
                found.push_back ((int) i);
        return found;
    }

    // Finds the first held voice with this note in pool order. A voice that is fading after a
    // steal or is already released does not count, even if it still carries the note; a key kept
    // by the sustain pedal does, because its voice stays held.
    const zb::Voice* playing (int note) const
    {
        for (size_t i = 0; i < voices().size(); ++i)
            if (voices()[i].state == zb::Voice::held && voices()[i].note == note)
                return &voices()[i];
        return nullptr;
    }

    zb::Engine* engine;
};

// Works on its own copy of the package: given config keys are added or overwritten, the others
// keep their values.
rt::Package withConfig (rt::Package p, const rt::Json& config)
{
    for (const auto& [key, value] : config.items())
        p.graph["voice"]["config"][key] = value;
    return p;
}

TEST (Voices, PoolHasTwoSpareVoices)
{
    Synth s (rt::gateInstrument (4));
    EXPECT_EQ (s.voices().size(), 6u);
}

TEST (Voices, TheFifthNoteStealsTheOldestAndStartsOnAFreeVoice)
{
    Synth s (rt::gateInstrument (4));
    for (int note : { 60, 62, 64, 65 })
    {
        s.noteOn (note);
        s.render (32);
    }
    s.noteOn (67);
    s.render (32);

    // Notes 60, 62, 64 and 65 fill voices 0 to 3. The fifth note starts on spare voice 4 while
    // voice 0 is still fading, so the steal needs no abrupt cut.
    EXPECT_EQ (s.inState (zb::Voice::stealing), std::vector<int> { 0 }) << "note 60 was first";
    EXPECT_EQ (s.voices()[0].note, 60);
    ASSERT_NE (s.playing (67), nullptr);
    EXPECT_EQ (s.playing (67), &s.voices()[4]) << "first idle voice in pool order";

    // The stolen voice fades over 5 ms (240 samples), then is idle.
    s.render (192);
    // 32 + 192 = 224 samples have passed since the steal, 16 short of the 240-sample fade; the
    // next 64 bring it to 288.
    EXPECT_EQ (s.voices()[0].state, zb::Voice::stealing);
    s.render (64);
    EXPECT_EQ (s.voices()[0].state, zb::Voice::idle);
}

TEST (Voices, QuietestStealingPrefersAReleasingVoice)
{
    auto p = withConfig (rt::synth (2), { { "steal", "quietest" } });
    p.graph["voice"]["nodes"][2]["params"] = { { "attack", 0 }, { "decay", 1 }, { "sustain", 100 }, { "release", 2000 } };
    Synth s (p);
    s.noteOn (60);
    s.noteOn (62);
    s.render (256);
    s.noteOff (60);
    // 4800 samples are 100 ms of a 2000 ms release, so 60 still occupies its voice when 64
    // arrives. With a very short release there might be nothing left to steal.
    s.render (4800); // 60 is now deep in its release, 62 still at full sustain
    s.noteOn (64);
    s.render (32);
    ASSERT_EQ (s.inState (zb::Voice::stealing).size(), 1u);
    EXPECT_EQ (s.voices()[(size_t) s.inState (zb::Voice::stealing)[0]].note, 60);
    EXPECT_NE (s.playing (62), nullptr);
}

TEST (Voices, QuietestStealingTakesTheOlderOfEqualLevels)
{
    auto p = withConfig (rt::synth (2), { { "steal", "quietest" } });
    // Zero attack and full sustain put both notes at the same level, so only their age can decide.
    // Note 60 is one chunk older.
    p.graph["voice"]["nodes"][2]["params"] = { { "attack", 0 }, { "decay", 1 }, { "sustain", 100 } };
    Synth s (p);
    s.noteOn (60);
    s.render (32);
    s.noteOn (62);
    s.render (2400);
    s.noteOn (64);
    s.render (32);
    ASSERT_EQ (s.inState (zb::Voice::stealing).size(), 1u);
    EXPECT_EQ (s.voices()[(size_t) s.inState (zb::Voice::stealing)[0]].note, 60);
}

TEST (Voices, RepeatingAHeldNoteRetriggersTheSameVoice)
{
    Synth s (rt::gateInstrument (4));
    s.noteOn (60);
    s.render (32);
    const auto* first = s.playing (60);
    // The order is copied, while `first` keeps pointing into the pool. The later comparison
    // therefore sees the same voice with a newer order, which is the sign of a retrigger.
    const auto order = first->order;
    s.noteOn (60);
    s.render (32);
    EXPECT_EQ (s.inState (zb::Voice::held).size(), 1u);
    EXPECT_EQ (s.playing (60), first);
    EXPECT_GT (first->order, order);
}

TEST (Voices, LegatoGlidesWithoutRetriggerAndReturnsToTheHeldNote)
{
    Synth s (withConfig (rt::gateInstrument (1, "legato"), { { "glide", 10 } }));
    s.noteOn (60);
    s.render (32);
    // A reference to the single pool voice, so each check below reads its live state.
    const auto& v = s.voices()[0];
    const auto order = v.order;

    s.noteOn (64);
    s.render (32);
    EXPECT_EQ (v.order, order) << "no retrigger";
    EXPECT_EQ (v.note, 64);
    // One chunk covers 32/480 of the 4-semitone glide: 60 + 0.2667 = 60.2667.
    EXPECT_NEAR (v.current, 60 + 4.0 * 32 / 480, 1e-9) << "10 ms glide is 480 samples";

    s.render (480);
    EXPECT_EQ (v.current, 64.0);

    // Key 60 is still down, so releasing 64 sends the voice back to 60 with a new glide instead of
    // releasing it. The unchanged order shows that the envelope was not restarted.
    s.noteOff (64);
    s.render (32);
    EXPECT_EQ (v.state, zb::Voice::held);
    EXPECT_EQ (v.note, 60);
    EXPECT_EQ (v.target, 60.0);
    EXPECT_LT (v.current, 64.0);
    EXPECT_EQ (v.order, order);
}

TEST (Voices, MonoRetriggersAndGlidesOnlyInAlwaysMode)
{
    struct Case
    {
        const char* glideMode;
        double afterOneChunk;
    };
    // Both cases retrigger and have the same 10 ms glide. With "legato" the pitch jumps straight
    // to 64; with "always" it has only reached 60.2667 after one chunk.
    for (const auto c : { Case { "legato", 64.0 }, Case { "always", 60 + 4.0 * 32 / 480 } })
    {
        Synth s (withConfig (rt::gateInstrument (1, "mono"), { { "glide", 10 }, { "glideMode", c.glideMode } }));
        s.noteOn (60);
        s.render (32);
        const auto& v = s.voices()[0];
        const auto order = v.order;
        s.noteOn (64);
        s.render (32);
        EXPECT_GT (v.order, order) << c.glideMode << ": retriggered";
        EXPECT_NEAR (v.current, c.afterOneChunk, 1e-9) << c.glideMode;
    }
}

TEST (Voices, TheSustainPedalHoldsReleasedKeys)
{
    Synth s (rt::gateInstrument (4));
    // Controller 64 is the MIDI sustain pedal: 127 presses it, 0 lifts it.
    rt::midi (s.engine, 0xB0, 64, 127);
    s.noteOn (60);
    s.render (32);
    s.noteOff (60);
    s.render (32);
    ASSERT_NE (s.playing (60), nullptr);
    EXPECT_TRUE (s.playing (60)->sustained);
    // Index 31 is the last sample of the 32-sample chunk, so the gate was still open at its end.
    EXPECT_EQ (s.playing (60)->sources.gate[31], 1.0f);

    rt::midi (s.engine, 0xB0, 64, 0);
    s.render (32);
    EXPECT_EQ (s.playing (60), nullptr);
    EXPECT_EQ (s.voices()[0].sources.gate[31], 0.0f);
}

TEST (Voices, AReleasedVoiceEndsAfterFiftyMillisecondsOfSilence)
{
    auto p = rt::gateInstrument (4);
    p.graph["voice"]["nodes"][1]["params"]["release"] = 30000; // a tail far longer than the test
    Synth s (p);
    s.noteOn (60);
    s.render (64);
    s.noteOff (60);
    s.render (32); // the gate closes the VCA at once: silent from here
    EXPECT_EQ (s.voices()[0].state, zb::Voice::released);
    // 32 + 2336 = 2368 samples of silence is just under 50 ms (2400 samples); the following 64
    // take it to 2432 and free the voice despite the 30-second release.
    s.render (2400 - 64);
    EXPECT_EQ (s.voices()[0].state, zb::Voice::released);
    s.render (64);
    EXPECT_EQ (s.voices()[0].state, zb::Voice::idle);
}

TEST (Voices, NoteOffsReachTheFadingInstanceAcrossAPackageChange)
{
    Synth s (rt::gateInstrument (4));
    s.noteOn (60);
    s.render (32);
    auto other = rt::gateInstrument (4);
    // A different id makes this another package, though its instrument is the same.
    other.manifest["id"] = "zbp_gates0002";
    ASSERT_EQ (other.loadInto (s.engine), 0);
    s.render (32);
    ASSERT_NE (s.engine->fadingInstance(), nullptr);
    // Note 60 was started in the old instance, which is now fading. The note-off has to reach that
    // instance too, or its voice would stay held during the fade.
    s.noteOff (60);
    s.render (32);
    EXPECT_EQ (s.engine->fadingInstance()->voicePool()[0].state, zb::Voice::released);
}
} // namespace
