#pragma once

#include <juce_core/juce_core.h>

namespace zb::net
{
/** The status and headers of one HTTP hop, built from the header lines as the transport hands
    them over: raw bytes, line end included. Each line is decoded with decodeForeignText before
    any string operation, so a server's bytes never reach JUCE unchecked.

    Not thread-safe: the transfer's thread only. */
class ResponseHead
{
public:
    /** What a line meant. */
    enum class Line
    {
        status, ///< a status line began a new answer; earlier headers are forgotten
        header, ///< a header, a folded continuation, or a line that was ignored
        interimEnd, ///< the empty line after an interim 1xx answer; the real one follows
        end, ///< the empty line after a final answer's headers
        trailer ///< anything after the end (the trailers of a chunked body)
    };

    /** Takes one header line. */
    Line take (const void* data, size_t size);

    /** Status of the latest status line; 0 before one arrived. */
    int status = 0;

    /** Headers of the latest answer; names compare without regard to case, a header sent
        several times holds its values joined by ", ". */
    juce::StringPairArray headers { true };

    /** True once the final answer's headers have ended. */
    bool done = false;

private:
    juce::String lastName;
};

} // namespace zb::net
