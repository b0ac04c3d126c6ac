#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zb
{
/** One running web-view helper and its socket. The helper is spawned with an argument vector
    (no shell), its end of an AF_UNIX socket pair on descriptor 3, no other descriptor of ours,
    an empty signal mask and default signal dispositions. A reader thread splits what arrives
    into frames; a writer thread sends, so a large write never holds the message thread and a
    dead helper is an error value, never a SIGPIPE. */
class HelperProcess
{
public:
    struct Callbacks
    {
        /** Reader thread: one frame body (type byte first), and the process to answer on. */
        std::function<void (HelperProcess& self, std::string body)> onFrame;
        /** Reader thread, once: the helper has gone; its wait status, or -1 when unknown. */
        std::function<void (int waitStatus)> onExit;
    };

    /** Starts the program with the extra environment entries ("NAME=value"); nothing, and the
        reason in error, when it could not be started. */
    static std::unique_ptr<HelperProcess> start (const juce::File& program, const juce::StringArray& environment, Callbacks callbacks, juce::String& error);

    /** Ends the helper: closes the socket, waits up to 2 s for it to go, then kills it. The
        exit callback is not called. */
    ~HelperProcess();

    /** Queues one frame for the writer thread. Any thread. */
    void send (std::string frame);

    int getProcessId() const { return (int) pid; }

private:
    HelperProcess (int fd, pid_t pid, Callbacks callbacks);

    void readLoop();
    void writeLoop();
    int reap (int graceMs);

    int fd;
    pid_t pid;
    Callbacks callbacks;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> outgoing;
    bool stopping = false;
    std::atomic<bool> closing { false };
    bool reaped = false;
    std::mutex reapLock;

    std::thread reader, writer;

    JUCE_DECLARE_NON_COPYABLE (HelperProcess)
};
} // namespace zb
