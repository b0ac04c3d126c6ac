#include "clap/HostEventLoop.h"

#include <algorithm>

namespace juce
{
// JUCE's Linux message dispatch, defined with its message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace zb::clap
{
namespace
{
    bool canDrive (const HostExtensions& h)
    {
        const bool timers = h.timers != nullptr && h.timers->register_timer != nullptr && h.timers->unregister_timer != nullptr;
        const bool fds = h.fds != nullptr && h.fds->register_fd != nullptr && h.fds->unregister_fd != nullptr;
        return timers || fds;
    }
} // namespace

HostEventLoop& HostEventLoop::get()
{
    // The last detach leaves it with no driver, no registrations and no JUCE listener, so it
    // holds nothing of a host or of JUCE past the instances.
    static HostEventLoop loop;
    return loop;
}

void HostEventLoop::attach (const void* key, const HostExtensions& host)
{
    auto& loop = get();
    // JUCE's run loop lives as long as its message manager, which the instances keep alive.
    if (loop.clients.empty())
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (loop);
    loop.clients.push_back ({ key, host });
    if (loop.driverKey == nullptr)
        loop.chooseDriver();
}

void HostEventLoop::detach (const void* key)
{
    auto& loop = get();
    if (loop.driverKey == key)
        loop.release();
    loop.clients.erase (std::remove_if (loop.clients.begin(), loop.clients.end(), [key] (const Client& c)
                                        { return c.key == key; }),
                        loop.clients.end());
    if (loop.clients.empty())
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (loop);
    else if (loop.driverKey == nullptr)
        loop.chooseDriver();
}

const HostEventLoop::Client* HostEventLoop::driver() const
{
    for (const auto& c : clients)
        if (c.key == driverKey)
            return &c;
    return nullptr;
}

void HostEventLoop::chooseDriver()
{
    for (const auto& c : clients)
    {
        if (! canDrive (c.host))
            continue;
        driverKey = c.key;
        const auto& h = c.host;
        if (h.timers != nullptr && h.timers->register_timer != nullptr)
        {
            clap_id id = CLAP_INVALID_ID;
            if (h.timers->register_timer (h.host, timerPeriodMs, &id))
                timerId = id;
            else
                h.log (CLAP_LOG_WARNING, "The host refused a timer; the window relies on file-descriptor callbacks alone.");
        }
        syncFds();
        return;
    }
    if (! clients.empty())
        clients.front().host.log (CLAP_LOG_WARNING, "The host offers neither timer nor file-descriptor support; the plug-in window and its timers cannot run.");
}

void HostEventLoop::release()
{
    if (const auto* d = driver())
    {
        const auto& h = d->host;
        if (timerId != CLAP_INVALID_ID && h.timers != nullptr)
            h.timers->unregister_timer (h.host, timerId);
        if (h.fds != nullptr)
            for (int fd : registeredFds)
                h.fds->unregister_fd (h.host, fd);
    }
    timerId = CLAP_INVALID_ID;
    registeredFds.clear();
    driverKey = nullptr;
}

void HostEventLoop::syncFds()
{
    const auto* d = driver();
    if (d == nullptr || d->host.fds == nullptr || d->host.fds->register_fd == nullptr)
        return;
    const auto& h = d->host;
    auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::sort (wanted.begin(), wanted.end());

    for (int fd : registeredFds)
        if (! std::binary_search (wanted.begin(), wanted.end(), fd))
            h.fds->unregister_fd (h.host, fd);

    std::vector<int> now;
    for (int fd : wanted)
    {
        if (std::binary_search (registeredFds.begin(), registeredFds.end(), fd) || h.fds->register_fd (h.host, fd, CLAP_POSIX_FD_READ))
            now.push_back (fd);
        else
            h.log (CLAP_LOG_WARNING, "The host refused a file descriptor of the plug-in's event loop.");
    }
    registeredFds = std::move (now);
}

void HostEventLoop::fdCallbacksChanged()
{
    // JUCE registers its descriptors on the message thread, which is the host's main thread
    // here; anything else waits for the next timer tick.
    if (juce::MessageManager::existsAndIsCurrentThread())
        syncFds();
}

void HostEventLoop::dispatchPending()
{
    // Bounded, so a stream of new messages cannot hold the host's main thread.
    for (int i = 0; i < 256; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

void HostEventLoop::onTimer (const void* key, clap_id id)
{
    auto& loop = get();
    if (key != loop.driverKey || id != loop.timerId)
        return;
    loop.syncFds();
    dispatchPending();
}

void HostEventLoop::onFd (const void* key, int fd, clap_posix_fd_flags_t)
{
    auto& loop = get();
    if (key != loop.driverKey)
        return;
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}
} // namespace zb::clap
