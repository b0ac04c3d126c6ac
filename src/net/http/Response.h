#pragma once

#include <juce_core/juce_core.h>

namespace zb::net
{
/** The result of every HTTP operation of the service layer. Failures are values of this
    record, never exceptions: status 0 with an error sentence when no response arrived,
    "cancelled" when the caller stopped the attempt. */
struct Response
{
    /** Status of the final response (after redirects); 0 when no response was received. */
    int status = 0;

    /** The response body taken as UTF-8 text; empty when none was read. */
    juce::String body;

    /** Every response header; names compare without regard to case. A header sent several
        times holds its values joined by ", ". */
    juce::StringPairArray headers { true };

    /** Empty when the exchange completed (whatever the status), "cancelled", or a sentence
        for the user. */
    juce::String error;
};

/** The error texts the service layer reports; callers compare against these. */
namespace errors
{
    inline constexpr const char* cancelled = "cancelled";
    inline constexpr const char* noConnection = "Couldn't reach Zembroline. Check your connection.";
    inline constexpr const char* interrupted = "The connection dropped before the whole answer arrived.";
    inline constexpr const char* timedOut = "Zembroline took too long to answer.";
    inline constexpr const char* tooLarge = "The server sent more data than expected.";
    inline constexpr const char* uploadUnreadable = "The file to upload couldn't be read.";
} // namespace errors

} // namespace zb::net
