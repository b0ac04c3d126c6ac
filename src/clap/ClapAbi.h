/*
 * Declares the records and function tables through which a host and a plug-in call each other
 * across a shared library boundary. The entry hands out a factory by id, and the factory creates a
 * clap_plugin_t for a given clap_host_t. Host, plug-in, factory and event-list functions take
 * their own table as first argument, so its void pointer can lead back to the owner's object. Each
 * audio block travels as one clap_process_t that points to buffers, transport and event lists.
 * Size assertions at the end stop the build when a checked layout changes.
 */
#pragma once

// The parts of the CLAP 1.x plug-in ABI that our wrapper and our test host use: plain C
// structures, ids and constants; the extensions follow in ClapExtensionsAbi.h. Layouts, ids
// and values are fixed by the ABI; a field moved or a value changed here breaks every host.
// Only what we use is declared.

#include <cstdint>

extern "C"
{
    //==============================================================================
    // Version

    struct clap_version_t
    {
        uint32_t major;
        uint32_t minor;
        uint32_t revision;
    };

// A braced initializer, so it can fill the version member inside a larger aggregate such as the
// descriptor or the entry.
#define ZB_CLAP_VERSION_INIT \
    {                        \
        1u, 1u, 10u          \
    }

    /** A host or plug-in speaking any 1.x version can talk to us. */
    inline bool clap_version_is_compatible (clap_version_t v) { return v.major >= 1; }

    typedef uint32_t clap_id;
    // Reserved to mean "no id", so no real parameter or other object may use it.
    static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

    // Capacities in bytes with the terminating null included: a name holds at most 255 bytes of
    // text.
    static constexpr uint32_t CLAP_NAME_SIZE = 256;
    static constexpr uint32_t CLAP_PATH_SIZE = 1024;

    //==============================================================================
    // Host

    struct clap_host_t
    {
        clap_version_t clap_version;
        void* host_data;
        const char* name;
        const char* vendor;
        const char* url;
        const char* version;
        // Returns the table for that extension id, to be cast to its type, or null when the host
        // doesn't offer it.
        const void* (*get_extension) (const clap_host_t* host, const char* extension_id);
        void (*request_restart) (const clap_host_t* host);
        void (*request_process) (const clap_host_t* host);
        // Asks the host to call the plug-in's on_main_thread later; this is how other threads get
        // work onto the main thread.
        void (*request_callback) (const clap_host_t* host);
    };

    //==============================================================================
    // Events

    struct clap_event_header_t
    {
        // Bytes of the whole event, header included, so a reader can copy or skip a type it
        // doesn't know. The time beside it is a sample offset into the current block.
        uint32_t size;
        uint32_t time;
        uint16_t space_id;
        uint16_t type;
        uint32_t flags;
    };

    // Check the space before the type: another space may give the same type numbers other
    // meanings.
    static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

    enum
    {
        CLAP_EVENT_IS_LIVE = 1 << 0,
        CLAP_EVENT_DONT_RECORD = 1 << 1,
    };

    enum
    {
        CLAP_EVENT_NOTE_ON = 0,
        CLAP_EVENT_NOTE_OFF = 1,
        CLAP_EVENT_NOTE_CHOKE = 2,
        CLAP_EVENT_NOTE_END = 3,
        CLAP_EVENT_NOTE_EXPRESSION = 4,
        CLAP_EVENT_PARAM_VALUE = 5,
        CLAP_EVENT_PARAM_MOD = 6,
        CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
        CLAP_EVENT_PARAM_GESTURE_END = 8,
        CLAP_EVENT_TRANSPORT = 9,
        CLAP_EVENT_MIDI = 10,
        CLAP_EVENT_MIDI_SYSEX = 11,
        CLAP_EVENT_MIDI2 = 12,
    };

    // Padding is part of this layout: 4 bytes after param_id align the cookie at 24, and 6 after
    // key align the value at 48, which makes 56 in all.
    struct clap_event_param_value_t
    {
        clap_event_header_t header;
        clap_id param_id;
        // The pointer the plug-in published with the parameter, handed back to save a lookup; it
        // may be null, and then param_id decides.
        void* cookie;
        // In the four fields from here to key, -1 is a wildcard that matches any note, port,
        // channel or key.
        int32_t note_id;
        int16_t port_index;
        int16_t channel;
        int16_t key;
        double value;
    };

    struct clap_event_param_gesture_t
    {
        clap_event_header_t header;
        clap_id param_id;
    };

    enum
    {
        // The HAS flags tell which transport fields are filled in; test HAS_TEMPO, for example,
        // before reading tempo.
        CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
        CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
        CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
        CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
        CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
        CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
        CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
        CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
    };

    /** Fixed-point positions: beats and seconds times 2^31. */
    typedef int64_t clap_beattime;
    typedef int64_t clap_sectime;
    // Beat 1.5 is stored as 3221225472. The LL matters, since 2^31 doesn't fit a 32-bit int.
    static constexpr int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
    static constexpr int64_t CLAP_SECTIME_FACTOR = 1LL << 31;

    struct clap_event_transport_t
    {
        clap_event_header_t header;
        uint32_t flags;
        clap_beattime song_pos_beats;
        clap_sectime song_pos_seconds;
        double tempo;
        // Tempo change per sample, valid until the next transport event.
        double tempo_inc;
        clap_beattime loop_start_beats;
        clap_beattime loop_end_beats;
        clap_sectime loop_start_seconds;
        clap_sectime loop_end_seconds;
        clap_beattime bar_start;
        int32_t bar_number;
        uint16_t tsig_num;
        uint16_t tsig_denom;
    };

    struct clap_input_events_t
    {
        void* ctx;
        uint32_t (*size) (const clap_input_events_t* list);
        // Events come ordered by time, and the list keeps ownership of what it returns.
        const clap_event_header_t* (*get) (const clap_input_events_t* list, uint32_t index);
    };

    struct clap_output_events_t
    {
        void* ctx;
        // The list takes a copy, so the event may live on the caller's stack; false means it
        // wasn't accepted.
        bool (*try_push) (const clap_output_events_t* list, const clap_event_header_t* event);
    };

    //==============================================================================
    // Processing

    struct clap_audio_buffer_t
    {
        // One pointer per channel. Only the sample format in use is filled in, in data32 or
        // data64.
        float** data32;
        double** data64;
        uint32_t channel_count;
        uint32_t latency;
        // Bit n set means channel n holds one value for the whole block, so 3 marks both channels
        // of a stereo buffer. It is a hint: the samples must be written all the same.
        uint64_t constant_mask;
    };

    // A fixed-width type beside an unnamed enum, so the size of the return value doesn't depend on
    // the compiler's choice for the enum.
    typedef int32_t clap_process_status;
    enum
    {
        CLAP_PROCESS_ERROR = 0,
        CLAP_PROCESS_CONTINUE = 1,
        CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
        CLAP_PROCESS_TAIL = 3,
        CLAP_PROCESS_SLEEP = 4,
    };

    struct clap_process_t
    {
        // A running sample count, or -1 when the host has none. The transport below may be null
        // too, when the host runs free of one.
        int64_t steady_time;
        uint32_t frames_count;
        const clap_event_transport_t* transport;
        const clap_audio_buffer_t* audio_inputs;
        clap_audio_buffer_t* audio_outputs;
        uint32_t audio_inputs_count;
        uint32_t audio_outputs_count;
        const clap_input_events_t* in_events;
        const clap_output_events_t* out_events;
    };

    //==============================================================================
    // Plug-in, descriptor, factory, entry

    struct clap_plugin_descriptor_t
    {
        clap_version_t clap_version;
        const char* id;
        const char* name;
        const char* vendor;
        const char* url;
        const char* manual_url;
        const char* support_url;
        const char* version;
        const char* description;
        const char* const* features; // null-terminated
    };

#define CLAP_PLUGIN_FEATURE_AUDIO_EFFECT "audio-effect"
#define CLAP_PLUGIN_FEATURE_UTILITY "utility"
#define CLAP_PLUGIN_FEATURE_STEREO "stereo"
#define CLAP_PLUGIN_FEATURE_MONO "mono"

    // Calls follow a fixed order: init once after creation, then activate, start_processing,
    // process for each block, stop_processing, deactivate and finally destroy. Blocks stay within
    // the frame counts given to activate.
    struct clap_plugin_t
    {
        const clap_plugin_descriptor_t* desc;
        void* plugin_data;
        bool (*init) (const clap_plugin_t* plugin);
        void (*destroy) (const clap_plugin_t* plugin);
        bool (*activate) (const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count, uint32_t max_frames_count);
        void (*deactivate) (const clap_plugin_t* plugin);
        bool (*start_processing) (const clap_plugin_t* plugin);
        void (*stop_processing) (const clap_plugin_t* plugin);
        void (*reset) (const clap_plugin_t* plugin);
        clap_process_status (*process) (const clap_plugin_t* plugin, const clap_process_t* process);
        const void* (*get_extension) (const clap_plugin_t* plugin, const char* id);
        void (*on_main_thread) (const clap_plugin_t* plugin);
    };

#define CLAP_PLUGIN_FACTORY_ID "clap.plugin-factory"

    struct clap_plugin_factory_t
    {
        uint32_t (*get_plugin_count) (const clap_plugin_factory_t* factory);
        const clap_plugin_descriptor_t* (*get_plugin_descriptor) (const clap_plugin_factory_t* factory, uint32_t index);
        // The new plug-in still needs its init call, and it keeps using host until destroyed. Null
        // means it wasn't created.
        const clap_plugin_t* (*create_plugin) (const clap_plugin_factory_t* factory, const clap_host_t* host, const char* plugin_id);
    };

    struct clap_plugin_entry_t
    {
        clap_version_t clap_version;
        bool (*init) (const char* plugin_path);
        void (*deinit) (void);
        const void* (*get_factory) (const char* factory_id);
    };
}

// Layouts the hosts rely on, on the 64-bit targets we build for.
static_assert (sizeof (clap_event_header_t) == 16);
static_assert (sizeof (clap_event_param_value_t) == 56);
static_assert (sizeof (clap_event_transport_t) == 104);
static_assert (sizeof (clap_audio_buffer_t) == 32);
static_assert (sizeof (clap_process_t) == 64);

#include "clap/ClapExtensionsAbi.h"
