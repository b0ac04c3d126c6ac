/*
 * Checks the bar-line arithmetic from its parts (quarters per bar, samples per quarter, rounding
 * to a sample) up to the functions that combine them into a bar line's ppq and sample offset.
 * Several tests loop over a table of rows and print the row on failure, so a new case is one more
 * row. The block-walking test ties the two offset functions together: scanning a timeline block by
 * block must find the same sample as one look ahead from its start.
 */
#include "audio/time/MusicalTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using zb::TimeSignature;

TEST (QuarterNotesPerBar, FollowsTheSignature)
{
    struct Row
    {
        TimeSignature sig;
        double quarters;
    };
    // Each part is replaced on its own, not the signature as a whole: { -3, 8 } counts as 4/8, so
    // 4 / 8 * 4 = 2 quarters, and { 5, -1 } counts as 5/4.
    const Row rows[] = { { { 4, 4 }, 4.0 }, { { 6, 8 }, 3.0 }, { { 7, 16 }, 1.75 }, { { 3, 2 }, 6.0 }, { { 0, 0 }, 4.0 }, { { -3, 8 }, 2.0 }, { { 5, -1 }, 5.0 } };
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ (zb::quarterNotesPerBar (r.sig), r.quarters) << r.sig.numerator << "/" << r.sig.denominator;
}

TEST (SamplesPerQuarter, IsZeroWithoutTempoOrRate)
{
    EXPECT_DOUBLE_EQ (zb::samplesPerQuarter (120, 44100), 22050.0);
    EXPECT_DOUBLE_EQ (zb::samplesPerQuarter (0, 44100), 0.0);
    EXPECT_DOUBLE_EQ (zb::samplesPerQuarter (120, 0), 0.0);
    EXPECT_DOUBLE_EQ (zb::samplesPerQuarter (-5, 48000), 0.0);
    // NaN fails every ordering comparison, so this holds only while the guard asks for "not above
    // 0" rather than "at or below 0".
    EXPECT_DOUBLE_EQ (zb::samplesPerQuarter (std::nan (""), 48000), 0.0);
}

TEST (NextBarPpq, FindsTheBarLineAtOrAfterThePosition)
{
    struct Row
    {
        double ppq;
        TimeSignature sig;
        std::optional<double> lastBar;
        double expected;
    };
    // With a tolerance of 1e-9 quarters, 1e-10 past the line at 4 is still on it, while 1e-6 past
    // moves on to 8. A bar start at 1.5 puts the next line at 1.5 + 4 = 5.5.
    const Row rows[] = {
        { 1.0, { 4, 4 }, {}, 4.0 },
        { 4.0, { 4, 4 }, {}, 4.0 },
        { 4.0 - 1e-10, { 4, 4 }, {}, 4.0 },
        { 4.0 + 1e-10, { 4, 4 }, {}, 4.0 },
        { 4.0 + 1e-6, { 4, 4 }, {}, 8.0 },
        { 2.0, { 4, 4 }, 1.5, 5.5 },
        { 0.5, { 6, 8 }, {}, 3.0 },
        { -1.0, { 4, 4 }, {}, 0.0 },
        { 1.0, { 0, 0 }, {}, 4.0 },
    };
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ (zb::nextBarPpq (r.ppq, r.sig, r.lastBar), r.expected) << r.ppq;
}

TEST (RoundToSample, RoundsHalvesUp)
{
    // 2.5 and 3.5 together rule out halves to even, which would give 2 and 4; -0.5 becoming 0
    // rules out halves away from zero.
    EXPECT_EQ (zb::roundToSample (2.5), 3);
    EXPECT_EQ (zb::roundToSample (3.5), 4);
    EXPECT_EQ (zb::roundToSample (2.4999), 2);
    EXPECT_EQ (zb::roundToSample (-0.5), 0);
    EXPECT_EQ (zb::roundToSample (-0.6), -1);
}

TEST (NextBarOffset, PlacesTheBarLineInsideTheBlock)
{
    // 120 BPM at 48000 Hz: 24000 samples per quarter, a 4/4 bar is 96000 samples.
    const double quarterPerSample = 1.0 / 24000.0;
    struct Row
    {
        const char* what;
        double ppq;
        double tempo;
        int count;
        std::optional<int> expected;
    };
    const Row rows[] = {
        { "on a bar line", 4.0, 120, 512, 0 },
        { "10 samples ahead", 4.0 - 10 * quarterPerSample, 120, 512, 10 },
        { "at the last sample", 4.0 - 511 * quarterPerSample, 120, 512, 511 },
        { "at the block's end", 4.0 - 512 * quarterPerSample, 120, 512, std::nullopt },
        { "one sample past the end", 4.0 - 513 * quarterPerSample, 120, 512, std::nullopt },
        { "in the middle of a bar", 2.0, 120, 512, std::nullopt },
        { "tempo 0", 4.0, 0, 512, std::nullopt },
        { "empty block", 4.0, 120, 0, std::nullopt },
        { "passed a third of a sample ago", 4.0 + 0.3 * quarterPerSample, 120, 512, 0 },
        { "passed a sample ago", 4.0 + 1.0 * quarterPerSample, 120, 512, std::nullopt },
    };
    for (const auto& r : rows)
        EXPECT_EQ (zb::nextBarOffset (r.ppq, r.tempo, 48000, r.count, { 4, 4 }, std::nullopt), r.expected) << r.what;
}

// A bar line that rounds onto a block boundary belongs to exactly one of the two blocks, and the
// offset found block by block matches the one found from any earlier position.
TEST (NextBarOffset, EveryBarLineLandsOnOneSampleWhateverTheBlocks)
{
    // This gives about 20785.55 samples per quarter, so bar lines fall between samples and the
    // rounding matters.
    const double rate = 44100, tempo = 127.3;
    const double spq = zb::samplesPerQuarter (tempo, rate);
    for (int blockSize : { 1, 7, 64, 511, 512 })
    {
        for (double startSample : { 0.0, 0.25, 0.5, 0.75, 1234.5, 77777.49, 77777.51 })
        {
            const double startPpq = 0.37 + startSample / spq;
            const auto early = zb::nextBarLine (startPpq, tempo, rate, { 3, 4 }, std::nullopt);
            ASSERT_TRUE (early.has_value());

            int found = 0;
            int64_t where = -1;
            // Goes on for three blocks past the expected line so that a second report of it would
            // be counted. The bar after that is some 62357 samples further, out of reach even with
            // the largest block.
            for (int64_t pos = 0; pos < early->offset + 3 * blockSize; pos += blockSize)
            {
                // Worked out from the start each time instead of summed, so rounding errors don't
                // build up over many small blocks.
                const double ppq = startPpq + (double) pos / spq;
                if (auto off = zb::nextBarOffset (ppq, tempo, rate, blockSize, { 3, 4 }, std::nullopt))
                {
                    if (found++ == 0)
                        where = pos + *off;
                }
            }
            EXPECT_EQ (found, 1) << "block " << blockSize << " start " << startSample;
            EXPECT_EQ (where, early->offset) << "block " << blockSize << " start " << startSample;
        }
    }
}

TEST (NextBarLine, KeepsTheBarsPpq)
{
    // Three quarters ahead at 22050 samples each make 66150.
    const auto bar = zb::nextBarLine (1.0, 120, 44100, { 4, 4 }, std::nullopt);
    ASSERT_TRUE (bar.has_value());
    EXPECT_DOUBLE_EQ (bar->ppq, 4.0);
    EXPECT_EQ (bar->offset, 66150);

    const auto shifted = zb::nextBarLine (2.0, 120, 44100, { 4, 4 }, 1.5);
    ASSERT_TRUE (shifted.has_value());
    EXPECT_DOUBLE_EQ (shifted->ppq, 5.5);
    EXPECT_FALSE (zb::nextBarLine (1.0, 120, 0, { 4, 4 }, std::nullopt).has_value());
}
} // namespace
