#pragma once

#include "clap/ClapAbi.h"

namespace zb::clap
{
/** The host and the extensions it offers, looked up once when an instance is initialised. Any
    pointer may be null: a host that lacks an extension simply does without what it brings. */
struct HostExtensions
{
    /** Main thread: asks the host for every extension the wrapper uses. */
    static HostExtensions query (const clap_host_t* host);

    /** Any thread, as the host's log allows: writes one line to the host's log when it has one. */
    void log (clap_log_severity severity, const char* message) const;

    const clap_host_t* host = nullptr;
    const clap_host_log_t* logger = nullptr;
    const clap_host_thread_check_t* threadCheck = nullptr;
    const clap_host_params_t* params = nullptr;
    const clap_host_state_t* state = nullptr;
    const clap_host_latency_t* latency = nullptr;
    const clap_host_gui_t* gui = nullptr;
    const clap_host_timer_support_t* timers = nullptr;
    const clap_host_posix_fd_support_t* fds = nullptr;
};
} // namespace zb::clap
