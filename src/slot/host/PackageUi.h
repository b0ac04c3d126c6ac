#pragma once

#include "package/PackageFiles.h"

#include <juce_core/juce_core.h>

/** The package's UI data for the face, prepared once per load so the face never touches the
    archive. */
namespace zbhost
{
/** The manifest's "name"; empty when the manifest is missing or has none. */
juce::String readManifestName (const zb::PackageFiles& files);

/** The parsed "manifest.json"; void when missing. */
juce::var readPackageManifest (const zb::PackageFiles& files);

/** The parsed "ui/layout.json" when it is an object; void otherwise. */
juce::var readPackageLayout (const zb::PackageFiles& files);

/** {json, css, assets} from "ui/skin.json", its stylesheet and the "ui/" images and fonts as
    data URIs; void when the skin is missing or not an object. */
juce::var readPackageSkin (const zb::PackageFiles& files);

} // namespace zbhost
