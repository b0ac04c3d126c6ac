#include "bridge/stores/JsonFile.h"

#include "net/text/ForeignJson.h"
#include "net/text/ForeignText.h"

namespace zb
{
void writeJsonFile (const juce::File& file, const juce::var& value)
{
    const auto text = juce::JSON::toString (value).replace ("\r\n", "\n").replace ("\n", "\r\n");

    juce::TemporaryFile temp (file);
    bool written = false;
    {
        juce::FileOutputStream out (temp.getFile());
        written = out.openedOk() && out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        if (written)
        {
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    if (written)
        temp.overwriteTargetFileWithTemporary();
    // ~TemporaryFile deletes whatever is left of the temporary file.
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
