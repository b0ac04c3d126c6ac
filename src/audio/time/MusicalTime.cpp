/*
 * Turns a ppq position, tempo and signature into bar lines and sample offsets. nextBarOffset
 * narrows the result of nextBarLine to one block, and nextBarLine rests on the quarter, tempo and
 * rounding helpers. Positions are measured in bars from the last bar start, moved to a whole bar
 * number and converted back.
 */
#include "audio/time/MusicalTime.h"

#include <algorithm>
#include <cmath>

namespace zb
{
namespace
{
    TimeSignature normalised (TimeSignature s)
    {
        return { s.numerator > 0 ? s.numerator : 4, s.denominator > 0 ? s.denominator : 4 };
    }
} // namespace

double quarterNotesPerBar (TimeSignature signature)
{
    const auto s = normalised (signature);
    return 4.0 / (double) s.denominator * (double) s.numerator;
}

double samplesPerQuarter (double tempo, double sampleRate)
{
    // Written as negated comparisons so that NaN is turned away too.
    if (! (tempo > 0.0) || ! (sampleRate > 0.0))
        return 0.0;
    return sampleRate * 60.0 / tempo;
}

double nextBarPpq (double ppq, TimeSignature signature, std::optional<double> lastBarStart)
{
    const double q = quarterNotesPerBar (signature);
    const double c = lastBarStart.value_or (0.0);
    const double m = (ppq - c) / q;
    const double r = std::round (m);
    // The distance is scaled back to quarters, so the tolerance doesn't grow with the bar length.
    // Without it, ceil would send a position a hair past a line to the next bar.
    const double k = std::abs (m - r) * q < barLineTolerance ? r : std::ceil (m);
    return k * q + c;
}

int64_t roundToSample (double samples)
{
    // Unlike std::round, this rounds -0.5 to 0, so shifting the position by whole samples shifts
    // the result by exactly as many.
    return (int64_t) std::floor (samples + 0.5);
}

std::optional<BarLine> nextBarLine (double ppq,
                                    double tempo,
                                    double sampleRate,
                                    TimeSignature signature,
                                    std::optional<double> lastBarStart)
{
    const double spq = samplesPerQuarter (tempo, sampleRate);
    if (! (spq > 0.0) || ! std::isfinite (ppq))
        return std::nullopt;

    const double q = quarterNotesPerBar (signature);
    const double c = lastBarStart.value_or (0.0);
    const double m = (ppq - c) / q;
    const double below = std::floor (m);
    const double behind = (m - below) * q; // quarters since the last bar line
    // The half is included to match roundToSample: a line exactly 0.5 samples back gives t = -0.5,
    // which rounds to 0.
    const double k = (behind < barLineTolerance || behind * spq <= 0.5) ? below : below + 1.0;

    const double barPpq = k * q + c;
    const double t = (barPpq - ppq) * spq;
    // Keeps the cast to int64_t in range, and turns away NaN as well.
    if (! (t < 9.0e18))
        return std::nullopt;
    // At very slow tempos the tolerance can span more than half a sample, which would round below
    // 0.
    return BarLine { barPpq, std::max<int64_t> (roundToSample (t), 0) };
}

std::optional<int> nextBarOffset (double ppq,
                                  double tempo,
                                  double sampleRate,
                                  int sampleCount,
                                  TimeSignature signature,
                                  std::optional<double> lastBarStart)
{
    if (sampleCount <= 0)
        return std::nullopt;
    const auto bar = nextBarLine (ppq, tempo, sampleRate, signature, lastBarStart);
    if (! bar || bar->offset >= sampleCount)
        return std::nullopt;
    return (int) bar->offset;
}
} // namespace zb
