/*
 * Tests the native controls that stand in when there is no web view, and FaceView's static
 * functions for serving the page, judging navigations and choosing the data folder. The native
 * tests clear withFace before they open the editor, because the fixture's factory looks at it when
 * it is asked for a face. They then work the controls through search texts, the return key and
 * mode switches, and read back labels, colours and visibility. The FaceView tests open no editor;
 * the navigation one uses the fixture for its list of browser launches.
 */
#include "EditorFixture.h"

#include "slot/editor/FaceView.h"

namespace editortest
{
namespace
{
    juce::StringArray stripKinds (zbhost::NativeControls& c)
    {
        // A header becomes "group:" and its text, a control its widget kind and slot, such as
        // "slider:1". Components with neither property are left out, and an unexpected widget
        // shows up as "?" and fails the comparison.
        juce::StringArray kinds;
        for (auto& component : c.stripComponents)
        {
            auto& props = component->getProperties();
            if (props.contains ("group"))
                kinds.add ("group:" + dynamic_cast<juce::Label&> (*component).getText());
            else if (props.contains ("slot"))
                kinds.add ((dynamic_cast<juce::Slider*> (component.get()) != nullptr         ? "slider"
                            : dynamic_cast<juce::ComboBox*> (component.get()) != nullptr     ? "combo"
                            : dynamic_cast<juce::ToggleButton*> (component.get()) != nullptr ? "toggle"
                                                                                             : "?")
                           + juce::String (":") + props["slot"].toString());
        }
        return kinds;
    }
} // namespace

TEST_F (EditorTest, withoutAWebViewTheNativeStripShowsOneControlPerMappedParameter)
{
    withFace = false;
    zbhost::FxProcessor p;
    auto editor = open (p);
    auto& c = editor->getNativeControls();
    EXPECT_EQ (editor->getFacePage(), nullptr);
    EXPECT_EQ (c.title.getText(), "Zembroline FX");
    EXPECT_FALSE (c.presets.isVisible());
    EXPECT_TRUE (c.controlsView.isVisible());
    EXPECT_FALSE (c.search.isVisible());

    // loadInto also pumps the message loop, so the change callback has rebuilt the controls before
    // they are read.
    loadInto (p.getHost(), rt::effect());
    EXPECT_EQ (c.title.getText(), "Test Effect");
    EXPECT_EQ (c.subtitle.getText(), "v1.2.3");
    EXPECT_EQ (stripKinds (c), juce::StringArray ({ "group:Controls", "slider:1", "slider:2", "toggle:3", "combo:4" }));
    EXPECT_TRUE (c.presets.isVisible());
    ASSERT_EQ (c.presets.getNumItems(), 2);

    // The slider's texts are the host's, both ways.
    auto* amp = dynamic_cast<juce::Slider*> (c.stripComponents[2].get());
    // Slot 1's slider is the third component although stripKinds lists it second, because the
    // strip also holds components that stripKinds leaves out.
    ASSERT_NE (amp, nullptr);
    EXPECT_EQ (amp->getTextFromValue (0.5), p.getHost().slotText (1, 0.5f));
    // The text may hold fewer digits than the value, hence the tolerance.
    EXPECT_NEAR (amp->getValueFromText (p.getHost().slotText (1, 0.25f)), 0.25, 1e-3);

    // Item n is preset n - 1: the second item is "quiet".
    c.presets.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (p.getHost().currentPresetId(), "quiet");
}

TEST_F (EditorTest, groupsGetTheirHeadersAndAPackageWithoutSlotsAnEmptyStrip)
{
    withFace = false;
    zbhost::FxProcessor p;
    auto editor = open (p);
    auto package = rt::effect();
    package.manifest["parameters"][0]["group"] = "Tone";
    package.manifest["parameters"][1]["group"] = "Tone";
    // The first two parameters now belong to "Tone", so a second header appears where the group
    // changes, ahead of slot 3.
    loadInto (p.getHost(), package);
    EXPECT_EQ (stripKinds (editor->getNativeControls()), juce::StringArray ({ "group:Tone", "slider:1", "slider:2", "group:Controls", "toggle:3", "combo:4" }));

    auto bare = rt::effect ("zbp_effect002");
    bare.manifest["parameters"] = rt::Json::array();
    // Bindings and preset values refer to parameters by name, so they are emptied along with them
    // to keep the package consistent.
    bare.graph["bindings"] = rt::Json::array();
    for (auto& preset : bare.presets)
        preset["values"] = rt::Json::object();
    loadInto (p.getHost(), bare);
    EXPECT_TRUE (stripKinds (editor->getNativeControls()).isEmpty());
}

TEST_F (EditorTest, theNativeLibraryFiltersLoadsAndSwitchesModes)
{
    withFace = false;
    auto& folders = LibraryEnvironment::get();
    folders.plugins().deleteRecursively();
    folders.addPackage ("effect.zb", slottest::zipOf (rt::effect()));
    auto broken = rt::effect ("zbp_brokenfx01");
    broken.manifest["name"] = "Broken Verb";
    // The output names a node the graph doesn't have. The package is still listed, and fails when
    // it is loaded.
    broken.graph["main"]["output"] = "nowhere.out";
    folders.addPackage ("broken.zb", slottest::zipOf (broken));

    zbhost::FxProcessor p;
    auto editor = open (p);
    auto& c = editor->getNativeControls();
    editor->setLibraryVisible (true);
    EXPECT_TRUE (c.search.isVisible());
    EXPECT_FALSE (c.controlsView.isVisible());
    EXPECT_TRUE (c.libraryButton.getToggleState());

    c.search.setText ("verb", juce::dontSendNotification);
    // The text was set without a notification, so the filter is applied by hand. "verb" finds
    // "Broken Verb" whatever the case.
    editor->refreshList();
    ASSERT_EQ (editor->getNumRows(), 1);
    // A failed load keeps the panel open and shows the sentence as an error.
    editor->returnKeyPressed (0);
    EXPECT_TRUE (c.search.isVisible());
    EXPECT_NE (c.subtitle.getText(), "");
    EXPECT_EQ (c.subtitle.findColour (juce::Label::textColourId).getARGB(), 0xffe8a33bu);

    // The spaces at both ends and the mixed case must not matter to the filter.
    c.search.setText ("  TEST effect ", juce::dontSendNotification);
    editor->refreshList();
    ASSERT_EQ (editor->getNumRows(), 1);
    // A load that succeeds closes the library panel, unlike the failed one above.
    editor->returnKeyPressed (0);
    EXPECT_EQ (p.getHost().pluginInfo().id, "zbp_effect001");
    EXPECT_FALSE (c.search.isVisible());

    editor->setAudioMode (true);
    EXPECT_EQ (c.search.getTextToShowWhenEmpty(), "Search your audio: title, prompt, tag");
    EXPECT_TRUE (c.audioToggle.getToggleState());
    EXPECT_FALSE (c.pluginsToggle.getToggleState());
    EXPECT_EQ (c.accountButton.getButtonText(), "Sign in");
    EXPECT_EQ (c.accountLine.getText(), "Sign in to get the plugins you build on Zembroline.");
    editor->setAudioMode (false);
    EXPECT_EQ (c.search.getTextToShowWhenEmpty(), "Search your Library");
}

TEST_F (EditorTest, withAFaceTheLibraryButtonOnlyRecordsTheChoice)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    editor->setLibraryVisible (true);
    // The choice is kept in the editor while the native panel stays hidden, since the page is what
    // the user sees.
    EXPECT_TRUE (editor->isLibraryShown());
    EXPECT_FALSE (editor->getNativeControls().search.isVisible());
}

TEST_F (EditorTest, theNativeWindowPaintsItsHeaderAndEmptySlotOutline)
{
    withFace = false;
    // An instrument, because the last pixel check looks for the keyboard at the bottom of the
    // window.
    zbhost::InstrumentProcessor p;
    auto editor = open (p);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff24272du); // header band
    EXPECT_EQ (image.getPixelAt (5, 48).getARGB(), 0xff30343bu); // its line
    EXPECT_EQ (image.getPixelAt (5, 100).getARGB(), 0xff1b1d22u); // background
    EXPECT_NE (image.getPixelAt (8, editor->getHeight() - 30).getARGB(), 0xff1b1d22u); // keyboard
    const auto out = juce::File (ZB_SLOT_WINDOW_OUTPUT).getChildFile ("slot-native-window.png");
    out.getParentDirectory().createDirectory();
    juce::FileOutputStream stream (out);
    // The picture is for looking at: when the file can't be opened the test still passes.
    if (stream.openedOk())
    {
        // A JUCE file stream starts at the end of an existing file, so without these two steps a
        // new picture would be appended to the old one.
        stream.setPosition (0);
        stream.truncate();
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }
}

TEST (FaceResources, servesTheFaceByTheLastPathSegmentCaseSensitively)
{
    struct Case
    {
        const char* path;
        const char* mime; // nullptr: not found
    };
    // The query and a trailing slash are dropped and the last segment alone is looked up, so
    // "/sub/zb-keyboard.js" finds the script and "/../secret" is merely the unknown name "secret".
    // An empty path gives the page itself.
    const Case cases[] = {
        { "/", "text/html; charset=utf-8" },
        { "", "text/html; charset=utf-8" },
        { "/index.html", "text/html; charset=utf-8" },
        { "/host.html?x=1", "text/html; charset=utf-8" },
        { "/sub/zb-keyboard.js", "text/javascript; charset=utf-8" },
        { "/zb-faceplate.classic.js", "text/javascript; charset=utf-8" },
        { "/Host.html", nullptr },
        { "/host.html/", "text/html; charset=utf-8" },
        { "/../secret", nullptr },
        { "/manifest.json", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto served = zbhost::FaceView::serveResource (c.path);
        EXPECT_EQ (served.has_value(), c.mime != nullptr) << c.path;
        if (served && c.mime != nullptr)
        {
            EXPECT_EQ (served->mimeType, c.mime) << c.path;
            EXPECT_FALSE (served->data.empty()) << c.path;
        }
    }
    // Looks into the served bytes to make sure that this is the page that calls zbInit.
    const auto page = zbhost::FaceView::serveResource ("/host.html");
    ASSERT_TRUE (page.has_value());
    EXPECT_TRUE (juce::String (reinterpret_cast<const char*> (page->data.data()), page->data.size()).contains ("zbInit"));
}

TEST_F (EditorTest, navigationsStayOnTheFaceAndWebLinksOpenInTheBrowserOnce)
{
    struct Case
    {
        juce::String url;
        bool loads, opens;
    };
    // A link either loads in the view, opens in the browser or does neither. The scheme is matched
    // in lower case here, so "HTTPS:" does neither, unlike in openSignInPage.
    const Case cases[] = {
        { "juce://juce.backend/", true, false },
        { "juce://juce.backend/host.html", true, false },
        { "about:blank", true, false },
        { "https://zembroline.com/help", false, true },
        { "HTTPS://zembroline.com/", false, false },
        { "http://zembroline.com/", false, false },
        { "file:///etc/passwd", false, false },
        { "javascript:alert(1)", false, false },
    };
    for (const auto& c : cases)
    {
        opened.clear();
        // The return value says whether the view may load the address; opening the browser is a
        // side effect of the same call.
        EXPECT_EQ (zbhost::FaceView::decideNavigation (c.url), c.loads) << c.url;
        EXPECT_EQ (opened.size(), c.opens ? 1 : 0) << c.url;
    }
}

TEST_F (EditorTest, theFacesDataFolderIsTheUsersOwnAndPrivate)
{
    const auto folder = zbhost::FaceView::dataFolder();
    EXPECT_EQ (folder.getFileName(), "ZembrolineFaceplate");
    EXPECT_TRUE (folder.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    EXPECT_NE (folder, juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ZembrolineFaceplate"));
    // Nothing here creates the folder, so asking for its path is expected to have done so.
    EXPECT_TRUE (folder.isDirectory());
    // The struct keyword is needed because a function named stat exists as well.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    // The mask removes the file type bits. 0700 leaves reading, writing and entering to the owner
    // and nothing to the group or others.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

} // namespace editortest
