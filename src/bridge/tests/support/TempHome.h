#pragma once

#include "bridge/folders/ResolvePath.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace juce
{
inline void PrintTo (const File& file, std::ostream* os) { *os << file.getFullPathName(); }
inline void PrintTo (const String& text, std::ostream* os) { *os << '"' << text << '"'; }
inline void PrintTo (const StringArray& texts, std::ostream* os) { *os << '[' << texts.joinIntoString (", ") << ']'; }
} // namespace juce

namespace zb::test
{
/** Points HOME and the XDG and local folders at a fresh temporary folder for the whole test
    executable, so no test writes into the real user's folders. The process-wide stores read
    their files once, so this must be installed before any test runs. */
class TempHomeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("zb-bridge-home-" + juce::Uuid().toDashedString());
        root.createDirectory();
        // Resolved, so paths built from it compare equal to resolved ones.
        root = resolvePath (root);

        ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("LOCALAPPDATA");
    }

    void TearDown() override { root.deleteRecursively(); }

    static juce::File home() { return juce::File (juce::String::fromUTF8 (std::getenv ("HOME"))); }

private:
    juce::File root;
};

/** A scratch folder below the temporary home, removed at the end of the test. */
struct ScratchFolder
{
    ScratchFolder()
        : folder (TempHomeEnvironment::home().getChildFile ("scratch-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace zb::test

/** Installs the temporary home; put once in one file of each test executable. */
#define ZB_TEST_TEMP_HOME \
    [[maybe_unused]] static auto* const zbTempHomeEnvironment = ::testing::AddGlobalTestEnvironment (new ::zb::test::TempHomeEnvironment())
