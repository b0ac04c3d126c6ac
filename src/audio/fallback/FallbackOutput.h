#pragma once

#include "audio/fallback/FallbackCallback.h"

#include <functional>
#include <memory>

namespace zb
{
/** The private system output that plays previews while the host does not (or the user asked for
    the system output): a JUCE device manager with the default output (ALSA, or JACK where a
    server runs), opened on first need and kept for later activations.

    A failed opening is logged once per distinct reason ("preview.fallback unavailable: …") and
    retried every 5 s while the output is wanted. Message thread only; the device's thread only
    runs the callback. */
class FallbackOutput
{
public:
    using DeviceManagerFactory = std::function<std::unique_ptr<juce::AudioDeviceManager>()>;

    /** active is the processor's flag: set while the device renders the previews, so the host
        path leaves them out. The factory makes the device manager (JUCE's own by default). */
    FallbackOutput (PreviewEngine& engine, std::atomic<bool>& active, DeviceManagerFactory factory = {});

    /** Removes the callback and closes the device before the engine may go. */
    ~FallbackOutput();

    /** Switches the output on or off; nowMs is the millisecond counter. */
    void update (bool wanted, double projectRate, juce::uint32 nowMs);

    bool hasDevice() const { return deviceManager != nullptr; }
    juce::AudioDeviceManager* getDeviceManager() const { return deviceManager.get(); }

    static constexpr juce::uint32 retryDelayMs = 5000;

private:
    bool open (double projectRate, juce::uint32 nowMs);

    PreviewEngine& engine;
    std::atomic<bool>& active;
    DeviceManagerFactory makeDeviceManager;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<FallbackCallback> callback;
    juce::uint32 retryTime = 0;
    juce::String lastError;
};
} // namespace zb
