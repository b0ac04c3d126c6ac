// The editor through the gui extension, embedded into an X11 window of the test host, with
// JUCE's loop driven by the host's timer and descriptor callbacks. Needs an X server: ctest
// runs these under xvfb-run.
#include "BundleFixture.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zb::claphost
{
namespace
{
    class GuiTest : public FixtureTest
    {
    protected:
        void SetUp() override
        {
            // A plug-in leaves X errors to its host; Xlib's default handler would end the process
            // over a property JUCE sets that a server without a window manager does not know.
            XSetErrorHandler ([] (Display*, XErrorEvent*)
                              { return 0; });
            if (std::getenv ("DISPLAY") == nullptr)
                GTEST_SKIP() << "no X server";
            // Right after the last test's connections close, the server refuses one for a moment.
            for (int attempt = 0; attempt < 100 && display == nullptr; ++attempt)
            {
                display = XOpenDisplay (nullptr);
                if (display == nullptr)
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
            ASSERT_NE (display, nullptr) << "cannot connect to " << std::getenv ("DISPLAY");
            parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 800, 0, 0, 0);
            XMapWindow (display, parent);
            XSync (display, False);
        }

        void TearDown() override
        {
            if (display == nullptr)
                return;
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }

        /** The windows inside the host's window, after the plug-in's loop ran a few rounds. */
        std::vector<Window> children (Host& host)
        {
            // As a host's run loop would, for long enough for JUCE's repaint timer to fire.
            for (int i = 0; i < 20; ++i)
            {
                host.idle (true);
                XSync (display, False);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
            Window root = 0, up = 0, *list = nullptr;
            unsigned int count = 0;
            std::vector<Window> result;
            if (XQueryTree (display, parent, &root, &up, &list, &count) != 0)
            {
                result.assign (list, list + count);
                XFree (list);
            }
            return result;
        }

        bool isViewable (Window w)
        {
            XWindowAttributes attributes {};
            return XGetWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable;
        }

        Display* display = nullptr;
        Window parent = 0;
    };

    std::pair<uint32_t, uint32_t> sizeOf (const clap_plugin_gui_t& gui, const clap_plugin_t* plugin)
    {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE (gui.get_size (plugin, &w, &h));
        return { w, h };
    }
} // namespace

TEST_F (GuiTest, OnlyEmbeddedX11WindowsAreOffered)
{
    auto host = instance();
    const auto* gui = host->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    const struct
    {
        const char* api;
        bool floating, supported;
    } rows[] = { { "x11", false, true }, { "x11", true, false }, { "wayland", false, false }, { "win32", false, false } };
    for (const auto& row : rows)
    {
        EXPECT_EQ (gui->is_api_supported (host->plugin(), row.api, row.floating), row.supported) << row.api << row.floating;
        EXPECT_EQ (gui->create (host->plugin(), row.api, row.floating), row.supported) << row.api << row.floating;
        gui->destroy (host->plugin());
    }
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (host->plugin(), &api, &floating));
    EXPECT_STREQ (api, "x11");
    EXPECT_FALSE (floating);
}

TEST_F (GuiTest, EditorOpensInsideTheHostsWindowAndFollowsItsSizes)
{
    auto host = active();
    const auto* gui = host->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_TRUE (gui->create (host->plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_EQ (sizeOf (*gui, host->plugin()), std::make_pair (320u, 200u));
    EXPECT_TRUE (gui->can_resize (host->plugin()));
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (gui->get_resize_hints (host->plugin(), &hints));
    EXPECT_TRUE (hints.can_resize_horizontally);
    EXPECT_FALSE (hints.preserve_aspect_ratio);

    // Sizes the editor's limits (200x100 to 800x600) allow, scaled by the host's factor.
    const struct
    {
        double scale;
        uint32_t w, h, adjustedW, adjustedH;
    } rows[] = { { 1.0, 100, 50, 200, 100 }, { 1.0, 5000, 5000, 800, 600 }, { 1.0, 400, 300, 400, 300 }, { 2.0, 1000, 700, 1000, 700 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.scale) + " " + std::to_string (row.w) + "x" + std::to_string (row.h));
        ASSERT_TRUE (gui->set_scale (host->plugin(), row.scale));
        uint32_t w = row.w, h = row.h;
        ASSERT_TRUE (gui->adjust_size (host->plugin(), &w, &h));
        EXPECT_EQ (std::make_pair (w, h), std::make_pair (row.adjustedW, row.adjustedH));
        ASSERT_TRUE (gui->set_size (host->plugin(), row.w, row.h));
        EXPECT_EQ (sizeOf (*gui, host->plugin()), std::make_pair (row.adjustedW, row.adjustedH));
    }
    EXPECT_FALSE (gui->set_scale (host->plugin(), 0.0));
    ASSERT_TRUE (gui->set_scale (host->plugin(), 1.0));

    clap_window_t wrong { CLAP_WINDOW_API_X11, {} };
    wrong.x11 = 0;
    EXPECT_FALSE (gui->set_parent (host->plugin(), &wrong));
    clap_window_t window { CLAP_WINDOW_API_X11, {} };
    window.x11 = parent;
    ASSERT_TRUE (gui->set_parent (host->plugin(), &window));
    ASSERT_TRUE (gui->show (host->plugin()));
    auto inside = children (*host);
    ASSERT_EQ (inside.size(), 1u) << "the editor's window is a child of the host's";
    EXPECT_TRUE (isViewable (inside[0]));
    EXPECT_GT (host->timerCalls, 0);

    ASSERT_TRUE (gui->hide (host->plugin()));
    inside = children (*host);
    ASSERT_EQ (inside.size(), 1u);
    EXPECT_FALSE (isViewable (inside[0]));

    // The editor resizing itself asks the host to follow, in the host's pixels.
    host->resizeRequests.clear();
    ASSERT_TRUE (gui->set_scale (host->plugin(), 2.0));
    ASSERT_TRUE (host->load (R"({"amount": 50.0, "mode": 0, "note": "", "editorWidth": 300, "editorHeight": 250})", 64));
    EXPECT_EQ (host->resizeRequests, (std::vector<std::pair<uint32_t, uint32_t>> { { 600u, 500u } }));
    ASSERT_TRUE (gui->set_scale (host->plugin(), 1.0));

    // Audio keeps running with the window open.
    ASSERT_TRUE (gui->show (host->plugin()));
    StereoBlock block (256, 3);
    EXPECT_EQ (host->process (block.inputs, block.outputs, 256), CLAP_PROCESS_CONTINUE);

    gui->destroy (host->plugin());
    EXPECT_TRUE (children (*host).empty());
    for (const auto& line : host->logLines)
        EXPECT_NE (line.first, CLAP_LOG_HOST_MISBEHAVING) << line.second;
}

TEST_F (GuiTest, ClosingTheInstanceWithTheWindowOpenLeavesNothingBehind)
{
    auto host = instance();
    const auto* gui = host->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_TRUE (gui->create (host->plugin(), CLAP_WINDOW_API_X11, false));
    clap_window_t window { CLAP_WINDOW_API_X11, {} };
    window.x11 = parent;
    ASSERT_TRUE (gui->set_parent (host->plugin(), &window));
    ASSERT_TRUE (gui->show (host->plugin()));
    ASSERT_EQ (children (*host).size(), 1u);
    host->destroyPlugin();
    XSync (display, False);
    EXPECT_TRUE (children (*host).empty());
    EXPECT_TRUE (host->timers.empty());
    EXPECT_TRUE (host->fds.empty());
}
} // namespace zb::claphost
