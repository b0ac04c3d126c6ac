#pragma once

#include "slot/index/AudioRecord.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace zb::net
{
class AuthManager;
}

namespace zbhost
{
/** "Audio" in the library root: downloaded audio. */
juce::File audioFolder();

/** The file name a record downloads to: the cleaned title (at most 80 characters, "audio"
    when nothing is left), " - ", the first 8 characters of the content hash without its
    algorithm prefix, and the extension of its MIME type. */
juce::String audioDownloadFileName (const AudioRecord& record);

/** The extension of a MIME type ("mp3", "wav", "opus", ... or "audio"). */
juce::String audioExtensionForMime (const juce::String& mime);

/** Downloads address (an "https://" URL or an API path) into target: in parallel ranged parts
    for 4 MiB to 512 MiB, else (or after the parts failed) in one stream. The target is never
    left partial. False with error set to a sentence on failure ("cancelled" when stopped).
    Blocks: worker threads only. */
bool sizedDownload (zb::net::AuthManager& auth,
                    const juce::String& address,
                    const juce::File& target,
                    std::function<void (double)> progress,
                    std::atomic<bool>* cancel,
                    juce::String& error);

/** The file to hand to a DAW: a WAV sibling for formats other than WAV, AIFF and MIDI (made on
    first use), else the file itself, which is also the answer whenever conversion is not
    possible. Blocks (decodes and writes a whole file): never the message or audio thread. */
juce::File dawFriendlyFile (const juce::File& file);

} // namespace zbhost
