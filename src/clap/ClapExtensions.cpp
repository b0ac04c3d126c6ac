/*
 * Turns the C calls of the CLAP extensions into calls on the ClapInstance behind the plug-in
 * pointer. extensionFor() looks up a table by id, and the host then calls through its function
 * pointers. The tables are constants without state of their own and serve every instance alike,
 * since self() finds the right one on each call. Output pointers that get dereferenced here are
 * tested for null first.
 */
#include "clap/ClapExtensions.h"

#include "clap/ClapInstance.h"

#include <cstring>

namespace zb::clap
{
namespace
{
    ClapInstance& self (const clap_plugin_t* p) { return ClapInstance::of (p); }

    // The lambdas capture nothing, so they convert to plain function pointers. They fill the
    // struct by position: their order must match the ABI's fields here and in the tables below.
    const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t* p, bool isInput)
        { return self (p).portCount (isInput); },
        [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        {
            return info != nullptr && self (p).portInfo (index, isInput, *info);
        },
    };

    // The last entry, flush, makes no main-thread check, because CLAP calls it on the audio thread
    // while the plug-in is active.
    const clap_plugin_params_t params {
        [] (const clap_plugin_t* p)
        {
            self (p).threads().mainThread ("params.count");
            return self (p).parameters().count();
        },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
        {
            self (p).threads().mainThread ("params.get_info");
            // The null test comes first and short-circuits, so the reference is never formed from
            // a null pointer.
            return info != nullptr && self (p).parameters().info (index, *info);
        },
        [] (const clap_plugin_t* p, clap_id id, double* value)
        {
            self (p).threads().mainThread ("params.get_value");
            return value != nullptr && self (p).parameters().value (id, *value);
        },
        [] (const clap_plugin_t* p, clap_id id, double value, char* buffer, uint32_t capacity)
        {
            self (p).threads().mainThread ("params.value_to_text");
            return self (p).parameters().valueToText (id, value, buffer, capacity);
        },
        [] (const clap_plugin_t* p, clap_id id, const char* text, double* value)
        {
            self (p).threads().mainThread ("params.text_to_value");
            return value != nullptr && self (p).parameters().textToValue (id, text, *value);
        },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
        { self (p).flushParameters (in, out); },
    };

    const clap_plugin_state_t state {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream)
        { return self (p).saveState (stream); },
        [] (const clap_plugin_t* p, const clap_istream_t* stream)
        { return self (p).loadState (stream); },
    };

    const clap_plugin_latency_t latency { [] (const clap_plugin_t* p)
                                          { return self (p).latency(); } };

    const clap_plugin_tail_t tail { [] (const clap_plugin_t* p)
                                    { return self (p).tail(); } };

    // The first entry answers whether the plug-in has a hard real-time requirement; false lets the
    // host render offline faster than real time.
    const clap_plugin_render_t render {
        [] (const clap_plugin_t*)
        { return false; },
        [] (const clap_plugin_t* p, clap_plugin_render_mode mode)
        { return self (p).setRenderMode (mode); },
    };

    // The id is the one the host gave out when the timer was registered, so an instance with
    // several timers can tell them apart.
    const clap_plugin_timer_support_t timers { [] (const clap_plugin_t* p, clap_id id)
                                               { self (p).onTimer (id); } };

    const clap_plugin_posix_fd_support_t fds {
        [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags)
        { self (p).onFd (fd, flags); },
    };

    // Does the thread check under the CLAP function's name and then gives access to the editor
    // object, so a gui entry can't reach the object without the check.
    ClapGui& guiOf (const clap_plugin_t* p, const char* function)
    {
        self (p).threads().mainThread (function);
        return self (p).gui();
    }

    const clap_plugin_gui_t gui {
        [] (const clap_plugin_t* p, const char* api, bool isFloating)
        {
            // Called for its thread check alone; the answer doesn't depend on the instance.
            guiOf (p, "gui.is_api_supported");
            return ClapGui::isApiSupported (api, isFloating);
        },
        [] (const clap_plugin_t* p, const char** api, bool* isFloating)
        {
            // Runs before the null test, so the thread is checked even when the call then returns
            // false. Both outputs are written or neither is.
            guiOf (p, "gui.get_preferred_api");
            if (api == nullptr || isFloating == nullptr)
                return false;
            *api = CLAP_WINDOW_API_X11;
            *isFloating = false;
            return true;
        },
        [] (const clap_plugin_t* p, const char* api, bool isFloating)
        { return guiOf (p, "gui.create").create (api, isFloating); },
        [] (const clap_plugin_t* p)
        { guiOf (p, "gui.destroy").destroy(); },
        [] (const clap_plugin_t* p, double scale)
        { return guiOf (p, "gui.set_scale").setScale (scale); },
        [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h)
        { return w != nullptr && h != nullptr && guiOf (p, "gui.get_size").getSize (*w, *h); },
        [] (const clap_plugin_t* p)
        { return guiOf (p, "gui.can_resize").canResize(); },
        [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
        {
            // Here the pointer test comes first, so a null hints returns false without the thread
            // check; get_size and adjust_size do the same.
            return hints != nullptr && guiOf (p, "gui.get_resize_hints").getResizeHints (*hints);
        },
        [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h)
        {
            // Both values go in and out: the host's proposed size is replaced by one the editor
            // accepts.
            return w != nullptr && h != nullptr && guiOf (p, "gui.adjust_size").adjustSize (*w, *h);
        },
        [] (const clap_plugin_t* p, uint32_t w, uint32_t h)
        { return guiOf (p, "gui.set_size").setSize (w, h); },
        [] (const clap_plugin_t* p, const clap_window_t* window)
        { return guiOf (p, "gui.set_parent").setParent (window); },
        // Floating windows are not offered, so there is nothing to be transient for.
        [] (const clap_plugin_t* p, const clap_window_t*)
        {
            // Refuses after the thread check, whatever window is passed.
            guiOf (p, "gui.set_transient");
            return false;
        },
        [] (const clap_plugin_t* p, const char*)
        { guiOf (p, "gui.suggest_title"); },
        [] (const clap_plugin_t* p)
        { return guiOf (p, "gui.show").show(); },
        [] (const clap_plugin_t* p)
        { return guiOf (p, "gui.hide").hide(); },
    };

    struct Extension
    {
        const char* id;
        const void* table;
    };

    // The table pointers lose their type here, so a row that pairs an id with the wrong table
    // still compiles and fails only when the host calls through it. A new extension stays
    // invisible to hosts until it has a row.
    const Extension extensions[] = {
        { CLAP_EXT_AUDIO_PORTS, &audioPorts },
        { CLAP_EXT_PARAMS, &params },
        { CLAP_EXT_STATE, &state },
        { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_TAIL, &tail },
        { CLAP_EXT_RENDER, &render },
        { CLAP_EXT_GUI, &gui },
        { CLAP_EXT_TIMER_SUPPORT, &timers },
        { CLAP_EXT_POSIX_FD_SUPPORT, &fds },
    };
} // namespace

const void* extensionFor (const char* id)
{
    if (id == nullptr)
        return nullptr;
    // Compares the text, not the address, as the host passes its own copy of the id. An id without
    // a row ends in null, CLAP's answer for an unsupported extension.
    for (const auto& e : extensions)
        if (std::strcmp (e.id, id) == 0)
            return e.table;
    return nullptr;
}
} // namespace zb::clap
