// The VST3 wrapper creates the processor through this function.
#include "slot/processor/FxProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new zbhost::FxProcessor();
}
