#include "net/files/ReplaceFile.h"

namespace zb::net
{
namespace
{
    juce::String temporarySuffix()
    {
        // Per thread, so two threads writing at once never pick their names from one generator.
        thread_local juce::Random random = []
        {
            juce::Random r;
            r.setSeedRandomly();
            return r;
        }();

        return "." + juce::String::toHexString ((juce::int64) (juce::uint32) random.nextInt()) + ".tmp";
    }

    bool writeNewFile (const juce::File& file, const juce::String& text)
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            return false;

        // A stream opened on a file that exists appends to it.
        if (! out.setPosition (0) || out.truncate().failed())
            return false;

        if (! out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;

        out.flush();
        return out.getStatus().wasOk();
    }
} // namespace

bool replaceFileWithText (const juce::File& target, const juce::String& text, int attempts)
{
    const auto tmp = target.getSiblingFile (target.getFileName() + temporarySuffix());

    // Deletes whatever is left of the temporary file on the way out.
    const juce::TemporaryFile cleanup (target, tmp);

    if (! writeNewFile (tmp, text))
        return false;

    // replaceFileIn renames over the target (rename(2), ReplaceFile on Windows); moveFileTo
    // would delete the target first and leave a moment with no file at all.
    for (int attempt = 0; attempt < juce::jmax (1, attempts); ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (100);

        if (tmp.replaceFileIn (target))
            return true;
    }

    return false;
}
} // namespace zb::net
