#include "bridge/stores/JsonFile.h"

#include "net/files/ReplaceFile.h"
#include "net/text/ForeignJson.h"
#include "net/text/ForeignText.h"

namespace zb
{
void writeJsonFile (const juce::File& file, const juce::var& value)
{
    const auto text = juce::JSON::toString (value).replace ("\r\n", "\n").replace ("\n", "\r\n");

    // A few tries: on Windows a reader holding the file open makes the rename fail for a moment,
    // and a store's save is not repeated later.
    net::replaceFileWithText (file, text, 5);
}

juce::var readJsonFile (const juce::File& file)
{
    if (file == juce::File() || file.isDirectory() || ! file.existsAsFile())
        return juce::var::undefined();

    // The user or another program may have written the file: its bytes become text only
    // through the decoder. JUCE's parser accepts an empty or blank text as a void value; that
    // is no JSON either.
    juce::MemoryBlock bytes;
    juce::var parsed;
    if (! file.loadFileAsData (bytes) || net::parseForeignJson (net::decodeForeignText (bytes), parsed).failed() || parsed.isVoid())
        return juce::var::undefined();

    return parsed;
}

void SnapshotWriter::write (std::uint64_t ticket, const juce::var& snapshot)
{
    const std::lock_guard<std::mutex> lock (writeMutex);
    if (ticket < written)
        return;

    writeJsonFile (file, snapshot);
    written = ticket;
}
} // namespace zb
