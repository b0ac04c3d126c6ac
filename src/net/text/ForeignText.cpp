#include "net/text/ForeignText.h"

#include <string>

namespace zb::net
{
namespace
{
    constexpr const char replacement[] = "\xEF\xBF\xBD";

    /** How many continuation bytes a lead byte takes and the range its first one must lie in
        (which excludes overlong forms, surrogates and values past U+10FFFF); 0 extra bytes for
        a byte that can never start a sequence. */
    struct Lead
    {
        int extra = 0;
        juce::uint8 low = 0x80, high = 0xBF;
    };

    Lead leadOf (juce::uint8 b)
    {
        if (b >= 0xC2 && b <= 0xDF)
            return { 1 };
        if (b == 0xE0)
            return { 2, 0xA0, 0xBF };
        if (b == 0xED)
            return { 2, 0x80, 0x9F };
        if (b >= 0xE1 && b <= 0xEF)
            return { 2 };
        if (b == 0xF0)
            return { 3, 0x90, 0xBF };
        if (b == 0xF4)
            return { 3, 0x80, 0x8F };
        if (b >= 0xF1 && b <= 0xF3)
            return { 3 };
        return {};
    }

    /** Length of the well-formed UTF-8 sequence at p (no NUL), or 0 when it is ill-formed;
        on 0, bad is how many bytes form its maximal ill-formed part (at least 1). */
    size_t wellFormedAt (const juce::uint8* p, size_t left, size_t& bad)
    {
        const auto b = p[0];
        bad = 1;
        if (b != 0 && b < 0x80)
            return 1;

        const auto lead = leadOf (b);
        if (lead.extra == 0)
            return 0;

        for (int i = 1; i <= lead.extra; ++i)
        {
            if ((size_t) i >= left)
            {
                bad = (size_t) i;
                return 0;
            }

            const auto low = i == 1 ? lead.low : (juce::uint8) 0x80;
            const auto high = i == 1 ? lead.high : (juce::uint8) 0xBF;
            if (p[i] < low || p[i] > high)
            {
                bad = (size_t) i;
                return 0;
            }
        }
        return (size_t) lead.extra + 1;
    }
} // namespace

juce::String decodeForeignText (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);

    // Most text from outside is well-formed: find the first fault before copying anything.
    size_t pos = 0, bad = 0;
    while (pos < size)
    {
        const auto n = wellFormedAt (bytes + pos, size - pos, bad);
        if (n == 0)
            break;
        pos += n;
    }

    const auto* chars = reinterpret_cast<const char*> (bytes);
    if (pos == size)
        return juce::String (juce::CharPointer_UTF8 (chars), juce::CharPointer_UTF8 (chars + size));

    std::string out (chars, pos);
    out.reserve (size + 16);
    while (pos < size)
    {
        const auto n = wellFormedAt (bytes + pos, size - pos, bad);
        if (n > 0)
        {
            out.append (chars + pos, n);
            pos += n;
        }
        else
        {
            out.append (replacement, 3);
            pos += bad;
        }
    }

    return juce::String (juce::CharPointer_UTF8 (out.data()), juce::CharPointer_UTF8 (out.data() + out.size()));
}

juce::String decodeForeignText (const juce::MemoryBlock& bytes)
{
    return decodeForeignText (bytes.getData(), bytes.getSize());
}

} // namespace zb::net
