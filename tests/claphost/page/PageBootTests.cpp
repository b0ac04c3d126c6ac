// The main product's editor through the CLAP gui extension, in this process under a virtual
// X server: the page boots inside the test host's window and its first native calls reach the
// bridge, with JUCE's loop driven only by the host's timer and descriptor callbacks.
#include "ClapTestHost.h"
#include "audio/processor/ZembrolineProcessor.h"
#include "bridge/core/Bridge.h"
#include "clap/ClapEntry.h"
#include "clap/ClapInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace zb::clap
{
const PluginInfo& pluginInfo()
{
    static const char* const features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr };
    static const PluginInfo info { "com.zembroline.page-test", "Zembroline", "Zembroline", "", "1.0.0", "", features, []() -> juce::AudioProcessor*
                                   { return new zb::ZembrolineProcessor(); } };
    return info;
}
} // namespace zb::clap

ZB_CLAP_EXPORT_ENTRY

namespace zb::claphost
{
TEST (ClapPage, ThePageBootsInTheHostsWindowAndItsFirstNativeCallsReachTheBridge)
{
    // The editor keeps its settings and web data under the home folder: a fresh one per run.
    const auto home = juce::File::createTempFile ("clap-page-home");
    ASSERT_TRUE (home.createDirectory());
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      { return 0; });
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X server";
    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1400, 900, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    std::string error;
    auto bundle = Bundle::fromEntry (clap_entry, error);
    ASSERT_NE (bundle, nullptr) << error;
    {
        Host host (*bundle);
        ASSERT_TRUE (host.create ("com.zembroline.page-test"));
        ASSERT_TRUE (host.activate (48000.0, 1, 512));
        auto* processor = dynamic_cast<ZembrolineProcessor*> (clap::ClapInstance::of (host.plugin()).getProcessor());
        ASSERT_NE (processor, nullptr);

        // The page asks for the host context among its first calls: record what it is told.
        juce::StringArray formatsSent;
        auto& bridge = processor->getBridge();
        bridge.add ("host_getContext", [&] (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
                    {
            formatsSent.add (processor->getHostContext().format);
            bridge.hostGetContext (args, std::move (completion)); });

        const auto* gui = host.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        ASSERT_TRUE (gui->create (host.plugin(), CLAP_WINDOW_API_X11, false));
        clap_window_t window { CLAP_WINDOW_API_X11, {} };
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (host.plugin(), &window));
        ASSERT_TRUE (gui->show (host.plugin()));

        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (formatsSent.isEmpty() && std::chrono::steady_clock::now() < until)
        {
            host.idle (true);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ASSERT_FALSE (formatsSent.isEmpty()) << "the page never called host_getContext";
        EXPECT_EQ (formatsSent[0], "CLAP");
        EXPECT_GT (host.timerCalls, 0);

        gui->destroy (host.plugin());
        for (int i = 0; i < 20; ++i)
        {
            host.idle (true);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
    home.deleteRecursively();
}
} // namespace zb::claphost
