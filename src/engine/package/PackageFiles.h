#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace zb
{
/** Package entries by name, ordered byte-wise by name. Directory records are not entries. */
using PackageFiles = std::map<std::string, std::vector<unsigned char>>;

/** Largest recorded size of one entry. */
constexpr size_t kMaxEntryBytes = 60000000;

/** Largest sum of the entries' uncompressed sizes. */
constexpr size_t kMaxPackageBytes = 50000000;

/** Reads a ZIP archive from memory into its entries, every CRC checked.

    Memory is bounded before anything is inflated: the recorded sizes are summed over the
    whole central directory first, and no entry is inflated past its recorded size.
    Throws std::runtime_error with a bare message ("not a zip archive", "entry too large",
    "larger than 50 MB uncompressed", "cannot extract <name>"). Loading thread only.
*/
PackageFiles readPackage (const void* bytes, size_t size);
} // namespace zb
