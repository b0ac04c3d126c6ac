#pragma once

#include <string>

namespace zb
{
/** The media type of a package's face asset ("ui/..." entries) from its lower-case file
    extension, or nullptr when the extension is not one a face may carry. Both products turn
    these entries into data addresses for the face, so they share this one list. */
const char* uiAssetMimeType (const std::string& extension);
} // namespace zb
