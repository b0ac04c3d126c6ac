/*
 * Binds the names the page can call to the code that answers them. A name leads to a Bridge method
 * through a small adapter, to a free function that works without the Bridge, or to a placeholder
 * that answers with an error. Whichever it is, the answer goes back through the completion, not
 * through a return value.
 */
#include "bridge/app/CacheNatives.h"
#include "bridge/core/Bridge.h"
#include "bridge/core/Results.h"
#include "bridge/stores/SettingsStore.h"

namespace zb
{
namespace
{
    using Args = const juce::Array<juce::var>&;

    // The natives whose bodies other areas build still answer, so no page call hangs.
    NativeFunction notAvailableYet()
    {
        // Ignores its arguments and completes before returning, so the page gets the same {ok:
        // false, error: ...} object whatever it passed.
        return [] (Args, NativeFunctionCompletion completion)
        { completion (errorResult ("This isn't available in this version of Zembroline yet.")); };
    }
} // namespace

void Bridge::registerAll()
{
    // Wraps a Bridge method in the callable that add takes. The wrapper keeps a plain this
    // pointer, so it must not be called once the Bridge is gone.
    auto member = [this] (void (Bridge::*native) (Args, NativeFunctionCompletion)) -> NativeFunction
    {
        // The method pointer is captured by value because the parameter ends with this call. The
        // completion is moved on, so the method owns it and can answer after it has returned.
        return [this, native] (Args args, NativeFunctionCompletion completion)
        { (this->*native) (args, std::move (completion)); };
    };

    // The page's contract: these names, in this order.
    add ("host_getContext", member (&Bridge::hostGetContext));
    add ("app_info", member (&Bridge::appInfo));
    add ("capture_start", notAvailableYet());
    add ("capture_stop", member (&Bridge::captureStop));
    add ("capture_cancel", member (&Bridge::captureCancel));
    add ("ara_follow", member (&Bridge::araFollow));
    add ("files_pick", notAvailableYet());
    add ("files_import", notAvailableYet());
    add ("files_renderMidiTone", notAvailableYet());
    add ("files_buildDataset", notAvailableYet());
    add ("files_upload", notAvailableYet());
    add ("files_reveal", notAvailableYet());
    add ("files_chooseDragOut", member (&Bridge::filesChooseDragOut));
    // Clears within the call: the completion runs only after cacheClear has returned.
    add ("cache_clear", [] (Args, NativeFunctionCompletion completion)
         { completion (cacheClear()); });
    add ("cache_size", [] (Args, NativeFunctionCompletion completion)
         { completion (cacheSize()); });
    add ("assets_prepare", notAvailableYet());
    add ("drag_begin", notAvailableYet());
    add ("preview_play", notAvailableYet());
    add ("preview_stop", notAvailableYet());
    add ("preview_set", notAvailableYet());
    add ("auth_state", member (&Bridge::authState));
    add ("auth_signInBrowser", member (&Bridge::authSignInBrowser));
    add ("auth_cancel", member (&Bridge::authCancel));
    add ("auth_signOut", member (&Bridge::authSignOut));
    add ("api_request", member (&Bridge::apiRequest));
    add ("api_stream", member (&Bridge::apiStream));
    add ("api_streamClose", member (&Bridge::apiStreamClose));
    add ("state_save", member (&Bridge::stateSave));
    add ("state_load", member (&Bridge::stateLoad));
    add ("settings_get", [] (Args, NativeFunctionCompletion completion)
         { completion (settingsGet (SettingsStore::instance())); });
    // With no argument from the page, argAt hands settingsSet a void var; the call is still made.
    add ("settings_set", [] (Args args, NativeFunctionCompletion completion)
         { completion (settingsSet (SettingsStore::instance(), argAt (args, 0))); });
    add ("openExternal", member (&Bridge::openExternal));
    add ("ui_setScale", member (&Bridge::uiSetScale));
    add ("slots_list", member (&Bridge::slotsList));
    add ("plugins_local", notAvailableYet());
    add ("slots_load", notAvailableYet());
    add ("log", member (&Bridge::log));
}
} // namespace zb
