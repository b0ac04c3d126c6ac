#pragma once

// The slot window on a real host and processor, its face a recording stand-in of the web view
// (or none, for the native controls), in a temporary library for the whole executable.

#include "slot/editor/HostEditor.h"
#include "slot/index/AudioIndex.h"
#include "slot/processor/FxProcessor.h"
#include "slot/processor/InstrumentProcessor.h"
#include "slot/tests/support/SlotFixtures.h"

#include "bridge/platform/SystemBrowser.h"
#include "bridge/tests/support/MessagePump.h"
#include "bridge/tests/support/RecordingWebView.h"

#include <gtest/gtest.h>

namespace editortest
{
using zb::test::json;
using zb::test::pumpUntil;

/** The face the tests see: a component that records every event and plays the page's calls. */
class RecordingFace : public juce::Component, public zb::test::RecordingWebView
{
public:
    explicit RecordingFace (const zb::WebViewOptions& options)
        : zb::test::RecordingWebView (options) {}

    using zb::test::RecordingWebView::isShowing;

    /** Calls the native and answers its completions (in the order they came). */
    std::vector<juce::var> call (const juce::String& name, const juce::Array<juce::var>& params = {})
    {
        const int id = nextId++;
        invoke (name, params, id);
        return answersFor (id);
    }

    /** The single completion of the call; fails the test when there is not exactly one. */
    juce::var callOnce (const juce::String& name, const juce::Array<juce::var>& params = {})
    {
        const auto answers = call (name, params);
        EXPECT_EQ (answers.size(), 1u) << name;
        return answers.empty() ? juce::var() : answers.front();
    }

    /** The names of the events sent since the last clear, "__juce__complete" left out. */
    juce::StringArray eventNames() const
    {
        juce::StringArray names;
        for (const auto& e : events)
            if (e.name != "__juce__complete")
                names.add (e.name);
        return names;
    }

    /** The JSON texts of the events of that name (scalars too, which the stand-in's payload
        reader takes for objects only). */
    juce::StringArray scalarsNamed (const juce::String& name) const
    {
        juce::StringArray texts;
        for (const auto& e : events)
            if (e.name == name)
                texts.add (e.json);
        return texts;
    }

    int nextId = 1;
};

/** The temporary library and slots folders for the whole executable: the audio index is
    process-wide and opens its file once. */
class LibraryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { folders = std::make_unique<slottest::TempFolders>(); }
    void TearDown() override { folders.reset(); }
    static slottest::TempFolders& get() { return *folders; }

private:
    static inline std::unique_ptr<slottest::TempFolders> folders;
};

/** Every editor of a test gets a recording face (or none) and every browser launch is kept. */
class EditorTest : public ::testing::Test
{
protected:
    EditorTest()
    {
        zbhost::HostEditor::setFaceFactoryForTesting ([this] (const zb::WebViewOptions& options)
                                                      {
                                                          zbhost::FaceParts parts;
                                                          lastOptions = std::make_unique<zb::WebViewOptions> (options);
                                                          if (! withFace)
                                                              return parts;
                                                          auto face = std::make_unique<RecordingFace> (options);
                                                          lastFace = face.get();
                                                          parts.page = face.get();
                                                          parts.component = std::move (face);
                                                          return parts; });
        zb::setSystemBrowserForTesting ([this] (const juce::String& url)
                                        { opened.add (url); });
    }

    ~EditorTest() override
    {
        zbhost::HostEditor::setFaceFactoryForTesting ({});
        zb::setSystemBrowserForTesting ({});
    }

    /** The editor of the processor, made as the DAW makes it. */
    template <typename Processor>
    std::unique_ptr<zbhost::HostEditor> open (Processor& p)
    {
        std::unique_ptr<zbhost::HostEditor> editor (dynamic_cast<zbhost::HostEditor*> (p.createEditor()));
        // The tests drive the ticks themselves; the message loop they pump must not add any.
        EXPECT_EQ (editor->getTimerInterval(), 33);
        editor->stopTimer();
        return editor;
    }

    /** Loads the package into the host and lets its change callback run. */
    static void loadInto (zbhost::Host& host, const rt::Package& package)
    {
        const auto bytes = slottest::zipOf (package);
        ASSERT_EQ (host.loadPackageData (bytes, false), "");
        zb::test::pumpUntil ([]
                             { return false; },
                             30);
    }

    static void tick (zbhost::HostEditor& editor, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            editor.timerCallback();
    }

    bool withFace = true;
    RecordingFace* lastFace = nullptr;
    std::unique_ptr<zb::WebViewOptions> lastOptions;
    juce::StringArray opened;
};

} // namespace editortest
