#pragma once

#include "net/http/HttpRequest.h"
#include "net/http/Response.h"

namespace zb::net
{
/** Largest answer body performOnce reads; a longer one ends the attempt with status 0 and
    errors::tooLarge. Answers are JSON-sized; files take the download path. */
inline constexpr juce::int64 maxAnswerBytes = 64 * 1024 * 1024;

/** Runs one attempt of the request and returns when the whole body has been read, the attempt
    failed or it was cancelled. Never throws; every failure is a Response value.

    Blocks: worker threads only, never the message thread or the audio thread. Any number of
    calls may run at once; they share nothing but a registry. The body is decoded with
    decodeForeignText. */
Response performOnce (const HttpRequest& request);

} // namespace zb::net
