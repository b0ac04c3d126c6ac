/*
 * Runs desktop helper programs to show a file in the file manager: a D-Bus call first and, unless
 * that exits with 0, xdg-open on a folder. Both commands carry the path as a URI from fileUri, so
 * a quote in a file name can't end the quoted list in the ShowItems argument.
 */
#include "files/natives/Reveal.h"

namespace zb
{
juce::String fileUri (const juce::File& file)
{
    const auto utf8 = file.getFullPathName().toStdString();
    juce::String uri ("file://");
    for (unsigned char c : utf8)
    {
        // The test against 0x80 keeps the bytes of multi-byte UTF-8 characters out of this branch,
        // so "é" goes out as "%C3%A9".
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
            uri << (char) c;
        else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            uri << (char) c;
        else
            uri << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }
    return uri;
}

juce::StringArray showItemsCommand (const juce::File& item)
{
    return { "gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path", "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems", "['" + fileUri (item) + "']", "" };
}

juce::StringArray openFolderCommand (const juce::File& item)
{
    return { "xdg-open", fileUri (item.isDirectory() ? item : item.getParentDirectory()) };
}

void revealInFileManager (const juce::File& item)
{
    juce::ChildProcess call;
    if (call.start (showItemsCommand (item), 0) && call.waitForProcessToFinish (5000) && call.getExitCode() == 0)
        return;
    // Also reached when the five seconds ran out, so a call still running is ended before the
    // fallback starts.
    call.kill();

    juce::ChildProcess open;
    if (open.start (openFolderCommand (item), 0))
        open.waitForProcessToFinish (5000);
}
} // namespace zb
