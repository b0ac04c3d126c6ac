#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zb::test
{
/** Installs an Xlib error handler that ignores errors (in a source of its own: Xlib's macros
    clash with JUCE's names). */
void ignoreXErrors();

/** A private Xvfb server for the whole test executable, so window tests run without a display
    (CI has none) and never draw on the developer's own. It takes a free display number from
    100 up and DISPLAY points at it before anything opens the display. */
class VirtualDisplayEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Never display 0: JUCE takes ":0.0" when DISPLAY is unset, so a headless JUCE process
        // running beside the tests would attach to this server and die with it. The number is
        // ours to pick; a taken one makes Xvfb exit without writing it, and the next is tried.
        std::string number;
        for (int attempt = 0; attempt < 50 && number.empty(); ++attempt)
            number = start (100 + (int) ((::getpid() * 7 + attempt * 13) % 900));
        ASSERT_FALSE (number.empty()) << "Xvfb did not start (package xvfb)";

        ::setenv ("DISPLAY", (":" + number).c_str(), 1);

        // Without a window manager some atoms JUCE asks for don't exist and it sends number 0,
        // which the server refuses. A standalone JUCE program installs a handler that ignores
        // such errors; a plug-in lives under its host's. Here the test is the host, and Xlib's
        // default handler would end the process.
        ignoreXErrors();
    }

    void TearDown() override
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

private:
    /** Starts Xvfb on the display; its number once it listens, else empty. */
    std::string start (int display)
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return {};

        const auto fd = std::to_string (fds[1]);
        const auto name = ":" + std::to_string (display);
        const pid_t child = ::fork();
        if (child < 0)
            return {};
        if (child == 0)
        {
            // The server goes with the test process, however that ends.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            ::close (fds[0]);
            ::execlp ("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset", (char*) nullptr);
            ::_exit (127);
        }
        ::close (fds[1]);

        std::string number;
        char c;
        while (::read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (fds[0]);

        if (number.empty())
            ::waitpid (child, nullptr, 0);
        else
            pid = child;
        return number;
    }

    pid_t pid = 0;
};
} // namespace zb::test

/** Starts the private display; put once in one file of each test executable that opens windows,
    before the message thread is made. */
#define ZB_TEST_VIRTUAL_DISPLAY \
    [[maybe_unused]] static auto* const zbVirtualDisplayEnvironment = ::testing::AddGlobalTestEnvironment (new ::zb::test::VirtualDisplayEnvironment())
