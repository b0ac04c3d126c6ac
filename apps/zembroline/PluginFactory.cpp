// The plug-in wrappers and the standalone holder create the processor through this function.
#include "audio/processor/ZembrolineProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new zb::ZembrolineProcessor();
}
