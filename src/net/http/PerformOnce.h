#pragma once

#include "net/http/HttpRequest.h"
#include "net/http/Response.h"

namespace zb::net
{
/** Runs one attempt of the request and returns when the whole body has been read, the attempt
    failed or it was cancelled. Never throws; every failure is a Response value.

    Blocks: worker threads only, never the message thread or the audio thread. Any number of
    calls may run at once; they share nothing but a registry. */
Response performOnce (const HttpRequest& request);

} // namespace zb::net
