/*
 * Opens a system output on demand and connects the preview engine to it through a
 * FallbackCallback. update drives everything: it passes on the project rate, opens the device if
 * there is none, and attaches or detaches the callback. Switching off only detaches, so the next
 * activation reuses the open device. The shared active flag is changed in a fixed order around
 * attaching and detaching.
 */
#include "audio/fallback/FallbackOutput.h"

#include <cmath>

namespace zb
{
FallbackOutput::FallbackOutput (PreviewEngine& e, std::atomic<bool>& a, DeviceManagerFactory factory)
    : engine (e), active (a), makeDeviceManager (std::move (factory))
{
    if (! makeDeviceManager)
        makeDeviceManager = []
        { return std::make_unique<juce::AudioDeviceManager>(); };
}

FallbackOutput::~FallbackOutput()
{
    // The callback is detached before anything is destroyed, and the manager goes before the
    // callback object that its device thread was calling.
    if (deviceManager != nullptr && callback != nullptr)
        deviceManager->removeAudioCallback (callback.get());
    active.store (false);
    deviceManager.reset();
    callback.reset();
}

void FallbackOutput::update (bool wanted, double projectRate, juce::uint32 nowMs)
{
    if (! wanted)
    {
        if (active.load())
        {
            if (deviceManager != nullptr && callback != nullptr)
                deviceManager->removeAudioCallback (callback.get());
            // Cleared only after the callback is removed, so the flag still reads true for as long
            // as the device may render the engine.
            active.store (false);
        }
        return;
    }

    // Done before the check for an active output, so a rate change also reaches one that is
    // already playing.
    if (callback != nullptr)
        callback->setProjectRate (projectRate);

    if (active.load())
        return;

    if (deviceManager == nullptr && ! open (projectRate, nowMs))
        return;

    // Set before the callback is attached, so the flag is already up when the device first renders
    // the engine.
    active.store (true);
    deviceManager->addAudioCallback (callback.get());
}

bool FallbackOutput::open (double projectRate, juce::uint32 nowMs)
{
    if (nowMs < retryTime)
        return false;

    auto manager = makeDeviceManager();
    auto error = manager->initialiseWithDefaultDevices (0, 2);

    if (error.isEmpty())
    {
        auto setup = manager->getAudioDeviceSetup();
        // If the device accepts the project's rate, the callback can skip the interpolators.
        if (std::abs (setup.sampleRate - projectRate) > 0.5)
        {
            setup.sampleRate = projectRate;
            manager->setAudioDeviceSetup (setup, true); // a device that refuses keeps its rate
        }
        if (manager->getCurrentAudioDevice() == nullptr)
            error = "no audio output";
    }

    if (error.isNotEmpty())
    {
        // Once per reason: a machine without a device would otherwise log every 5 s.
        if (error != lastError)
            juce::Logger::writeToLog ("preview.fallback unavailable: " + error);
        lastError = error;
        retryTime = nowMs + retryDelayMs;
        return false;
    }

    lastError = {};
    auto* device = manager->getCurrentAudioDevice();
    juce::Logger::writeToLog ("preview.fallback on: " + manager->getCurrentAudioDeviceType() + " " + juce::String (device->getCurrentSampleRate())
                              + " Hz for a " + juce::String (projectRate) + " Hz project");
    // Both members are set only after success, so an existing device manager implies an existing
    // callback.
    deviceManager = std::move (manager);
    callback = std::make_unique<FallbackCallback> (engine, projectRate);
    return true;
}
} // namespace zb
