/*
 * Turns queued events and commands into audio. The queue functions stamp an event with a sample
 * time and put it in one list; render sorts that list, walks the host block in pieces that stop at
 * chunk boundaries and at the next waiting MIDI event, and finally drops what was consumed.
 * Commands, parameters, presets and transport take effect at chunk starts, MIDI at its own sample.
 * Two instances can sound at once: current, and fading, which is blended out and then retired. The
 * running count in total ties event times, chunk position and beat position together.
 */
#include "Engine.h"

#include "package/ParsedPlugin.h"
#include "runtime/ParameterMapping.h"
#include "runtime/PluginInstance.h"

#include <algorithm>

namespace zb
{

void Engine::queueEvent (const EngineEvent& e, int offset) noexcept
{
    EngineEvent stamped = e;
    // Times are absolute sample counts, so an event can outlive the block it was queued for. With
    // total at 1000, an offset of 20 gives 1020, and a negative offset gives 1000.
    stamped.time = total + std::max (offset, 0);
    events.add (stamped);
}

void Engine::queueNormalizedParameter (int index, double normalized, int offset) noexcept
{
    // Converted for the instance the change will land on: after a load that is the new one,
    // even while it still waits in the command ring. Never the loaded-package pointer, which
    // the control thread replaces.
    const PluginInstance* target = handedOver.load (std::memory_order_acquire);
    // A full list is checked before the mirror is written; otherwise the mirror would show a value
    // whose event was never queued.
    if (target == nullptr || index < 0 || index >= maxParameters || events.isFull())
        return;
    const auto& params = target->plugin().manifest.parameters;
    if ((size_t) index >= params.size())
        return;

    EngineEvent e;
    e.kind = EngineEvent::parameter;
    e.index = index;
    e.generation = target->generation;
    // The event carries both forms: applyParameter uses the converted value while the generation
    // still matches, and converts the normalized one again when it does not.
    e.a = fromNormalized (params[(size_t) index], normalized);
    e.b = normalized;
    setMirror (index, e.a);
    queueEvent (e, offset);
}

void Engine::applyParameter (const EngineEvent& e) noexcept
{
    if (current == nullptr)
        return;

    double value = e.a;
    if (e.generation != current->generation)
    {
        // Queued before the current instance was handed over (a load came between): its own
        // package converts the value.
        const auto& params = current->plugin().manifest.parameters;
        if (e.index < 0 || (size_t) e.index >= params.size())
            return;
        value = fromNormalized (params[(size_t) e.index], e.b);
    }
    // The last argument is true until the instance has been through its first chunkStart, which
    // sets currentStarted at its end.
    current->setParameter (e.index, value, ! currentStarted);

    // The mirror already holds the value from queueing; written again so that it ends at what
    // the instance plays even when a load or a restored state came between, or when changes
    // were queued out of time order.
    setMirror (e.index, value);
}

void Engine::queuePreset (int index, int offset) noexcept
{
    EngineEvent e;
    e.kind = EngineEvent::preset;
    e.index = index;
    queueEvent (e, offset);
}

void Engine::queueMidi (const unsigned char* bytes, int length, int offset) noexcept
{
    if (bytes == nullptr || length <= 0)
        return;
    EngineEvent e;
    e.kind = EngineEvent::midi;
    // Bytes after the third are dropped, so longer messages are cut short.
    for (int i = 0; i < std::min (length, 3); ++i)
        e.bytes[i] = bytes[i];
    queueEvent (e, offset);
}

void Engine::queueTransport (double newBpm, double ppq, bool isPlaying, int offset) noexcept
{
    EngineEvent e;
    e.kind = EngineEvent::transport;
    e.a = newBpm;
    // The beat position holds for the event's own time; chunkStart extrapolates from that pair.
    e.b = ppq;
    e.flag = isPlaying ? 1u : 0u;
    queueEvent (e, offset);
}

// Drains the command ring. It runs only from chunkStart, so instances and sample buffers are not
// swapped in the middle of a chunk. Whatever is displaced goes to retire instead of being deleted
// here.
void Engine::processCommands() noexcept
{
    EngineCommand c;
    while (commands.pop (c))
    {
        switch (c.kind)
        {
            case EngineCommand::installInstance:
            {
                auto* next = static_cast<PluginInstance*> (c.object);
                if (current == nullptr || currentStarted)
                {
                    // There is room for one outgoing instance only, so a load that arrives during
                    // a fade cuts the oldest one off.
                    if (fading != nullptr)
                        retire (fading, nullptr);
                    fading = current;
                    current = next;
                    if (fading != nullptr)
                    {
                        fadePosition = 0.0;
                        // At 48000 Hz this is 1 / 480, so the fade ends after 480 samples. The
                        // inner max keeps the step at 1 or below for very low rates.
                        fadeStep = 1.0 / std::max (1.0, 0.01 * audioRate); // 10 ms
                    }
                    else
                    {
                        fadePosition = 1.0;
                        fadeStep = 1.0;
                    }
                }
                else
                {
                    // Never heard: replace it outright.
                    retire (current, nullptr);
                    current = next;
                    // If an older instance is still fading, its position stays as it is and the
                    // replacement simply takes over the incoming side of that fade.
                    if (fading == nullptr)
                        fadePosition = 1.0;
                }
                // Value commands further back in the ring then reach the new instance as one that
                // has not started yet.
                currentStarted = false;
                break;
            }

            case EngineCommand::setSample:
            {
                auto* buffer = c.clear ? nullptr : static_cast<SampleBuffer*> (c.object);
                // A slot index only has meaning within one package, so a buffer meant for another
                // generation or for a slot out of range is retired unused. A clear passes null,
                // which removes the user buffer.
                if (current != nullptr && current->generation == c.generation && c.index >= 0
                    && c.index < current->sampleSlotCount())
                {
                    if (auto* old = current->replaceUserBuffer (c.index, buffer))
                        retire (nullptr, old);
                }
                else if (buffer != nullptr)
                {
                    retire (nullptr, buffer);
                }
                break;
            }

            case EngineCommand::setValue:
                if (current != nullptr)
                    current->setParameter (c.index, c.value, ! currentStarted);
                break;

            default:
                break;
        }
    }
}

// The order matters: the rate comes first because processCommands derives the fade step from it,
// and commands come before events so that a parameter queued for a new instance finds it
// installed.
void Engine::chunkStart() noexcept
{
    const double wanted = requestedRate.load (std::memory_order_acquire);
    if (wanted != audioRate)
    {
        audioRate = wanted;
        output.prepare (wanted);
        globals.transport.sampleRate = wanted;
    }

    processCommands();

    for (size_t i = 0; i < events.size(); ++i)
    {
        auto& e = events[i];
        // An event that falls inside the chunk waits for the next chunk start. MIDI is left for
        // render, which places it on its exact sample.
        if (e.time > total || e.kind == EngineEvent::midi)
            continue;

        if (e.kind == EngineEvent::parameter)
        {
            applyParameter (e);
        }
        else if (e.kind == EngineEvent::preset)
        {
            if (current != nullptr)
                if (const auto* list = current->applyPreset (e.index))
                    for (const auto& [param, value] : *list)
                        if (param < maxParameters)
                            setMirror (param, value);
        }
        else if (e.kind == EngineEvent::transport)
        {
            bpm = std::clamp (e.a, 1.0, 999.0);
            eventPpq = e.b;
            eventTime = e.time;
            playing = e.flag != 0;
        }
        // Marked, not erased, since render still walks the list by index. The check above relies
        // on this mark comparing later than total; otherwise the event would be applied again at
        // the next chunk start of the same block.
        e.time = EngineEvent::consumed;
    }

    auto& t = globals.transport;
    t.bpm = bpm;
    t.playing = playing;
    if (playing)
    {
        // Derived afresh from the last transport event, so rounding does not add up over chunks.
        // At 120 bpm and 48000 Hz, 24000 samples after the event add 24000 * 120 / 60 / 48000 = 1
        // beat.
        ppqNow = (double) (total - eventTime) * bpm / 60.0 / t.sampleRate + eventPpq;
        t.ppq = ppqNow;
    }
    else
    {
        // The beat position keeps running at the last tempo while the host is stopped.
        t.ppq = ppqNow;
        ppqNow += bpm * kChunkSize / 60.0 / t.sampleRate;
    }

    // Smoothing advances after commands and events, so values set above are in place first.
    if (current != nullptr)
        current->advanceSmoothing();
    if (fading != nullptr)
        fading->advanceSmoothing();

    // From here on the instance counts as heard, and replacing it needs a crossfade.
    currentStarted = current != nullptr;
}

void Engine::applyMidi (const EngineEvent& e) noexcept
{
    // The channel bits are masked off, so all channels are treated alike.
    const int status = e.bytes[0] & 0xF0;
    const int d1 = e.bytes[1];
    const int d2 = e.bytes[2];

    switch (status)
    {
        case 0x80:
        case 0x90:
            // In MIDI, a note-on with velocity 0 means note-off.
            if (status == 0x80 || d2 == 0)
            {
                // Notes held across a package change still end in the old instance.
                if (current != nullptr)
                    current->noteOff (d1);
                if (fading != nullptr)
                    fading->noteOff (d1);
            }
            else
            {
                ++noteSequence;
                if (current != nullptr)
                    current->noteOn (d1, d2, noteSequence);
            }
            break;

        case 0xB0:
            // Data bytes come unchecked from queueMidi and may exceed the MIDI range, so the index
            // is tested before it is used.
            if (d1 > 127)
                break;
            cc[d1] = (float) (d2 / 127.0);
            if (d1 == 1)
                modwheel = cc[d1];
            if (d1 == 64 && current != nullptr)
                current->setSustain (d2 >= 64);
            // Controllers 120 (all sound off) and 123 (all notes off) both release the voices;
            // only 120 goes on to reset both instances.
            if ((d1 == 120 || d1 == 123) && current != nullptr)
                current->releaseAllVoices();
            if (d1 == 120)
            {
                if (current != nullptr)
                    current->reset();
                if (fading != nullptr)
                    fading->reset();
            }
            break;

        case 0xD0:
            pressure = (float) (d1 / 127.0);
            break;

        case 0xE0:
            // The two data bytes form a 14-bit number with d1 as the low seven bits. 64 and 0 give
            // 8192, which is centre 0; 0 and 0 give -1; 127 and 127 give 8191 / 8192, just under
            // 1.
            bend = (float) std::clamp ((((d2 << 7) | d1) - 8192) / 8192.0, -1.0, 1.0);
            break;

        default:
            break;
    }
}

void Engine::render (const float* const* inputs, float* const* outputs, int n) noexcept
{
    // Returning here leaves total and the event list untouched, so queued events wait for the next
    // usable call.
    if (outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr || n <= 0)
        return;

    events.sortByTime();
    size_t midiCursor = 0;

    int d = 0;
    while (d < n)
    {
        // Taken from the running total, not from the block, so a chunk may begin in one host call
        // and end in a later one.
        const int j = (int) (total % kChunkSize);
        if (j == 0)
            chunkStart();

        // The list is sorted, so MIDI events are met in time order: everything before the
        // cursor is done with, and the first later MIDI event ends the sub-block.
        int64_t nextMidi = EngineEvent::consumed;
        for (; midiCursor < events.size(); ++midiCursor)
        {
            auto& e = events[midiCursor];
            if (e.kind != EngineEvent::midi || e.time == EngineEvent::consumed)
                continue;
            if (e.time > total)
            {
                nextMidi = e.time;
                break;
            }
            applyMidi (e);
            e.time = EngineEvent::consumed;
        }

        int f = std::min (kChunkSize - j, n - d);
        // With 20 samples left in the chunk, 100 in the block and the next MIDI event 7 samples
        // away, this piece is 7 long. The event is then applied at the top of the next pass.
        if (nextMidi != EngineEvent::consumed)
            f = (int) std::min<int64_t> (f, nextMidi - total);
        f = std::max (f, 1);

        if (current == nullptr && fading == nullptr && output.isSettled())
        {
            // Nothing loaded and nothing left ringing: the stage would only produce zeros.
            for (int c = 0; c < 2; ++c)
                std::fill (outputs[c] + d, outputs[c] + d + f, 0.0f);
            total += f;
            d += f;
            continue;
        }

        // Controller values are constant over a piece because MIDI is applied only between pieces.
        // Only controllers in the current graph's list are written.
        std::fill (globals.bend + j, globals.bend + j + f, bend);
        std::fill (globals.modwheel + j, globals.modwheel + j + f, modwheel);
        std::fill (globals.pressure + j, globals.pressure + j + f, pressure);
        if (current != nullptr)
            for (int m : current->compiledGraph().ccList)
                if (m >= 0 && m < 128)
                    std::fill (globals.cc[m] + j, globals.cc[m] + j + f, cc[m]);

        for (int c = 0; c < 2; ++c)
        {
            const float* in = inputs != nullptr ? inputs[c] : nullptr;
            for (int k = 0; k < f; ++k)
                globals.input.current[c][j + k] = in != nullptr ? in[d + k] : 0.0f;
        }

        if (current != nullptr)
            current->render (j, f, outA);
        else
            for (auto& channel : outA)
                std::fill (channel + j, channel + j + f, 0.0f);
        if (fading != nullptr)
            fading->render (j, f, outB);

        const bool bad = output.process (outA, fading != nullptr ? &outB : nullptr, fadePosition, fadeStep, j, f, outputs, d);
        if (bad)
        {
            // A graph that blew up plays on from silence.
            if (current != nullptr)
                current->reset();
            if (fading != nullptr)
                fading->reset();
            output.reset();
        }
        // The stage advances fadePosition by reference; at 1 the outgoing instance no longer
        // contributes and can be let go.
        if (fading != nullptr && fadePosition >= 1.0)
        {
            retire (fading, nullptr);
            fading = nullptr;
        }

        // Tied to the chunk's last sample, not to the end of the host block, so endChunk runs once
        // per completed chunk.
        if (j + f == kChunkSize)
        {
            if (current != nullptr)
                current->endChunk();
            if (fading != nullptr)
                fading->endChunk();
        }

        total += f;
        d += f;
    }

    events.removeConsumed();
}

} // namespace zb
