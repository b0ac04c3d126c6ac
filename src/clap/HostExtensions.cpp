/*
 * Fills a table of the host's extensions through one null-tolerant lookup, so later code tests a
 * pointer and never asks the host again. Logging goes through the same table and drops the message
 * when the host has no log.
 */
#include "clap/HostExtensions.h"

namespace zb::clap
{
namespace
{
    template <typename Extension>
    const Extension* lookUp (const clap_host_t* host, const char* id)
    {
        if (host == nullptr || host->get_extension == nullptr)
            return nullptr;
        // The cast is unchecked, so the type and the id in each call within query must name the
        // same extension.
        return static_cast<const Extension*> (host->get_extension (host, id));
    }
} // namespace

HostExtensions HostExtensions::query (const clap_host_t* host)
{
    HostExtensions e;
    e.host = host;
    e.logger = lookUp<clap_host_log_t> (host, CLAP_EXT_LOG);
    e.threadCheck = lookUp<clap_host_thread_check_t> (host, CLAP_EXT_THREAD_CHECK);
    e.params = lookUp<clap_host_params_t> (host, CLAP_EXT_PARAMS);
    e.state = lookUp<clap_host_state_t> (host, CLAP_EXT_STATE);
    e.latency = lookUp<clap_host_latency_t> (host, CLAP_EXT_LATENCY);
    e.gui = lookUp<clap_host_gui_t> (host, CLAP_EXT_GUI);
    e.timers = lookUp<clap_host_timer_support_t> (host, CLAP_EXT_TIMER_SUPPORT);
    e.fds = lookUp<clap_host_posix_fd_support_t> (host, CLAP_EXT_POSIX_FD_SUPPORT);
    return e;
}

void HostExtensions::log (clap_log_severity severity, const char* message) const
{
    // The host may offer the struct yet leave its function null.
    if (logger != nullptr && logger->log != nullptr)
        logger->log (host, severity, message);
}
} // namespace zb::clap
