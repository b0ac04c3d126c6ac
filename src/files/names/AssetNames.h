#pragma once

#include <set>
#include <string>
#include <vector>

namespace zb
{
/** What a prepared asset's file name is made of. UTF-8 texts. */
struct AssetNameParts
{
    std::string title;
    std::string extension; // without the dot; empty means "wav"
    double tempo = 0.0;
    bool hasTempo = false;
    std::string key;
    bool oneShot = false;
    std::string stem;
};

/** The characters of a UTF-8 text, each as its own text. A lead byte whose character is cut
    short by the end is taken alone; invalid bytes pass through, never dropped. */
std::vector<std::string> splitUtf8 (const std::string& text);

/** Removes trailing blanks and dots, then leading blanks. */
void trimName (std::string& text);

/** A name Windows accepts, of at most maxChars characters: control and forbidden characters
    become "-", blank runs one blank, trimmed, "Zembroline" when nothing is left, " file" after
    a reserved device name. */
std::string sanitizeFileName (const std::string& text, int maxChars);

/** 120, 120.5, 99.99; within 0.005 of a whole number it has no decimals. */
std::string formatTempo (double tempo);

/** "Night Drive — 120 BPM — A min.wav", "Kick — C.wav", "Song — Drums.wav": at most 120
    characters with the extension. */
std::string assetFileName (const AssetNameParts& parts);

/** The name, or the first "stem (n).ext" from n = 2 whose lower-cased form is not among the
    lower-cased names already present. */
std::string uniqueFileName (const std::string& fileName, const std::set<std::string>& lowerCasedNames);

/** True when the text is empty or holds only dots and blanks: such a text names no folder or
    archive entry of its own ("..", " ") and must never become one. */
bool isDotsOrBlanks (const std::string& text);
} // namespace zb
