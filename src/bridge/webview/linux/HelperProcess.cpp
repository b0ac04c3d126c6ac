/*
 * Spawns a helper program on one end of a socket pair and serves the other end with two threads,
 * one draining a queue of outgoing frames and one decoding what arrives for a callback. start()
 * does the setup that can fail before the constructor launches the threads, so an object exists
 * only for a spawned child. A session ends when the reader sees the stream close or fail, or when
 * the destructor shuts the socket down. Both ways lead to reap(), which collects the child once.
 * The queue and stopping share one mutex; reaped has its own lock.
 */
#include "bridge/webview/linux/HelperProcess.h"

#include "webhelper/protocol/Frames.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zb
{
namespace
{
    /** The process's environment with the entries replaced or added. */
    std::vector<std::string> environmentWith (const juce::StringArray& entries)
    {
        std::vector<std::string> result;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        {
            const std::string entry (*e);
            // The name keeps its '=', so an extra "A=1" replaces an inherited "A=0" but leaves
            // "AB=2" alone.
            const auto name = entry.substr (0, entry.find ('=') + 1);
            bool replaced = false;
            for (const auto& extra : entries)
                replaced = replaced || extra.startsWith (juce::String (name));
            if (! replaced)
                result.push_back (entry);
        }
        for (const auto& extra : entries)
            result.push_back (extra.toStdString());
        return result;
    }
} // namespace

std::unique_ptr<HelperProcess> HelperProcess::start (const juce::File& program, const juce::StringArray& environment, Callbacks callbacks, juce::String& error)
{
    int fds[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    {
        error = "Couldn't create the web view's channel.";
        return {};
    }

    // The child's end goes to descriptor 3 by dup2, which clears close-on-exec; a socket that
    // already is 3 would keep it, so it is moved out of the way first.
    const int childEnd = ::fcntl (fds[1], F_DUPFD_CLOEXEC, 10);
    ::close (fds[1]);
    if (childEnd < 0)
    {
        ::close (fds[0]);
        error = "Couldn't create the web view's channel.";
        return {};
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, childEnd, webhelper::helperChannelFd);
    // Must follow the dup2, as the actions run in the order added: childEnd is 10 or higher and
    // would already be closed. Descriptors 0 to 2 stay inherited.
    posix_spawn_file_actions_addclosefrom_np (&actions, webhelper::helperChannelFd + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    // Blocked and ignored signals survive an exec, so without these attributes the helper would
    // inherit whatever the host process has set.
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto path = program.getFullPathName().toStdString();
    std::vector<char*> argv { const_cast<char*> (path.c_str()), nullptr };
    auto envStrings = environmentWith (environment);
    // These pointers lead into envStrings, which must stay unchanged until the spawn has returned.
    std::vector<char*> envp;
    for (auto& entry : envStrings)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number itself and need not set errno, so the messages below
    // use failed.
    const int failed = ::posix_spawn (&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    // The parent's childEnd is closed on success and failure alike. If it stayed open, the reader
    // would never see the stream end when the helper exits.
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (childEnd);

    if (failed != 0)
    {
        ::close (fds[0]);
        error = failed == ENOENT ? "The web view helper is missing: " + program.getFullPathName()
                                 : "Couldn't start the web view helper: " + juce::String (std::strerror (failed));
        return {};
    }

    return std::unique_ptr<HelperProcess> (new HelperProcess (fds[0], pid, std::move (callbacks)));
}

HelperProcess::HelperProcess (int socket, pid_t process, Callbacks c)
    : fd (socket)
    , pid (process)
    , callbacks (std::move (c))
{
    // A frame can arrive before start() has returned, so onFrame has to use the reference it is
    // given, not start()'s result.
    reader = std::thread ([this]
                          { readLoop(); });
    writer = std::thread ([this]
                          { writeLoop(); });
}

HelperProcess::~HelperProcess()
{
    // Set before the shutdown, so that the reader it wakes finds the flag and returns without
    // calling onExit.
    closing = true;
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();

    // Wakes a read or a send that is blocked on the socket; the helper sees the end and quits.
    ::shutdown (fd, SHUT_RDWR);
    writer.join();
    // Joining means the destructor must not run inside onFrame or onExit, which are on the reader
    // thread. The descriptor is closed only after both joins, so neither thread can touch a reused
    // number.
    reader.join();
    reap (2000);
    ::close (fd);
}

void HelperProcess::send (std::string frame)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (stopping)
            return;
        outgoing.push_back (std::move (frame));
    }
    wake.notify_one();
}

void HelperProcess::writeLoop()
{
    for (;;)
    {
        std::string frame;
        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait (lock, [this]
                       { return stopping || ! outgoing.empty(); });
            // Stopping wins over a filled queue: frames not yet taken are dropped.
            if (stopping)
                return;
            // Moved out so that the lock is free during the send, and callers of send() don't wait
            // for a full socket.
            frame = std::move (outgoing.front());
            outgoing.pop_front();
        }

        if (! webhelper::sendAll (fd, frame))
        {
            // The reader sees the same end and reports it.
            std::lock_guard<std::mutex> lock (mutex);
            // From here send() drops its frames instead of filling a queue that nobody drains.
            stopping = true;
            outgoing.clear();
            return;
        }
    }
}

void HelperProcess::readLoop()
{
    webhelper::FrameDecoder decoder;
    char buffer[65536];

    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;

        // A read may end inside a frame or hold several, so the decoder keeps the remainder
        // between reads and is emptied in a loop.
        decoder.feed (buffer, (std::size_t) got);
        while (auto body = decoder.next())
            callbacks.onFrame (*this, std::move (*body));

        // A helper that sends garbage is ended like one that crashed.
        if (decoder.failed())
        {
            ::kill (pid, SIGKILL);
            break;
        }
    }

    if (closing)
        return;

    const int status = reap (2000);
    callbacks.onExit (status);
}

int HelperProcess::reap (int graceMs)
{
    std::lock_guard<std::mutex> lock (reapLock);
    if (reaped)
        return -1;
    // Claimed before waiting, so a second caller gets -1. Once waitpid has collected the child its
    // pid may be reused, and another kill could hit a stranger.
    reaped = true;

    int status = 0;
    // Polls every 5 ms: a grace of 2000 gives 400 tries before the kill.
    for (int waited = 0; waited < graceMs; waited += 5)
    {
        const auto done = ::waitpid (pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0)
            return -1;
        ::usleep (5000);
    }

    ::kill (pid, SIGKILL);
    return ::waitpid (pid, &status, 0) == pid ? status : -1;
}
} // namespace zb
