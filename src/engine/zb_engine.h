#pragma once

/*  The slot engine's whole public surface: 29 functions on an opaque handle.

    Results: 0 success, -1 invalid argument or failed operation, -2 no engine, nothing
    loaded or busy. Failures leave a sentence in zb_engine_last_error. Returned strings are
    owned by the engine and stay valid until the next call that changes them (a load
    replaces the package; every failing call rewrites the last-error text).

    Threads: the audio thread calls zb_engine_render and the queueing functions
    (zb_engine_midi, zb_engine_set_param, zb_engine_select_preset, zb_engine_transport),
    all from that one thread. The control thread calls everything else.
    zb_engine_param_value may be called from either. No function blocks.
*/

#include <cstddef>

namespace zb
{
class Engine;

/** One entry of a package handed to zb_engine_load. Entries with a null name are skipped;
    of two entries with the same name the later one wins. */
struct PackageEntry
{
    const char* name;
    const void* bytes;
    size_t size;
};

/** One manifest parameter, filled by zb_engine_param_info. The strings belong to the
    engine. Plain values; an enum's default is its option index. */
struct ParamInfo
{
    const char* id;
    const char* name;
    const char* group;
    const char* unit;
    int type; // 0 float, 1 int, 2 bool, 3 enum
    int slot; // 1..64
    double min;
    double max;
    double defaultValue;
    int optionCount;
    bool automatable;
};
} // namespace zb

extern "C"
{
    // Control thread -------------------------------------------------------------------

    /** A new engine with nothing loaded, prepared for the rate; null when construction fails. */
    zb::Engine* zb_engine_create (double sampleRate, int blockSize);
    void zb_engine_destroy (zb::Engine* engine);
    int zb_engine_prepare (zb::Engine* engine, double sampleRate, int blockSize);
    int zb_engine_load (zb::Engine* engine, const zb::PackageEntry* entries, int count);
    int zb_engine_load_sample (zb::Engine* engine, const char* slotId, const void* bytes, size_t size, const char* displayName);

    int zb_engine_latency (zb::Engine* engine);
    int zb_engine_param_count (zb::Engine* engine);
    int zb_engine_param_info (zb::Engine* engine, int index, zb::ParamInfo* info);
    /** Reads the atomic parameter mirror: safe from either thread. */
    double zb_engine_param_value (zb::Engine* engine, int index);
    double zb_engine_param_to_normalized (zb::Engine* engine, int index, double plainValue);
    double zb_engine_param_from_normalized (zb::Engine* engine, int index, double normalizedValue);
    int zb_engine_param_text (zb::Engine* engine, int index, double plainValue, char* buffer, int bufferLength);
    const char* zb_engine_param_option_value (zb::Engine* engine, int index, int option);
    const char* zb_engine_param_option_label (zb::Engine* engine, int index, int option);
    int zb_engine_preset_count (zb::Engine* engine);
    const char* zb_engine_preset_id (zb::Engine* engine, int preset);
    const char* zb_engine_preset_name (zb::Engine* engine, int preset);
    const char* zb_engine_plugin_id (zb::Engine* engine);
    const char* zb_engine_plugin_version (zb::Engine* engine);
    const char* zb_engine_plugin_hash (zb::Engine* engine);
    int zb_engine_is_instrument (zb::Engine* engine);
    /** Copies the state JSON with its terminating zero when buffer is non-null and the text is
        shorter than bufferLength; returns the text length either way. */
    int zb_engine_get_state (zb::Engine* engine, char* buffer, int bufferLength);
    int zb_engine_set_state (zb::Engine* engine, const char* json);
    const char* zb_engine_last_error (zb::Engine* engine);

    // Audio thread ---------------------------------------------------------------------

    /** inputs: array of 2 channel pointers or null (a null channel reads as silence);
        outputs: array of 2 channel pointers. Audio thread only; never allocates. */
    void zb_engine_render (zb::Engine* engine, const float* const* inputs, float* const* outputs, int count);
    void zb_engine_midi (zb::Engine* engine, const unsigned char* bytes, int length, int sampleOffset);
    void zb_engine_set_param (zb::Engine* engine, int index, double normalizedValue, int sampleOffset);
    void zb_engine_select_preset (zb::Engine* engine, int preset, int sampleOffset);
    void zb_engine_transport (zb::Engine* engine, double bpm, double beatPosition, int playing, int sampleOffset);
}
