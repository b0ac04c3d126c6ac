#pragma once

#include "bridge/core/Bridge.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace zb
{
/** What the editor's file drop target does with a drag of files from outside: "dragOver"
    while they hover (a move at most every 32 ms), a grant of every dropped path, and the drop
    imported and sent as "drop". Points arrive in editor pixels and leave in page pixels (divided
    by the UI scale, rounded to the nearest, halves to even). Message thread. */
class DropForwarder
{
public:
    using Clock = std::function<juce::int64()>;

    DropForwarder (Bridge& bridge, std::function<float()> uiScale, Clock clock = {});

    /** Every file drag is of interest. */
    static bool isInterestedInFiles() { return true; }

    void dragEnter (juce::Point<int> position);
    void dragMove (juce::Point<int> position);
    void dragExit();
    void filesDropped (const juce::StringArray& paths, juce::Point<int> position);

    /** The point in page pixels. */
    juce::Point<int> toPage (juce::Point<int> position) const;

private:
    Bridge& bridge;
    std::function<float()> uiScale;
    Clock clock;
    juce::int64 lastMoveSent = 0;
};
} // namespace zb
