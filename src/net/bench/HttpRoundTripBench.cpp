// One request/response round trip on loopback through the service layer, next to the same
// exchange made with a bare libcurl call, so the layer's own overhead stays visible. Both make
// a fresh connection per request, as the layer does.

#include "net/http/HttpTransport.h"
#include "net/http/PerformOnce.h"

#include "Standin.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

namespace
{
zb::test::Standin& benchStandin()
{
    // The lambda runs on the first call only, so the reset and the scripting happen once, and both
    // benchmarks are served the same small JSON answer.
    static zb::test::Standin& standin = []() -> zb::test::Standin&
    {
        auto& s = zb::test::Standin::shared();
        s.reset();
        // The repeat count is set far above what a run needs, because the benchmark library picks
        // the number of iterations itself.
        s.script ("GET", "/api/bench", { zb::test::Answer (200).json (juce::JSON::parse ("{\"ok\":true,\"items\":[1,2,3]}")).repeat (100000000) });
        return s;
    }();
    return standin;
}

// libcurl may hand over one body in several pieces, so each piece is appended. Returning anything
// other than size * count would make libcurl abort the transfer with a write error.
size_t collect (char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*> (user)->append (data, size * count);
    return size * count;
}

// The request is built before the loop, so only the exchange itself is timed.
void performOnceRoundTrip (benchmark::State& state)
{
    zb::net::HttpRequest request;
    request.url = juce::URL (benchStandin().url ("/api/bench"));
    request.headers = { "Authorization: Bearer bench", "Accept: application/json", "X-Zembroline-Client: plugin" };

    for (auto _ : state)
    {
        auto response = zb::net::performOnce (request);
        if (response.status != 200)
            state.SkipWithError ("the stand-in did not answer 200");
        // Nothing reads the body, so this keeps the compiler from dropping the work that produced
        // it.
        benchmark::DoNotOptimize (response.body);
    }
}

// The handle and the header list are made and freed inside the loop: a handle kept across
// iterations would reuse its connection and skip the connect cost.
void plainCurlRoundTrip (benchmark::State& state)
{
    auto url = benchStandin().url ("/api/bench").toStdString();

    for (auto _ : state)
    {
        std::string body;
        auto* curl = curl_easy_init();
        curl_slist* headers = nullptr;
        headers = curl_slist_append (headers, "Authorization: Bearer bench");
        headers = curl_slist_append (headers, "Accept: application/json");
        headers = curl_slist_append (headers, "X-Zembroline-Client: plugin");
        curl_easy_setopt (curl, CURLOPT_URL, url.c_str());
        // libcurl keeps only the pointer to this list, so it must stay alive until the transfer is
        // over.
        curl_easy_setopt (curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt (curl, CURLOPT_WRITEDATA, &body);
        auto code = curl_easy_perform (curl);
        long status = 0;
        curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all (headers);
        curl_easy_cleanup (curl);
        // Without CURLOPT_FAILONERROR an HTTP error such as 500 still returns CURLE_OK, so the
        // status is checked as well. It stays 0 when no response came.
        if (code != CURLE_OK || status != 200)
            state.SkipWithError ("the stand-in did not answer 200");
        benchmark::DoNotOptimize (body);
    }
}
} // namespace

// Wall-clock time is measured because much of a round trip is spent waiting on the socket, which
// CPU time would leave out.
BENCHMARK (plainCurlRoundTrip)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (performOnceRoundTrip)->Unit (benchmark::kMicrosecond)->UseRealTime();
