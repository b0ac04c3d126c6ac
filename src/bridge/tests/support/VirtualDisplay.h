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
    (CI has none) and never draw on the developer's own. Xvfb picks a free display number
    itself (-displayfd) and DISPLAY points at it before anything opens the display. */
class VirtualDisplayEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ (::pipe (fds), 0);

        const auto fd = std::to_string (fds[1]);
        pid = ::fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            // The server goes with the test process, however that ends.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            ::close (fds[0]);
            ::execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset", (char*) nullptr);
            ::_exit (127);
        }
        ::close (fds[1]);

        std::string number;
        char c;
        while (::read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (fds[0]);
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
    pid_t pid = 0;
};
} // namespace zb::test

/** Starts the private display; put once in one file of each test executable that opens windows,
    before the message thread is made. */
#define ZB_TEST_VIRTUAL_DISPLAY \
    [[maybe_unused]] static auto* const zbVirtualDisplayEnvironment = ::testing::AddGlobalTestEnvironment (new ::zb::test::VirtualDisplayEnvironment())
