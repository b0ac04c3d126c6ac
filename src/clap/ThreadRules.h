#pragma once

#include "clap/HostExtensions.h"

#include <thread>

// Debug builds check that the host calls each function on the thread CLAP assigns to it; a
// build may force the checks on or off with ZB_CLAP_CHECK_THREADS.
#ifndef ZB_CLAP_CHECK_THREADS
#ifdef NDEBUG
#define ZB_CLAP_CHECK_THREADS 0
#else
#define ZB_CLAP_CHECK_THREADS 1
#endif
#endif

namespace zb::clap
{
/** CLAP's thread rules for one instance: main-thread functions and audio-thread functions. A
    call on the wrong thread is reported to the host's log as host misbehaviour and asserted;
    the call still runs, since refusing it would only break the host further. Uses the host's
    thread-check extension when it has one, else the thread that created the instance. */
class ThreadRules
{
public:
    static constexpr bool enabled = ZB_CLAP_CHECK_THREADS != 0;

    /** Main thread. */
    explicit ThreadRules (const HostExtensions& host);

    /** Wait-free when the host's thread check is; call first thing in a main-thread function. */
    void mainThread (const char* function) const;
    /** Wait-free when the host's thread check is; call first thing in an audio-thread function. */
    void audioThread (const char* function) const;

private:
    bool isMainThread() const;
    bool isAudioThread() const;
    void report (const char* function, const char* rule) const;

    const HostExtensions& host;
    std::thread::id mainThreadId;
};
} // namespace zb::clap
