/*
 * Answers the page's questions about the host and the plug-in, passes capture stop and cancel on
 * to the processor, and refuses clip following. Each native calls its completion once, before it
 * returns. A bridge without a processor still answers, with a default host context and empty ids,
 * so the page's call does not hang.
 */
#include "bridge/core/Bridge.h"
#include "bridge/core/Results.h"
#include "bridge/folders/AppFolders.h"
#include "bridge/folders/DragOutFolder.h"

#include "audio/processor/ZembrolineProcessor.h"
#include "net/auth/AuthManager.h"

namespace zb
{
namespace
{
    using Args = const juce::Array<juce::var>&;

    constexpr const char* followClipText = "Follow clip needs ARA 2, which this host doesn't support. Use Capture instead.";
} // namespace

void Bridge::hostGetContext (Args, NativeFunctionCompletion completion)
{
    completion (processor != nullptr ? processor->getHostContext().toVar() : HostContext().toVar());
}

void Bridge::appInfo (Args, NativeFunctionCompletion completion)
{
    // Read once, so that the format and the host in the answer come from the same context.
    const auto context = processor != nullptr ? processor->getHostContext() : HostContext();

    completion (makeObject ({
        { "version", "1.0.0" },
        { "uiVersion", "1.0.0" },
        { "format", context.format },
        { "host", context.host },
        { "os", juce::SystemStats::getOperatingSystemName() },
        { "instanceId", processor != nullptr ? processor->instanceId : juce::String() },
        { "sessionId", processor != nullptr ? processor->getLocalSessionId() : juce::String() },
        { "dragOutFolder", dragOutFolder().getFullPathName() },
        { "cacheFolder", ensureFolder (cacheFolder()).getFullPathName() },
        { "apiBase", net::AuthManager::instance().config().apiBase },
    }));
}

void Bridge::captureStop (Args, NativeFunctionCompletion completion)
{
    if (processor != nullptr)
        processor->stopCapture();
    // The answer is ok even without a processor, so it does not tell the page that a capture was
    // running.
    completion (makeObject ({ { "ok", true } }));
}

void Bridge::captureCancel (Args, NativeFunctionCompletion completion)
{
    if (processor != nullptr)
        processor->cancelCapture();
    completion (makeObject ({ { "ok", true } }));
}

void Bridge::araFollow (Args, NativeFunctionCompletion completion)
{
    // Refused whatever the arguments are, without asking the processor.
    completion (errorResult (followClipText));
}
} // namespace zb
