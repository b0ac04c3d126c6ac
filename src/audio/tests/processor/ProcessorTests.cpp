/*
 * Checks what a host and the user interface see of the processor: audio passed through, accepted
 * layouts, the input peak, saved and restored session state, and the host context. Most tests act
 * on the fixture's processor directly and read the result back at once. Restoring is the
 * exception: it posts its callback to the message thread, so those tests must pump messages before
 * they count calls. State goes through the stateText and restore helpers as raw UTF-8 bytes, as a
 * host would store it.
 */
#include "ProcessorFixture.h"

#include "bridge/core/Bridge.h"

namespace zb::test
{
namespace
{
    // Takes the length from the block, so the saved state needs no terminating zero.
    juce::String stateText (ZembrolineProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
    }

    // Passes the size in bytes, not characters; the two differ once the text holds anything
    // outside ASCII.
    void restore (ZembrolineProcessor& processor, const juce::String& text)
    {
        processor.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }
} // namespace

TEST_F (ProcessorTest, PassesAudioThroughBitForBitWithAMonoInputOnBothOutputs)
{
    struct Case
    {
        int inputs, outputs;
        bool bypassed;
    };
    // The cases share one processor, so each also tests a layout change after audio has already
    // run.
    const Case cases[] = { { 2, 2, false }, { 1, 2, false }, { 1, 1, false }, { 2, 2, true }, { 1, 2, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputs) + " in, " + juce::String (c.outputs) + " out" + (c.bypassed ? ", bypassed" : ""));
        useLayout (c.inputs, c.outputs);
        // Read before run, which moves fed past the block about to be checked.
        const auto start = fed;
        run (1, 700, c.bypassed);
        for (int channel = 0; channel < c.outputs; ++channel)
        {
            // With a mono input both outputs must equal channel 0. With stereo, channel 1 carries
            // the negated ramp, so swapped or doubled channels would show.
            const int source = c.inputs == 1 ? 0 : channel;
            for (int i = 0; i < 700; ++i)
                ASSERT_EQ (buffer.getSample (channel, i), rampSample (source, start + i)) << "channel " << channel << ", sample " << i;
        }
    }
}

TEST_F (ProcessorTest, AcceptsOnlyMonoOrStereoInWithAsManyOrMoreOutputs)
{
    // Zero stands for a disabled bus. An equal channel count isn't enough, as 6 in and 6 out is
    // refused, and neither is having more outputs, as 2 in and 6 out is refused too.
    const std::tuple<int, int, bool> cases[] = { { 1, 1, true }, { 1, 2, true }, { 2, 2, true }, { 2, 1, false }, { 0, 2, false }, { 2, 0, false }, { 6, 6, false }, { 2, 6, false } };
    for (const auto& [inputs, outputs, supported] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputs == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (inputs));
        layout.outputBuses.add (outputs == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (outputs));
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), supported) << inputs << " in, " << outputs << " out";
    }
}

TEST_F (ProcessorTest, DescribesItselfToTheHost)
{
    EXPECT_EQ (processor->getName(), "Zembroline");
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_EQ (processor->getNumPrograms(), 1);

    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (processor->getBypassParameter());
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), "bypass");
    EXPECT_EQ (bypass->getName (32), "Bypass");
    EXPECT_FALSE (bypass->get());
    EXPECT_EQ (processor->getParameters().size(), 1);

    EXPECT_EQ (processor->instanceId.length(), 32);
    EXPECT_TRUE (processor->instanceId.containsOnly ("0123456789abcdef"));
}

TEST_F (ProcessorTest, KeepsTheLargestInputPeakUntilTaken)
{
    // One input and two outputs share a two-channel buffer, so channel 1 is there without being
    // input.
    useLayout (1, 2);
    buffer.setSize (2, 64);
    buffer.clear();
    buffer.setSample (0, 10, -0.75f);
    buffer.setSample (1, 20, 0.9f); // an output channel: not measured
    processor->processBlock (buffer, midi);
    // The sample was -0.75: the peak is an absolute value.
    EXPECT_EQ (processor->inputPeak.load(), 0.75f);

    buffer.clear();
    buffer.setSample (0, 3, 0.25f);
    processor->processBlock (buffer, midi);
    // A quieter block must not lower the held peak. The exchange takes it and starts again from
    // zero.
    EXPECT_EQ (processor->inputPeak.exchange (0.0f), 0.75f);

    // The buffer still holds the 0.25 that was passed through, so the same audio now sets the
    // peak.
    processor->processBlock (buffer, midi);
    EXPECT_EQ (processor->inputPeak.load(), 0.25f);
}

TEST_F (ProcessorTest, SavesTheSessionAsSingleLineJson)
{
    const std::pair<juce::var, const char*> cases[] = {
        { juce::var(), R"({"schema": 1, "ui": null})" },
        { juce::JSON::parse (R"({"localSessionId":"abc","tabs":[1,2.5,"x"],"open":true})"),
          R"({"schema": 1, "ui": {"localSessionId": "abc", "tabs": [1, 2.5, "x"], "open": true}})" },
        { juce::var (juce::String::fromUTF8 ("caf\xc3\xa9")), R"({"schema": 1, "ui": "caf\u00e9"})" },
    };
    for (const auto& [ui, expected] : cases)
    {
        processor->setSessionState (ui);
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        // Compared apart from the text, because a terminating zero at the end of the block would
        // not show in the string comparison.
        EXPECT_EQ (block.getSize(), std::strlen (expected));
        EXPECT_EQ (stateText (*processor), expected);
    }
}

TEST_F (ProcessorTest, DropsTheSessionWhenTheTextWouldPass65536Bytes)
{
    // {"schema": 1, "ui": "<text>"} has 23 bytes around the text.
    for (const int length : { 65536 - 23, 65536 - 22 })
    {
        // The first length gives exactly 65536 bytes, which is still kept. One more character
        // gives 65537, and then the whole session is dropped rather than cut short, leaving just
        // the schema.
        processor->setSessionState (juce::String::repeatedString ("a", length));
        const auto text = stateText (*processor);
        if (length == 65536 - 23)
            EXPECT_EQ (text.getNumBytesAsUTF8(), 65536u);
        else
            EXPECT_EQ (text, R"({"schema": 1})");
    }

    // Restoring a state saved that way clears the session held until now.
    restore (*processor, R"({"schema": 1})");
    EXPECT_TRUE (processor->getSessionState().isVoid());
}

TEST_F (ProcessorTest, RestoresOnlyObjectsAndTellsTheClientOnce)
{
    int calls = 0;
    processor->onStateRestored = [&]
    { ++calls; };

    const auto original = juce::JSON::parse (R"({"keep":1})");
    // A project file can hold anything, nesting deep enough to exhaust the stack among it.
    const std::string deep = "{\"ui\":" + std::string (200000, '[');
    const std::string refused[] = { "[1, 2]", "null", "not json", "\"text\"", "42", deep };
    for (const auto& text : refused)
    {
        // Set again for every text, so each refusal is checked against a known session that must
        // survive it.
        processor->setSessionState (original);
        processor->setStateInformation (text.data(), (int) text.size());
        EXPECT_EQ (juce::JSON::toString (processor->getSessionState(), true), R"({"keep": 1})") << text.substr (0, 40);
    }
    // Null data with a size, and valid text with a size of zero, are both ignored.
    processor->setStateInformation (nullptr, 10);
    processor->setStateInformation ("{}", 0);
    // Calls are posted, so the count of zero means something only once the queue has run.
    pumpPending();
    EXPECT_EQ (calls, 0);

    // An unknown schema number is no reason to refuse an object. With no "ui" in it, the session
    // becomes void.
    restore (*processor, R"({"schema": 7})");
    EXPECT_TRUE (processor->getSessionState().isVoid());
    EXPECT_EQ (calls, 0) << "the call is posted, not made at once";
    pumpPending();
    EXPECT_EQ (calls, 1);

    restore (*processor, R"({"schema": 1, "ui": {"localSessionId": "s1"}})");
    pumpPending();
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (processor->getLocalSessionId(), "s1");
}

TEST_F (ProcessorTest, ARestorePostedBeforeDestructionDoesNothing)
{
    int calls = 0;
    processor->onStateRestored = [&]
    { ++calls; };
    restore (*processor, R"({"ui": 1})");
    // The order matters: the processor goes while the call is still queued, and pumping afterwards
    // gives that call its chance to run against a destroyed object.
    processor.reset();
    pumpPending();
    EXPECT_EQ (calls, 0);
}

TEST_F (ProcessorTest, SessionIdFallsBackToTheInstanceId)
{
    // The saved id counts only when it is a non-empty string in an object. No session, a missing
    // key, an empty id and an array all give the instance id.
    const std::pair<const char*, juce::String> cases[] = {
        { "null", processor->instanceId },
        { R"({"other": 1})", processor->instanceId },
        { R"({"localSessionId": ""})", processor->instanceId },
        { R"([1])", processor->instanceId },
        { R"({"localSessionId": "project-7"})", "project-7" },
    };
    for (const auto& [ui, expected] : cases)
    {
        processor->setSessionState (juce::JSON::parse (ui));
        EXPECT_EQ (processor->getLocalSessionId(), expected) << ui;
    }
}

TEST_F (ProcessorTest, PrepareStoresEvenARateOfZero)
{
    processor->prepareToPlay (0.0, 256);
    EXPECT_EQ (processor->currentSampleRate.load(), 0.0);
    EXPECT_EQ (processor->getLatencySamples(), 0);
    run (2, 256); // still passes audio through
    // The buffer holds the second block, whose first sample is number 256 of the run.
    EXPECT_EQ (buffer.getSample (0, 5), rampSample (0, 256 + 5));
}

TEST_F (ProcessorTest, TakesTheTrackNameAndColourFromTheHost)
{
    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Bass";
    properties.colour = juce::Colour (0xffff8800);
    processor->updateTrackProperties (properties);
    auto context = processor->getHostContext();
    EXPECT_EQ (context.trackName, "Bass");
    // The alpha of 0xffff8800 is left out of the text.
    EXPECT_EQ (context.trackColour, "#ff8800");

    // Empty properties clear what was set before. The context's own name stays empty, and the
    // fallback "This track" appears only in the converted form.
    processor->updateTrackProperties ({});
    context = processor->getHostContext();
    EXPECT_EQ (context.trackName, "");
    EXPECT_EQ (context.trackColour, "");
    EXPECT_EQ (context.toVar()["track"]["name"].toString(), "This track");
}

TEST_F (ProcessorTest, HostContextCopiesTheSnapshotAndNamesTheWrapper)
{
    head.bpm = 140.0;
    head.ppq = 6.5;
    head.signature = juce::AudioPlayHead::TimeSignature { 3, 4 };
    useLayout (1, 2);
    run (1);

    auto context = processor->getHostContext();
    EXPECT_EQ (context.host, "Your host"); // a test runs in no known host nor the standalone
    EXPECT_EQ (context.format, "Undefined");
    EXPECT_EQ (context.channels, 1);
    EXPECT_EQ (context.sampleRate, 48000.0);
    EXPECT_TRUE (context.playing);
    EXPECT_EQ (context.tempo, 140.0);
    EXPECT_EQ (context.signature.numerator, 3);
    // run has already moved the play head on to about 6.525 (512 samples at 140 BPM), so 6.5 shows
    // that the context comes from the position taken during the block, not from asking the play
    // head again.
    EXPECT_EQ (context.ppq, 6.5);
    EXPECT_EQ (context.toVar()["channels"].toString(), "Mono");
    EXPECT_FALSE (context.videoHost);

    // The flag takes precedence over the wrapper type that gave "Undefined" above.
    processor->is_clap = true;
    EXPECT_EQ (processor->getHostContext().format, "CLAP");
}

TEST_F (ProcessorTest, IsHostProcessingOnlyRightAfterABlock)
{
    // Being prepared is not enough; a block must have been processed.
    EXPECT_FALSE (processor->isHostProcessing());
    run (1);
    EXPECT_TRUE (processor->isHostProcessing());
    // Sets the last block 250 ms into the past instead of waiting for that time to go by.
    processor->lastBlockTime.store ((juce::int64) juce::Time::getMillisecondCounter() - 250);
    EXPECT_FALSE (processor->isHostProcessing());
}

TEST_F (ProcessorTest, OwnsABridge)
{
    EXPECT_EQ (processor->getBridge().processor, processor.get());
}
} // namespace zb::test
