#pragma once

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace zb::clap
{
/** The processor's parameters as CLAP parameters. Ids are a 32-bit FNV-1a hash of each JUCE
    parameter id: hosts store them with automation, so they must never change for a given
    parameter id. Values are plain values in the parameter's own range (0 to 1 for a parameter
    without one); discrete parameters with whole steps are stepped. The processor's bypass
    parameter carries CLAP's bypass flag.

    Host values reach the parameters on the processing thread without locks; JUCE's listeners
    hear about them later on the main thread. Changes the plug-in makes itself travel to the
    host through a wait-free queue that processing and flushing drain. */
class ClapParameters
{
public:
    /** Main thread. */
    explicit ClapParameters (juce::AudioProcessor& processor);

    /** Any thread. */
    uint32_t count() const noexcept { return (uint32_t) entries.size(); }

    /** Main thread. */
    bool info (uint32_t index, clap_param_info_t& out) const;
    bool value (clap_id id, double& out) const;
    bool valueToText (clap_id id, double value, char* buffer, uint32_t capacity) const;
    bool textToValue (clap_id id, const char* text, double& out) const;

    /** Processing thread (audio thread while active, else main thread); wait-free. Applies
        every parameter event of the list. Returns true when any value changed. */
    bool applyEvents (const clap_input_events_t* events) noexcept;

    /** Processing thread; wait-free. Sends the queued plug-in changes to the host. */
    void drainTo (const clap_output_events_t* out) noexcept;

    /** Main thread. Tells JUCE's listeners about values the host set since the last call. */
    void notifyListenersOfHostChanges();

    /** Main thread. The plug-in changed a parameter, began or ended a gesture: queue it for the
        host. Returns false when the queue is full (the change then never reaches the host). */
    bool queueForHost (int parameterIndex, uint16_t eventType, float normalisedValue);

    /** Processing thread; wait-free. A change the processor made while processing goes
        straight into the block's output events. */
    void sendNow (const clap_output_events_t* out, int parameterIndex, uint16_t eventType, float normalisedValue) const noexcept;

    /** True while listeners are being told about host values: their echoes are not queued. */
    bool isNotifying() const noexcept { return notifying; }

    /** Audio thread; wait-free. True while the processor's own bypass parameter is on. */
    bool isBypassed() const noexcept;

    /** The id that the parameter of the given JUCE id gets, before collisions are resolved. */
    static clap_id hashId (const juce::String& parameterId);

private:
    struct Entry
    {
        clap_id id = CLAP_INVALID_ID;
        juce::AudioProcessorParameter* parameter = nullptr;
        juce::RangedAudioParameter* ranged = nullptr;
        bool stepped = false;
    };

    struct OutEvent
    {
        uint16_t type = 0;
        uint32_t index = 0;
        float normalised = 0.0f;
    };

    const Entry* find (clap_id id) const noexcept;
    void push (const clap_output_events_t* out, const OutEvent& event) const noexcept;
    double toPlain (const Entry&, float normalised) const noexcept;
    float toNormalised (const Entry&, double plain) const noexcept;

    std::vector<Entry> entries; // sorted by nothing; looked up by a linear scan of a few items
    juce::AudioProcessorParameter* bypass = nullptr;
    std::unique_ptr<std::atomic<bool>[]> changedByHost;
    std::atomic<bool> anyChangedByHost { false };
    bool notifying = false;

    juce::AbstractFifo outFifo { 512 };
    std::vector<OutEvent> outEvents = std::vector<OutEvent> (512);
};
} // namespace zb::clap
