/*
 * Checks which texts parseForeignJson accepts, above all that nesting is counted as the parser
 * would descend and refused past maxJsonDepth. Each case runs through both overloads, which must
 * agree.
 */
#include <net/text/ForeignJson.h>

#include <gtest/gtest.h>

namespace zb::net
{
namespace
{
    // nested (2) gives "[[1]]"; the depth equals levels as long as inside has no brackets.
    juce::String nested (int levels, const juce::String& inside = "1")
    {
        return juce::String::repeatedString ("[", levels) + inside + juce::String::repeatedString ("]", levels);
    }

    struct DepthCase
    {
        const char* what;
        juce::String text;
        bool parses;
    };

    TEST (ForeignJson, refusesTextsNestedDeeperThanTheCapBeforeParsing)
    {
        // Three siblings of 300 levels open 901 brackets but are never deeper than 301, so they
        // pass. The mixed-quote case has one outer bracket around 512 levels, making 513: it is
        // refused only if the double quote inside single quotes does not start a string.
        const DepthCase cases[] = {
            { "a plain answer", R"({"items": [{"id": "a"}], "next": null})", true },
            { "exactly the cap", nested (maxJsonDepth), true },
            { "one level more", nested (maxJsonDepth + 1), false },
            { "objects count like arrays", juce::String::repeatedString ("{\"a\":", maxJsonDepth + 1) + "1" + juce::String::repeatedString ("}", maxJsonDepth + 1), false },
            { "closed levels do not add up", "[" + nested (300) + "," + nested (300) + "," + nested (300) + "]", true },
            { "brackets in strings do not count", "[\"" + juce::String::repeatedString ("[", 2000) + "\"]", true },
            { "nor in single-quoted ones", "['" + juce::String::repeatedString ("{", 2000) + "']", true },
            { "an escaped quote does not end the string", "[\"\\\"" + juce::String::repeatedString ("[", 2000) + "\"]", true },
            { "a quote inside the other kind does not hide what follows", "['\"', " + nested (maxJsonDepth) + "]", false },
            { "a million unclosed brackets, which overflowed the stack", juce::String::repeatedString ("[", 1000000), false },
        };

        for (auto& c : cases)
        {
            juce::var parsed;
            EXPECT_EQ (parseForeignJson (c.text, parsed).wasOk(), c.parses) << c.what;
            EXPECT_EQ (parseForeignJson (c.text).isVoid(), ! c.parses) << c.what;
        }
    }

} // namespace
} // namespace zb::net
