/*
 * Declares, as plain C data, the function tables through which a CLAP plug-in and its host call
 * each other beyond the core interface. Each side asks the other for a table by its string id and
 * gets a pointer to a struct of function pointers, or null when the extension is not offered.
 * Functions in the plug-in tables take the plug-in first and are called by the host; those in the
 * host tables take the host first and are called by the plug-in. The two often pair up:
 * register_timer on the host leads to later on_timer calls on the plug-in.
 */
#pragma once

// The CLAP 1.x extensions our wrapper and our test host use, plug-in and host side. Include
// ClapAbi.h, which includes this. Layouts, ids and values are fixed by the ABI.

#include "clap/ClapAbi.h"

// C linkage applies to the function pointer types too, so both sides agree on how the calls are
// made whatever language they are written in.
extern "C"
{
    //==============================================================================
    // Extension: audio ports

#define CLAP_EXT_AUDIO_PORTS "clap.audio-ports"
// Port types are compared as strings, not by address. A port with neither layout has a null
// port_type, as ClapInstance reports for three or more channels.
#define CLAP_PORT_MONO "mono"
#define CLAP_PORT_STEREO "stereo"

    enum
    {
        CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
        CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
        CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
        CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
    };

    // Filled by the plug-in in memory the host owns. The order and width of the fields are the
    // contract, so nothing may be inserted, moved or resized.
    struct clap_audio_port_info_t
    {
        clap_id id;
        char name[CLAP_NAME_SIZE];
        uint32_t flags;
        uint32_t channel_count;
        const char* port_type;
        // The id of the port in the other direction that may share this port's buffers, or
        // CLAP_INVALID_ID when there is none.
        clap_id in_place_pair;
    };

    // Inputs and outputs are numbered separately: is_input picks the list, and index runs from 0
    // to one below the count for that same direction.
    struct clap_plugin_audio_ports_t
    {
        uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
        bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
    };

    //==============================================================================
    // Extension: parameters

#define CLAP_EXT_PARAMS "clap.params"

    enum
    {
        CLAP_PARAM_IS_STEPPED = 1 << 0,
        CLAP_PARAM_IS_PERIODIC = 1 << 1,
        CLAP_PARAM_IS_HIDDEN = 1 << 2,
        CLAP_PARAM_IS_READONLY = 1 << 3,
        CLAP_PARAM_IS_BYPASS = 1 << 4,
        CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
        // The bits between 5 and 15 belong to flags of the standard that are not declared here, so
        // a new flag must take its standard value, not the next free one.
        CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    };
    typedef uint32_t clap_param_info_flags;

    struct clap_param_info_t
    {
        clap_id id;
        clap_param_info_flags flags;
        // Chosen by the plug-in and handed back by the host in parameter events, which lets the
        // plug-in find the parameter without searching by id.
        void* cookie;
        char name[CLAP_NAME_SIZE];
        char module[CLAP_PATH_SIZE];
        // Parameter values cross the ABI in this plain range, so a plug-in that works with
        // normalised values has to convert in both directions.
        double min_value;
        double max_value;
        double default_value;
    };

    struct clap_plugin_params_t
    {
        uint32_t (*count) (const clap_plugin_t* plugin);
        bool (*get_info) (const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
        bool (*get_value) (const clap_plugin_t* plugin, clap_id param_id, double* out_value);
        // The capacity counts the terminating zero, so a buffer of 16 holds at most 15 bytes of
        // text.
        bool (*value_to_text) (const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer, uint32_t out_buffer_capacity);
        bool (*text_to_value) (const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text, double* out_value);
        // Carries parameter events both ways when no process call does it. It is called on the
        // audio thread while the plug-in is active and on the main thread otherwise, and not at
        // the same time as process.
        void (*flush) (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
    };

    typedef uint32_t clap_param_rescan_flags;
    enum
    {
        CLAP_PARAM_RESCAN_VALUES = 1 << 0,
        CLAP_PARAM_RESCAN_TEXT = 1 << 1,
        CLAP_PARAM_RESCAN_INFO = 1 << 2,
        CLAP_PARAM_RESCAN_ALL = 1 << 3,
    };
    typedef uint32_t clap_param_clear_flags;

    struct clap_host_params_t
    {
        void (*rescan) (const clap_host_t* host, clap_param_rescan_flags flags);
        // The flags have a type here but no values, since no code that includes this header needs
        // a named one.
        void (*clear) (const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
        // Asks the host to call flush or process soon; the events themselves travel in that later
        // call.
        void (*request_flush) (const clap_host_t* host);
    };

    //==============================================================================
    // Extension: state

#define CLAP_EXT_STATE "clap.state"

    /** read returns the bytes read, 0 at the end, -1 on error. */
    struct clap_istream_t
    {
        void* ctx;
        int64_t (*read) (const clap_istream_t* stream, void* buffer, uint64_t size);
    };

    /** write returns the bytes written, possibly fewer than asked, -1 on error. */
    struct clap_ostream_t
    {
        void* ctx;
        int64_t (*write) (const clap_ostream_t* stream, const void* buffer, uint64_t size);
    };

    // Both calls must loop over the stream, since one read or write may move fewer bytes than were
    // asked for.
    struct clap_plugin_state_t
    {
        bool (*save) (const clap_plugin_t* plugin, const clap_ostream_t* stream);
        bool (*load) (const clap_plugin_t* plugin, const clap_istream_t* stream);
    };

    struct clap_host_state_t
    {
        void (*mark_dirty) (const clap_host_t* host);
    };

    //==============================================================================
    // Extensions: latency, tail, render

#define CLAP_EXT_LATENCY "clap.latency"

    // In samples. The host reads it after activation, which is why ClapInstance asks for a restart
    // when the latency changes while active.
    struct clap_plugin_latency_t
    {
        uint32_t (*get) (const clap_plugin_t* plugin);
    };

    struct clap_host_latency_t
    {
        void (*changed) (const clap_host_t* host);
    };

#define CLAP_EXT_TAIL "clap.tail"

    /** A tail of INT32_MAX samples or more is infinite. */
    struct clap_plugin_tail_t
    {
        uint32_t (*get) (const clap_plugin_t* plugin);
    };

    struct clap_host_tail_t
    {
        void (*changed) (const clap_host_t* host);
    };

#define CLAP_EXT_RENDER "clap.render"

    // A fixed-width integer rather than the enum itself, because the size of an enum is up to the
    // compiler and this type is passed through the ABI.
    typedef int32_t clap_plugin_render_mode;
    enum
    {
        CLAP_RENDER_REALTIME = 0,
        CLAP_RENDER_OFFLINE = 1,
    };

    struct clap_plugin_render_t
    {
        bool (*has_hard_realtime_requirement) (const clap_plugin_t* plugin);
        bool (*set) (const clap_plugin_t* plugin, clap_plugin_render_mode mode);
    };

    //==============================================================================
    // Host extensions: thread check, log

#define CLAP_EXT_THREAD_CHECK "clap.thread-check"

    // Lets the plug-in ask which role the calling thread has now. The audio role may move between
    // threads of a pool, so a remembered thread id is no substitute.
    struct clap_host_thread_check_t
    {
        bool (*is_main_thread) (const clap_host_t* host);
        bool (*is_audio_thread) (const clap_host_t* host);
    };

#define CLAP_EXT_LOG "clap.log"

    typedef int32_t clap_log_severity;
    enum
    {
        CLAP_LOG_DEBUG = 0,
        CLAP_LOG_INFO = 1,
        CLAP_LOG_WARNING = 2,
        CLAP_LOG_ERROR = 3,
        CLAP_LOG_FATAL = 4,
        CLAP_LOG_HOST_MISBEHAVING = 5,
        CLAP_LOG_PLUGIN_MISBEHAVING = 6,
    };

    struct clap_host_log_t
    {
        void (*log) (const clap_host_t* host, clap_log_severity severity, const char* msg);
    };

    //==============================================================================
    // Extension: GUI

#define CLAP_EXT_GUI "clap.gui"
#define CLAP_WINDOW_API_X11 "x11"

    // The same underlying type as Xlib's Window, declared here so that this header does not pull
    // in the X11 headers and their macros.
    typedef unsigned long clap_xwnd;

    // The api string says which member of the union is valid, so it has to be checked before x11
    // or any other member is read.
    struct clap_window_t
    {
        const char* api;
        union
        {
            void* cocoa;
            clap_xwnd x11;
            void* win32;
            void* ptr;
        };
    };

    // The two aspect numbers form a ratio, not a size, and matter just when preserve_aspect_ratio
    // is set.
    struct clap_gui_resize_hints_t
    {
        bool can_resize_horizontally;
        bool can_resize_vertically;
        bool preserve_aspect_ratio;
        uint32_t aspect_ratio_width;
        uint32_t aspect_ratio_height;
    };

    // For an embedded window the usual order is create, set_scale, size queries or set_size,
    // set_parent, show, and at the end destroy. Calls that need an editor fail before create.
    struct clap_plugin_gui_t
    {
        bool (*is_api_supported) (const clap_plugin_t* plugin, const char* api, bool is_floating);
        bool (*get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* is_floating);
        bool (*create) (const clap_plugin_t* plugin, const char* api, bool is_floating);
        void (*destroy) (const clap_plugin_t* plugin);
        bool (*set_scale) (const clap_plugin_t* plugin, double scale);
        bool (*get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
        bool (*can_resize) (const clap_plugin_t* plugin);
        bool (*get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
        bool (*adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
        bool (*set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);
        bool (*set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);
        bool (*set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);
        void (*suggest_title) (const clap_plugin_t* plugin, const char* title);
        bool (*show) (const clap_plugin_t* plugin);
        bool (*hide) (const clap_plugin_t* plugin);
    };

    struct clap_host_gui_t
    {
        void (*resize_hints_changed) (const clap_host_t* host);
        // True means the host accepted the request, which it may carry out later.
        bool (*request_resize) (const clap_host_t* host, uint32_t width, uint32_t height);
        bool (*request_show) (const clap_host_t* host);
        bool (*request_hide) (const clap_host_t* host);
        void (*closed) (const clap_host_t* host, bool was_destroyed);
    };

    //==============================================================================
    // Extensions: timer and file-descriptor support (the host's main-thread run loop)

#define CLAP_EXT_TIMER_SUPPORT "clap.timer-support"

    // timer_id is the value register_timer wrote out, which tells apart several timers of one
    // plug-in.
    struct clap_plugin_timer_support_t
    {
        void (*on_timer) (const clap_plugin_t* plugin, clap_id timer_id);
    };

    struct clap_host_timer_support_t
    {
        bool (*register_timer) (const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
        bool (*unregister_timer) (const clap_host_t* host, clap_id timer_id);
    };

#define CLAP_EXT_POSIX_FD_SUPPORT "clap.posix-fd-support"

    typedef uint32_t clap_posix_fd_flags_t;
    enum
    {
        CLAP_POSIX_FD_READ = 1 << 0,
        CLAP_POSIX_FD_WRITE = 1 << 1,
        CLAP_POSIX_FD_ERROR = 1 << 2,
    };

    struct clap_plugin_posix_fd_support_t
    {
        void (*on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
    };

    // The descriptor itself is the key: modify_fd and unregister_fd name the registration by fd,
    // so it must be unregistered before it is closed.
    struct clap_host_posix_fd_support_t
    {
        bool (*register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
        bool (*modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
        bool (*unregister_fd) (const clap_host_t* host, int fd);
    };
}

// With 8-byte pointers: 4 + 256 + 4 + 4 = 268, padded to 272 for the pointer, which ends at 280;
// in_place_pair ends at 284, and the tail is padded to 288.
static_assert (sizeof (clap_audio_port_info_t) == 288);
// 4 + 4 + 8 = 16 up to the name, then 256 and 1024 bytes of text make 1296, and three doubles
// bring it to 1320 with no padding.
static_assert (sizeof (clap_param_info_t) == 1320);
static_assert (sizeof (clap_window_t) == 16);
