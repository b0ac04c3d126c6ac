/*
 * Checks the fixed shape of the effect processor: its bus names and default stereo layout, its
 * parameter list, and which channel layouts it accepts from a host.
 */
#include "slot/processor/FxProcessor.h"
#include "slot/tests/support/SlotFixtures.h"

#include <gtest/gtest.h>

namespace
{
using slottest::TempFolders;

TEST (FxProcessor, takesMonoOrStereoInAndAtLeastAsManyChannelsOut)
{
    TempFolders folders;
    zbhost::FxProcessor p;
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    ASSERT_EQ (p.getParameters().size(), 65);
    // Index 64 is the last of the 65 parameters, so bypass comes after the 64 others and does not
    // shift their positions.
    EXPECT_EQ (p.getBypassParameter(), p.getParameters()[64]);
    EXPECT_FALSE (p.getHost().instrument);

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    // Input and output must each be mono or stereo, and the output may not be narrower than the
    // input: mono to stereo passes, stereo to mono does not. A disabled bus on either side is
    // refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

} // namespace
