/*
 * Turns Base64 text into bytes by first dropping blanks, so that a line break may fall inside a
 * group, then decoding the rest four characters at a time; one to three characters left over
 * produce nothing.
 */
#include "slot/host/Base64.h"

namespace zbhost
{
namespace
{
    constexpr int pad = 64;
    constexpr int invalid = -1;

    int valueOf (juce::juce_wchar c, bool padAllowed)
    {
        if (c >= 'A' && c <= 'Z')
            return (int) (c - 'A');
        if (c >= 'a' && c <= 'z')
            return (int) (c - 'a') + 26;
        if (c >= '0' && c <= '9')
            return (int) (c - '0') + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        if (c == '=' && padAllowed)
            return pad;
        return invalid;
    }
} // namespace

void decodeBase64 (const juce::String& text, juce::MemoryBlock& out)
{
    out.reset();
    juce::Array<juce::juce_wchar> chars;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t')
            chars.add (c);
    }

    juce::MemoryOutputStream stream (out, false);
    for (int i = 0; i + 4 <= chars.size(); i += 4)
    {
        int v[4];
        for (int k = 0; k < 4; ++k)
        {
            // Padding is accepted in the third and fourth places; an "=" before them counts as
            // invalid and stops the decoding.
            v[k] = valueOf (chars[i + k], k >= 2);
            if (v[k] == invalid)
                return;
        }
        // "TQ==" gives 19 and 16, so this byte is 76 | 1 = 77, and the two pads add no more bytes.
        stream.writeByte ((char) ((v[0] << 2) | (v[1] >> 4)));
        if (v[2] != pad)
            stream.writeByte ((char) (((v[1] & 15) << 4) | (v[2] >> 2)));
        if (v[3] != pad)
            stream.writeByte ((char) (((v[2] & 3) << 6) | v[3]));
    }
}

} // namespace zbhost
