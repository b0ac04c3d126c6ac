#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// JUCE's own single-message dispatch on Linux; the demo's message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace demo
{
/** What the demo was told about the running service. */
struct Setup
{
    juce::String base; // the stand-in's base URL
    juce::File work; // a scratch folder of this run
    juce::String streamName; // an event stream the stand-in plays
    juce::String fileName; // a file the stand-in serves
    juce::String fileSha256; // that file's digest, hex
};

/** One step's outcome for the closing summary. */
struct Outcome
{
    bool ok = false;
    juce::String detail; // why it failed, or a short note of what it showed
};

/** Prints one line at once; any thread (lines of two threads never mix). */
void say (const juce::String& line);

/** Runs the message loop of this thread until the condition holds or the time is up; true
    when it held. Message thread only. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** Runs a blocking job on a worker thread while this (the message) thread keeps its message
    loop going, as the product does. Returns when the job has finished: the job's own
    time-outs bound the wait (and the driver's bound the whole run). */
void onWorker (std::function<void()> job);

/** The file's SHA-256 as lower-case hex; "" when it cannot be read. */
juce::String sha256Of (const juce::File& file);

/** Seconds since the given juce::Time::getMillisecondCounterHiRes() reading. */
double secondsSince (double startedMs);

Outcome plainAndRetriedCalls (const Setup& setup);
Outcome deviceSignIn (const Setup& setup);
Outcome eventStream (const Setup& setup);
Outcome parallelDownload (const Setup& setup);
Outcome slotHandshake (const Setup& setup);

} // namespace demo
