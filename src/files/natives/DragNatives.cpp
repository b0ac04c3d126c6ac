/*
 * Starts a native file drag out of the plug-in and shows a card at the pointer while it lasts.
 * dragBegin filters the page's paths, draws the card, hands it to a GhostFollower and starts the
 * drag from the component dragSource finds. The page hears back twice: the completion tells
 * whether the drag started, the "dragResult" event that it ended. This function and the end
 * callback share the follower, and either may stop it.
 */
#include "bridge/core/Results.h"
#include "files/drag/DragGhost.h"
#include "files/imports/FileGate.h"
#include "files/natives/FileNatives.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zb
{
namespace
{
    /** Keeps the ghost on the pointer every 8 ms until the drag is over. */
    class GhostFollower : public juce::Timer
    {
    public:
        explicit GhostFollower (const DragImage& image)
            : ghost (std::make_unique<DragGhost> (image))
        {
            startTimer (8);
        }

        ~GhostFollower() override { stopTimer(); }

        /** Removes the card at once, whoever still holds the follower. */
        void stop()
        {
            stopTimer();
            ghost.reset();
        }

        void timerCallback() override
        {
            if (ghost != nullptr)
                ghost->moveToCursor();
        }

    private:
        std::unique_ptr<DragGhost> ghost;
    };

    /** The drag starts from one of our windows: the toolkit needs a window that owns it. */
    juce::Component* dragSource()
    {
        // The component under the dragging pointer comes first; without one, the first desktop
        // window that is showing will do. With null, dragBegin answers that nothing started.
        auto& desktop = juce::Desktop::getInstance();
        if (auto* source = desktop.getDraggingMouseSource (0))
            if (auto* under = source->getComponentUnderMouse())
                return under;
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* component = desktop.getComponent (i); component != nullptr && component->isShowing())
                return component;
        return nullptr;
    }
} // namespace

void dragBegin (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion)
{
    const auto request = argAt (args, 0);

    // Paths that fail the gate are left out silently, so the event's count can be lower than the
    // number the page sent.
    juce::StringArray paths;
    if (const auto* list = request.getProperty ("paths", {}).getArray())
        for (const auto& element : *list)
            if (isAvailableFile (element.toString()))
                paths.add (element.toString());

    if (paths.isEmpty() || bridge.webView == nullptr)
    {
        completion (errorResult ("Nothing ready to drag yet."));
        return;
    }

    const auto image = renderDragImage (request.getProperty ("label", {}).toString().toStdString(),
                                        request.getProperty ("meta", {}).toString().toStdString(),
                                        mainDisplayScale());
    auto follower = std::make_shared<GhostFollower> (image);

    const int count = paths.size();
    // The callback can outlive the bridge, so the flag is read before the pointer is used. The
    // card goes away in either case.
    auto ended = [bridgePtr = &bridge, flag = bridge.alive, follower, count]() mutable
    {
        follower->stop();
        if (flag->load())
            bridgePtr->emit ("dragResult", makeObject ({ { "result", "ended" }, { "count", count } }));
    };

    auto* source = dragSource();
    // The false says that the receiver may not move the files, only copy them.
    const bool started = source != nullptr && juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, false, source, std::move (ended));
    if (! started)
        follower->stop();

    completion (makeObject ({ { "ok", started } }));
}
} // namespace zb
