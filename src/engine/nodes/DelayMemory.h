#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zb
{
struct CompiledGraph;

/** Sizes of the delay lines of the effect kinds, and the memory one node of a kind takes.

    The node kinds size their lines with these functions, so the estimate a loader makes
    before building an instance is exactly what the instance will allocate. Pure; any thread.
*/
namespace delaymem
{
    /** Upper bound on the delay-line memory of one instance (every voice's copies included),
        so a package cannot make a build allocate gigabytes at a high sample rate. */
    constexpr std::size_t maxInstanceBytes = std::size_t { 256 } << 20;

    /** A power of two of at least 16 and at least minimum; positions wrap by masking. */
    std::size_t bufferSize (std::size_t minimum);

    /** Samples of one chorus line: 45 ms of modulated delay and the interpolation margin. */
    std::size_t chorusLineSize (double sampleRate);

    /** Largest delay of a delay node in samples (at least 2) for its maxTime in ms. */
    double delayLargest (double maxTimeMs, double sampleRate);

    /** Samples of one delay-node line for its largest delay. */
    std::size_t delayLineSize (double largest);

    /** Samples of one reverb feedback line of base length baseMs (size 100 stretches it 1.5 times). */
    std::size_t reverbLineSize (double baseMs, double sampleRate);

    /** Samples of the reverb's pre-delay line (200 ms). */
    std::size_t reverbPreDelaySize (double sampleRate);

    /** Base lengths of the reverb's eight feedback lines, in ms. */
    constexpr double reverbBaseMs[8] = { 29.7, 37.1, 41.1, 43.7, 53.3, 59.9, 67.1, 73.7 };

    /** Oversampling factor (1, 2, 4) and latency (0, 15, 19 samples) of the saturator's
        "oversample" option index; an index out of range counts as no oversampling. */
    int saturateFactor (double option);
    int saturateLatency (double option);

    /** Samples of the saturator's dry line for its latency. */
    std::size_t saturateDryLineSize (int latency);

    /** Bytes of delay lines one node of the given type id allocates in prepare, from its
        compiled values (static parameters in definition order); 0 for kinds without lines. */
    std::size_t nodeBytes (const std::string& type, const std::vector<double>& values, double sampleRate);

    /** Bytes of delay lines and compensation delays an instance of the graph allocates at the
        rate: every voice-section node and link counted once per voice of the pool (voices + 2). */
    std::size_t graphBytes (const CompiledGraph& graph, double sampleRate);

    /** Refuses a graph whose instance would exceed maxInstanceBytes, with a LoadError at
        "graph". Loading thread; may allocate. */
    void checkGraph (const CompiledGraph& graph, double sampleRate);
} // namespace delaymem
} // namespace zb
