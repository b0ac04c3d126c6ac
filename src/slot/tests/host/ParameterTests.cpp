/*
 * Checks how a fixed row of 64 slots plus a bypass parameter presents whatever package is loaded.
 * Values move between package units, display text and the 0..1 range of a slot, and the tests
 * convert through the host or the parameter to compare them. Edits from the page reach a slot and
 * its listeners at once. A preset takes the longer way: the engine applies it during a block, and
 * the slots follow only when pullParametersFromEngine is called.
 */
#include "slot/tests/support/SlotFixtures.h"

#include <gtest/gtest.h>

namespace
{
using slottest::SlotShell;
using slottest::TempFolders;
using slottest::zipOf;

// Counts gestures and values the DAW hears of.
struct DawListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    // True marks the start of a gesture and false its end, so one complete gesture reads true,
    // false.
    void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }
    std::vector<float> values;
    std::vector<bool> gestures;
};

// Starts as an effect with no package, so a test can look at unmapped slots first and call load
// when it needs the mapping.
struct Parameters : ::testing::Test
{
    TempFolders folders;
    SlotShell shell { false };
    zbhost::Host& host = shell.host;

    // ASSERT_EQ returns only from this helper, so after a failed load the calling test still runs
    // on.
    void load() { ASSERT_EQ (host.loadPackageData (zipOf (rt::effect()), false), ""); }
};

TEST_F (Parameters, unmappedSlotsAreContinuousAndShowTheirOwnValue)
{
    auto* p = shell.slot (7);
    EXPECT_EQ (p->paramID, "s07");
    EXPECT_EQ (p->getName (100), "P7");
    EXPECT_EQ (p->getText (0.25f, 100), "0.250");
    EXPECT_FLOAT_EQ (p->getValueForText ("0.3"), 0.3f);
    EXPECT_FALSE (p->isDiscrete());
    EXPECT_EQ (p->getNumSteps(), zbhost::Host::continuousSteps);
    // The bypass parameter comes after the 64 slots, at index 64.
    EXPECT_EQ (shell.getParameters().size(), 65);
    EXPECT_EQ (shell.getParameters()[64]->getName (100), "Bypass");
}

TEST_F (Parameters, mappedSlotsFollowTheirPackageParameters)
{
    load();
    struct Case
    {
        int slot;
        const char* name;
        int steps;
        bool discrete, boolean;
    };
    // Slots 3 and 4 both have two steps, but only the on/off parameter is boolean; a choice of two
    // options is merely discrete. Slot 5 has no parameter in this package and stays continuous.
    const Case cases[] = {
        { 1, "Amp", zbhost::Host::continuousSteps, false, false },
        { 2, "Steps", 11, true, false },
        { 3, "On", 2, true, true },
        { 4, "Shape", 2, true, false },
        { 5, "P5", zbhost::Host::continuousSteps, false, false },
    };
    for (const auto& c : cases)
    {
        auto* p = shell.slot (c.slot);
        EXPECT_EQ (p->getName (100), c.name) << c.slot;
        EXPECT_EQ (p->getNumSteps(), c.steps) << c.slot;
        EXPECT_EQ (p->isDiscrete(), c.discrete) << c.slot;
        EXPECT_EQ (p->isBoolean(), c.boolean) << c.slot;
    }
    // Names are cut to the length the DAW asks for.
    EXPECT_EQ (shell.slot (1)->getName (2), "Am");

    // Option labels ignoring case and blanks, option indices as numbers.
    auto* shape = shell.slot (4);
    // Two options: the engine puts option i at (i + 0.5) / 2.
    EXPECT_FLOAT_EQ (shape->getValueForText ("  tape "), 0.75f);
    // A value need not sit on an option's centre: 1.0 lies in the upper half, so it reads as the
    // second option although that one is stored as 0.75.
    EXPECT_EQ (shape->getText (1.0f, 100), "Tape");
    EXPECT_FLOAT_EQ (shape->getValueForText ("0"), 0.25f);
    // The text may carry a unit after a blank, so only the part before it is compared.
    EXPECT_EQ (shell.slot (2)->getText (shell.slot (2)->getValueForText ("7"), 100).upToFirstOccurrenceOf (" ", false, false), "7");
}

TEST_F (Parameters, kilohertzTextsAreScaled)
{
    SlotShell synth (true);
    ASSERT_EQ (synth.host.loadPackageData (zipOf (rt::synth()), false), "");
    EXPECT_FLOAT_EQ (synth.slot (1)->getValueForText ("2.5 kHz"), synth.slot (1)->getValueForText ("2500"));
    // A bare 2.5 is taken in the parameter's own unit; only the k prefix multiplies by 1000.
    EXPECT_NE (synth.slot (1)->getValueForText ("2.5 kHz"), synth.slot (1)->getValueForText ("2.5"));
}

TEST_F (Parameters, faceEditsSetValuesWithGesturesAndClearThePreset)
{
    load();
    DawListener daw;
    shell.slot (4)->addListener (&daw);

    // Chosen first so that there is a preset id for the edits to clear.
    host.selectPresetById ("quiet");
    EXPECT_EQ (host.currentPresetId(), "quiet");

    host.setParameterById ("shape", "tape", "begin");
    host.setParameterById ("shape", "nosuch", "change");
    host.setParameterById ("shape", "tape", "end");
    EXPECT_EQ (daw.gestures, (std::vector<bool> { true, false }));
    // The begin and end calls each carry a value too, so three calls give three values but only
    // one pair of gestures.
    ASSERT_EQ (daw.values.size(), 3u);
    EXPECT_FLOAT_EQ (daw.values[1], 0.25f); // no matching option: index 0
    EXPECT_FLOAT_EQ (daw.values[2], 0.75f);
    EXPECT_EQ (host.currentPresetId(), "");

    const auto values = host.currentValues();
    EXPECT_EQ (values["shape"].toString(), "tape");
    EXPECT_TRUE (values["on"].isBool());
    EXPECT_EQ ((int) values["steps"], 3);
    // The quiet preset would set amp to 0.25, but no block has been processed, so the slot still
    // has its 1.0.
    EXPECT_DOUBLE_EQ ((double) values["amp"], 1.0);

    // Not a number from the face: nothing is set.
    host.setParameterById ("amp", std::numeric_limits<double>::quiet_NaN(), "change");
    host.setParameterById ("nosuch", 1, "change");
    // The recorder listens to slot 4 only, which is why amp is checked through its own slot next.
    EXPECT_EQ (daw.values.size(), 3u);
    EXPECT_FLOAT_EQ (shell.slot (1)->get(), 1.0f);
    shell.slot (4)->removeListener (&daw);
}

TEST_F (Parameters, presetsAreChosenByIndexAndId)
{
    load();
    // An index past the last preset is ignored, as is an unknown id further down, which leaves the
    // current choice in place.
    host.selectPreset (5);
    EXPECT_EQ (host.currentPresetId(), "");
    host.selectPreset (1);
    EXPECT_EQ (host.currentPresetId(), "quiet");
    host.selectPresetById ("init");
    EXPECT_EQ (host.currentPresetId(), "init");
    host.selectPresetById ("gone");
    EXPECT_EQ (host.currentPresetId(), "init");
}

TEST_F (Parameters, aPresetAppliedByTheEngineReachesTheSlotsOnlyWhenPulled)
{
    load();
    shell.prepareToPlay (48000, 64);
    host.selectPreset (1); // quiet: amp 0.25
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    shell.processBlock (buffer, midi);
    // The block has applied the preset inside the engine, yet the slot still shows the old value
    // until the pull below.
    EXPECT_FLOAT_EQ (shell.slot (1)->get(), 1.0f);

    DawListener daw;
    // Slot 2 is one that the quiet preset does not move, so any value recorded here would be a
    // needless notification to the DAW.
    shell.slot (2)->addListener (&daw);
    host.pullParametersFromEngine();
    EXPECT_FLOAT_EQ (shell.slot (1)->get(), (float) host.slotValueForText (1, "0.25"));
    EXPECT_TRUE (daw.values.empty()); // unmoved slots are left alone
    shell.slot (2)->removeListener (&daw);
}

TEST_F (Parameters, bypassIsSetOnlyWhenItChanges)
{
    DawListener daw;
    host.bypassParameter()->addListener (&daw);
    host.setBypass (false);
    host.setBypass (true);
    host.setBypass (true);
    // Bypass starts off, so of the three calls only the second changes anything, and it reports
    // one value inside one complete gesture.
    EXPECT_EQ (daw.values, (std::vector<float> { 1.0f }));
    EXPECT_EQ (daw.gestures, (std::vector<bool> { true, false }));
    host.bypassParameter()->removeListener (&daw);
}

} // namespace
