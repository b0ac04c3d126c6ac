#pragma once

#include "net/http/HttpTransport.h"

#include <atomic>

/* Pieces shared by the download functions; not part of the service layer's interface. */
namespace zb::net::downloadWire
{
inline bool isCancelled (const std::atomic<bool>* flag)
{
    return flag != nullptr && flag->load();
}

/** A GET of the URL with the download headers and an optional Range line. The time-out bounds
    the connection, the wait for the answer and every silence while the body arrives. */
TransportRequest makeRequest (const juce::URL& url, const juce::String& range, int timeoutMs, const std::atomic<bool>* cancelFlag);

/** Waits, polling the flag every 20 ms; false when it was cancelled. */
bool waitUnlessCancelled (int milliseconds, const std::atomic<bool>* cancelFlag);

} // namespace zb::net::downloadWire
