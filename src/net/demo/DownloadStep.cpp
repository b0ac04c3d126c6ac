/*
 * Downloads one file from the service and checks that it arrived whole. The size is asked for
 * first, since it decides the announced plan and is later compared with the saved file. After the
 * download, the size, the SHA-256 and the contents of the target folder must all be right for the
 * step to succeed.
 */
#include "DemoSupport.h"

#include "net/downloads/Downloads.h"

#include <atomic>

namespace demo
{
Outcome parallelDownload (const Setup& setup)
{
    const juce::URL url (setup.base + "/files/" + setup.fileName);
    const auto target = setup.work.getChildFile ("downloads").getChildFile (setup.fileName);
    target.getParentDirectory().createDirectory();

    // Stays -1 if the probe never sets it; zero or less is treated as unknown and ends the step.
    juce::int64 size = -1;
    onWorker ([&]
              { size = zb::net::probeContentLength (url); });
    if (size <= 0)
        return { false, "the service did not tell the file's size" };

    // This only words the messages below; downloadToFile is not told about it.
    const bool inParts = size >= zb::net::downloadLimits::minParallelSize && size <= zb::net::downloadLimits::maxParallelSize;
    say ("   " + url.toString (false) + " is " + juce::String (size) + " bytes ("
         + juce::String ((double) size / 1048576.0, 1) + " MiB): "
         + (inParts ? juce::String (zb::net::downloadLimits::partCount (size)) + " ranged parts of "
                          + juce::String (zb::net::downloadLimits::partSize (size)) + " bytes, fetched at once"
                    : juce::String ("one stream")));

    bool done = false;
    juce::String error;
    // Starting at -1 lets the very first report, fifth 0, be printed too.
    std::atomic<int> shownFifths { -1 };
    const auto started = juce::Time::getMillisecondCounterHiRes();

    onWorker ([&]
              { done = zb::net::downloadToFile (
                    url, target, [&] (double fraction)
                    {
                        // Progress may come from several part threads, often: one line per fifth.
                        const int fifths = (int) (fraction * 5.0 + 1.0e-9);
                        // For example, with 1 shown, a fraction of 0.47 gives fifth 2, which is
                        // stored and printed as 47 %. A later 0.55 is still fifth 2 and prints
                        // nothing.
                        int shown = shownFifths.load();
                        while (fifths > shown)
                            if (shownFifths.compare_exchange_weak (shown, fifths))
                            {
                                say ("   progress " + juce::String (juce::roundToInt (fraction * 100.0)) + " %");
                                break;
                            } },
                    nullptr,
                    &error); });

    // Taken before hashing, so the time covers the download alone.
    const auto seconds = secondsSince (started);

    if (! done)
        return { false, "the download failed: " + error };

    const auto digest = sha256Of (target);
    say ("   saved " + target.getFullPathName() + " (" + juce::String (target.getSize()) + " bytes) in " + juce::String (seconds, 2) + " s");
    say ("   SHA-256 " + digest + (digest == setup.fileSha256 ? " matches the service's" : " differs from the service's " + setup.fileSha256));

    // The size is compared first because it tells more about a cut-off file than a digest mismatch
    // does.
    if (target.getSize() != size)
        return { false, "the saved file has " + juce::String (target.getSize()) + " bytes, not " + juce::String (size) };
    // A plain text comparison is enough: main lower-cases the expected digest, and sha256Of
    // returns lower case.
    if (digest != setup.fileSha256)
        return { false, "the SHA-256 of the saved file does not match" };

    // The download goes through a temporary file beside the target; none may be left behind.
    const auto left = target.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false);
    // The target itself is the one entry expected. Files from an earlier run in the same folder
    // would be counted too, so the scratch folder has to be fresh.
    if (left.size() != 1)
        return { false, "the downloads folder holds " + juce::String (left.size() - 1) + " file(s) besides the target" };
    return { true, juce::String (size) + " bytes in " + (inParts ? juce::String (zb::net::downloadLimits::partCount (size)) + " parts" : juce::String ("one stream")) + ", SHA-256 matches" };
}

} // namespace demo
