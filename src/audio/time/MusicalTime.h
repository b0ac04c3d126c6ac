#pragma once

#include <cstdint>
#include <optional>

/** The host's musical position turned into sample counts and bar lines.

    Stateless and wait-free: safe on any thread, the audio thread included. Capture and preview
    both find their bar-line sample through nextBarLine, so a capture and a preview armed for the
    same bar start on the same sample. */
namespace zb
{
/** A numerator or denominator that is not above 0 counts as 4. */
struct TimeSignature
{
    int numerator = 4;
    int denominator = 4;
};

/** Bar lines closer than this (in quarter notes) to a position count as on it. */
constexpr double barLineTolerance = 1e-9;

/** 4 / denominator * numerator. */
double quarterNotesPerBar (TimeSignature signature);

/** rate * 60 / tempo; 0 when either is not above 0. */
double samplesPerQuarter (double tempo, double sampleRate);

/** The ppq of the bar line at or after ppq; bar lines count from lastBarStart (else ppq 0). */
double nextBarPpq (double ppq, TimeSignature signature, std::optional<double> lastBarStart);

/** The one rounding rule for sample offsets of musical events: the nearest sample, halves up. */
int64_t roundToSample (double samples);

/** The next bar line seen from a position: its ppq and its offset in samples. */
struct BarLine
{
    double ppq = 0.0;
    int64_t offset = 0;
};

/** The bar line whose nearest sample is at or after the current one. A bar line that passed at
    most half a sample ago rounds to offset 0, so the block that holds that sample takes it and
    the block before, whose end it rounds to, does not. No result when tempo or rate is not
    above 0. */
std::optional<BarLine> nextBarLine (double ppq,
                                    double tempo,
                                    double sampleRate,
                                    TimeSignature signature,
                                    std::optional<double> lastBarStart);

/** The sample index inside the coming block of sampleCount samples at which the next bar line
    falls, or no result. */
std::optional<int> nextBarOffset (double ppq,
                                  double tempo,
                                  double sampleRate,
                                  int sampleCount,
                                  TimeSignature signature,
                                  std::optional<double> lastBarStart);
} // namespace zb
