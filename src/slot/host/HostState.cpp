/*
 * Saves the host into the DAW's project as one XML element and rebuilds it from there. saveState
 * writes under the lock, so package, engine state, slots and samples belong together. restoreState
 * follows a fixed order: package, engine state, samples, a pull of the engine's values into the
 * slots, and last the saved slot values. Each step works on what the one before has set up, and an
 * early failure returns its message and skips the rest.
 */
#include "slot/host/Host.h"

#include "slot/host/Base64.h"
#include "slot/host/SlotParameter.h"
#include "slot/library/PluginLibrary.h"

#include <cmath>

namespace zbhost
{
namespace
{
    // Larger packages and samples are saved by reference only, so DAW projects stay small.
    // Compared before encoding. Part of the stored format: keep it.
    constexpr size_t maxEmbeddedBytes = 0x500000;
} // namespace

void Host::saveState (juce::MemoryBlock& destination) const
{
    const juce::ScopedLock sl (lock);
    juce::XmlElement root ("ZBHOST");
    root.setAttribute ("format", "1");
    // The editor size is saved even when no package is loaded.
    root.setAttribute ("editorW", editorWidth.load());
    root.setAttribute ("editorH", editorHeight.load());

    if (snapshot.id.isNotEmpty())
    {
        root.setAttribute ("plugin", snapshot.id);
        root.setAttribute ("version", snapshot.version);
        root.setAttribute ("hash", snapshot.hash);
        root.setAttribute ("state", engineState());

        // Mapped slots only, in the form "3=0.500000000;4=1.000000000", which restoreState splits
        // again at the semicolons.
        juce::StringArray tokens;
        for (int s = 1; s <= numSlots; ++s)
            if (auto* parameter = slotParameter (s); parameter != nullptr && engineIndexForSlot (s) >= 0)
                tokens.add (juce::String (s) + "=" + juce::String ((double) parameter->get(), 9));
        root.setAttribute ("slots", tokens.joinIntoString (";"));

        // The limit counts raw bytes. Base64 makes four characters out of three bytes, so a
        // package just below it adds nearly 7 million characters to the project.
        if (packageBytes.getSize() < maxEmbeddedBytes)
            root.createNewChildElement ("ZB")->addTextElement (juce::Base64::toBase64 (packageBytes.getData(), packageBytes.getSize()));

        for (const auto& [slot, sample] : samples)
        {
            // The element is written for large samples too, but then without content, and
            // restoreState skips an empty one.
            auto* child = root.createNewChildElement ("SAMPLE");
            child->setAttribute ("slot", slot);
            child->setAttribute ("name", sample.name);
            if (sample.bytes.getSize() < maxEmbeddedBytes)
                child->addTextElement (juce::Base64::toBase64 (sample.bytes.getData(), sample.bytes.getSize()));
        }
    }

    juce::AudioProcessor::copyXmlToBinary (root, destination);
}

juce::String Host::restoreState (const void* data, int size)
{
    // Foreign data is turned away before anything in the host has changed.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("ZBHOST"))
        return "Not Zembroline state";

    // A missing attribute keeps the current size instead of setting it to 0.
    if (xml->hasAttribute ("editorW"))
        editorWidth = xml->getIntAttribute ("editorW");
    if (xml->hasAttribute ("editorH"))
        editorHeight = xml->getIntAttribute ("editorH");

    const auto pluginId = xml->getStringAttribute ("plugin");
    // A project saved without a package is valid: only the editor size is taken over, and a
    // package already loaded stays.
    if (pluginId.isEmpty())
        return {};
    const auto version = xml->getStringAttribute ("version");

    juce::MemoryBlock bytes;
    // An embedded copy comes first, so the project opens on a computer whose library lacks the
    // package.
    if (auto* embedded = xml->getChildByName ("ZB"))
        decodeBase64 (embedded->getAllSubText(), bytes);
    else
    {
        // The sync names packages after their display name, so the library is searched by the
        // id and version inside each package, not only by "<id>-<version>.zb".
        const auto file = findPackageVersion (pluginId, version);
        if (file == juce::File() || ! file.loadFileAsData (bytes))
        {
            const auto text = "This project uses " + pluginId + " " + version + ", which is not in the Library. Locate the .zb to continue.";
            setLastMessage (text);
            return text;
        }
    }

    // The state, samples and slots below belong to this package, so nothing of them is applied if
    // it fails to load.
    if (auto result = loadPackageData (bytes, true); result.isNotEmpty())
        return result;

    {
        const juce::ScopedLock sl (lock);
        const auto savedHash = xml->getStringAttribute ("hash");
        // A different hash only leaves a message. The restore goes on, because id and version were
        // enough to choose the package.
        if (savedHash != snapshot.hash)
            message = "The .zb found does not match the one saved with this project (" + savedHash + ").";

        // A refused state ends the restore here: samples and slots are left out, and the engine's
        // error is both kept in message and returned.
        if (zb_engine_set_state (engine.get(), xml->getStringAttribute ("state").toRawUTF8()) != 0)
            return message = juce::String::fromUTF8 (zb_engine_last_error (engine.get()));

        for (auto* child : xml->getChildWithTagNameIterator ("SAMPLE"))
        {
            juce::MemoryBlock sample;
            decodeBase64 (child->getAllSubText(), sample);
            if (sample.isEmpty())
                continue;
            const auto slot = child->getStringAttribute ("slot");
            const auto name = child->getStringAttribute ("name");
            // Only samples the engine accepted are stored in the map, which saveState writes out
            // next time.
            if (zb_engine_load_sample (engine.get(), slot.toRawUTF8(), sample.getData(), sample.getSize(), name.toRawUTF8()) == 0)
                samples[slot] = { sample, name };
        }
    }

    // Runs before the saved slots are applied, so that slots absent from the list follow the
    // engine state and listed ones end at their saved value. The lock has been released, as the
    // DAW is notified here.
    pullParametersFromEngine();

    for (const auto& token : juce::StringArray::fromTokens (xml->getStringAttribute ("slots"), ";", {}))
    {
        // "3=0.25" sets slot 3 to 0.25, and "3" alone sets it to 0. Text without a number gives
        // slot 0, which is never mapped and is skipped.
        const int equals = token.indexOfChar ('=');
        const int slot = (equals < 0 ? token : token.substring (0, equals)).getIntValue();
        auto* parameter = slotParameter (slot);
        if (parameter == nullptr || engineIndexForSlot (slot) < 0)
            continue;
        const float value = equals < 0 ? 0.0f : token.substring (equals + 1).getFloatValue();
        // A damaged project must not hand the engine a value that is not a number.
        if (std::isfinite (value))
            parameter->setValueNotifyingHost (value);
    }
    return {};
}

} // namespace zbhost
