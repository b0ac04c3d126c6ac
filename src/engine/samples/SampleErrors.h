#pragma once

namespace zb::sampleerrors
{

// The sentences a refused sample file is reported with. Callers show them to the user as they
// are and prefix the asset name for package samples, so keep them short and stable.
inline constexpr const char* tooSmall = "audio file too small";
inline constexpr const char* unreadable = "not a readable WAV or FLAC file";
inline constexpr const char* channelCount = "unsupported channel count";
inline constexpr const char* sampleRate = "unsupported sample rate";
inline constexpr const char* tooLong = "sample longer than 5 minutes";
inline constexpr const char* overBudget = "samples of this plug-in need more than 512 MB of memory";
inline constexpr const char* engineRate = "unsupported engine sample rate";

} // namespace zb::sampleerrors
