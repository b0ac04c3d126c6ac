/*
 * Serves the page's log, scale, link, session and slot calls, each acting at once and then
 * completing. The session is held by the processor rather than the bridge: stateSave hands it over
 * and stateLoad asks for it back, so a page opened later can pick it up.
 */
#include "bridge/app/PluginLog.h"
#include "bridge/app/UiScale.h"
#include "bridge/core/Bridge.h"
#include "bridge/core/Results.h"
#include "bridge/platform/SystemBrowser.h"
#include "bridge/stores/SettingsStore.h"

#include "audio/processor/PluginState.h"
#include "audio/processor/ZembrolineProcessor.h"
#include "net/SlotBus/SlotList.h"

namespace zb
{
namespace
{
    using Args = const juce::Array<juce::var>&;

    juce::var ok() { return makeObject ({ { "ok", true } }); }
} // namespace

float clampUiScale (float scale)
{
    return juce::jlimit (minUiScale, maxUiScale, scale);
}

void Bridge::log (Args args, NativeFunctionCompletion completion)
{
    // Cut before it is written: a text of 600 characters loses its last 100.
    writePluginLog (argAt (args, 0).toString().substring (0, maxPluginLogCharacters));
    completion (ok());
}

void Bridge::uiSetScale (Args args, NativeFunctionCompletion completion)
{
    // Text that holds no number reads as 0, which the clamp turns into the smallest scale.
    const auto scale = clampUiScale ((float) (double) argAt (args, 0));
    SettingsStore::instance().set ("uiScale", scale);

    // Empty while no editor is attached; the scale is then stored without being applied.
    if (onScale)
        onScale (scale);

    // The page gets the scale that was used, not the one it asked for: 2 is stored, applied and
    // returned as 1.25.
    completion (makeObject ({ { "ok", true }, { "scale", scale } }));
}

void Bridge::openExternal (Args args, NativeFunctionCompletion completion)
{
    const auto url = argAt (args, 0).toString();
    // An address with another scheme, such as file:, opens nothing, yet the answer is still ok.
    if (url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://"))
        openInSystemBrowser (url);

    completion (ok());
}

void Bridge::stateSave (Args args, NativeFunctionCompletion completion)
{
    const auto state = argAt (args, 0);
    if (processor == nullptr)
    {
        completion (ok());
        return;
    }

    // Handed over before the size check below, so an error answer does not mean that the processor
    // kept the earlier session.
    processor->setSessionState (state);
    // The session is no parameter, so the host has to be told that there is something new to save.
    processor->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));

    // The host would save {"schema": 1} alone: say so instead of letting the page believe its
    // session is in the project.
    if (! PluginState::encode (state).contains ("\"ui\""))
    {
        completion (errorResult ("This session is too large to save with the project. Remove some items and try again."));
        return;
    }

    completion (ok());
}

void Bridge::stateLoad (Args, NativeFunctionCompletion completion)
{
    completion (processor != nullptr ? processor->getSessionState() : juce::var());
}

void Bridge::slotsList (Args, NativeFunctionCompletion completion)
{
    completion (slots::listSlots());
}
} // namespace zb
