// zb_net_demo <service base URL>
//
// Makes a plain GET and a retried GET against the service through the service layer and
// prints what happened on each step. scripts/run points it at the local stand-in, which has
// been told to refuse the second call twice before it answers.

#include "net/PerformOnce.h"
#include "net/RetryExecutor.h"

#include <iostream>

namespace
{
void print (const juce::String& line)
{
    std::cout << line << std::endl;
}

void show (const zb::net::Response& response, double seconds)
{
    print ("  status " + juce::String (response.status) + " after " + juce::String (seconds, 2) + " s"
           + (response.error.isNotEmpty() ? ", error: " + response.error : juce::String()));
    for (auto& key : response.headers.getAllKeys())
        if (key.equalsIgnoreCase ("Content-Type") || key.equalsIgnoreCase ("Retry-After"))
            print ("  " + key + ": " + response.headers[key]);
    if (response.body.isNotEmpty())
        print ("  body " + response.body.substring (0, 200));
}

zb::net::HttpRequest apiGet (const juce::String& base, const juce::String& path)
{
    zb::net::HttpRequest request;
    request.url = juce::URL (base + path);
    request.headers = { "Accept: application/json", "X-Zembroline-Client: plugin" };
    request.timeoutMs = 10000;
    return request;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: zb_net_demo <service base URL>" << std::endl;
        return 2;
    }
    const juce::String base (argv[1]);

    print ("User agent: " + zb::net::userAgent());

    print ("");
    print ("1. GET " + base + "/api/status (one attempt)");
    auto started = juce::Time::getMillisecondCounterHiRes();
    auto status = zb::net::performOnce (apiGet (base, "/api/status"));
    show (status, (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);

    print ("");
    print ("2. GET " + base + "/api/library?limit=3 (with retries)");
    started = juce::Time::getMillisecondCounterHiRes();
    auto library = zb::net::performWithRetry (
        apiGet (base, "/api/library?limit=3"),
        [&] (int seconds, int code)
        {
            print ("  answer " + juce::String (code) + " is temporary: waiting " + juce::String (seconds) + " s, then trying again");
        },
        {});
    show (library, (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);

    print ("");
    print ("3. GET http://127.0.0.1:9/api/status (nothing listens there)");
    started = juce::Time::getMillisecondCounterHiRes();
    auto nowhere = zb::net::performOnce (apiGet ("http://127.0.0.1:9", "/api/status"));
    show (nowhere, (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);

    return status.status == 200 && library.status == 200 && nowhere.status == 0 ? 0 : 1;
}
