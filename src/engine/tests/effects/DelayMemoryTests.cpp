// operator new is replaced for this test executable: it adds up the bytes a thread asks for
// while counting is switched on, so the estimate can be held against what prepare allocates.

#include "graph/CompiledGraph.h"
#include "graph/EngineProfile.h"
#include "nodes/DelayMemory.h"
#include "nodes/Node.h"
#include "nodes/NodeRegistry.h"
#include "package/LoadError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

// This file replaces the global allocation functions with malloc and free to count calls;
// GCC takes the pair for a mismatch.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace
{
// Thread-local, so whatever other threads allocate during a measurement stays out of the total.
thread_local bool counting = false;
thread_local std::size_t allocatedBytes = 0;
} // namespace

void* operator new (std::size_t size)
{
    // Adds the size the caller asked for, not the possibly larger block malloc reserves, so the
    // total can be compared with a computed byte count.
    if (counting)
        allocatedBytes += size;
    // malloc (0) may return null, which would end in bad_alloc here, while operator new has to
    // return a valid pointer for size zero. Asking for one byte avoids that.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Forwards to the single-object form, so an array allocation is counted once and by the same rule.
void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

using namespace zb::delaymem;

TEST (DelayMemory, BuffersArePowersOfTwoOfAtLeastSixteen)
{
    // 16 stays as it is and 17 rounds up to 32. size_t has no power of two at or above SIZE_MAX,
    // so rounding up must stop somewhere: the result is held at 2^40.
    const std::pair<size_t, size_t> cases[] = { { 0, 16 }, { 16, 16 }, { 17, 32 }, { 1000, 1024 }, { 96012, 131072 }, { SIZE_MAX, size_t { 1 } << 40 } };
    for (const auto& [minimum, size] : cases)
        EXPECT_EQ (bufferSize (minimum), size) << minimum;
}

struct BytesCase
{
    const char* type;
    // In the order of the node definition's parameters. An empty list reaches nodeBytes as it is,
    // while the node gets it padded with zeros.
    std::vector<double> values;
    double sampleRate;
    size_t bytes;
};

class DelayMemoryOfNode : public ::testing::TestWithParam<BytesCase>
{
};

TEST_P (DelayMemoryOfNode, IsWhatTheNodeAllocates)
{
    const auto& c = GetParam();
    EXPECT_EQ (nodeBytes (c.type, c.values, c.sampleRate), c.bytes) << c.type;

    // prepare allocates the lines and, besides them, only small tables (filter taps, sync beats).
    const zb::NodeDef* def = zb::engineProfile().findNode (c.type);
    auto node = zb::createNode (c.type);
    ASSERT_TRUE (def != nullptr && node != nullptr) << c.type;
    node->def = def;
    node->values = c.values;
    node->values.resize (def->params.size());
    node->params.resize (def->params.size());
    node->inputs.resize (def->inputs.size());
    node->outputs.resize (def->outputs.size());
    // Counting brackets prepare alone. Creating the node and resizing its vectors allocate too,
    // and would push the total past the 1024 bytes of slack below.
    allocatedBytes = 0;
    counting = true;
    node->prepare (c.sampleRate);
    counting = false;
    // The lower limit shows that the estimate is not too high, the upper one that prepare takes no
    // further line. For kinds with an estimate of 0, only the upper limit tests anything.
    EXPECT_GE (allocatedBytes, c.bytes) << c.type;
    EXPECT_LT (allocatedBytes, c.bytes + 1024) << c.type;
}

// Only maxTime varies, because it sets the line length. With maxTime 10 the time of 375 ms would
// need 18000 samples, yet the expected line has 512.
static const std::vector<double> delayValues (double maxTime) { return { 375, 0, 35, 0, 8000, 30, maxTime }; }

// Delay sizes are two lines of 4-byte samples: 2000 ms at 48 kHz is 96000 samples, rounded up to
// 131072, and 4000 ms at 192 kHz is 768000, rounded up to 1048576. 0.001 ms is less than one
// sample and gets the minimum of 16.
INSTANTIATE_TEST_SUITE_P (Kinds,
                          DelayMemoryOfNode,
                          ::testing::Values (BytesCase { "delay@1", delayValues (2000), 48000, 2 * 131072 * 4 },
                                             BytesCase { "delay@1", delayValues (4000), 192000, 2 * 1048576 * 4 },
                                             BytesCase { "delay@1", delayValues (10), 48000, 2 * 512 * 4 },
                                             BytesCase { "delay@1", delayValues (0.001), 48000, 2 * 16 * 4 },
                                             BytesCase { "chorus@1", {}, 48000, 2 * 4096 * 4 },
                                             BytesCase { "reverb@1", {}, 48000, (5 * 4096 + 3 * 8192 + 16384) * 4 },
                                             BytesCase { "saturate@1", { 0, 6, 0, 0, 100, 2 }, 48000, 2 * 32 * 4 + 8 * 48 * 8 },
                                             BytesCase { "svf@1", {}, 192000, 0 },
                                             BytesCase { "osc@1", {}, 48000, 0 }));

TEST (DelayMemory, NonsenseRatesGiveTheSmallestLines)
{
    // NaN compares false with everything, so it can slip past a range check that catches zero and
    // negative rates. That is why it has its own entry.
    for (double rate : { 0.0, -48000.0, std::nan ("") })
    {
        EXPECT_EQ (chorusLineSize (rate), 16u) << rate;
        EXPECT_EQ (delayLineSize (delayLargest (2000, rate)), 16u) << rate;
        EXPECT_EQ (reverbPreDelaySize (rate), 16u) << rate;
    }
}

TEST (DelayMemory, ABusyInstanceAtAHighRateWouldExceedTheBound)
{
    // Sixteen voices (plus two fading) of a graph with 64 four-second delays at 192 kHz.
    const size_t perNode = nodeBytes ("delay@1", delayValues (4000), 192000);
    // One such node takes 8 MiB, so 18 * 64 of them need 9216 MiB. In the line below a node takes
    // 1 MiB, and 18 * 4 of them need 72 MiB.
    EXPECT_GT (18 * 64 * perNode, maxInstanceBytes);
    EXPECT_LT (18 * 4 * nodeBytes ("delay@1", delayValues (2000), 48000), maxInstanceBytes);
}

namespace
{
zb::CompiledGraph graphOf (int voices, int voiceDelays, int mainDelays, double maxTime)
{
    zb::CompiledGraph g;
    g.voiceConfig.voices = voices;
    auto add = [&] (const char* section)
    {
        zb::CompiledNode n;
        n.type = "delay@1";
        n.section = section;
        n.values = delayValues (maxTime);
        g.nodes.push_back (n);
        // The order lists hold indices into g.nodes, so the index is taken right after the push.
        return (int) g.nodes.size() - 1;
    };
    for (int i = 0; i < voiceDelays; ++i)
        g.voiceOrder.push_back (add ("voice"));
    for (int i = 0; i < mainDelays; ++i)
        g.mainOrder.push_back (add ("main"));
    return g;
}
} // namespace

TEST (DelayMemory, VoiceNodesCountOncePerPooledVoice)
{
    const size_t one = nodeBytes ("delay@1", delayValues (2000), 48000);
    // Eight voices plus two fading make ten copies of both voice delays, and the main delay counts
    // once: 21 lines pairs of 1 MiB.
    EXPECT_EQ (graphBytes (graphOf (8, 2, 1, 2000), 48000), (10 * 2 + 1) * one);
    EXPECT_EQ (graphBytes (graphOf (8, 0, 3, 2000), 48000), 3 * one);

    auto g = graphOf (4, 1, 0, 2000);
    zb::AudioLink link;
    link.targetNode = 0;
    // A compensation of 15 samples takes a 16-sample line per channel. The link ends at a voice
    // node, so these 128 bytes also count for all 4 + 2 pooled voices.
    link.compensation = 15;
    g.audioLinks.push_back (link);
    EXPECT_EQ (graphBytes (g, 48000), 6 * (one + 2 * 16 * sizeof (float)));
}

TEST (DelayMemory, AGraphBeyondTheBoundIsRefusedWithItsReason)
{
    // At 48 kHz a 4000 ms delay takes 2 MiB, so 18 * 4 + 4 nodes need 152 MiB and stay under the
    // bound.
    EXPECT_NO_THROW (checkGraph (graphOf (16, 4, 4, 4000), 48000));
    try
    {
        checkGraph (graphOf (16, 64, 0, 4000), 192000);
        FAIL() << "accepted";
    }
    catch (const zb::LoadError& e)
    {
        EXPECT_STREQ (e.what(), "graph: delay lines need more than 256 MB at this sample rate");
    }
}
