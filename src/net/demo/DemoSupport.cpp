/*
 * Gives the demo steps their shared tools: line output, waiting while messages are dispatched,
 * file digests and timing. Both waiting functions dispatch one pending message at a time and sleep
 * briefly when the queue is empty, so callbacks posted to the message thread still run while a
 * step waits.
 */
#include "DemoSupport.h"
#include "net/auth/DetachedThread.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <openssl/evp.h>

namespace demo
{
void say (const juce::String& line)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard (lock);
    std::cout << line << std::endl;
}

// The condition is tested before the clock, so one that already holds returns true even with a
// time-out of 0.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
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

void onWorker (std::function<void()> job)
{
    // Shared ownership keeps the flag alive for whichever thread lets go of it last.
    auto finished = std::make_shared<std::atomic<bool>> (false);

    zb::net::launchDetached ([job = std::move (job), finished]
                             {
                              job();
                              finished->store (true); });

    // The job holds references into the caller's frame: never return before it is done.
    while (! finished->load())
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

// Hashes in blocks of 64 KiB, so memory use does not grow with the file.
juce::String sha256Of (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    auto* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex (context, EVP_sha256(), nullptr);
    juce::HeapBlock<char> buffer (1 << 16);

    for (;;)
    {
        const auto got = in.read (buffer.get(), 1 << 16);
        if (got <= 0)
            break;
        EVP_DigestUpdate (context, buffer.get(), (size_t) got);
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex (context, digest, &length);
    EVP_MD_CTX_free (context);
    // Group size 0 leaves out the spaces between bytes: the 32 bytes become 64 hex characters.
    return juce::String::toHexString (digest, (int) length, 0);
}

double secondsSince (double startedMs)
{
    return (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
}

} // namespace demo
