/*
 * Runs tables of names, e-mails and user JSON through initialFor and accountProfileFrom and
 * compares the results with the expected text. A last test pins the order of the profile's
 * properties and the type its id keeps.
 */
#include <net/auth/AccountProfile.h>

#include <gtest/gtest.h>

#include <clocale>

using namespace zb;

namespace
{
// The plain juce::String constructor expects ASCII, so the escaped bytes in the table have to go
// through fromUTF8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

TEST (InitialFor, upperCasesTheFirstLetterOfNameOrEmailWhateverTheProcessLocale)
{
    struct Case
    {
        const char* name;
        const char* email;
        const char* initial;
    };

    // A hex escape takes in every hex digit that follows it, so "\xbe" and "eljko" are separate
    // literals: joined, the e would become part of the escape.
    const Case cases[] = {
        { "ada", "", "A" },
        { "  \xc3\xa9milie", "", "\xc3\x89" }, // é -> É after leading blanks
        { "", " x@example.com", "X" }, // e-mail trimmed too
        { "", "", "Z" },
        { "   ", "  ", "Z" },
        { "\xc3\xbf", "", "\xc5\xb8" }, // ÿ -> Ÿ
        { "\xc5\x82ukasz", "", "\xc5\x81" }, // ł -> Ł
        { "\xc5\xbe"
          "eljko",
          "",
          "\xc5\xbd" }, // ž -> Ž
        { "\xce\xac"
          "\xce\xbd\xce\xbd\xce\xb1",
          "",
          "\xce\x86" }, // ά -> Ά
        { "\xcf\x83", "", "\xce\xa3" }, // σ -> Σ
        { "\xd0\xb6", "", "\xd0\x96" }, // ж -> Ж
        { "\xd1\x91", "", "\xd0\x81" }, // ё -> Ё
        { "\xe1\xbb\xb3", "", "\xe1\xbb\xb2" }, // ỳ -> Ỳ
        { "\xe4\xb8\xad", "", "\xe4\xb8\xad" }, // 中 has no case
        { "9lives", "", "9" },
    };

    for (const char* locale : { "C", "C.UTF-8", "POSIX" })
    {
        // A locale this machine lacks gives null and leaves the current one in place, so its round
        // is skipped.
        if (std::setlocale (LC_ALL, locale) == nullptr)
            continue;

        for (const auto& c : cases)
            EXPECT_EQ (net::initialFor (utf8 (c.name), utf8 (c.email)), utf8 (c.initial))
                << "locale " << locale << ", name \"" << c.name << "\"";
    }

    // The locale belongs to the whole process; "C" is what a program starts with, so later tests
    // find it unchanged.
    std::setlocale (LC_ALL, "C");
}

juce::var parse (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }

TEST (AccountProfile, takesNameThenUsernameThenTheEmailBeforeItsAt)
{
    struct Case
    {
        const char* user;
        const char* name;
        const char* email;
        const char* initial;
    };

    // Only an absent name gives way to the username. A name that is present but empty or null goes
    // straight to the e-mail, so the second row gives "ann" and not "bob". With "@x.io" nothing
    // stands before the at sign: the name stays empty and the initial comes from the e-mail
    // itself.
    const Case cases[] = {
        { R"({"name": "Ada", "email": "ada@x.io"})", "Ada", "ada@x.io", "A" },
        { R"({"name": "", "username": "bob", "email": "ann@x.io"})", "ann", "ann@x.io", "A" },
        { R"({"name": null, "username": "bob", "email": "ann@x.io"})", "ann", "ann@x.io", "A" },
        { R"({"username": "bob", "email": "ann@x.io"})", "bob", "ann@x.io", "B" },
        { R"({"email": "no-at-sign"})", "no-at-sign", "no-at-sign", "N" },
        { R"({"email": "@x.io"})", "", "@x.io", "@" },
        { R"({})", "", "", "Z" },
        { R"("not an object")", "", "", "Z" },
    };

    for (const auto& c : cases)
    {
        auto profile = net::accountProfileFrom (parse (c.user));
        EXPECT_EQ (profile["name"].toString(), c.name) << c.user;
        EXPECT_EQ (profile["email"].toString(), c.email) << c.user;
        EXPECT_EQ (profile["initial"].toString(), c.initial) << c.user;
    }
}

TEST (AccountProfile, keepsIdAsReceivedAndAMissingImageAsNullInPropertyOrder)
{
    // The number must not turn into the text "42"; the one-line JSON below shows it without
    // quotes.
    auto numeric = net::accountProfileFrom (parse (R"({"id": 42, "name": "Ada"})"));
    EXPECT_TRUE (numeric["id"].isInt() || numeric["id"].isInt64());
    EXPECT_EQ (juce::JSON::toString (numeric, true),
               R"({"id": 42, "name": "Ada", "email": "", "initial": "A", "imageUrl": null})");

    auto text = net::accountProfileFrom (parse (R"({"id": "u-7", "imageUrl": "https://i/x.png"})"));
    EXPECT_TRUE (text["id"].isString());
    EXPECT_EQ (text["imageUrl"].toString(), "https://i/x.png");
}

} // namespace
