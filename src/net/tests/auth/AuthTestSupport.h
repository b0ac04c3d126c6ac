#pragma once

#include "Standin.h"

#include <net/auth/AuthManager.h>
#include <net/http/PerformOnce.h>
#include <net/http/RetryExecutor.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <regex>

namespace juce
{
// JUCE's own single-message dispatch on Linux; the message loop of these tests.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace zb::test
{
/** Runs the message loop of this (the message) thread until the condition holds or the time
    is up; true when it held. */
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}

/** A wall clock that only moves when the code under test sleeps, so waits of seconds take no
    time and their lengths are exact. While held, a sleeper blocks until released. */
class FakeClock
{
public:
    juce::int64 now() const { return current.load(); }

    void sleep (int ms)
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this]
                      { return ! held; });
        current += ms;
        guard.unlock();
        std::this_thread::yield();
    }

    void hold()
    {
        std::lock_guard<std::mutex> guard (lock);
        held = true;
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            held = false;
        }
        changed.notify_all();
    }

    void advance (juce::int64 ms) { current += ms; }

private:
    std::atomic<juce::int64> current { juce::Time::currentTimeMillis() };
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
};

/** Every line written through juce::Logger while the tests run. */
class LogCapture : public juce::Logger
{
public:
    void logMessage (const juce::String& line) override
    {
        std::lock_guard<std::mutex> guard (lock);
        text << line << "\n";
    }

    juce::String all() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return text;
    }

    static LogCapture& shared()
    {
        static LogCapture capture;
        return capture;
    }

private:
    mutable std::mutex lock;
    juce::String text;
};

/** True when the text holds something shaped like a token of the stand-in issuer. */
inline bool holdsIssuedToken (const juce::String& text)
{
    static const std::regex pattern ("(at|rt|dc)-[0-9]+-[0-9a-f]{12}");
    return std::regex_search (text.toStdString(), pattern);
}

/** A manager against the stand-in issuer and API, with a fake clock and the given store. */
struct Harness
{
    FakeClock clock;
    std::shared_ptr<net::CredentialStore> store;
    std::shared_ptr<net::AuthManager> auth;

    /** Fake times of the one-attempt requests (polls, revocation), in order. */
    std::vector<juce::int64> onceTimes;

    /** Answers that the next one-attempt requests get without going out, in order: a real
        time-out would take the request's 30 s. */
    std::deque<net::Response> cannedOnce;
    std::mutex timesLock;

    static net::AuthConfig standinConfig()
    {
        auto& s = Standin::shared();
        net::AuthConfig c;
        c.issuer = s.url ("/oidc");
        c.apiBase = s.url ("");
        c.apiResource = "https://api.zembroline.test";
        c.clientId = "zbtestclient";
        return c;
    }

    net::AuthServices services()
    {
        net::AuthServices s;
        s.store = store;
        s.now = [this]
        { return clock.now(); };
        s.sleep = [this] (int ms)
        { clock.sleep (ms); };
        s.sendOnce = [this] (const net::HttpRequest& r)
        {
            {
                std::lock_guard<std::mutex> guard (timesLock);
                onceTimes.push_back (clock.now());

                if (! cannedOnce.empty())
                {
                    auto canned = cannedOnce.front();
                    cannedOnce.pop_front();
                    return canned;
                }
            }
            return net::performOnce (r);
        };
        s.sendWithRetry = [this] (const net::HttpRequest& r)
        { return net::performWithRetry (r, {}, {}, [this] (int ms)
                                        { clock.advance (ms); }); };
        return s;
    }

    void make (std::shared_ptr<net::CredentialStore> withStore, net::AuthConfig config = standinConfig())
    {
        store = std::move (withStore);
        auth = net::AuthManager::create (std::move (config), false, services());
    }

    std::vector<juce::int64> onceRequestTimes()
    {
        std::lock_guard<std::mutex> guard (timesLock);
        return onceTimes;
    }
};

/** Requests of the recording to this path, in order. */
inline std::vector<RecordedRequest> requestsTo (const std::vector<RecordedRequest>& all, const juce::String& path)
{
    std::vector<RecordedRequest> out;

    for (auto& r : all)
        if (r.path == path)
            out.push_back (r);

    return out;
}

inline juce::var settings (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();

    for (auto& [name, value] : properties)
        o->setProperty (name, value);

    return juce::var (o);
}

/** Forgets the recorded requests but keeps the issuer's tokens and the scripts. */
inline void clearRecording()
{
    Standin::shared().control ("clear-requests");
}

/** A refresh token the stand-in issuer accepts, as after a sign-in elsewhere. */
inline juce::String issueRefreshToken()
{
    return Standin::shared().control ("auth/issue")["refreshToken"].toString();
}

/** The real Secret Service store of this machine; tests that need it skip without one. */
std::shared_ptr<net::CredentialStore> secretStoreOrSkip();

} // namespace zb::test
