/*
 * Renders the preview engine in stereo and hands it to the device's output channels. Each device
 * callback first clears the outputs, then adopts a changed project rate, then serves the buffer in
 * pieces. With equal rates a piece is rendered straight into the output buffer; otherwise the FIFO
 * is topped up at the project rate and the interpolators read from it at the device's rate. The
 * FIFO, its two positions and the interpolators belong together and are reset together.
 */
#include "audio/fallback/FallbackCallback.h"

#include <cmath>
#include <cstring>

namespace zb
{
FallbackCallback::FallbackCallback (PreviewEngine& e, double rate)
    : engine (e), wantedProjectRate (rate), projectRate (rate)
{
}

void FallbackCallback::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    deviceRate = rate > 0.0 ? rate : projectRate;
    // Twice the announced buffer, but at least 4096: an announced 512 gives 4096, an announced
    // 3000 gives 6000.
    block = juce::jmax (4096, 2 * (device != nullptr ? device->getCurrentBufferSizeSamples() : 0));

    renderBuffer.setSize (2, block);
    outputBuffer.setSize (2, block);
    fifo.setSize (2, 8 * block);
    restart();
}

// Audio in the FIFO and the interpolators' history belong to the old ratio, so both are dropped
// when the rate changes.
void FallbackCallback::restart()
{
    projectRate = wantedProjectRate.load();
    // A 44100 Hz project on a 48000 Hz device gives 0.91875; without two usable rates the audio
    // passes unconverted.
    ratio.store (projectRate > 0.0 && deviceRate > 0.0 ? projectRate / deviceRate : 1.0);
    fifo.clear();
    fifoFill = fifoRead = 0;
    for (auto& i : interpolators)
        i.reset();
}

void FallbackCallback::renderInto (juce::AudioBuffer<float>& target, int offset, int count)
{
    // The engine renders into the first samples of the buffer it is given, so each piece goes
    // through the render buffer.
    const PreviewTransport stopped;
    for (int done = 0; done < count;)
    {
        // A count of 1200 is rendered as 512, 512 and 176.
        const int n = juce::jmin (renderChunk, count - done);
        renderBuffer.clear (0, n);
        engine.render (renderBuffer, n, stopped);
        for (int c = 0; c < 2; ++c)
            target.copyFrom (c, offset + done, renderBuffer, c, 0, n);
        done += n;
    }
}

void FallbackCallback::fillFifo (int need)
{
    // The 8 extra samples are a margin for the interpolators reading ahead. Only whole blocks are
    // appended, so the loop also ends when the next one would not fit.
    while (fifoFill - fifoRead < need + 8 && fifoFill + block <= fifo.getNumSamples())
    {
        renderInto (fifo, fifoFill, block);
        fifoFill += block;
    }
}

void FallbackCallback::copyToOutputs (const juce::AudioBuffer<float>& source, float* const* outputs, int numOutputs, int offset, int count) const
{
    // Device channel 0 gets the left side; channel 1 and those above it get the right.
    for (int i = 0; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            juce::FloatVectorOperations::copy (outputs[i] + offset, source.getReadPointer (juce::jmin (i, 1)), count);
}

void FallbackCallback::audioDeviceIOCallbackWithContext (const float* const*,
                                                         int,
                                                         float* const* outputs,
                                                         int numOutputs,
                                                         int numSamples,
                                                         const juce::AudioIODeviceCallbackContext&)
{
    // Clearing first means that an early return below leaves silence instead of stale samples.
    for (int i = 0; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            juce::FloatVectorOperations::clear (outputs[i], numSamples);
    if (numSamples <= 0)
        return;

    if (wantedProjectRate.load() != projectRate)
        restart();

    const double r = ratio.load();

    // A device buffer longer than announced is served in pieces of the sizes prepared for.
    for (int offset = 0; offset < numSamples;)
    {
        const int n = juce::jmin (block, numSamples - offset);

        if (std::abs (r - 1.0) < 1e-9)
        {
            renderInto (outputBuffer, 0, n);
        }
        else
        {
            // Rounded up so the piece cannot run short: 512 device samples at 0.91875 need 470.4,
            // hence 471.
            const int need = (int) std::ceil (n * r);
            fillFifo (need);
            if (fifoFill - fifoRead < need + 8)
                return; // silence for the rest

            int used = 0;
            // Both channels run with the same ratio and length and are reset together, so the
            // count from the last one holds for both.
            for (int c = 0; c < 2; ++c)
                used = interpolators[c].process (r, fifo.getReadPointer (c, fifoRead), outputBuffer.getWritePointer (c), n);
            fifoRead += used;

            // Once more than half the FIFO has been read, the unread rest moves to the front,
            // which frees room for whole blocks behind it.
            if (fifoRead > fifo.getNumSamples() / 2)
            {
                const int unread = fifoFill - fifoRead;
                for (int c = 0; c < 2; ++c)
                    if (unread > 0)
                        std::memmove (fifo.getWritePointer (c), fifo.getReadPointer (c, fifoRead), (size_t) unread * sizeof (float));
                fifoFill = juce::jmax (0, unread);
                fifoRead = 0;
            }
        }

        copyToOutputs (outputBuffer, outputs, numOutputs, offset, n);
        offset += n;
    }
}
} // namespace zb
