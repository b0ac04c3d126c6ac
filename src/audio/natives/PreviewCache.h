#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** Where a remote preview is kept: the full file and the head that plays while it downloads. */
struct PreviewCacheFiles
{
    juce::File full, head;
};

/** The page's extension lower-cased and reduced to at most 5 letters and digits. */
juce::String cleanPreviewExtension (const juce::String& ext);

/** The cache files for a preview id and URL in the folder. The name is the id made a legal file
    name, then a digest of the URL, so that one id with two URLs (or two previews without an id)
    never share a file; the extension is ext, else the URL's, else "mp3". Any thread. */
PreviewCacheFiles previewCacheFiles (const juce::File& folder,
                                     const juce::String& id,
                                     const juce::String& url,
                                     const juce::String& kind,
                                     const juce::String& ext);
} // namespace zb
