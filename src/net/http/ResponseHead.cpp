/*
 * Builds the status and headers of one answer from raw header lines. take remembers its place
 * between calls in status, done and lastName, so lines must come one per call and in the order
 * received.
 */
#include "net/http/ResponseHead.h"

#include "net/text/ForeignText.h"

namespace zb::net
{
ResponseHead::Line ResponseHead::take (const void* data, size_t size)
{
    const auto line = decodeForeignText (data, size);

    // Tested before done, so a status line that follows a finished answer starts a new one instead
    // of counting as a trailer.
    if (line.startsWith ("HTTP/"))
    {
        status = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
        headers.clear();
        lastName.clear();
        done = false;
        return Line::status;
    }

    if (done)
        return Line::trailer;

    if (line.trim().isEmpty())
    {
        // done stays false here, so the final answer's lines are still read as headers.
        if (status < 200)
            return Line::interimEnd;

        done = true;
        return Line::end;
    }

    if (line[0] == ' ' || line[0] == '\t')
    {
        if (lastName.isNotEmpty())
            headers.set (lastName, headers[lastName] + " " + line.trim());
        return Line::header;
    }

    auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
    auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
    if (name.isEmpty())
        return Line::header;

    if (headers.containsKey (name))
        headers.set (name, headers[name] + ", " + value);
    else
        headers.set (name, value);

    lastName = name;
    return Line::header;
}

} // namespace zb::net
