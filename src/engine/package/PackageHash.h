#pragma once

#include "package/PackageFiles.h"

#include <cstddef>
#include <string>

namespace zb
{
/** SHA-256 of the bytes as 64 lowercase hex digits. Also names user samples. */
std::string sha256Hex (const void* bytes, size_t length);

/** "sha256:" + the digest of one "<name>\t<entry digest>\n" line per entry in name order,
    leaving out the top-level "signature.json" and "license.json". Stable across archive
    order and compression; stored in saved states, so this recipe must never change. */
std::string packageHash (const PackageFiles& files);
} // namespace zb
