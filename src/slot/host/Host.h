#pragma once

#include "slot/audition/AuditionPlayer.h"
#include "slot/host/PluginInfo.h"

#include "zb_engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace zb::slots
{
class Beacon;
}

namespace zbhost
{
class SlotParameter;

/** A user sample loaded into the engine, kept for the saved state. */
struct LoadedSample
{
    juce::MemoryBlock bytes;
    juce::String name; // file name with extension
};

/** The slot host held by each slot processor: the engine, the 64 slot parameters' mapping,
    the loaded package, the audition player and the instance's beacon.

    Threads: loads, queries and parameter operations run off the audio thread and take the
    host lock, a recursive critical section that also guards every engine call made off the
    audio thread. The audio thread (process) never takes it: it reads the slot mapping, slot
    values, pending preset and peak through atomics. DAW notifications (parameter values,
    gestures, latency, display) are always made with the host lock released, because a DAW
    may call back into the plug-in from them. */
class Host
{
public:
    static constexpr int numSlots = 64;
    static constexpr int continuousSteps = 2147483647;

    /** Creates the engine for 48000 Hz and 512 samples with nothing loaded, and the beacon
        when a message manager already exists. */
    Host (juce::AudioProcessor& processor, bool instrument);
    ~Host();

    // Slot table, written by the processor once after construction, before any audio.
    void setSlotParameter (int slot, SlotParameter* parameter);
    void setBypassParameter (juce::AudioParameterBool* parameter);
    SlotParameter* slotParameter (int slot) const noexcept;
    juce::AudioParameterBool* bypassParameter() const noexcept { return bypass; }

    // Loading (message thread; a state restore may load from whatever thread the DAW uses).
    // Each returns "" on success, else a sentence for the user.
    juce::String loadFile (const juce::File& file);
    juce::String loadPackageData (const juce::MemoryBlock& bytes, bool copyToLibrary);
    /** An empty slot name means the package's first sample slot. */
    juce::String loadSample (const juce::File& file, const juce::String& slotName);

    // Queries (any thread but the audio thread).
    bool hasPlugin() const;
    PluginInfo pluginInfo() const;
    /** The plug-in object for the face; void when nothing is loaded. */
    juce::var pluginJson() const;
    /** The most recent load or restore failure; cleared by a successful package load. */
    juce::String lastMessage() const;
    /** True once any package has loaded; never cleared. Any thread. */
    bool packageLoaded() const noexcept { return loadedOnce.load(); }

    // Slot parameters (message thread unless said).
    juce::String slotName (int slot) const;
    int slotSteps (int slot) const;
    bool isBooleanSlot (int slot) const;
    /** Any thread; -1 for an unmapped slot or a number outside 1..64. */
    int engineIndexForSlot (int slot) const noexcept;
    juce::String slotText (int slot, float normalisedValue) const;
    float slotValueForText (int slot, const juce::String& text) const;
    /** phase "begin" and "end" bracket a change gesture; anything else sets without one. */
    void setParameterById (const juce::String& parameterId, const juce::var& value, const juce::String& phase);
    juce::var currentValues() const;
    void pullParametersFromEngine();
    void setBypass (bool bypassed);
    void selectPreset (int presetIndex);
    void selectPresetById (const juce::String& presetId);
    juce::String currentPresetId() const;

    // Audio.
    /** Message or preparing thread; never concurrently with process. */
    void prepare (double sampleRate, int maximumBlockSize);
    /** Audio thread only. Renders the engine in place, applies the bypass crossfade, raises the
        peak and adds the audition. Never blocks or allocates. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead) noexcept;

    // Saved state (DAW threads, never the audio thread).
    void saveState (juce::MemoryBlock& destination) const;
    /** "" on success or when the state names no package, else a sentence. */
    juce::String restoreState (const void* data, int size);

    // Beacon (message thread).
    /** {pluginId, pluginName, version} of the loaded package, empty texts while none. */
    juce::var statusRecord() const;
    void updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties);
    /** Null when the host was built without a message manager. */
    zb::slots::Beacon* beacon() const noexcept { return slotBeacon.get(); }

    // Members the editor uses directly.
    AuditionPlayer audition;
    std::atomic<int> editorWidth { 760 }, editorHeight { 640 };
    /** Set and cleared by the editor on the message thread; always called there, after a
        package load, never after the host is gone. */
    std::function<void()> onChange;
    const bool instrument;
    /** Highest absolute output sample since the editor last exchanged it with 0. */
    std::atomic<float> peak { 0.0f };

private:
    struct EngineDeleter
    {
        void operator() (zb::Engine* e) const noexcept { zb_engine_destroy (e); }
    };
    using EnginePtr = std::unique_ptr<zb::Engine, EngineDeleter>;

    class MappingWrite;

    const ParamInfo* parameterForSlot (int slot) const;
    void setLastMessage (const juce::String& text);
    juce::String engineError (zb::Engine* engine) const;
    juce::String engineState() const;
    void notifyChanged();
    void loadRequested (const juce::var& request, std::function<void (juce::String)> done);
    juce::String tryLoadRequest (const juce::String& pluginId, const juce::String& version, const juce::String& name);
    void forwardSlots() noexcept;
    void raisePeak (float value) noexcept;

    std::array<SlotParameter*, numSlots> slots {};
    juce::AudioParameterBool* bypass = nullptr;
    juce::AudioProcessor& processor;
    EnginePtr engine;

    juce::CriticalSection lock;
    PluginInfo snapshot;
    juce::MemoryBlock packageBytes;
    std::map<juce::String, LoadedSample> samples;
    std::array<std::atomic<int>, numSlots> slotToParameter;
    std::array<std::atomic<float>, numSlots> slotValues;
    std::atomic<int> pendingPreset { -1 };
    std::atomic<bool> loadedOnce { false };
    // Non-zero writers while loads replace the package, the mapping and the slot values, and a
    // sequence that every such write moves: the audio thread forwards no slot in a block that
    // overlaps one, so values meant for one package never reach the other.
    std::atomic<int> mappingWriters { 0 };
    std::atomic<unsigned> mappingSequence { 0 };
    juce::AudioBuffer<float> dry;
    float wetMix = 1.0f;
    juce::String presetId;
    juce::String message;
    double sampleRate = 48000.0;
    int blockSize = 512;

    std::unique_ptr<zb::slots::Beacon> slotBeacon;
    std::shared_ptr<bool> alive;

    static_assert (std::atomic<float>::is_always_lock_free);
    static_assert (std::atomic<int>::is_always_lock_free);
    static_assert (std::atomic<unsigned>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE (Host)
};

} // namespace zbhost
