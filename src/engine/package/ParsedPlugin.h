#pragma once

#include "package/GraphDocument.h"
#include "package/Manifest.h"
#include "package/PackageFiles.h"
#include "package/Preset.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zb
{
/** The immutable result of reading one package; shared read-only between the loader, the
    engine and its running instances. */
struct ParsedPlugin
{
    PackageFiles entries;
    std::string hash; ///< "sha256:" + 64 hex digits
    Manifest manifest;
    GraphDocument graph;
    std::vector<Preset> presets; ///< in the order of the manifest's preset list

    /** The bytes of an entry, or nullptr. */
    const std::vector<unsigned char>* findEntry (const std::string& name) const;
};

using ParsedPluginPtr = std::shared_ptr<const ParsedPlugin>;

/** Hashes, size-checks and validates a package's entries; consumes them either way.
    Throws LoadError for bad content. May allocate: loading thread only. */
ParsedPlugin parsePlugin (PackageFiles&& files);
} // namespace zb
