#pragma once

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zb::clap
{
/** The processor's play head under CLAP: the transport of the block being processed, as
    JUCE's position. Audio thread only: set before each processBlock, read inside it. */
class ClapPlayHead : public juce::AudioPlayHead
{
public:
    /** Audio thread only. The transport of the coming block, or null when the host gives none. */
    void setTransport (const clap_event_transport_t* transport, double sampleRate) noexcept;

    /** Audio thread only; wait-free. Nothing when the host gave no transport. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** The conversion itself, for any transport record. */
    static PositionInfo toPosition (const clap_event_transport_t& transport, double sampleRate);

private:
    const clap_event_transport_t* current = nullptr;
    double rate = 0.0;
};
} // namespace zb::clap
