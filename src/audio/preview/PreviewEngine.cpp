/*
 * Plays one preview at a time and fades out the ones it replaces. owned holds the voices, while
 * current and the retiring slots are bare pointers into it, guarded by renderLock. play and stop
 * move a voice from current to a slot, render runs both kinds, and the timer clears finished
 * voices and frees those nothing points to. play adds to owned outside the lock, so it must not
 * run at the same time as the timer. idLock may be taken while renderLock is held, never the other
 * way round.
 */
#include "audio/preview/PreviewEngine.h"

#include "audio/preview/PreviewVoice.h"

#include <cmath>
#include <thread>

namespace zb
{
PreviewEngine::PreviewEngine()
{
    startTimer (33);
}

PreviewEngine::~PreviewEngine()
{
    stopTimer();
    lock();
    current = nullptr;
    for (auto& slot : retiring)
        slot = nullptr;
    unlock();
    owned.clear();
}

bool PreviewEngine::tryLock() const
{
    int32_t expected = 0;
    // Strong, since a spurious failure would cost the audio thread a block; acquire pairs with the
    // release in unlock, so each holder sees the last one's changes.
    return renderLock.compare_exchange_strong (expected, 1, std::memory_order_acquire);
}

// Not recursive: a thread that already holds the lock would spin here for ever.
void PreviewEngine::lock() const
{
    // Never the audio thread: it tries once and skips its block instead.
    for (int i = 0; i < 21; ++i)
        if (tryLock())
            return;
    while (! tryLock())
        std::this_thread::yield();
}

void PreviewEngine::unlock() const
{
    renderLock.store (0, std::memory_order_release);
}

void PreviewEngine::prepare (double rate, int block, int channels)
{
    lock();
    sampleRate = rate > 0.0 ? rate : 48000.0;
    blockCapacity = juce::jmax (block, 32);
    numChannels = juce::jmax (channels, 1);
    // Dropped without fades; they stay owned until the timer frees them.
    current = nullptr;
    for (auto& slot : retiring)
        slot = nullptr;
    unlock();
    playing.store (false);
}

// Call with the lock held. The voice is still rendered from its slot while it fades. In a full
// table with gains of 0.6, 0.1 and 0.4, the 0.1 voice loses its slot and the timer frees it.
void PreviewEngine::retire (Voice* voice)
{
    voice->fadeTarget = 0.0f;
    int quietest = -1;
    for (int s = 0; s < retiringSlots; ++s)
    {
        if (retiring[s] == nullptr)
        {
            retiring[s] = voice;
            return;
        }
        if (quietest < 0 || retiring[s]->fadeGain < retiring[quietest]->fadeGain)
            quietest = s;
    }
    // A full table cuts off its quietest voice at once.
    retiring[quietest] = voice;
}

void PreviewEngine::play (const PreviewRequest& request, bool sync, int semitones)
{
    if (request.audio == nullptr || request.audio->getNumSamples() <= 0)
        return;

    const int semis = clampSemitones (semitones);
    auto voice = std::make_unique<Voice> (request, sync, semis, sampleRate, blockCapacity);
    auto* v = voice.get();

    duration.store (request.audio->getNumSamples() / sampleRate);
    position.store (0.0);
    engineSemitones.store (semis);
    engineSync.store (sync ? 1 : 0);
    {
        const juce::ScopedLock sl (idLock);
        id = request.id;
    }
    owned.push_back (std::move (voice));

    lock();
    if (current != nullptr)
        retire (current);
    current = v;
    unlock();
    playing.store (true);
    active.store (true);
}

void PreviewEngine::stop()
{
    lock();
    if (current != nullptr)
        retire (current);
    current = nullptr;
    unlock();
    playing.store (false);
    const juce::ScopedLock sl (idLock);
    id = {};
}

void PreviewEngine::completeStreaming (const juce::String& forId, std::shared_ptr<juce::AudioBuffer<float>> audio)
{
    if (audio == nullptr || audio->getNumSamples() <= 0)
        return;
    std::shared_ptr<juce::AudioBuffer<float>> replaced; // freed after the lock is released
    lock();
    // Another preview may have begun while the audio loaded, so late audio for an older id is
    // dropped.
    if (current != nullptr && current->request.id == forId && current->streaming.load())
    {
        replaced = std::move (current->fullAudio);
        current->fullAudio = std::move (audio);
        current->pendingAudio.store (current->fullAudio.get());
        duration.store (current->fullAudio->getNumSamples() / sampleRate);
    }
    unlock();
}

juce::String PreviewEngine::currentId() const
{
    const juce::ScopedLock sl (idLock);
    return id;
}

int PreviewEngine::retiringVoices() const
{
    lock();
    int n = 0;
    for (auto* v : retiring)
        n += v != nullptr ? 1 : 0;
    unlock();
    return n;
}

void PreviewEngine::timerCallback()
{
    std::vector<std::unique_ptr<Voice>> unused;
    // Reserved before the lock, so that push_back below does not allocate while holding it.
    unused.reserve (owned.size());

    lock();
    if (current != nullptr && current->finished.load())
    {
        current = nullptr;
        playing.store (false);
        const juce::ScopedLock sl (idLock);
        id = {};
    }
    bool anyRetiring = false;
    for (auto& slot : retiring)
    {
        if (slot != nullptr && slot->finished.load())
            slot = nullptr;
        anyRetiring = anyRetiring || slot != nullptr;
    }
    auto inUse = [this] (const Voice* v)
    {
        if (v == current)
            return true;
        for (auto* s : retiring)
            if (s == v)
                return true;
        return false;
    };
    // Packs the used voices to the front: with a, b, c and b unused, c moves to index 1 and the
    // size becomes 2. The entries cut off are empty by then, so nothing is freed under the lock.
    size_t kept = 0;
    for (auto& v : owned)
    {
        if (inUse (v.get()))
            owned[kept++] = std::move (v);
        else
            unused.push_back (std::move (v));
    }
    owned.resize (kept);
    active.store (anyRetiring || current != nullptr);
    unlock();
    // unused goes out of scope here: the voices are freed outside the lock.
}

void PreviewEngine::render (juce::AudioBuffer<float>& buffer, int n, const PreviewTransport& transport)
{
    if (! tryLock())
        return;
    n = juce::jmin (n, buffer.getNumSamples());
    if (current != nullptr)
    {
        // Only the current voice follows changes; retiring voices fade out with the settings they
        // had.
        current->semitones = engineSemitones.load();
        current->sync = engineSync.load() != 0;
        current->render (buffer, n, transport, sampleRate);
        // At least 1, as fmod by 0 gives NaN. A read position of 100800 in 96000 samples becomes
        // 4800, or 0.1 s at 48000 Hz.
        const double len = (double) juce::jmax<int64_t> (current->length(), 1);
        position.store (std::fmod (current->readPosition, len) / sampleRate);
    }
    for (auto* v : retiring)
        if (v != nullptr && ! v->finished.load())
            v->render (buffer, n, transport, sampleRate);
    unlock();
}
} // namespace zb
