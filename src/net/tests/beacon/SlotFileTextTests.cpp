/*
 * Writes raw bytes into a JSON string and checks what readJsonFile makes of them: valid UTF-8 is
 * kept, and each bad byte turns into U+FFFD, the bytes EF BF BD.
 */
#include "SlotsFolderFixture.h"

#include <net/SlotBus/SlotFiles.h>

namespace zb::slots
{
namespace
{
    using SlotFileText = testing::SlotsFolderTest;

    struct TextCase
    {
        const char* what;
        const char* bytes;
        const char* expected;
    };

    TEST_F (SlotFileText, anotherProcessesBytesAreDecodedStrictly)
    {
        // JUCE's own loader read an overlong "/" as a slash and anything else that is not
        // UTF-8 as Windows-1252.
        const TextCase cases[] = {
            { "UTF-8 kept", "caf\xC3\xA9", "caf\xC3\xA9" },
            { "an overlong slash", "..\xC0\xAF..", "..\xEF\xBF\xBD\xEF\xBF\xBD.." },
            { "a Latin-1 byte", "caf\xE9", "caf\xEF\xBF\xBD" },
            { "a lead byte at the end", "x\xC9", "x\xEF\xBF\xBD" },
        };

        for (auto& c : cases)
        {
            const auto file = folder.getChildFile ("text.json");
            // Built as std::string so the bytes reach the file undecoded. The closing quote
            // follows them directly, so the lone lead byte 0xC9 must not swallow it as its second
            // byte.
            const std::string json = std::string ("{\"track\": \"") + c.bytes + "\"}";
            ASSERT_TRUE (file.replaceWithData (json.data(), json.size()));

            EXPECT_EQ (readJsonFile (file)["track"].toString(), juce::String::fromUTF8 (c.expected)) << c.what;
        }
    }

} // namespace
} // namespace zb::slots
