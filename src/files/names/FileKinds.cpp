/*
 * Sorts a file by its extension and holds it against the size limit of its kind. checkFile gets
 * the extension from lowerExtension, looks it up in one constant table and returns kind, verdict,
 * copy flag and refusal text together. Nothing here opens a file or changes shared state.
 */
#include "files/names/FileKinds.h"

#include <initializer_list>

namespace zb
{
namespace
{
    struct KindRule
    {
        FileKind kind;
        std::initializer_list<const char*> extensions;
        std::uint64_t limit;
        const char* label;
    };

    constexpr std::uint64_t mib = 1024ull * 1024ull;
    constexpr std::uint64_t gib = 1024ull * mib;

    // An extension belongs in one row only, since the first match decides. The limits are
    // inclusive: an audio file of exactly 50 * mib passes.
    const KindRule rules[] = {
        { FileKind::audio, { "wav", "aif", "aiff", "flac", "mp3", "m4a", "aac", "ogg" }, 50 * mib, "Audio files" },
        { FileKind::midi, { "mid", "midi" }, 15 * mib, "MIDI files" },
        { FileKind::video, { "mp4", "mov", "webm" }, 1 * gib, "Videos" },
        { FileKind::image, { "png", "jpg", "jpeg", "webp", "gif" }, 20 * mib, "Images" },
        { FileKind::text, { "txt" }, 1 * mib, "Text files" },
    };

    std::string sizeText (std::uint64_t limit)
    {
        // The division drops any remainder: 50 * mib gives "50 MB", but a limit of 1.5 * gib would
        // read "1 GB".
        if (limit < gib)
            return std::to_string (limit / mib) + " MB";
        return std::to_string (limit / gib) + " GB";
    }
} // namespace

std::string asciiLower (std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return text;
}

std::string lowerExtension (const std::string& text)
{
    const auto dot = text.find_last_of ('.');
    const auto separator = text.find_last_of ("/\\");

    if (dot == std::string::npos || dot + 1 >= text.size())
        return {};
    // A dot in a folder name starts no extension: in "v1.2/take" the last separator comes after
    // the last dot, so the result is empty.
    if (separator != std::string::npos && separator > dot)
        return {};
    return asciiLower (text.substr (dot + 1));
}

const char* fileKindName (FileKind kind)
{
    switch (kind)
    {
        case FileKind::audio:
            return "audio";
        case FileKind::midi:
            return "midi";
        case FileKind::video:
            return "video";
        case FileKind::image:
            return "image";
        case FileKind::text:
            return "text";
        case FileKind::unsupported:
            break;
    }
    // A number outside the enum, cast to FileKind, ends here too.
    return "unsupported";
}

FileCheck checkFile (const std::string& fileName, std::uint64_t sizeInBytes)
{
    FileCheck check;
    const auto extension = lowerExtension (fileName);

    for (const auto& rule : rules)
    {
        for (const auto* candidate : rule.extensions)
        {
            if (extension != candidate)
                continue;

            // The kind is set before the size test, so an oversized file is refused but still
            // reports its kind.
            check.kind = rule.kind;
            if (sizeInBytes > rule.limit)
            {
                check.message = std::string (rule.label) + " can be up to " + sizeText (rule.limit) + ".";
                return check;
            }

            check.ok = true;
            check.copy = rule.kind != FileKind::video;
            return check;
        }
    }

    // "a.zip" is refused with ".zip files", a name without an extension with "these files".
    check.message = "Zembroline can't use " + (extension.empty() ? std::string ("these") : "." + extension)
                    + " files. Drop audio, MIDI, video, images or text.";
    return check;
}
} // namespace zb
