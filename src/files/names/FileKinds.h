#pragma once

#include <cstdint>
#include <string>

namespace zb
{
/** What the plug-in makes of a user's file. The numbers are what callers store. */
enum class FileKind : std::int32_t
{
    audio = 0,
    midi = 1,
    video = 2,
    image = 3,
    text = 4,
    unsupported = 5,
};

/** The verdict on one file: its kind, whether it passes, whether it is copied into the session
    (videos are used where they lie) and the sentence shown when it does not pass. */
struct FileCheck
{
    FileKind kind = FileKind::unsupported;
    bool ok = false;
    bool copy = true;
    std::string message;
};

/** Classifies a file (a bare name or a whole path, UTF-8) by its extension and size. Pure. */
FileCheck checkFile (const std::string& fileName, std::uint64_t sizeInBytes);

/** "audio", "midi", "video", "image", "text"; "unsupported" for anything else. */
const char* fileKindName (FileKind kind);

/** The extension after the last dot of the last path segment, ASCII lower-cased, without the
    dot; empty when there is none or nothing follows the dot. */
std::string lowerExtension (const std::string& text);

/** ASCII-only lower case: every other byte is kept. */
std::string asciiLower (std::string text);
} // namespace zb
