/*
 * Routes the page's calls to native functions and sends answers and events back, leaving the
 * actual delivery to the derived class. A call enters at handlePageEvent, is checked and looked up
 * in invoke, and its completion builds the answer. That answer takes the same way out as any other
 * event, emitEventIfBrowserIsVisible, so the visibility check and the removal of undefined values
 * apply to both.
 */
#include "bridge/webview/WebView.h"

namespace zb
{
namespace
{
    bool containsUndefined (const juce::var& value)
    {
        if (value.isUndefined())
            return true;

        if (const auto* array = value.getArray())
        {
            for (const auto& element : *array)
                if (containsUndefined (element))
                    return true;

            return false;
        }

        if (auto* object = value.getDynamicObject())
            for (const auto& property : object->getProperties())
                if (containsUndefined (property.value))
                    return true;

        return false;
    }

    // Builds new arrays and objects at each level instead of editing in place: vars share their
    // objects by reference, so an edit would show in the caller's value too.
    juce::var replaceUndefined (const juce::var& value)
    {
        if (value.isUndefined())
            return {};

        if (const auto* array = value.getArray())
        {
            juce::Array<juce::var> copy;
            for (const auto& element : *array)
                copy.add (replaceUndefined (element));

            return copy;
        }

        if (auto* object = value.getDynamicObject())
        {
            auto* copy = new juce::DynamicObject();
            for (const auto& property : object->getProperties())
                copy->setProperty (property.name, replaceUndefined (property.value));

            return juce::var (copy);
        }

        return value;
    }

    // Looks at the stored type, so 7 passes while 7.0 and "7" don't.
    bool isInteger (const juce::var& value)
    {
        return value.isInt() || value.isInt64();
    }
} // namespace

juce::var withoutUndefined (const juce::var& value)
{
    // Most payloads hold no undefined value; they are sent as they are, uncopied.
    return containsUndefined (value) ? replaceUndefined (value) : value;
}

WebView::WebView (const WebViewOptions& options)
{
    // Assignment lets the later of two functions with the same name win, as the options promise.
    for (const auto& [name, function] : options.getNativeFunctions())
        natives[name.toString()] = function;
}

void WebView::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    // Visibility is judged at the moment of sending. An answer that completes after the view was
    // hidden is lost, even if the call came while it was showing.
    if (isShowing())
        sendEventToPage (eventId, withoutUndefined (payload));
}

void WebView::handlePageEvent (const juce::Identifier& eventId, const juce::var& payload)
{
    if (eventId == juce::Identifier ("__juce__invoke"))
        invoke (payload);
}

void WebView::mainFrameNavigated()
{
    if (onMainFrameNavigation)
        onMainFrameNavigation();
}

juce::StringArray WebView::getNativeFunctionNames() const
{
    // The map yields the names sorted and without duplicates, not in the order they were added.
    juce::StringArray names;
    for (const auto& [name, function] : natives)
        names.add (name);
    return names;
}

void WebView::invoke (const juce::var& call)
{
    if (! call.isObject())
        return;

    const auto found = natives.find (call.getProperty ("name", {}).toString());
    const auto params = call.getProperty ("params", {});
    const auto resultId = call.getProperty ("resultId", {});

    // The array check must come before the call below, which dereferences getArray().
    if (found == natives.end() || ! params.isArray() || ! isInteger (resultId))
        return;

    // The completion may be called long after this returns, when the view is already gone. The
    // weak pointer expires with the view's own member, so the check comes before any use of this.
    std::weak_ptr<bool> viewAlive = alive;
    found->second (*params.getArray(), [this, viewAlive, resultId] (juce::var result)
                   {
                       if (viewAlive.expired())
                           return;

                       // The page's resultId goes back as promiseId: a call with resultId 7 is
                       // answered with promiseId 7, which lets the page match answers that finish
                       // out of order.
                       auto* complete = new juce::DynamicObject();
                       complete->setProperty ("promiseId", resultId);
                       complete->setProperty ("result", result);
                       emitEventIfBrowserIsVisible ("__juce__complete", juce::var (complete)); });
}
} // namespace zb
