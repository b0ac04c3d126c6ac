// Linux back end of BrowserView: the page lives in the helper process "zembroline-webview"
// (GTK 3 and WebKitGTK 4.1), whose GtkPlug window is embedded here by XEmbed. Resource requests
// are answered on the channel's reader thread; everything else comes to the message thread.
#include "bridge/webview/BrowserView.h"

#include "bridge/webview/PageScript.h"
#include "bridge/webview/linux/HelperProcess.h"
#include "webhelper/protocol/Frames.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <sys/wait.h>
#include <unistd.h>

namespace zb
{
namespace
{
    constexpr const char* providerRoot = "juce://juce.backend/";
    constexpr const char* helperName = "zembroline-webview";
    constexpr int helperMissingLibrary = 127; // the dynamic loader's exit status
    // Counts helper exits since the last committed page: the sixth is still followed by a restart,
    // the seventh ends the attempts.
    constexpr int maxFailedStarts = 6;
    // A sandboxed web process that shows no page by then is taken as one that can't run here
    // (some systems hang it instead of refusing it).
    constexpr int sandboxStartTimeoutMs = 5000;

    // Whether WebKit's sandbox can start on this machine: learnt once per process.
    std::atomic<int> sandboxState { 0 }; // 0 untried, 1 works, -1 can't start

    // A static inside the function is built on first use, so it is ready whenever it is asked for.
    juce::File& helperOverride()
    {
        static juce::File program;
        return program;
    }

    juce::File helperProgram()
    {
        if (helperOverride() != juce::File())
            return helperOverride();

        // Beside the binary that holds this code: the standalone program, or the plug-in's
        // shared object inside its bundle. Never looked up through PATH.
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (helperName);
    }

    // A missing primary display counts as scale 1, and the product with JUCE's global factor is
    // held between 1 and 4.
    double displayScale()
    {
        auto& desktop = juce::Desktop::getInstance();
        const auto* display = desktop.getDisplays().getPrimaryDisplay();
        const auto scale = (display != nullptr ? display->scale : 1.0) * (double) desktop.getGlobalScaleFactor();
        return juce::jlimit (1.0, 4.0, scale);
    }

    // The size is passed along because resource data may contain zero bytes, which would otherwise
    // end the string early.
    std::string bytesOf (const std::vector<std::byte>& data)
    {
        return std::string (reinterpret_cast<const char*> (data.data()), data.size());
    }

    std::string utf8 (const juce::String& text)
    {
        return text.toStdString();
    }

    // Callers get an empty text for bad input and treat it as no address: a navigation is denied,
    // a new window request is ignored and a commit keeps the previous URL.
    juce::String fromUtf8 (const std::string& bytes)
    {
        // Text from another process: invalid UTF-8 is refused, not guessed at.
        if (! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
            return {};
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }
} // namespace

// Owns the helper process and the component that embeds its window, and starts the helper again
// when it ends. A start sends init and then the remembered address; the helper reports its window
// with plugReady and a shown page with loadCommitted. The one timer has two uses, told apart by
// whether a helper exists: with one it limits the first sandboxed start, without one it is the
// pause before a restart.
class BrowserView::Platform : private juce::Timer
{
public:
    // The native function names can be read here because the WebView base is built before the
    // platform. The script is kept as a member since each new helper needs it again.
    Platform (BrowserView& view, const WebViewOptions& options)
        : background (options.getBackgroundColour())
        , owner (view)
        , provider (options.getResourceProvider())
        , userAgent (options.getUserAgent())
        , dataFolder (options.getDataFolder())
        , script (makePageScript (options, view.getNativeFunctionNames(), "linux", "function (text) { window.webkit.messageHandlers.__juce__.postMessage(text); }"))
    {
        startHelper();
    }

    ~Platform() override
    {
        stopTimer();
        // Calls already queued for the message thread still hold this pointer. They test the flag
        // first, and as they run on the same thread as this destructor, it can't change between
        // their test and their work.
        alive->store (false);
        if (helper != nullptr)
            helper->send (webhelper::FrameWriter (webhelper::FrameType::quit).finish());
        embed.reset();
        helper.reset();
    }

    void goToURL (const juce::String& url)
    {
        // Remembered even when no helper runs: the frame below is then dropped, and the next start
        // loads this address.
        currentUrl = url;
        send (webhelper::FrameWriter (webhelper::FrameType::load).text (utf8 (url)).finish());
    }

    void evaluate (const juce::String& code)
    {
        send (webhelper::FrameWriter (webhelper::FrameType::evaluate).text (utf8 (code)).finish());
    }

    void focus()
    {
        send (webhelper::FrameWriter (webhelper::FrameType::focus).finish());
    }

    void resized()
    {
        if (embed != nullptr)
            embed->setBounds (owner.getLocalBounds());
        followScale();
    }

    /** A window moved to a display of another scale: the helper's GDK scale is fixed at its
        start, so the rest goes into the page's zoom. */
    void followScale()
    {
        // Without a peer the component is in no window yet, so there is no display whose scale
        // could be followed.
        if (helper == nullptr || owner.getPeer() == nullptr)
            return;

        const auto scale = juce::jlimit (1.0, 4.0, (double) juce::Component::getApproximateScaleFactorForComponent (&owner));
        // A helper started at scale 1.5 has GDK scale 1 and zoom 1.5; moved to a display of scale
        // 2 it keeps GDK scale 1 and gets zoom 2. Tiny differences are skipped, so ordinary
        // resizing sends no zoom frames.
        const auto newZoom = scale / gdkScale;
        if (std::abs (newZoom - zoom) < 0.01)
            return;

        zoom = newZoom;
        send (webhelper::FrameWriter (webhelper::FrameType::setZoom).text (utf8 (juce::String (zoom, 4))).finish());
    }

    // Read by paint and getStatusText; an empty text means that only the background is drawn.
    juce::String status;
    const juce::Colour background;

    int processId() const { return helper != nullptr ? helper->getProcessId() : 0; }

private:
    // Frames are discarded, not queued, while no helper runs. Only what startHelper sends again,
    // the init values and the current address, survives a restart.
    void send (std::string frame)
    {
        if (helper != nullptr)
            helper->send (std::move (frame));
    }

    // Serves the first start, the retry without the sandbox and each later restart, so it sets up
    // everything that belongs to one helper run. The old helper and its embedded window must be
    // gone before it is called again.
    void startHelper()
    {
        // Without an X11 display (a host on Wayland alone) there is no window to embed into.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            setStatus ("This window needs an X11 display (XWayland).");
            return;
        }

        // Both untried and known to work ask for the sandbox; only a recorded failure turns it
        // off, and then for every view in the process.
        const bool sandbox = sandboxState.load() >= 0;
        const auto scale = displayScale();
        // The scale is split into a whole GDK factor and a remainder for the page zoom: 2.5 gives
        // GDK scale 2 and zoom 1.25.
        gdkScale = juce::jmax (1, (int) std::floor (scale));
        zoom = scale / gdkScale;

        HelperProcess::Callbacks callbacks;
        // Runs on the reader thread. The flag is captured as a shared pointer so that a queued
        // call can still read it after the Platform is gone.
        callbacks.onFrame = [this, flag = alive] (HelperProcess& process, std::string body)
        {
            webhelper::FrameReader reader (body);
            // Answered right here, so pages and their resources can load while the message thread
            // is busy. The provider must therefore cope with being called on this thread.
            if (reader.type() == webhelper::FrameType::resourceRequest)
            {
                const auto id = reader.u32();
                const auto uri = reader.text();
                if (reader.ok())
                    process.send (serveResource (id, uri));
                return;
            }

            // The body moves into the queued call and is read afresh there, because the reader
            // above works on a local string that ends with this callback.
            juce::MessageManager::callAsync ([this, flag, body = std::move (body)]
                                             {
                                                 if (flag->load())
                                                     handleFrame (body); });
        };
        // The sandbox choice is captured by value: when the exit arrives, it must tell how this
        // particular helper was started, whatever the shared state says by then.
        callbacks.onExit = [this, flag = alive, sandbox] (int waitStatus)
        {
            juce::MessageManager::callAsync ([this, flag, sandbox, waitStatus]
                                             {
                                                 if (flag->load())
                                                     helperExited (waitStatus, sandbox); });
        };

        juce::String error;
        helper = HelperProcess::start (helperProgram(),
                                       { "GDK_SCALE=" + juce::String (gdkScale), "GDK_BACKEND=x11" },
                                       std::move (callbacks),
                                       error);
        // A helper that can't be launched at all leaves its error on screen and sets no timer, so
        // there is no automatic retry.
        if (helper == nullptr)
        {
            setStatus (error);
            return;
        }

        // Reset for each run, so that a page shown by an earlier helper doesn't count as proof
        // that this one works.
        startedSandboxed = sandbox;
        committed = false;
        dataFolder.createDirectory();
        // This goes out before any load, so the settings and script precede the first page. The
        // mask drops the alpha byte, turning 0xff102030 into 0x102030, and the zoom travels as
        // text with four decimals, such as 1.2500.
        send (webhelper::FrameWriter (webhelper::FrameType::init)
                  .text (utf8 (userAgent))
                  .text (utf8 (dataFolder.getFullPathName()))
                  .u32 ((std::uint32_t) background.getARGB() & 0xffffffu)
                  .text (utf8 (juce::String (zoom, 4)))
                  .u32 (sandbox ? 1u : 0u)
                  .text (utf8 (script))
                  .finish());

        // After a restart this brings back the page that was last requested or committed.
        if (currentUrl.isNotEmpty())
            goToURL (currentUrl);

        // The time limit applies only while the sandbox is untried; once a page has appeared under
        // it, a slow start is just waited for.
        if (sandbox && sandboxState.load() == 0)
            startTimer (sandboxStartTimeoutMs);
    }

    /** Reader thread: the answer frame. */
    std::string serveResource (std::uint32_t id, const std::string& uri) const
    {
        const juce::String address = fromUtf8 (uri);
        const juce::String host = juce::String (providerRoot).dropLastCharacters (1);
        std::optional<WebResource> resource;

        if (provider && address.startsWith (host))
        {
            auto path = address.substring (host.length());
            resource = provider (path.isEmpty() ? juce::String ("/") : path);
        }

        // A request without a resource still gets an answer under its own id: no provider, a
        // foreign address, invalid UTF-8 and an unknown path all end as 404.
        auto answer = resource ? webhelper::FrameWriter (webhelper::FrameType::resourceAnswer)
                                     .u32 (id)
                                     .u32 (200)
                                     .text (utf8 (resource->mimeType))
                                     .text (bytesOf (resource->data))
                               : webhelper::FrameWriter (webhelper::FrameType::resourceAnswer)
                                     .u32 (id)
                                     .u32 (404)
                                     .text ("text/plain; charset=utf-8")
                                     .text ("Not found");
        return answer.finish();
    }

    /** Message thread. */
    void handleFrame (const std::string& body)
    {
        // Each case reads its fields first and checks ok() before acting on them, so a truncated
        // frame has no effect.
        webhelper::FrameReader reader (body);
        switch (reader.type())
        {
            case webhelper::FrameType::plugReady:
            {
                const auto window = reader.u64();
                if (! reader.ok())
                    return;
                // The two flags let the embedded window take the keyboard focus but not change
                // this component's size; the owner alone sets its bounds.
                embed = std::make_unique<juce::XEmbedComponent> ((unsigned long) window, true, false);
                owner.addAndMakeVisible (*embed);
                // The owner may have been laid out long before the window arrived, so the new
                // component gets its bounds now.
                resized();
                return;
            }
            case webhelper::FrameType::pageMessage:
            {
                const auto text = fromUtf8 (reader.text());
                juce::Identifier eventId;
                juce::var payload;
                if (reader.ok() && parsePageMessage (text, eventId, payload))
                    owner.handlePageEvent (eventId, payload);
                return;
            }
            case webhelper::FrameType::navigationRequest:
            {
                const auto id = reader.u32();
                const auto url = fromUtf8 (reader.text());
                if (! reader.ok())
                    return;
                // An address that isn't valid UTF-8 is refused without asking the owner. Either
                // way an answer with the request's id goes back.
                const bool allow = url.isNotEmpty() && owner.pageAboutToLoad (url);
                send (webhelper::FrameWriter (webhelper::FrameType::navigationAnswer).u32 (id).u32 (allow ? 1u : 0u).finish());
                return;
            }
            case webhelper::FrameType::newWindow:
            {
                const auto url = fromUtf8 (reader.text());
                if (reader.ok() && url.isNotEmpty())
                    owner.newWindowAttemptingToLoad (url);
                return;
            }
            case webhelper::FrameType::loadCommitted:
            {
                const auto url = fromUtf8 (reader.text());
                if (! reader.ok())
                    return;
                // A committed page proves that this start worked: the failure count begins anew,
                // and if the sandbox was on, it is recorded as working and its time limit is
                // cancelled.
                committed = true;
                failedStarts = 0;
                if (startedSandboxed)
                {
                    sandboxState = 1;
                    stopTimer();
                }
                // Follows links and redirects, so a restart returns to where the user was, not to
                // the first address.
                if (url.isNotEmpty())
                    currentUrl = url;
                setStatus ({});
                owner.mainFrameNavigated();
                return;
            }
            case webhelper::FrameType::webProcessGone:
                // The helper reloads the page itself; the commit that follows is a navigation.
                return;
            default:
                return;
        }
    }

    /** Message thread: the helper ended without being asked to. */
    void helperExited (int waitStatus, bool wasSandboxed)
    {
        embed.reset();
        helper.reset();

        // A negative status or an end by signal isn't a normal exit; it gets code -1 and falls
        // through to the restart below.
        const bool exited = waitStatus >= 0 && WIFEXITED (waitStatus);
        const int code = exited ? WEXITSTATUS (waitStatus) : -1;

        // Starting again would fail the same way until the library is installed, so no restart is
        // scheduled.
        if (exited && code == helperMissingLibrary)
        {
            setStatus ("This window needs WebKitGTK 4.1 (the package libwebkit2gtk-4.1-0). Install it and open the window again.");
            return;
        }

        // Only an untried sandbox is blamed, and only if no page was shown. This retry is
        // immediate and doesn't count as a failed start.
        if (wasSandboxed && ! committed && sandboxState.load() == 0)
        {
            // The sandbox can't start here (no user namespaces): without it from now on.
            sandboxState = -1;
            startHelper();
            return;
        }

        if (++failedStarts > maxFailedStarts)
        {
            setStatus ("The web view stopped working. Close this window and open it again.");
            return;
        }

        setStatus ("Restarting the web view...");
        // The pause doubles with each failure: 250, 500, 1000, 2000, 4000 and then 8000 ms for the
        // sixth.
        startTimer (juce::jmin (8000, 250 << (failedStarts - 1)));
    }

    void timerCallback() override
    {
        // JUCE timers repeat until stopped; both uses here need a single shot.
        stopTimer();

        if (helper != nullptr)
        {
            // The sandboxed start took too long: without the sandbox from now on.
            if (startedSandboxed && ! committed)
            {
                sandboxState = -1;
                embed.reset();
                helper.reset();
                startHelper();
            }
            return;
        }

        startHelper();
    }

    void setStatus (const juce::String& text)
    {
        status = text;
        owner.repaint();
    }

    BrowserView& owner;
    ResourceProvider provider;
    juce::String userAgent;
    juce::File dataFolder;
    juce::String script;

    // Shared with the callbacks and the calls they queue, which can outlive this object.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<HelperProcess> helper;
    std::unique_ptr<juce::XEmbedComponent> embed;
    juce::String currentUrl;
    int gdkScale = 1;
    double zoom = 1.0;
    bool startedSandboxed = false;
    bool committed = false;
    int failedStarts = 0;
};

BrowserView::BrowserView (const WebViewOptions& options)
    : WebView (options)
{
    setOpaque (true);
    platform = std::make_unique<Platform> (*this, options);
    // The helper was already started by the constructor above, so the status may hold an error by
    // now; that must not be overwritten.
    if (platform->status.isEmpty())
        platform->status = "Starting...";
}

BrowserView::~BrowserView()
{
    platform.reset();
}

juce::String BrowserView::getResourceProviderRoot()
{
    return providerRoot;
}

void BrowserView::goToURL (const juce::String& url)
{
    platform->goToURL (url);
}

void BrowserView::focusPage()
{
    platform->focus();
}

juce::String BrowserView::getStatusText() const
{
    return platform->status;
}

int BrowserView::getBackEndProcessId() const
{
    return platform->processId();
}

void BrowserView::paint (juce::Graphics& g)
{
    // The component is declared opaque, so the whole area has to be filled on each paint.
    g.fillAll (platform->background);
    if (platform->status.isNotEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.setFont (15.0f);
        g.drawFittedText (platform->status, getLocalBounds().reduced (40), juce::Justification::centred, 3);
    }
}

void BrowserView::resized()
{
    platform->resized();
}

void BrowserView::sendEventToPage (const juce::Identifier& eventId, const juce::var& payload)
{
    // If no helper is running, the script is dropped and the event is lost.
    platform->evaluate (makeEmitScript (eventId, payload));
}

void BrowserView::setHelperProgramForTesting (const juce::File& program)
{
    // Read at each helper start, so a change also affects the next restart of a view that already
    // exists.
    helperOverride() = program;
}

bool BrowserView::canStartBackEnd()
{
    const auto program = helperProgram();
    // The program is checked but not run, so a library it lacks only shows up when a view really
    // starts it.
    if (! program.existsAsFile() || ::access (program.getFullPathName().toRawUTF8(), X_OK) != 0)
        return false;
    // The helper opens its window on the same X display; without one it can only fail.
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
           && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace zb
