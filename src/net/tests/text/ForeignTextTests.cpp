/*
 * Pins down decodeForeignText byte by byte: well-formed UTF-8 comes through unchanged, and each
 * ill-formed part becomes one U+FFFD. Results are compared as UTF-8 bytes, and further tests cover
 * reads past the given size and empty input.
 */
#include <net/text/ForeignText.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zb::net
{
namespace
{
    const std::string fffd = "\xEF\xBF\xBD";

    std::string utf8Of (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** Decodes from a heap block of exactly the input's size, so that AddressSanitizer sees
        any read past it. */
    std::string decoded (const std::string& bytes)
    {
        auto exact = std::make_unique<char[]> (bytes.size() + 1);
        memcpy (exact.get(), bytes.data(), bytes.size());
        return utf8Of (decodeForeignText (exact.get(), bytes.size()));
    }

    struct DecodeCase
    {
        const char* what;
        std::string bytes;
        std::string text;
    };

    // The number of replacements follows the longest part that could still have begun a character.
    // E2 82 at the end is a valid start, so both bytes give one. In E0 80 AF the 80 is already
    // outside the A0 to BF allowed after E0, so E0 counts alone and the two stray bytes follow:
    // three. Some literals are split because a letter such as b would otherwise be read as part of
    // the hex escape.
    const DecodeCase decodeCases[] = {
        { "empty", "", "" },
        { "ASCII kept", "data: {\"a\":1}", "data: {\"a\":1}" },
        { "two-, three- and four-byte characters kept", "caf\xC3\xA9 \xE2\x99\xAA \xF0\x9F\x8E\xB9", "caf\xC3\xA9 \xE2\x99\xAA \xF0\x9F\x8E\xB9" },
        { "edges of the valid ranges kept", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF" },
        { "a lead byte decoding to a blank, at the end", "\xC9", fffd },
        { "the same after text", "data:\xC9", "data:" + fffd },
        { "a four-byte lead decoding to a blank, at the end", "\xF9", fffd },
        { "every blank-like lead", "\xC9\xCA\xCB\xCC\xCD\xE9\xEA\xEB\xEC\xED\xF9\xFA\xFB\xFC\xFD", fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd },
        { "stray continuation bytes, one each", "a\x80\xBF"
                                                "b",
          "a" + fffd + fffd + "b" },
        { "overlong two-byte form", "\xC0\xAF", fffd + fffd },
        { "overlong three-byte form", "\xE0\x80\xAF", fffd + fffd + fffd },
        { "overlong four-byte form", "\xF0\x80\x80\xAF", fffd + fffd + fffd + fffd },
        { "surrogate", "\xED\xA0\x80", fffd + fffd + fffd },
        { "past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd },
        { "F5 and above never start a character", "\xF5\x80\xFF", fffd + fffd + fffd },
        { "a three-byte sequence cut by the end", "x\xE2\x82", "x" + fffd },
        { "a four-byte sequence cut by the end", "x\xF0\x9F\x8E", "x" + fffd },
        { "a sequence cut by a byte that does not continue it", "\xE2\x82"
                                                                "A\xF0\x9F"
                                                                "B",
          fffd + "A" + fffd + "B" },
        { "a NUL does not hide what follows", std::string ("a\0b", 3), "a" + fffd + "b" },
    };

    TEST (ForeignText, keepsWellFormedUtf8AndReplacesEveryFaultWithU_FFFD)
    {
        for (auto& c : decodeCases)
            EXPECT_EQ (decoded (c.bytes), c.text) << c.what;
    }

    TEST (ForeignText, neverTakesMoreBytesThanItWasGiven)
    {
        // A lead byte at the end of a run, with continuation bytes and a token behind it in
        // memory: nothing behind the run may appear.
        const char memory[] = "data:\xC9\x80\x80 arer at-49-secret";
        // Six bytes are "data:" and the lead byte. The 80 behind it would complete a character,
        // but lies outside the run, so the lead must be replaced alone.
        const auto text = decodeForeignText (memory, 6);

        EXPECT_EQ (utf8Of (text), "data:" + fffd);
        EXPECT_EQ (utf8Of (text.trim()), "data:" + fffd);
        // Starts right at the replacement, which trimming must not mistake for a blank.
        EXPECT_EQ (utf8Of (text.substring (5).trimStart()), fffd);
    }

    TEST (ForeignText, aNullPointerWithNoBytesIsEmpty)
    {
        // A default MemoryBlock has size 0 too, so both calls return before any byte is read.
        EXPECT_TRUE (decodeForeignText (nullptr, 0).isEmpty());
        EXPECT_TRUE (decodeForeignText (juce::MemoryBlock()).isEmpty());
    }

} // namespace
} // namespace zb::net
