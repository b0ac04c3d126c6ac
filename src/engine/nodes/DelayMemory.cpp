/*
 * Works out how much delay memory nodes and whole graphs need, without allocating any of it.
 * Durations become whole samples, gain a margin and are rounded up to a power of two; nodeBytes
 * turns those sizes into bytes per node, graphBytes adds them up over all copies, and checkGraph
 * compares the sum with the limit. The chorus and delay nodes size their lines with the same
 * functions, so a size changed here changes both the estimate and the allocation.
 */
#include "nodes/DelayMemory.h"

#include "graph/CompiledGraph.h"
#include "package/LoadError.h"

#include <cmath>

namespace zb::delaymem
{
namespace
{
    constexpr std::size_t maxBufferSize = std::size_t { 1 } << 40;

    // Samples from a duration; NaN and negatives give 0 so a corrupt value cannot wrap.
    std::size_t wholeSamples (double samples)
    {
        // Written as a negated comparison because NaN fails every comparison and so also ends up
        // here.
        if (! (samples > 0.0))
            return 0;
        if (samples > (double) maxBufferSize)
            return maxBufferSize;
        return (std::size_t) std::floor (samples);
    }

    double valueAt (const std::vector<double>& values, std::size_t index, double fallback)
    {
        return index < values.size() ? values[index] : fallback;
    }
} // namespace

std::size_t bufferSize (std::size_t minimum)
{
    // Capped so a nonsense rate cannot spin the doubling past the width of size_t; such a
    // size then fails to allocate and the build reports it.
    std::size_t size = 16;
    while (size < minimum && size < maxBufferSize)
        size <<= 1;
    return size;
}

std::size_t chorusLineSize (double sampleRate)
{
    // The 12 extra samples leave room for the interpolation points around the longest read. At 48
    // kHz about 2172 samples round up to 4096.
    return bufferSize (wholeSamples (0.045 * sampleRate) + 12);
}

double delayLargest (double maxTimeMs, double sampleRate)
{
    const double largest = maxTimeMs * 0.001 * sampleRate;
    // A NaN product fails the comparison and gives 2 as well.
    return largest > 2.0 ? largest : 2.0;
}

std::size_t delayLineSize (double largest)
{
    return bufferSize (wholeSamples (largest) + 12);
}

std::size_t reverbLineSize (double baseMs, double sampleRate)
{
    // For a base of 73.7 ms at 48 kHz: 5306 samples plus 12, rounded up to 8192.
    return bufferSize (wholeSamples (1.5 * baseMs * 0.001 * sampleRate) + 12);
}

std::size_t reverbPreDelaySize (double sampleRate)
{
    return bufferSize (wholeSamples (0.2 * sampleRate) + 12);
}

int saturateFactor (double option)
{
    // Has to read the option just as saturateLatency does, so that factor and latency belong to
    // the same setting.
    const int index = (int) option;
    return index == 1 ? 2 : index == 2 ? 4
                                       : 1;
}

int saturateLatency (double option)
{
    const int index = (int) option;
    return index == 1 ? 15 : index == 2 ? 19
                                        : 0;
}

std::size_t saturateDryLineSize (int latency)
{
    // Latencies of 15 and 19 both round up to 32 samples; 0 gives 16.
    return bufferSize ((std::size_t) latency + 8);
}

std::size_t nodeBytes (const std::string& type, const std::vector<double>& values, double sampleRate)
{
    if (type == "chorus@1")
        return 2 * chorusLineSize (sampleRate) * sizeof (float);
    // Index 6 and the fallback of 2000 ms must agree with maxTime in the delay node. At that
    // default and 48 kHz, two lines of 131072 floats take 1 MiB.
    if (type == "delay@1")
        return 2 * delayLineSize (delayLargest (valueAt (values, 6, 2000.0), sampleRate)) * sizeof (float);
    if (type == "reverb@1")
    {
        std::size_t samples = reverbPreDelaySize (sampleRate);
        for (double base : reverbBaseMs)
            samples += reverbLineSize (base, sampleRate);
        return samples * sizeof (float);
    }
    if (type == "saturate@1")
    {
        // Two dry lines plus the oversampler's up and down lines (31 and 17 taps) per channel;
        // each of those lines stores its values twice so a filter reads them contiguously.
        const double option = valueAt (values, 5, 0.0);
        // The oversampler's 3072 bytes are counted whatever the option, so a node without
        // oversampling is estimated at 128 bytes more than that.
        return 2 * saturateDryLineSize (saturateLatency (option)) * sizeof (float)
               + 2 * 2 * 2 * (31 + 17) * sizeof (double);
    }
    return 0;
}

std::size_t graphBytes (const CompiledGraph& graph, double sampleRate)
{
    // With no voice nodes in the order the pool is empty, and voice-section nodes then count zero
    // times.
    const std::size_t poolSize = graph.voiceOrder.empty() ? 0 : (std::size_t) graph.voiceConfig.voices + 2;
    auto copies = [&] (int node)
    {
        // An index outside the node list counts as a single copy instead of being looked up.
        const bool inVoice = node >= 0 && (std::size_t) node < graph.nodes.size() && graph.nodes[(std::size_t) node].section == "voice";
        return inVoice ? poolSize : 1;
    };

    std::size_t total = 0;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i)
        total += copies ((int) i) * nodeBytes (graph.nodes[i].type, graph.nodes[i].values, sampleRate);
    // Each compensated link holds two channels of compensation + 1 floats. With 8 voices and a
    // compensation of 15 that is 10 * 2 * 16 * 4 = 1280 bytes.
    for (const auto& link : graph.audioLinks)
        if (link.compensation > 0)
            total += copies (link.targetNode) * 2 * ((std::size_t) link.compensation + 1) * sizeof (float);
    return total;
}

void checkGraph (const CompiledGraph& graph, double sampleRate)
{
    // A graph of exactly the limit still passes.
    if (graphBytes (graph, sampleRate) > maxInstanceBytes)
        throw LoadError ("graph", "delay lines need more than 256 MB at this sample rate");
}
} // namespace zb::delaymem
