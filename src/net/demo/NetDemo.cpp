// zb_net_demo <service base URL> <scratch folder> <event stream name> <file name> <file SHA-256>
//
// Shows what the service layer does today against a running service, step by step: plain
// and retried calls, a device sign-in with an authenticated call, an upload and the sign-out,
// an event stream, a parallel download, and the slots-folder handshake.
// tests/standin/run_demo.py starts the stand-in, scripts what it answers and runs this under a
// private keyring.

#include "DemoSupport.h"

#include "net/http/HttpRequest.h"

#include <iostream>

namespace
{
struct Step
{
    const char* title;
    demo::Outcome (*run) (const demo::Setup&);
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::cerr << "usage: zb_net_demo <service base URL> <scratch folder> <event stream name> <file name> <file SHA-256>" << std::endl;
        return 2;
    }

    const demo::Setup setup { argv[1], juce::File (juce::String (argv[2])), argv[3], argv[4], juce::String (argv[5]).toLowerCase() };

    // This thread is the message thread: sign-in announcements and slot ticks arrive on it.
    juce::ScopedJuceInitialiser_GUI messageSystem;

    demo::say ("User agent: " + zb::net::userAgent());

    const Step steps[] = {
        { "Plain and retried calls", demo::plainAndRetriedCalls },
        { "Device sign-in, an authenticated call and an upload, sign-out", demo::deviceSignIn },
        { "Event stream", demo::eventStream },
        { "Download in parallel ranged parts", demo::parallelDownload },
        { "Slot handshake in the slots folder", demo::slotHandshake },
    };

    std::vector<demo::Outcome> outcomes;

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        demo::say ("");
        demo::say (juce::String ((int) i + 1) + ". " + steps[i].title);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        outcomes.push_back (steps[i].run (setup));
        demo::say (juce::String ("   -> ") + (outcomes.back().ok ? "worked" : "FAILED: " + outcomes.back().detail)
                   + " (" + juce::String (demo::secondsSince (started), 1) + " s)");
    }

    demo::say ("");
    demo::say ("Service layer summary:");
    int worked = 0;

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        worked += outcomes[i].ok ? 1 : 0;
        demo::say (juce::String ("  ") + (outcomes[i].ok ? "ok     " : "FAILED ") + juce::String ((int) i + 1) + ". " + steps[i].title
                   + ": " + outcomes[i].detail);
    }

    demo::say (juce::String (worked) + " of " + juce::String ((int) std::size (steps)) + " steps worked.");
    return worked == (int) std::size (steps) ? 0 : 1;
}
