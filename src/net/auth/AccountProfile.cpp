/*
 * Reduces the raw user object of an API answer to a small profile with a display name and an
 * avatar letter, filling gaps from the e-mail address. Name and e-mail are picked first, then the
 * letter is taken from them and put in upper case by code point arithmetic. Nothing here keeps
 * state or depends on the locale.
 */
#include "net/auth/AccountProfile.h"

namespace zb::net
{
// The first matching test wins, so single exceptions must stay ahead of the ranges that contain
// them. One character always yields one character, so a letter such as U+00DF, whose usual capital
// form is "SS", comes back unchanged.
juce::juce_wchar upperCaseLetter (juce::juce_wchar c) noexcept
{
    // Blocks where lower and upper case alternate, lower case on the odd code point.
    auto alternatingOddLower = [] (juce::juce_wchar ch)
    { return (ch & 1) != 0 ? ch - 1 : ch; };
    // Blocks where the lower case sits on the even code point.
    auto alternatingEvenLower = [] (juce::juce_wchar ch)
    { return (ch & 1) == 0 ? ch - 1 : ch; };

    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c < 0x80)
        return c;

    if (c == 0xb5)
        return 0x39c; // micro sign -> Greek Mu
    // 0xf7 is the division sign, which sits among the letters but has no upper case.
    if (c >= 0xe0 && c <= 0xfe && c != 0xf7)
        return c - 32;
    if (c == 0xff)
        return 0x178;

    // Latin Extended-A
    if (c == 0x131)
        return 'I';
    if (c == 0x17f)
        return 'S';
    // 0x138 and 0x149 are left out because they have no single-character capital. After 0x138 the
    // parity flips: 0x101 becomes 0x100, but 0x13a becomes 0x139.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14a && c <= 0x177))
        return alternatingOddLower (c);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e))
        return alternatingEvenLower (c);

    // Latin Extended-B, the letters of living languages
    if (c >= 0x1cd && c <= 0x1dc)
        return alternatingEvenLower (c);
    if ((c >= 0x1de && c <= 0x1ef) || (c >= 0x1f8 && c <= 0x21f) || (c >= 0x222 && c <= 0x233))
        return alternatingOddLower (c);

    // Greek
    if (c == 0x3ac)
        return 0x386;
    if (c >= 0x3ad && c <= 0x3af)
        return c - 37;
    // Final sigma shares its capital with the ordinary one. It must come before the next range,
    // which would turn it into the unassigned 0x3a2.
    if (c == 0x3c2)
        return 0x3a3;
    if (c >= 0x3b1 && c <= 0x3cb)
        return c - 32;
    if (c == 0x3cc)
        return 0x38c;
    if (c == 0x3cd || c == 0x3ce)
        return c - 63;

    // Cyrillic
    if (c >= 0x430 && c <= 0x44f)
        return c - 32;
    if (c >= 0x450 && c <= 0x45f)
        return c - 80;
    // The gap from 0x482 to 0x489 holds a sign and combining marks, not letter pairs.
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48a && c <= 0x4bf) || (c >= 0x4d0 && c <= 0x52f))
        return alternatingOddLower (c);
    if (c >= 0x4c1 && c <= 0x4ce)
        return alternatingEvenLower (c);
    // The partner of this letter stands at the head of the block, 0x4c0, which is why the pairs
    // between them have the opposite parity.
    if (c == 0x4cf)
        return 0x4c0;

    // Armenian
    if (c >= 0x561 && c <= 0x586)
        return c - 48;

    // Latin Extended Additional (Vietnamese, Welsh, ...)
    if ((c >= 0x1e00 && c <= 0x1e95) || (c >= 0x1ea0 && c <= 0x1eff))
        return alternatingOddLower (c);

    // Full-width Latin
    if (c >= 0xff41 && c <= 0xff5a)
        return c - 32;

    return c;
}

juce::String initialFor (const juce::String& name, const juce::String& email)
{
    // Trimming first lets a name made of blanks fall through to the e-mail.
    for (auto& text : { name.trim(), email.trim() })
        if (text.isNotEmpty())
            return juce::String::charToString (upperCaseLetter (text[0]));

    return "Z";
}

juce::var accountProfileFrom (const juce::var& apiUser)
{
    // Null for anything but an object; both lambdas below check for it, so the profile then has
    // empty texts and the initial "Z".
    auto* source = apiUser.getDynamicObject();

    auto property = [source] (const char* name) -> juce::var
    { return source != nullptr ? source->getProperty (name) : juce::var(); };
    auto has = [source] (const char* name)
    { return source != nullptr && source->hasProperty (name); };

    // An explicit "name", even an empty one, hides "username".
    const auto received = has ("name") ? property ("name").toString()
                                       : (has ("username") ? property ("username").toString() : juce::String());
    const auto email = has ("email") ? property ("email").toString() : juce::String();

    auto name = received;

    // "ann@host" gives the name "ann"; an address without "@" is used whole.
    if (name.isEmpty())
        name = email.containsChar ('@') ? email.upToFirstOccurrenceOf ("@", false, false) : email;

    // The var returned at the end takes shared ownership of this reference-counted object.
    auto* profile = new juce::DynamicObject();
    profile->setProperty ("id", property ("id"));
    profile->setProperty ("name", name);
    profile->setProperty ("email", email);
    profile->setProperty ("initial", initialFor (received, email));
    profile->setProperty ("imageUrl", property ("imageUrl"));
    return juce::var (profile);
}

} // namespace zb::net
