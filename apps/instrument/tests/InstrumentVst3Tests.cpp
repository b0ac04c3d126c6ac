// "Zembroline Instrument.vst3" in JUCE's VST3 host: what the slot does as a DAW sees it.

#include "PluginHost.h"
#include "RealtimeHooks.h"

#include "slot/host/Base64.h"
#include "slot/tests/support/Vst3Slots.h"

#include "bridge/tests/support/MessagePump.h"
#include "net/SlotBus/SlotFiles.h"
#include "net/SlotBus/SlotList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace
{
using slottest::restoreSlot;
using slottest::stateWith;
using slottest::TempFolders;
using slottest::zipOf;
using zb::test::pumpUntil;

// Drives the built instrument bundle as a host would and checks its parameters, loading, audio,
// bypass, saved state and behaviour on a processing thread. Tests that load the plug-in create
// TempFolders beforehand, which holds the slot records and the package library they look into. A
// package gets in either as a saved state through restoreSlot or as a load request written by a
// second process. That second process is this same executable, started with a filter that runs
// only the "child" test and with the slot's id in its environment.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new slottest::JuceEnvironment());

juce::String bundle()
{
    return slottest::bundleFrom ("ZB_INSTRUMENT_VST3");
}

std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto plugin = zb::pluginhost::loadPlugin (bundle(), rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin != nullptr)
        plugin->prepareToPlay (rate, block);
    return plugin;
}

/** Our own blob inside the VST3 host's state: the component state of JUCE's host record. */
juce::MemoryBlock slotBlob (const juce::MemoryBlock& hostState)
{
    // The host state is XML in JUCE's binary form, with the component's bytes as text in one
    // child. That text is in MemoryBlock's own base64 format, unlike the package inside the slot's
    // state, which goes through zbhost::decodeBase64. If the XML or the child is absent, the
    // result is an empty block.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml != nullptr)
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    // The wrapper appends its own private data after the plug-in's block.
    if (component.getSize() > 8)
    {
        // The block starts with four marker bytes and a little-endian text length, followed by the
        // text and a closing zero, which makes length + 9 bytes: a text of 100 bytes takes 109.
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
        // Without this check a length larger than the data would make setSize grow the block with
        // bytes that were never saved.
        if (length + 9 <= component.getSize())
            component.setSize (length + 9);
    }
    return component;
}

juce::File slotRecord (const juce::File& slots)
{
    // Load requests also end in .json and so match the pattern; they have to be skipped by name.
    // With no record yet the result is an empty File, which callers use as the sign to keep
    // waiting.
    for (const auto& f : slots.findChildFiles (juce::File::findFiles, false, "*.json"))
        if (! f.getFileName().endsWith (".load.json"))
            return f;
    return {};
}

TEST (InstrumentVst3, showsSixtyFiveParametersWithTheirNamesAndTexts)
{
    TempFolders folders;
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Zembroline Instrument");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 2.0);
    // After ours, JUCE's VST3 wrapper lists the stand-ins through which VST3 hosts deliver MIDI
    // controllers; a DAW cannot automate those.
    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), 65);
    // The list may be longer than 65, so the exact count is taken over the automatable parameters
    // only: 64 for the package and the bypass.
    int automatable = 0;
    for (auto* p : parameters)
        automatable += p->isAutomatable() ? 1 : 0;
    EXPECT_EQ (automatable, 65);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), "P" + juce::String (i + 1));
        EXPECT_EQ (parameters[i]->getText (0.25f, 100), "0.250") << i;
    }
    EXPECT_EQ (parameters[64]->getName (100), "Bypass");
    EXPECT_EQ (plugin->getBypassParameter(), parameters[64]);
}

// The second process: the main product writing a load request for the slot.
TEST (InstrumentVst3, child)
{
    const auto slot = juce::SystemStats::getEnvironmentVariable ("ZB_CHILD_SLOT", {});
    // Version 9.9.9 is in no package that the parent test installs. The parent expects 1.10.0 in
    // the answer, so the request is met with the highest installed version.
    const auto req = zb::slots::requestLoad (slot, zb::slots::makeObject ({ { "pluginId", "zbp_synth0001" }, { "version", "9.9.9" }, { "name", "Synth" } }));
    ASSERT_TRUE (req.isNotEmpty());
}

TEST (InstrumentVst3, aLoadRequestFromAnotherProcessLoadsTheHighestVersionAndIsAnswered)
{
    TempFolders folders;
    // The versions are picked so that comparing them as text goes wrong: "1.9.0" sorts after
    // "1.10.0", but 10 is the higher number.
    auto older = rt::synth();
    older.manifest["version"] = "1.9.0";
    folders.addPackage ("synth-old.zb", zipOf (older));
    auto newer = rt::synth();
    newer.manifest["version"] = "1.10.0";
    folders.addPackage ("synth-new.zb", zipOf (newer));

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::File record;
    ASSERT_TRUE (pumpUntil ([&]
                            { return (record = slotRecord (folders.slots())) != juce::File(); }));
    const auto slotId = record.getFileNameWithoutExtension();

    // The child inherits the environment as it is when it starts, so the slot's id must be set
    // before start().
    juce::ChildProcess child;
    ::setenv ("ZB_CHILD_SLOT", slotId.toRawUTF8(), 1);
    juce::StringArray command;
    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    // Without the filter the child would run this test as well and start children of its own.
    command.add ("--gtest_filter=InstrumentVst3.child");
    ASSERT_TRUE (child.start (command));
    child.waitForProcessToFinish (30000);
    ASSERT_EQ (child.getExitCode(), 0u) << child.readAllProcessOutput();

    juce::var published;
    // The record is read afresh on each turn until the answer is complete. The last reading stays
    // in "published" for the checks below.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                published = zb::slots::readJsonFile (record);
                                return published["result"].toString() == "ok" && published["pluginId"].toString().isNotEmpty(); }));
    EXPECT_EQ (published["pluginId"].toString(), "zbp_synth0001");
    EXPECT_EQ (published["version"].toString(), "1.10.0");
    EXPECT_EQ (published["pluginName"].toString(), "Synth");
    EXPECT_EQ (published["kind"].toString(), "instrument");

    // The DAW hears of the package's parameters.
    pumpUntil ([&]
               { return plugin->getParameters()[0]->getName (100) == "Cutoff"; },
               2000);
    // The wait above may time out without failing the test; this check decides, and it prints the
    // name that was found.
    EXPECT_EQ (plugin->getParameters()[0]->getName (100), "Cutoff");

    // The temporary folders still exist at this point, so the record can only be gone because the
    // plug-in removed it.
    plugin.reset();
    EXPECT_FALSE (record.exists());
}

// Builds the events afresh on each call, so the plug-in and the direct engine get equal buffers
// even if processBlock changes the one it is given. The offsets must stay inside the blocks they
// fall in: 17, 300 and 3 all land in blocks of 512 samples.
juce::MidiBuffer notesFor (int block)
{
    juce::MidiBuffer m;
    if (block == 0)
        m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 17);
    if (block == 2)
        m.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 127), 300);
    if (block == 5)
        m.addEvent (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0), 3);
    return m;
}

TEST (InstrumentVst3, rendersMidiExactlyAsTheEngineDrivenDirectly)
{
    TempFolders folders;
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    restoreSlot (*plugin, stateWith (rt::synth()));

    auto* direct = zb_engine_create (48000.0, 512);
    ASSERT_EQ (rt::synth().loadInto (direct), 0);

    // No size exceeds the 512 samples that both sides were prepared for. The single-sample block
    // and the odd lengths move later events off regular block boundaries.
    const int sizes[] = { 512, 100, 512, 1, 333, 512, 512, 64 };
    for (int b = 0; b < 8; ++b)
    {
        const int n = sizes[b];
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        auto midi = notesFor (b);
        plugin->processBlock (buffer, midi);

        std::vector<float> l ((size_t) n), r ((size_t) n);
        {
            const juce::ScopedNoDenormals noDenormals; // as the processor renders
            for (const auto e : notesFor (b))
                zb_engine_midi (direct, e.data, e.numBytes, e.samplePosition);
            float* out[2] = { l.data(), r.data() };
            zb_engine_render (direct, nullptr, out, n);
        }
        for (int i = 0; i < n; ++i)
        {
            // The comparison is exact, with no tolerance: both sides must get the same events at
            // the same offsets and the same block lengths, or their output drifts apart.
            ASSERT_EQ (buffer.getSample (0, i), l[(size_t) i]) << "block " << b << " sample " << i;
            ASSERT_EQ (buffer.getSample (1, i), r[(size_t) i]) << "block " << b << " sample " << i;
        }
    }
    zb_engine_destroy (direct);
}

TEST (InstrumentVst3, bypassFadesToSilenceInTenMilliseconds)
{
    TempFolders folders;
    for (const double rate : { 44100.0, 96000.0 })
    {
        auto plugin = load (rate, 2048);
        ASSERT_NE (plugin, nullptr);
        restoreSlot (*plugin, stateWith (rt::gateInstrument()));
        juce::AudioBuffer<float> buffer (2, 2048);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        midi.clear();
        // Makes sure the note really sounds before bypass; otherwise the silence checked below
        // would prove nothing.
        ASSERT_GT (buffer.getMagnitude (0, 1000, 1048), 0.0f);

        plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        const int fade = (int) std::ceil (rate * 0.01);
        // The fade must not end early: at 44.1 kHz it lasts 441 samples, and samples 421 to 430
        // must still carry sound. From sample 441 on the output must be exactly zero.
        EXPECT_GT (buffer.getMagnitude (0, fade - 20, 10), 0.0f) << rate;
        EXPECT_EQ (buffer.getMagnitude (0, fade, 2048 - fade), 0.0f) << rate;
    }
}

TEST (InstrumentVst3, savesItsStateAndRestoresItIntoAnEmptyLibraryByteForByte)
{
    // Declared outside the inner scope so that the bytes outlive the first instance and its
    // folders; the second half then starts without the package installed.
    juce::MemoryBlock saved;
    {
        TempFolders folders;
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        restoreSlot (*plugin, stateWith (rt::synth()));
        plugin->getParameters()[1]->setValueNotifyingHost (0.5f);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        // A VST3 host hands parameter changes over along with a block, so one block is processed
        // before saving to let the 0.5 arrive.
        plugin->processBlock (buffer, midi);
        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        saved = slotBlob (hostState);
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ZBHOST");
    // Names and order are compared as a whole: adding, dropping or moving an attribute fails here.
    EXPECT_EQ (slottest::attributeNames (*xml), juce::StringArray ({ "format", "editorW", "editorH", "plugin", "version", "hash", "state", "slots" }));
    EXPECT_EQ (xml->getStringAttribute ("format"), "1");
    EXPECT_EQ (xml->getStringAttribute ("editorW"), "760");
    EXPECT_EQ (xml->getStringAttribute ("plugin"), "zbp_synth0001");
    EXPECT_EQ (xml->getStringAttribute ("version"), "2.0.0");
    EXPECT_TRUE (xml->getStringAttribute ("slots").startsWith ("1=")) << xml->getStringAttribute ("slots");
    // Entries are numbered from 1 and separated by semicolons, so parameters[1] is saved as number
    // 2, with nine decimals.
    EXPECT_TRUE (xml->getStringAttribute ("slots").contains (";2=0.500000000"));
    juce::MemoryBlock embedded;
    // The state carries the whole package, which is what lets the restore below work with an empty
    // library.
    zbhost::decodeBase64 (xml->getChildByName ("ZB")->getAllSubText(), embedded);
    EXPECT_EQ (embedded, zipOf (rt::synth()));

    TempFolders empty;
    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restoreSlot (*restored, saved);
    EXPECT_TRUE (empty.plugins().getChildFile ("zbp_synth0001-2.0.0.zb").existsAsFile());
    juce::MemoryBlock again;
    restored->getStateInformation (again);
    // Only the slot's own blocks are compared, since the wrapper adds data around them. Equal
    // bytes mean that the package and the parameter values came through the restore unchanged.
    EXPECT_EQ (slotBlob (again), saved);
}

// The test host's strict checks once more, now with a package playing: every rate, blocks of 1 to
// 4096 samples changing every block, notes and random automation from another thread, and no
// allocation or blocking lock on the processing thread.
TEST (InstrumentVst3, playsAPackageWithoutAllocatingOrLockingUnderChangingBlocksAndAutomation)
{
    TempFolders folders;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto plugin = load (rate, 4096);
        ASSERT_NE (plugin, nullptr);
        restoreSlot (*plugin, stateWith (rt::synth (16)));
        // Preparing again with the package in place happens before the audio thread starts, so
        // memory taken here is not counted against it.
        plugin->prepareToPlay (rate, 4096);

        zb::pluginhost::RunningPlayHead playHead (rate);
        plugin->setPlayHead (&playHead);
        // Seeding with the rate gives repeatable block sizes that differ from one rate to the
        // next.
        juce::Random sizes (rate);
        std::vector<int> blockSizes { 1, 4096, 2, 4095, 3 };
        while (blockSizes.size() < 600)
        {
            const int next = 1 + sizes.nextInt (4096);
            // A size equal to the one before is dropped, so the length changes at each block. The
            // list starts with jumps between the shortest and longest blocks.
            if (next != blockSizes.back())
                blockSizes.push_back (next);
        }

        auto& parameters = plugin->getParameters();
        // Only this flag is read while the audio thread runs. The counts and the two results are
        // plain variables, read after join().
        std::atomic<bool> done { false };
        zb::pluginhost::RealtimeCounts counts;
        bool finite = true, sounded = false;
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (2, 4096);
                               juce::MidiBuffer midi;
                               midi.ensureSize (4096);
                               // Counting starts here, after the audio and MIDI buffers have taken
                               // their memory at full size.
                               zb::pluginhost::RealtimeScope scope;
                               int note = 0;
                               for (const int n : blockSizes)
                               {
                                   // The last argument keeps the existing memory; without it a
                                   // change of size could allocate inside the counted part.
                                   buffer.setSize (2, n, false, false, true);
                                   buffer.clear();
                                   midi.clear();
                                   midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (note % 48), (juce::uint8) 100), 0);
                                   // The pitch released is the one started eight blocks earlier,
                                   // as 40 steps ahead in a cycle of 48 is 8 steps back: block 8
                                   // releases pitch 36 from block 0. About eight notes are
                                   // therefore held at a time. In a block of one sample both
                                   // events fall on offset 0.
                                   midi.addEvent (juce::MidiMessage::noteOff (1, 36 + ((note + 40) % 48)), n - 1);
                                   ++note;
                                   plugin->processBlock (buffer, midi);
                                   finite = finite && zb::pluginhost::allFinite (buffer, n);
                                   sounded = sounded || buffer.getMagnitude (0, 0, n) > 0.0f;
                                   playHead.advance (n);
                               }
                               counts = scope.counts();
                               done = true; });
        juce::Random automation (7);
        while (! done.load())
        {
            parameters[automation.nextInt (parameters.size() - 1)]->setValueNotifyingHost (automation.nextFloat());
            std::this_thread::yield();
        }
        audio.join();
        // The play head is destroyed before the plug-in, being declared after it, so the plug-in
        // must let go of it first.
        plugin->setPlayHead (nullptr);

        EXPECT_TRUE (finite) << rate;
        EXPECT_TRUE (sounded) << rate;
        EXPECT_EQ (counts.allocations, 0) << rate;
        // The wrapper's callback lock per block and each changed parameter's listener lock, as in
        // the test host's own check.
        EXPECT_LE (counts.locks, (int) blockSizes.size() * (1 + parameters.size())) << rate;
    }
}

} // namespace
