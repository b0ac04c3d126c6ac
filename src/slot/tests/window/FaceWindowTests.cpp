// The slot window with its real face: the embedded page booting through the web-view helper on
// a private X display, timed; a knob dragged with a real pointer; screenshots of the window
// are kept in the build tree.

#include "slot/editor/FaceView.h"
#include "slot/editor/HostEditor.h"
#include "slot/processor/InstrumentProcessor.h"
#include "slot/tests/support/SlotFixtures.h"
#include "slot/tests/window/XPointer.h"

#include "bridge/tests/support/MessagePump.h"
#include "bridge/tests/support/TempHome.h"
#include "bridge/tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sys/resource.h>
#include <thread>

ZB_TEST_VIRTUAL_DISPLAY;
ZB_TEST_TEMP_HOME;
ZB_TEST_MESSAGE_THREAD;

namespace
{
using zb::test::pumpUntil;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Takes a copy, so the caller's order survives the sort. With an even count it gives the upper of
// the two middle values: for ten boots, index 5, the sixth smallest. An empty list gives 0.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

/** CPU seconds used so far by this process and, when given, one child. */
double cpuSeconds (int childPid)
{
    // RUSAGE_SELF covers the threads of this process but not a running child.
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    // User and system time together, with microseconds scaled to seconds: 2 s and 500000
    // microseconds make 2.5.
    double seconds = (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    if (childPid > 0)
    {
        const auto stat = juce::File ("/proc/" + juce::String (childPid) + "/stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        if (fields.size() > 13)
            seconds += (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double) ::sysconf (_SC_CLK_TCK);
    }
    return seconds;
}

juce::File outputFolder()
{
    return juce::File (ZB_SLOT_WINDOW_OUTPUT);
}

// Puts a counting face in front of the product's native functions for the length of one test. Both
// hooks are static, so the destructor must take them back. Page calls pass through wrappers that
// fill inits, lastInit and phases, and the tests pump messages until those change.
struct FaceWindow : ::testing::Test
{
    FaceWindow()
    {
        zb::BrowserView::setHelperProgramForTesting (juce::File (ZB_WEBHELPER_PROGRAM));
        // The product's face, with the page's zbInit calls counted on the way in.
        zbhost::HostEditor::setFaceFactoryForTesting ([this] (const zb::WebViewOptions& options)
                                                      {
                                                          // Returned empty when no back end can start; the
                                                          // tests assert canStartBackEnd first, so they fail
                                                          // there with a clear cause.
                                                          zbhost::FaceParts parts;
                                                          if (! zb::BrowserView::canStartBackEnd())
                                                              return parts;
                                                          // The original zbInit is looked up before it is
                                                          // wrapped and copied into the lambda, so the page
                                                          // still gets the real answer after this factory has
                                                          // returned.
                                                          zb::NativeFunction init;
                                                          for (const auto& [name, f] : options.getNativeFunctions())
                                                              if (name.toString() == "zbInit")
                                                                  init = f;
                                                          auto counted = options.withNativeFunction ("zbInit", [this, init] (const juce::Array<juce::var>& args, zb::NativeFunctionCompletion done)
                                                                                                     {
                                                                                                         ++inits;
                                                                                                         init (args, [this, done] (juce::var payload)
                                                                                                               {
                                                                                                                   lastInit = payload;
                                                                                                                   done (payload); }); });
                                                          zb::NativeFunction set;
                                                          for (const auto& [name, f] : options.getNativeFunctions())
                                                              if (name.toString() == "zbSet")
                                                                  set = f;
                                                          counted = counted.withNativeFunction ("zbSet", [this, set] (const juce::Array<juce::var>& args, zb::NativeFunctionCompletion done)
                                                                                                {
                                                                                                    // The third argument is the gesture phase, such as
                                                                                                    // begin or end; shorter calls are passed on
                                                                                                    // unrecorded.
                                                                                                    if (args.size() >= 3)
                                                                                                        phases.add (args[2].toString());
                                                                                                    set (args, std::move (done)); });
                                                          auto view = std::make_unique<zbhost::FaceView> (counted);
                                                          view->goToURL (zb::BrowserView::getResourceProviderRoot());
                                                          // Raw pointers are taken before the move, which
                                                          // leaves view null. They hold only as long as the
                                                          // component in parts does.
                                                          face = view.get();
                                                          parts.page = view.get();
                                                          parts.component = std::move (view);
                                                          return parts; });
        outputFolder().createDirectory();
    }

    ~FaceWindow() override
    {
        // The factory holds a pointer to this fixture, so it must go before the fixture does.
        zbhost::HostEditor::setFaceFactoryForTesting ({});
        zb::BrowserView::setHelperProgramForTesting ({});
    }

    /** The editor on the desktop, as a DAW shows it. */
    std::unique_ptr<zbhost::HostEditor> show (zbhost::InstrumentProcessor& p)
    {
        std::unique_ptr<zbhost::HostEditor> editor (dynamic_cast<zbhost::HostEditor*> (p.createEditor()));
        // At the screen's origin and without a title bar, window coordinates equal screen
        // coordinates; the pointer moves and the screenshot crop rely on that.
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        return editor;
    }

    slottest::TempFolders folders;
    zbhost::FaceView* face = nullptr;
    int inits = 0;
    juce::var lastInit;
    juce::StringArray phases; // of the page's zbSet calls, in order
};

/** The synth with a face of its own: one panel whose cutoff knob is the big one, and a named
    skin, so the page shows its Look button. */
rt::Package craftedFace()
{
    auto p = rt::synth();
    // The drag test presses at a fixed spot, so the panel order and the hero size here must keep
    // the cutoff knob under it.
    p.extra["ui/layout.json"] = rt::bytesOf (R"({"panels":[{"title":"Tone","controls":["cutoff","release"]}],"controls":{"cutoff":{"size":"hero"}},"meter":"none"})");
    p.extra["ui/skin.json"] = rt::bytesOf (R"({"skin":2,"name":"Window Test","base":"neon"})");
    return p;
}

/** Begin and end gestures and value changes of one parameter, as the DAW sees them. */
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float value) override { values.push_back (value); }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    std::vector<float> values;
    int begins = 0, ends = 0;
};

/** The DAW's audio thread: blocks of 512 samples, about as often as 48 kHz asks for them. The
    engine takes slot values there; without it the editor's tick would pull the old ones back. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioProcessor& processor)
        : p (processor)
    {
        p.prepareToPlay (48000.0, 512);
        thread = std::thread ([this]
                              {
                                  juce::AudioBuffer<float> buffer (2, 512);
                                  juce::MidiBuffer midi;
                                  while (! stop.load())
                                  {
                                      // processBlock writes its output into the same buffer, so
                                      // each block starts silent again.
                                      buffer.clear();
                                      midi.clear();
                                      p.processBlock (buffer, midi);
                                      // 512 samples at 48 kHz last about 10.7 ms; the sleep plus
                                      // the block's own work comes close to that.
                                      std::this_thread::sleep_for (std::chrono::milliseconds (10));
                                  } });
    }
    ~AudioThread()
    {
        // The thread must have ended before the resources go, as it may be in the middle of a
        // block.
        stop = true;
        thread.join();
        p.releaseResources();
    }

private:
    juce::AudioProcessor& p;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// The condition never holds, so this pumps messages for the full time. A plain sleep would freeze
// the editor and leave the page's calls unanswered.
void pause (int ms)
{
    pumpUntil ([]
               { return false; },
               ms);
}

// Captures the root window of the test display with ImageMagick's import and keeps the 760 x 640
// corner where show puts the editor. Gives false when the tool cannot start or no file is there
// afterwards.
bool shoot (const juce::String& name)
{
    const auto shot = outputFolder().getChildFile (name);
    juce::ChildProcess import;
    if (! import.start (juce::StringArray { "import", "-display", juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), "-window", "root", "-crop", "760x640+0+0", shot.getFullPathName() }))
        return false;
    import.waitForProcessToFinish (20000);
    return shot.existsAsFile();
}

TEST_F (FaceWindow, thePageBootsThroughTheProtocolAndAnswersRoundTrips)
{
    ASSERT_TRUE (zb::BrowserView::canStartBackEnd());
    zbhost::InstrumentProcessor p;
    slottest::TempFolders library;
    const auto bytes = slottest::zipOf (slottest::synthWithUi());
    // An empty string means the package loaded. It is loaded once, so the boot times below cover
    // the editor and not the package.
    ASSERT_EQ (p.getHost().loadPackageData (bytes, false), "");

    std::vector<double> boots;
    for (int i = 0; i < 10; ++i)
    {
        // Reset before each editor, or the last boot's calls would end the wait at once.
        inits = 0;
        const auto start = nowMs();
        auto editor = show (p);
        ASSERT_NE (editor->getFacePage(), nullptr);
        ASSERT_TRUE (pumpUntil ([&]
                                { return inits > 0; },
                                30000))
            << "boot " << i;
        // Taken before the checks and the last pass's extras, so they do not add to the boot time.
        boots.push_back (nowMs() - start);
        EXPECT_TRUE (editor->isFaceReady());
        EXPECT_EQ (lastInit["plugin"]["id"].toString(), "zbp_synth0001");

        if (i == 9)
        {
            // Native -> page -> native: "zbPlugin" makes the page call zbInit again.
            std::vector<double> trips;
            for (int t = 0; t < 20; ++t)
            {
                // Read before the event goes out, so a quick answer still counts as a rise.
                const int before = inits;
                const auto sent = nowMs();
                editor->getFacePage()->emitEventIfBrowserIsVisible ("zbPlugin", juce::var());
                ASSERT_TRUE (pumpUntil ([&]
                                        { return inits > before; },
                                        5000));
                trips.push_back (nowMs() - sent);
            }
            std::cout << "[ figure ] face round trip native->page->native median " << median (trips) << " ms" << std::endl;

            // A message reaches the page and stays on screen for the screenshot.
            editor->showMessage ("Sample: Song.WAV", false);
            // Gives the page time to draw the message, with the message loop running.
            pause (1500);
            EXPECT_TRUE (shoot ("slot-face.png"));
        }
    }
    std::cout << "[ figure ] face boot, editor constructed to the page's zbInit: median of 10 " << median (boots) << " ms" << std::endl;
}

TEST_F (FaceWindow, anIdleOpenWindowWithAPackageCostsLittleCpu)
{
    ASSERT_TRUE (zb::BrowserView::canStartBackEnd());
    zbhost::InstrumentProcessor p;
    ASSERT_EQ (p.getHost().loadPackageData (slottest::zipOf (slottest::synthWithUi()), false), "");
    auto editor = show (p);
    ASSERT_TRUE (pumpUntil ([&]
                            { return inits > 0; },
                            30000));
    auto* view = dynamic_cast<zb::BrowserView*> (face);
    ASSERT_NE (view, nullptr);
    const int helper = view->getBackEndProcessId();
    pumpUntil ([]
               { return false; },
               1000); // let start-up settle

    // ZB_IDLE_SECONDS can lengthen the measurement; text that is no number reads as 0 and becomes
    // 1.
    const auto seconds = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("ZB_IDLE_SECONDS", "5").getIntValue());
    const auto cpuStart = cpuSeconds (helper);
    const auto wallStart = nowMs();
    pumpUntil ([]
               { return false; },
               seconds * 1000);
    // CPU seconds per second of wall time: 0.25 over 5 s is 0.05, printed as 5 %. The measured
    // wall time is used because the pump may overrun.
    const auto share = (cpuSeconds (helper) - cpuStart) / ((nowMs() - wallStart) / 1000.0);
    std::cout << "[ figure ] idle open window with a package: " << share * 100.0 << " % of one core over " << seconds << " s (editor process and its web-view helper)" << std::endl;
    EXPECT_LT (share, 0.5);
}

TEST_F (FaceWindow, aKnobDraggedWithTheRealPointerReachesTheSlotParameter)
{
    ASSERT_TRUE (zb::BrowserView::canStartBackEnd());
    zbhost::InstrumentProcessor p;
    ASSERT_EQ (p.getHost().loadPackageData (slottest::zipOf (craftedFace()), false), "");
    // The log watches this slot, so it must be the one cutoff is mapped to.
    auto* cutoff = p.getHost().slotParameter (1);
    ASSERT_NE (cutoff, nullptr);
    ParameterLog log;
    cutoff->addListener (&log);
    // Declared after the processor, so the thread is joined before the processor is destroyed.
    AudioThread audio (p);

    auto editor = show (p);
    ASSERT_EQ (editor->getWidth(), 760);
    ASSERT_TRUE (pumpUntil ([&]
                            { return inits > 0; },
                            30000));
    // The big knob's centre at 760 x 640: the panel's left column, below the header. A loaded
    // machine may still be mounting the faceplate: a press that reaches no knob sends nothing,
    // and the drag is tried again a little later.
    const int x = 268, y = 249;
    for (int attempt = 0; attempt < 4 && ! phases.contains ("end"); ++attempt)
    {
        pause (attempt == 0 ? 2000 : 3000);
        // The pauses let each pointer event travel through the helper to the page before the next
        // one.
        ASSERT_TRUE (slottest::movePointer (x, y)) << "no XTest on the test display";
        pause (150);
        ASSERT_TRUE (slottest::pressButton (true));
        pause (150);
        for (int step = 1; step <= 6; ++step)
        {
            // Six steps of 10 px take the pointer from y 249 to 309.
            slottest::movePointer (x, y + step * 10);
            pause (60);
        }
        slottest::pressButton (false);
        // The phase comes back from the helper process, so it is not there right after the
        // release. Another attempt starts only if 3 s pass without it.
        pumpUntil ([&]
                   { return phases.contains ("end"); },
                   3000);
    }
    ASSERT_TRUE (phases.contains ("end")) << "the page sent: " << phases.joinIntoString (" ");
    pause (300);
    // Removed while log still exists; the processor outlives it.
    cutoff->removeListener (&log);

    EXPECT_EQ (phases[0], "begin");
    EXPECT_EQ (phases[phases.size() - 1], "end");
    // Begin and end plus at least two calls between them.
    EXPECT_GE (phases.size(), 4);
    // Exactly one, so a press that missed the knob must have left no trace in the slot.
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_FALSE (log.values.empty());
    // 60 px down from 8 kHz on a log taper lands near 500 Hz.
    const auto now = (double) p.getHost().currentValues()["cutoff"];
    // The band is wide, about two octaves either side of 500 Hz, so it checks the direction and
    // rough distance, not the exact taper.
    EXPECT_LT (now, 2000.0);
    EXPECT_GT (now, 100.0);
    std::cout << "[ figure ] cutoff after the drag: " << now << " Hz; the page sent " << phases.joinIntoString (" ") << std::endl;

    // Off the knob, so the picture does not show it under the pointer.
    slottest::movePointer (700, 620);
    pause (500);
    EXPECT_TRUE (shoot ("slot-face-page.png"));
}

} // namespace
