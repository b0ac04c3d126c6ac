#include "slot/library/LibraryFolders.h"

namespace zbhost
{
juce::File libraryRoot()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("ZB_LIBRARY_DIR", {});
    if (configured.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (configured);

    auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // Without a Documents folder the library stays in the user's home rather than the
    // working directory of whatever DAW loaded us.
    if (documents == juce::File())
        documents = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return documents.getChildFile ("Zembroline");
}

juce::File pluginsFolder()
{
    return libraryRoot().getChildFile ("Plugins");
}

} // namespace zbhost
