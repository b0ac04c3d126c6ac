#pragma once

namespace zb
{
/** The one file or folder chooser whose answer is pending (the editor's GUI layer wraps its
    juce::FileChooser in this). Deleting it drops the answer: it never calls back afterwards. */
class PendingChooser
{
public:
    virtual ~PendingChooser() = default;
};
} // namespace zb
