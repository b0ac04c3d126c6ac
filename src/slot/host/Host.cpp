/*
 * Loads packages and samples into the engine and keeps a description of what is loaded for the
 * editor and the saved state. A package passes through a trial engine before it reaches the live
 * one; then the snapshot, the slot mapping and the slot values are rewritten under the lock, and
 * the DAW is told with the lock released. Samples go to the live engine directly and need a
 * package first. Failures come back as text, and most are also kept as the last message.
 */
#include "slot/host/Host.h"

#include "slot/host/EngineText.h"
#include "slot/host/PackageUi.h"
#include "slot/host/SlotParameter.h"
#include "slot/library/LibraryFolders.h"

#include "net/SlotBus/Beacon.h"
#include "package/PackageFiles.h"

namespace zbhost
{
namespace
{
    // What the engine runs at until the DAW prepares the processor.
    constexpr double initialRate = 48000.0;
    constexpr int initialBlock = 512;
} // namespace

Host::Host (juce::AudioProcessor& owner, bool isInstrument)
    : instrument (isInstrument)
    , processor (owner)
{
    // -1 marks a slot with no engine parameter behind it, which is the state until a package maps
    // it.
    for (auto& s : slotToParameter)
        s.store (-1);
    for (auto& v : slotValues)
        v.store (0.0f);

    alive = std::make_shared<bool> (true);
    engine.reset (zb_engine_create (initialRate, initialBlock));

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        slotBeacon = std::make_unique<zb::slots::Beacon> (instrument ? "instrument" : "fx", [this]
                                                          { return statusRecord(); });
        slotBeacon->onLoadRequest = [this] (const juce::var& request, zb::slots::Beacon::Completion done)
        { loadRequested (request, std::move (done)); };
    }
}

Host::~Host()
{
    *alive = false;
    // The beacon's callbacks capture this host, so it is destroyed while the engine and the other
    // members still exist. The flag above is cleared first for the notifications that are still
    // queued.
    slotBeacon.reset();
    engine.reset();
}

void Host::setSlotParameter (int slot, SlotParameter* parameter)
{
    // Slots count from 1 and the array from 0, so slot 64 is kept at index 63. Numbers outside
    // 1..64 are ignored here and give null when read back.
    if (slot >= 1 && slot <= numSlots)
        slots[(size_t) slot - 1] = parameter;
}

void Host::setBypassParameter (juce::AudioParameterBool* parameter)
{
    bypass = parameter;
}

SlotParameter* Host::slotParameter (int slot) const noexcept
{
    return slot >= 1 && slot <= numSlots ? slots[(size_t) slot - 1] : nullptr;
}

void Host::setLastMessage (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    message = text;
}

juce::String Host::lastMessage() const
{
    const juce::ScopedLock sl (lock);
    return message;
}

juce::String Host::engineError (zb::Engine* e) const
{
    return fromEngine (zb_engine_last_error (e));
}

juce::String Host::engineState() const
{
    const juce::ScopedLock sl (lock);
    // The first call passes no buffer and gets the length, the second fills the text. The lock is
    // held across both so that no load changes the state in between; the extra byte is for the
    // terminator.
    const int length = zb_engine_get_state (engine.get(), nullptr, 0);
    if (length <= 0)
        return {};
    juce::HeapBlock<char> text ((size_t) length + 1, true);
    zb_engine_get_state (engine.get(), text.get(), length + 1);
    return juce::String::fromUTF8 (text.get(), length);
}

/** Suspends the audio thread's slot forwarding while a load rewrites the mapping, the slot
    values and the slot parameters; resumed when the last such write ends. Two loads may overlap
    (a DAW restoring state on its own thread while the editor loads). */
class Host::MappingWrite
{
public:
    explicit MappingWrite (Host& h)
        : host (h)
    {
        // A count is used instead of a flag because loads can overlap: when the first of two ends,
        // it falls from 2 to 1 and forwarding stays off. The sequence moves at both ends, so a
        // write that began and finished between two readings of the count still shows.
        host.mappingWriters.fetch_add (1);
        host.mappingSequence.fetch_add (1);
    }
    ~MappingWrite()
    {
        host.mappingSequence.fetch_add (1);
        host.mappingWriters.fetch_sub (1);
    }

private:
    Host& host;
};

juce::String Host::loadFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return "Could not read " + file.getFullPathName();
    // A file that already lies in the plug-ins folder is not copied there again.
    return loadPackageData (bytes, ! file.isAChildOf (pluginsFolder()));
}

juce::String Host::loadPackageData (const juce::MemoryBlock& bytes, bool copyToLibrary)
{
    zb::PackageFiles files;
    try
    {
        files = zb::readPackage (bytes.getData(), bytes.getSize());
    }
    catch (const std::exception& e)
    {
        const auto text = "Not a .zb file: " + juce::String::fromUTF8 (e.what());
        setLastMessage (text);
        return text;
    }

    // The entries point into the data held by files, which must therefore stay alive and unchanged
    // until both engine loads below are done.
    std::vector<zb::PackageEntry> entries;
    entries.reserve (files.size());
    for (const auto& [name, data] : files)
        entries.push_back ({ name.c_str(), data.data(), data.size() });

    // A trial engine validates and compiles the package while the running one keeps playing;
    // only a package that compiled once is loaded live.
    double rate;
    // Rate and block size are copied under the lock, which is then released, so the trial load
    // does not hold up other callers.
    int block;
    {
        const juce::ScopedLock sl (lock);
        rate = sampleRate;
        block = blockSize;
    }
    EnginePtr trial (zb_engine_create (rate, block));
    if (trial == nullptr || zb_engine_load (trial.get(), entries.data(), (int) entries.size()) != 0)
    {
        const auto text = "This .zb could not be loaded: " + (trial != nullptr ? engineError (trial.get()) : juce::String ("no engine"));
        setLastMessage (text);
        return text;
    }

    // The kind is checked on the trial engine, so a package of the wrong kind is refused before
    // the live engine, the mapping or the snapshot has been touched.
    const bool packageIsInstrument = zb_engine_is_instrument (trial.get()) == 1;
    if (packageIsInstrument != instrument)
    {
        const juce::String text = packageIsInstrument ? "This is an instrument. Load it in Zembroline Instrument."
                                                      : "This is an effect. Load it in Zembroline FX.";
        setLastMessage (text);
        return text;
    }

    std::array<float, numSlots> values {};
    PluginInfo loaded;
    {
        const juce::ScopedLock sl (lock);
        // Compared now because the snapshot is replaced further down, and the answer decides
        // whether the kept samples are dropped.
        const bool differentPlugin = fromEngine (zb_engine_plugin_id (trial.get())) != snapshot.id;

        // Forwarding stays off from before the live load until the slot parameters hold the new
        // package's values, so the audio thread never sends a value of one package to the other.
        MappingWrite writing (*this);
        if (zb_engine_load (engine.get(), entries.data(), (int) entries.size()) != 0)
        {
            message = engineError (engine.get());
            return message;
        }

        auto* e = engine.get();
        loaded.id = fromEngine (zb_engine_plugin_id (e));
        loaded.version = fromEngine (zb_engine_plugin_version (e));
        loaded.hash = fromEngine (zb_engine_plugin_hash (e));
        loaded.instrument = zb_engine_is_instrument (e) == 1;
        loaded.latency = zb_engine_latency (e);
        const int count = zb_engine_param_count (e);
        for (int i = 0; i < count; ++i)
        {
            zb::ParamInfo info {};
            // A skipped parameter makes list positions and engine indices differ: if index 1
            // fails, the entry at position 1 has engineIndex 2. Use engineIndex for engine calls,
            // not the position.
            if (zb_engine_param_info (e, i, &info) != 0)
                continue;
            ParamInfo p;
            p.engineIndex = i;
            p.slot = info.slot;
            p.id = fromEngine (info.id);
            p.name = fromEngine (info.name);
            p.group = fromEngine (info.group);
            p.unit = fromEngine (info.unit);
            p.type = info.type;
            if (info.type == 3)
                for (int o = 0; o < info.optionCount; ++o)
                    p.options.add (fromEngine (zb_engine_param_option_label (e, i, o)));
            loaded.parameters.push_back (std::move (p));
        }
        const int presets = zb_engine_preset_count (e);
        for (int i = 0; i < presets; ++i)
            loaded.presetNames.add (fromEngine (zb_engine_preset_name (e, i)));
        loaded.name = readManifestName (files);
        loaded.manifest = readPackageManifest (files);
        loaded.skin = readPackageSkin (files);
        loaded.layout = readPackageLayout (files);
        snapshot = loaded;

        loadedOnce = true;
        packageBytes = bytes;
        if (differentPlugin)
            samples.clear();

        // The whole table is cleared first, so slots used by the previous package but not by this
        // one end up unmapped.
        for (auto& s : slotToParameter)
            s.store (-1);
        for (const auto& p : snapshot.parameters)
            if (p.slot >= 1 && p.slot <= numSlots)
                slotToParameter[(size_t) p.slot - 1].store (p.engineIndex);
        for (int s = 0; s < numSlots; ++s)
        {
            const int index = slotToParameter[(size_t) s].load();
            // The engine's own value is converted to the normalised range that the slot parameters
            // use; unmapped slots get 0.
            values[(size_t) s] = index >= 0 ? (float) zb_engine_param_to_normalized (e, index, zb_engine_param_value (e, index)) : 0.0f;
            slotValues[(size_t) s].store (values[(size_t) s]);
        }
        message.clear();

        // The slot values were written first, so these come back from the audio thread as
        // unchanged and are not sent to the engine again.
        const juce::ScopedUnlock unlocked (lock);
        // The values come from the local array because another load may change slotValues while
        // the lock is open. At the end of the block the lock is taken again before the mapping
        // write ends. The unlock undoes one level only, so a caller must not already hold the
        // lock.
        for (int s = 0; s < numSlots; ++s)
            if (auto* parameter = slots[(size_t) s])
                parameter->setValueNotifyingHost (values[(size_t) s]);
    }

    // From here on the local copy is read, not the snapshot, which needs the lock.
    if (processor.getLatencySamples() != loaded.latency)
        processor.setLatencySamples (loaded.latency);
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withLatencyChanged (true).withParameterInfoChanged (true));

    if (copyToLibrary)
    {
        // Ids and versions are checked by the package reader (letters, digits, "_" and dots),
        // so the name stays inside the folder. An existing copy is never overwritten.
        const auto folder = pluginsFolder();
        folder.createDirectory();
        // Id "echo" with version "1.2" gives "echo-1.2.zb", so different versions of one plug-in
        // are kept side by side.
        const auto target = folder.getChildFile (loaded.id + "-" + loaded.version + ".zb");
        if (! target.exists())
        {
            // The bytes go to a temporary file that then takes the target's place, so a write that
            // fails halfway leaves no partial package under the final name.
            juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
            if (temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()))
                temporary.overwriteTargetFileWithTemporary();
        }
    }

    notifyChanged();
    return {};
}

void Host::notifyChanged()
{
    // A DAW may restore state on any thread; the editor hears of the load on the message
    // thread only, and never after the host is gone.
    juce::MessageManager::callAsync ([this, token = alive]
                                     {
                                         // The callback holds its own reference to the flag, so it
                                         // can be read after the host is gone; it is tested before
                                         // any member is used.
                                         if (*token && onChange)
                                             onChange(); });
}

juce::String Host::loadSample (const juce::File& file, const juce::String& slotName)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return "Could not read " + file.getFullPathName();

    // The file was read before taking the lock, so a slow disk does not block other callers.
    const juce::ScopedLock sl (lock);
    if (snapshot.id.isEmpty())
        return message = "Load a .zb first.";

    auto slot = slotName;
    if (slot.isEmpty())
    {
        // engineState takes the lock again, which works because it is recursive. The first key
        // under "samples" is used: {"samples": {"kick": ...}} selects "kick".
        const auto state = juce::JSON::parse (engineState());
        if (auto* list = state.getProperty ("samples", {}).getDynamicObject(); list != nullptr && list->getProperties().size() > 0)
            slot = list->getProperties().getName (0).toString();
        if (slot.isEmpty())
            return message = "This plugin has no sample slot.";
    }

    const auto name = file.getFileName();
    if (zb_engine_load_sample (engine.get(), slot.toRawUTF8(), bytes.getData(), bytes.getSize(), name.toRawUTF8()) != 0)
        return message = engineError (engine.get());

    // Recorded after the engine has accepted the sample, so a rejected file leaves the earlier
    // entry in place. Loading into the same slot again replaces it.
    samples[slot] = { bytes, name };
    return {};
}

bool Host::hasPlugin() const
{
    const juce::ScopedLock sl (lock);
    return snapshot.id.isNotEmpty();
}

PluginInfo Host::pluginInfo() const
{
    const juce::ScopedLock sl (lock);
    return snapshot;
}

juce::var Host::pluginJson() const
{
    const juce::ScopedLock sl (lock);
    if (snapshot.id.isEmpty())
        return {};

    auto* object = new juce::DynamicObject();
    // The var takes ownership at once through the object's reference count, so nothing has to be
    // deleted by hand.
    juce::var result (object);
    object->setProperty ("id", snapshot.id);
    object->setProperty ("name", snapshot.name.isEmpty() ? snapshot.id : snapshot.name);
    object->setProperty ("kind", snapshot.instrument ? "instrument" : "effect");
    object->setProperty ("version", snapshot.version);
    const auto parameters = snapshot.manifest.getProperty ("parameters", {});
    // A manifest without parameters yields an empty array, so the reader finds a list and not a
    // void value.
    object->setProperty ("parameters", parameters.isVoid() ? juce::var (juce::Array<juce::var>()) : parameters);

    juce::Array<juce::var> presets;
    // Presets are read from the engine because the snapshot keeps their names but not their ids;
    // the lock held here guards these calls.
    const int count = zb_engine_preset_count (engine.get());
    for (int i = 0; i < count; ++i)
    {
        auto* preset = new juce::DynamicObject();
        preset->setProperty ("id", fromEngine (zb_engine_preset_id (engine.get(), i)));
        preset->setProperty ("name", fromEngine (zb_engine_preset_name (engine.get(), i)));
        presets.add (juce::var (preset));
    }
    object->setProperty ("presets", presets);
    // Skin and layout are left out when the package has none, so their absence shows as a missing
    // key.
    if (! snapshot.skin.isVoid())
        object->setProperty ("skin", snapshot.skin);
    if (! snapshot.layout.isVoid())
        object->setProperty ("layout", snapshot.layout);
    return result;
}

} // namespace zbhost
