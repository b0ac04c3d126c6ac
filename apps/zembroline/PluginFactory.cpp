// The plug-in wrappers and the standalone holder create the processor through this function.
#include "audio/processor/ZembrolineProcessor.h"
#include "files/natives/FileNatives.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The file natives live in a library built on the bridge; every bridge made from here on carries them.
    zb::installFileNatives();
    return new zb::ZembrolineProcessor();
}
