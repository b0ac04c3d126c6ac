#include "net/http/RequestRegistry.h"

#include "net/http/HttpTransport.h"

#include <algorithm>

namespace zb::net
{
bool RequestRegistry::add (HttpConnection* connection)
{
    std::lock_guard<std::mutex> guard (lock);
    if (cancelled.load())
        return false;

    connections.push_back (connection);
    return true;
}

void RequestRegistry::remove (HttpConnection* connection)
{
    std::lock_guard<std::mutex> guard (lock);
    connections.erase (std::remove (connections.begin(), connections.end(), connection), connections.end());
}

void RequestRegistry::cancelAll()
{
    std::lock_guard<std::mutex> guard (lock);
    cancelled = true;

    // Holding the lock keeps every listed connection alive: its owner must remove it (and so
    // wait for us) before destroying it.
    for (auto* connection : connections)
        connection->cancel();
}

} // namespace zb::net
