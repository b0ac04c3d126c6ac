#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace zb::net
{
class HttpConnection;

/** A set of open connections that can be aborted together; the sign-in manager owns one and
    cancels it at shutdown. Every member may be called from any thread. */
class RequestRegistry
{
public:
    RequestRegistry() = default;

    /** Registers an open connection; false (and nothing added) once the registry is cancelled. */
    bool add (HttpConnection* connection);

    /** Removes every occurrence of the connection. */
    void remove (HttpConnection* connection);

    /** Sets cancelled, then cancels every registered connection at once: a connect or read
        blocked in another thread returns promptly. Connections stay registered until their
        own call unwinds. */
    void cancelAll();

    /** True once cancelAll ran; the owner may set it back to false. */
    std::atomic<bool> cancelled { false };

    /** Keeps a connection registered for its scope. */
    class ScopedEntry
    {
    public:
        ScopedEntry (RequestRegistry* registry, HttpConnection* connection) noexcept
            : owner (registry), entry (connection)
        {
        }

        ~ScopedEntry()
        {
            if (owner != nullptr)
                owner->remove (entry);
        }

        ScopedEntry (const ScopedEntry&) = delete;
        ScopedEntry& operator= (const ScopedEntry&) = delete;

    private:
        RequestRegistry* owner;
        HttpConnection* entry;
    };

private:
    std::mutex lock;
    std::vector<HttpConnection*> connections;

    RequestRegistry (const RequestRegistry&) = delete;
    RequestRegistry& operator= (const RequestRegistry&) = delete;
};

} // namespace zb::net
