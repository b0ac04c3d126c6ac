#include "net/text/ForeignJson.h"

namespace zb::net
{
namespace
{
    /** True when brackets outside strings nest deeper than maxJsonDepth. Counts every opening
        bracket, matched or not, the way the parser would descend into it. Strings open with
        either quote, as JUCE's parser allows; a quote it would not take as a string stops it
        with an error anyway, so nothing after it matters. */
    bool nestsTooDeep (const juce::String& text)
    {
        int depth = 0;
        juce::juce_wchar quote = 0;
        bool escaped = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (quote != 0)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == quote)
                    quote = 0;
                continue;
            }

            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '[' || c == '{')
            {
                if (++depth > maxJsonDepth)
                    return true;
            }
            else if ((c == ']' || c == '}') && depth > 0)
                --depth;
        }
        return false;
    }
} // namespace

juce::Result parseForeignJson (const juce::String& text, juce::var& parsed)
{
    parsed = juce::var();
    if (nestsTooDeep (text))
        return juce::Result::fail ("JSON nested more than " + juce::String (maxJsonDepth) + " levels deep");

    // Editors that save UTF-8 with a byte-order mark are common on Windows; JUCE's file
    // loader dropped it, and JSON readers may.
    if (text[0] == 0xFEFF)
        return juce::JSON::parse (text.substring (1), parsed);

    return juce::JSON::parse (text, parsed);
}

juce::var parseForeignJson (const juce::String& text)
{
    juce::var parsed;
    return parseForeignJson (text, parsed).wasOk() ? parsed : juce::var();
}

} // namespace zb::net
