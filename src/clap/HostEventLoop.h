#pragma once

#include "clap/HostExtensions.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <vector>

namespace zb::clap
{
/** Runs JUCE's message loop on the host's main thread. JUCE's file descriptors (its message
    queue, the X11 connection) are registered with the host through posix-fd-support, and a
    host timer polls them as well, for hosts that report descriptors late or not at all. No
    thread of ours ever dispatches messages inside a host.

    One instance drives the loop for the whole bundle: the first that attaches with a host
    that can do it; when it detaches, the next one takes over. Main thread only. */
class HostEventLoop : private juce::LinuxEventLoopInternal::Listener
{
public:
    /** The timer period, in milliseconds. */
    static constexpr uint32_t timerPeriodMs = 10;

    /** Main thread. The instance's host may now drive the loop; the key tells it apart. */
    static void attach (const void* key, const HostExtensions& host);
    /** Main thread. The instance is going away; another takes over the loop if one is left. */
    static void detach (const void* key);

    /** Main thread: the host's timer or descriptor callbacks for the instance of the key. */
    static void onTimer (const void* key, clap_id timerId);
    static void onFd (const void* key, int fd, clap_posix_fd_flags_t flags);

    /** Main thread: JUCE's messages waiting now are dispatched. */
    static void dispatchPending();

private:
    struct Client
    {
        const void* key;
        HostExtensions host;
    };

    HostEventLoop() = default;
    static HostEventLoop& get();

    void chooseDriver();
    void release();
    void syncFds();
    void fdCallbacksChanged() override;
    const Client* driver() const;

    std::vector<Client> clients;
    const void* driverKey = nullptr;
    clap_id timerId = CLAP_INVALID_ID;
    std::vector<int> registeredFds;
};
} // namespace zb::clap
