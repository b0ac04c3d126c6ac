/*
 * Carries event streams from the API to the page. A request is answered with an id at once, a pool
 * job fetches the token and builds the HTTP request, and the stream is started back on the message
 * thread. Its events and its end are logged where they arrive, then posted to the message thread
 * and emitted to the page as "stream" events with that id. Each posted call checks the shared
 * alive flag before it touches the bridge.
 */
#include "bridge/api/ApiLog.h"
#include "bridge/api/ApiRequest.h"
#include "bridge/core/Bridge.h"
#include "bridge/core/JobPool.h"
#include "bridge/core/Results.h"

#include "net/auth/AuthManager.h"
#include "net/streams/SseStream.h"
#include "net/text/ForeignJson.h"

#include <juce_events/juce_events.h>

namespace zb
{
void Bridge::apiStream (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    const auto request = argAt (args, 0);
    const auto path = request.getProperty ("path", {}).toString();

    if (! isApiPath (path))
    {
        completion (errorResult ("Only Zembroline API paths are allowed."));
        return;
    }

    const int id = nextStreamId++;
    const auto query = request.getProperty ("query", {});

    // Answered before the job is queued, so the id is on its way to the page before any event that
    // carries it.
    completion (makeObject ({ { "id", id } }));

    logApi ("stream " + juce::String (id) + " open " + pathForLog (path));
    runOnPool ([bridge = this, id, openedIn = generation.load(), path, query, flag = alive]
               { openStreamJob (bridge, id, openedIn, path, query, flag); });
}

// Runs on a pool thread and may outlive the bridge, so it only passes the pointer on; the posted
// call uses it after checking the flag.
void Bridge::openStreamJob (Bridge* bridge, int id, int openedInGeneration, juce::String path, juce::var query, AliveFlag alive)
{
    // Signed out, the token is empty: the service's refusal then ends the stream.
    const auto token = net::AuthManager::instance().getAccessToken (false);

    net::HttpRequest request;
    request.url = net::apiUrl (path, query);
    request.timeoutMs = 60000;
    request.headers.add ("Authorization: Bearer " + token);
    request.headers.add ("X-Zembroline-Client: plugin");

    juce::MessageManager::callAsync ([bridge, id, openedInGeneration, request = std::move (request), alive]() mutable
                                     {
                                         if (alive->load())
                                             bridge->startStream (id, openedInGeneration, std::move (request)); });
}

void Bridge::startStream (int id, int openedInGeneration, net::HttpRequest request)
{
    auto flag = alive;
    auto stream = std::make_unique<net::SseStream> (
        std::move (request),
        [bridge = this, id, flag] (const juce::String& event, const juce::String& data)
        { onStreamEvent (bridge, id, flag, event, data); },
        [bridge = this, id, flag] (int status, const juce::String& error)
        { onStreamEnd (bridge, id, flag, status, error); });

    // A close that came while the token was being fetched left its id here. Erasing it uses up the
    // mark, and the stream is dropped unstarted, without an end event.
    if (closedBeforeOpen.erase (id) > 0)
        return;

    // The page that asked for this stream is gone (detached, or another page attached since):
    // nobody would ever close it.
    if (webView == nullptr || generation.load() != openedInGeneration)
        return;

    // Starting before storing is fine: the callbacks only post to the message thread, which is
    // busy here, so the erase in emitStreamEnd can't run before the insertion.
    stream->start();
    streams[id] = std::move (stream);
}

void Bridge::onStreamEvent (Bridge* bridge, int id, const AliveFlag& alive, const juce::String& event, const juce::String& data)
{
    // Keep-alives are left out of the log but still go to the page. Of other events the log gets
    // the type, the terminal status and the length, not the data.
    if (event != "keepalive")
    {
        const auto parsed = net::parseForeignJson (data);
        const auto type = parsed.isObject() ? parsed.getProperty ("type", {}).toString() : juce::String();
        const auto terminalStatus = parsed.isObject() ? parsed.getProperty ("terminalStatus", {}).toString() : juce::String();
        logApi ("stream " + juce::String (id) + " " + event + " " + type + " " + terminalStatus + " " + juce::String (data.length()) + "B");
    }

    juce::MessageManager::callAsync ([bridge, id, alive, event, data]
                                     {
                                         if (alive->load())
                                             bridge->emitStreamFrame (id, event, data); });
}

void Bridge::onStreamEnd (Bridge* bridge, int id, const AliveFlag& alive, int status, const juce::String& error)
{
    logApi ("stream " + juce::String (id) + " end " + juce::String (status) + " " + error.substring (0, 160));

    // Posted calls run in the order they were posted, so frames posted before the end reach the
    // page before it.
    juce::MessageManager::callAsync ([bridge, id, alive, status, error]
                                     {
                                         if (alive->load())
                                             bridge->emitStreamEnd (id, status, error); });
}

void Bridge::emitStreamFrame (int id, const juce::String& event, const juce::String& data)
{
    emit ("stream", makeObject ({ { "id", id }, { "event", event }, { "data", data } }));
}

void Bridge::emitStreamEnd (int id, int status, const juce::String& error)
{
    emit ("stream", makeObject ({ { "id", id }, { "event", "end" }, { "status", status }, { "error", error } }));
    // Destroys the stream here on the message thread, not inside its own end callback.
    streams.erase (id);
}

void Bridge::apiStreamClose (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
{
    const int id = (int) argAt (args, 0);

    // A running stream stays in the map until its end event erases it. An unknown id is
    // remembered, so that startStream drops the stream if it is still being opened.
    if (const auto found = streams.find (id); found != streams.end())
        found->second->close();
    else
        closedBeforeOpen.insert (id);

    completion (makeObject ({ { "ok", true } }));
}
} // namespace zb
