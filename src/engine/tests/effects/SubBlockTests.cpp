/*
 * Runs one pair of tests over a list of effect kinds: output must not depend on how the render is
 * split into blocks, and must stay finite on a loud square wave. Both tests are driven by the same
 * table of type and settings, so adding a row there covers a new kind in both.
 */
#include "NodeRig.h"

#include <gtest/gtest.h>

#include <random>

using namespace fx;

namespace
{
// A sine with noise on top, peaking at no more than about 0.9. The two channels use different
// frequencies and noise draws, so a channel mix-up would show; the seed sets apart the two inputs.
Stereo music (size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    Stereo s (length);
    for (size_t n = 0; n < length; ++n)
    {
        const double t = (double) n / 48000.0;
        s.left[n] = (float) (0.4 * std::sin (2 * pi * 220 * t)) + u (random);
        s.right[n] = (float) (0.4 * std::sin (2 * pi * 331 * t)) + u (random);
    }
    return s;
}
} // namespace

struct KindCase
{
    const char* type;
    Settings settings;
};

class EveryEffectKind : public ::testing::TestWithParam<KindCase>
{
};

// A voice starting mid-chunk splits the chunk into sub-blocks; the node's state must carry
// across them exactly as across whole chunks.
TEST_P (EveryEffectKind, RendersTheSameInSubBlocksAsInWholeChunks)
{
    const auto& c = GetParam();
    // Two rigs with equal settings and separate state get the same inputs. Only the list of splits
    // differs, so a mismatch points to state handled wrongly at a block boundary.
    NodeRig whole (c.type, c.settings), split (c.type, c.settings);
    const auto a = music (4800, 1), b = music (4800, 2);
    std::vector<const Stereo*> ins { &a, &b };
    const auto expected = whole.render (ins);
    const auto got = split.render (ins, { 1, 7, 20, 31 });
    // Exact equality is intended: a tolerance could hide a small jump in a smoother or delay
    // position.
    EXPECT_EQ (got.left, expected.left) << c.type;
    EXPECT_EQ (got.right, expected.right) << c.type;
}

TEST_P (EveryEffectKind, OutputStaysFiniteOnFullScaleInput)
{
    const auto& c = GetParam();
    NodeRig rig (c.type, c.settings);
    Stereo loud (9600);
    // Integer division flips the sign every 7 samples: 0 to 6 give 1, 7 to 13 give -1, and so on,
    // a full-scale square wave with a period of 14 samples.
    for (size_t n = 0; n < loud.size(); ++n)
        loud.left[n] = loud.right[n] = (n / 7) % 2 == 0 ? 1.0f : -1.0f;
    const auto out = rig.render (std::vector<const Stereo*> { &loud, &loud });
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_TRUE (std::isfinite (out.left[n]) && std::isfinite (out.right[n])) << c.type << " sample " << n;
}

// High resonance, feedback and decay make the state last long, so an error in carrying it over
// reaches many later samples.
INSTANTIATE_TEST_SUITE_P (Kinds,
                          EveryEffectKind,
                          ::testing::Values (KindCase { "svf@1", { { "mode", 3 }, { "cutoff", 1200 }, { "res", 95 } } },
                                             KindCase { "eq@1", { { "type", 1 }, { "freq", 300 }, { "gain", 18 }, { "q", 4 } } },
                                             KindCase { "gain@1", { { "gain", 6 }, { "amp", 0.7 } } },
                                             KindCase { "mix@1", { { "mix", 35 } } },
                                             KindCase { "width@1", { { "width", 160 }, { "pan", -30 } } },
                                             KindCase { "saturate@1", { { "mode", 1 }, { "drive", 24 }, { "tone", 40 }, { "mix", 70 }, { "oversample", 2 } } },
                                             KindCase { "chorus@1", { { "rate", 5 }, { "depth", 100 }, { "feedback", 90 } } },
                                             KindCase { "delay@1", { { "time", 3.3 }, { "feedback", 95 }, { "mode", 1 } } },
                                             KindCase { "reverb@1", { { "size", 100 }, { "decay", 20 }, { "predelay", 3 } } }),
                          [] (const auto& info)
                          { return caseName (info.param.type); });
