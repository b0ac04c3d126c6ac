#pragma once

// A slot's built VST3 bundle in JUCE's host, as a DAW sees it: the bundle CTest names, the
// framework for the test executable, and saved states that bring a package along.

#include "slot/tests/support/SlotFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace slottest
{
/** The framework's GUI side for the whole executable. */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

/** The bundle named by the variable; CTest names it through its library's folder, with "..". */
inline juce::String bundleFrom (const char* variable)
{
    std::error_code error;
    const auto named = juce::SystemStats::getEnvironmentVariable (variable, {});
    const auto path = std::filesystem::weakly_canonical (named.toStdString(), error);
    return error ? named : juce::String (path.string());
}

/** A state that embeds the package: how a DAW project brings one along. */
inline juce::MemoryBlock stateWith (const rt::Package& package)
{
    const auto bytes = zipOf (package);
    juce::XmlElement root ("ZBHOST");
    root.setAttribute ("format", "1");
    root.setAttribute ("editorW", 760);
    root.setAttribute ("editorH", 640);
    root.setAttribute ("plugin", juce::String (package.manifest["id"].get<std::string>()));
    root.setAttribute ("version", juce::String (package.manifest["version"].get<std::string>()));
    root.createNewChildElement ("ZB")->addTextElement (juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (root, blob);
    return blob;
}

/** Restores our blob into the hosted instance the way a DAW hands back a project: through the
    host's own state record, whose component part is our blob. */
inline void restoreSlot (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob)
{
    juce::MemoryBlock current;
    plugin.getStateInformation (current);
    auto xml = juce::AudioProcessor::getXmlFromBinary (current.getData(), (int) current.getSize());
    ASSERT_NE (xml, nullptr);
    auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    component->deleteAllTextElements();
    component->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock next;
    juce::AudioProcessor::copyXmlToBinary (*xml, next);
    plugin.setStateInformation (next.getData(), (int) next.getSize());
}

} // namespace slottest
