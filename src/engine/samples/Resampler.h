#pragma once

#include <vector>

namespace zb
{

/** Windowed-sinc sample-rate conversion (Blackman window, 16 zero crossings each side).

    The cutoff sits at 0.95 of the lower Nyquist frequency, so downsampling is low-passed
    before decimation. A convolution of about 32/g multiply-adds per output sample: control
    thread only, never during rendering. Equal rates copy; empty input gives empty output.
    The output has floor(n x targetRate / sourceRate) samples. Between whole rates with a
    short common period (44.1 and 48 kHz: 160 phases) the kernel is tabulated once per phase;
    other rates evaluate it at every tap. Both give the same samples to within one float ulp.
    Long conversions are split across a few worker threads that are joined before returning.
    May allocate: never on the audio thread.
*/
std::vector<float> resampleSinc (const std::vector<float>& samples, double sourceRate, double targetRate);

/** The same conversion with the kernel evaluated at every tap, whatever the rates: the
    reference the tabulated kernel is measured against. May allocate: never on the audio thread.
*/
std::vector<float> resampleSincDirect (const std::vector<float>& samples, double sourceRate, double targetRate);

/** The same conversion for two channels of equal length at once; the filter weights are
    computed once per output sample for both.
    May allocate: never on the audio thread.
*/
void resampleSincStereo (const std::vector<float>& left,
                         const std::vector<float>& right,
                         double sourceRate,
                         double targetRate,
                         std::vector<float>& outLeft,
                         std::vector<float>& outRight);

/** Output length of a conversion of n samples. */
std::size_t resampledLength (std::size_t n, double sourceRate, double targetRate);

} // namespace zb
