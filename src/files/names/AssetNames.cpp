/*
 * Builds readable file names for prepared assets from title, tempo, key or stem. assetFileName
 * joins the parts and hands them to sanitizeFileName, which replaces, trims, shortens and guards
 * the text. Lengths are counted in the characters splitUtf8 returns, so a cut doesn't split a
 * valid multi-byte one. uniqueFileName settles clashes in a separate step, against a set of names
 * the caller keeps in lower case.
 */
#include "files/names/AssetNames.h"

#include "files/names/FileKinds.h"

#include <cmath>
#include <cstdio>

namespace zb
{
namespace
{
    const char* const deviceNames[] = { "con", "prn", "aux", "nul", "com1", "com2", "com3", "com4", "com5", "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9" };

    bool isForbidden (unsigned char c)
    {
        if (c < 0x20 || c == 0x7f)
            return true;
        for (char f : std::string ("<>:\"/\\|?*"))
            if (c == (unsigned char) f)
                return true;
        return false;
    }

    std::string join (const std::vector<std::string>& characters, size_t count)
    {
        std::string result;
        for (size_t i = 0; i < count && i < characters.size(); ++i)
            result += characters[i];
        return result;
    }

    const std::string emDash = " \xE2\x80\x94 ";
} // namespace

std::vector<std::string> splitUtf8 (const std::string& text)
{
    std::vector<std::string> characters;
    size_t i = 0;
    while (i < text.size())
    {
        // The high bits of the lead byte give the length: 0xC3 & 0xE0 is 0xC0, so "é" takes 2
        // bytes, and 0xE2 & 0xF0 is 0xE0, so an em dash takes 3. A stray continuation byte matches
        // no test and stays at 1.
        const auto lead = (unsigned char) text[i];
        size_t length = 1;
        if ((lead & 0xE0) == 0xC0)
            length = 2;
        else if ((lead & 0xF0) == 0xE0)
            length = 3;
        else if ((lead & 0xF8) == 0xF0)
            length = 4;

        // The length is at least 1 in every case, so the loop moves on, and joining the pieces
        // gives back the input.
        if (i + length > text.size())
            length = 1;

        characters.push_back (text.substr (i, length));
        i += length;
    }
    return characters;
}

void trimName (std::string& text)
{
    // "Song. ." becomes "Song"; dots at the front stay.
    while (! text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();

    size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    text.erase (0, start);
}

std::string sanitizeFileName (const std::string& text, int maxChars)
{
    std::string cleaned;
    for (const auto& character : splitUtf8 (text))
    {
        // Only single bytes are tested, a multi-byte character is kept whole. "A?  B" becomes "A-
        // B".
        if (character.size() == 1 && isForbidden ((unsigned char) character[0]))
            cleaned += '-';
        else if (character == " " && ! cleaned.empty() && cleaned.back() == ' ')
            continue;
        else
            cleaned += character;
    }

    trimName (cleaned);

    const auto characters = splitUtf8 (cleaned);
    if ((int) characters.size() > maxChars)
    {
        cleaned = join (characters, (size_t) std::max (0, maxChars));
        // The cut can end on a blank or a dot: "Night Drive" cut to 6 characters is "Night " and
        // needs this second trim.
        trimName (cleaned);
    }

    if (cleaned.empty())
        cleaned = "Zembroline";

    // Only the whole name counts, in either case: "CON" becomes "CON file", while "Contour" stays.
    const auto lower = asciiLower (cleaned);
    for (const auto* device : deviceNames)
        if (lower == device)
            return cleaned + " file";

    return cleaned;
}

std::string formatTempo (double tempo)
{
    char buffer[64];
    // 120.004 prints as "120", while 120.5 first prints as "120.50".
    if (std::abs (tempo - std::round (tempo)) <= 0.005)
        std::snprintf (buffer, sizeof (buffer), "%.0f", tempo);
    else
        std::snprintf (buffer, sizeof (buffer), "%.2f", tempo);

    std::string text (buffer);
    // Zeros are stripped only when there is a decimal point; without this test "120" would shrink
    // to "12".
    if (text.find ('.') != std::string::npos)
    {
        while (! text.empty() && text.back() == '0')
            text.pop_back();
        if (! text.empty() && text.back() == '.')
            text.pop_back();
    }
    return text;
}

std::string assetFileName (const AssetNameParts& parts)
{
    std::string name = parts.title.empty() ? std::string ("Zembroline") : parts.title;

    // A stem takes the place of tempo and key; a one-shot shows its key but no tempo.
    if (! parts.stem.empty())
    {
        name += emDash + parts.stem;
    }
    else if (parts.oneShot)
    {
        if (! parts.key.empty())
            name += emDash + parts.key;
    }
    else
    {
        if (parts.hasTempo && parts.tempo > 0.0)
            name += emDash + formatTempo (parts.tempo) + " BPM";
        if (! parts.key.empty())
            name += emDash + parts.key;
    }

    const auto extension = parts.extension.empty() ? std::string ("wav") : asciiLower (parts.extension);
    // One character is kept for the dot: "wav" leaves 116 for the name, and 116 + 1 + 3 is 120. An
    // extension of 119 or more still leaves the name one character.
    const int room = extension.size() >= 119 ? 1 : 119 - (int) extension.size();
    return sanitizeFileName (name, room) + "." + extension;
}

std::string uniqueFileName (const std::string& fileName, const std::set<std::string>& lowerCasedNames)
{
    // With "kick.wav" in the set, "Kick.wav" becomes "Kick (2).wav". The set isn't changed here,
    // so a caller naming several files has to add each result itself, lower-cased.
    if (lowerCasedNames.count (asciiLower (fileName)) == 0)
        return fileName;

    const auto dot = fileName.find_last_of ('.');
    const auto stem = dot == std::string::npos ? fileName : fileName.substr (0, dot);
    const auto extension = dot == std::string::npos ? std::string() : fileName.substr (dot);

    for (long n = 2;; ++n)
    {
        auto candidate = stem + " (" + std::to_string (n) + ")" + extension;
        if (lowerCasedNames.count (asciiLower (candidate)) == 0)
            return candidate;
    }
}

bool isDotsOrBlanks (const std::string& text)
{
    for (char c : text)
        if (c != '.' && c != ' ' && c != '\t')
            return false;
    return true;
}
} // namespace zb
