// The web-view helper: a GTK process of its own that shows one WebKitGTK view inside a GtkPlug,
// so that the plug-in host never loads GTK. The editor starts it with its end of a socket pair
// on descriptor 3, sends the init frame, embeds the plug's window by XEmbed and then speaks the
// frame protocol; when the editor's end closes, the helper ends.
#include "HelperView.h"

#include "webhelper/protocol/Frames.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace
{
using namespace zb::webhelper;

struct Channel
{
    int fd;
    FrameDecoder decoder;
    std::unique_ptr<HelperView> view;
};

/** Blocks until one whole frame has arrived; nothing when the editor is gone. */
std::optional<std::string> readFrameBlocking (Channel& channel)
{
    char buffer[65536];
    for (;;)
    {
        if (auto body = channel.decoder.next())
            return body;
        if (channel.decoder.failed())
            return std::nullopt;

        const auto got = ::read (channel.fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        channel.decoder.feed (buffer, (std::size_t) got);
    }
}

std::optional<ViewSettings> readSettings (Channel& channel)
{
    const auto body = readFrameBlocking (channel);
    if (! body)
        return std::nullopt;

    FrameReader reader (*body);
    if (reader.type() != FrameType::init)
        return std::nullopt;

    ViewSettings settings;
    settings.userAgent = reader.text();
    settings.dataFolder = reader.text();
    settings.backgroundRgb = reader.u32();
    settings.zoom = std::atof (reader.text().c_str());
    settings.sandbox = reader.u32() != 0;
    settings.documentStartScript = reader.text();
    if (! reader.ok() || settings.zoom <= 0.0)
        return std::nullopt;
    return settings;
}

gboolean onChannelReadable (gint fd, GIOCondition condition, gpointer data)
{
    auto& channel = *static_cast<Channel*> (data);
    char buffer[65536];

    const auto got = ::read (fd, buffer, sizeof (buffer));
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return G_SOURCE_CONTINUE;

    if (got <= 0)
    {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }

    channel.decoder.feed (buffer, (std::size_t) got);
    while (auto body = channel.decoder.next())
    {
        if (! channel.view->handleFrame (*body))
        {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }
    }

    if (channel.decoder.failed())
    {
        std::fprintf (stderr, "zembroline-webview: malformed frame from the editor\n");
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}
} // namespace

int main (int argc, char** argv)
{
    Channel channel { helperChannelFd, {}, nullptr };

    // Nothing but the editor's socket on descriptor 3 makes this a helper.
    if (::fcntl (channel.fd, F_GETFD) < 0)
    {
        std::fprintf (stderr, "zembroline-webview is started by Zembroline's editor, not by hand.\n");
        return 2;
    }
    ::fcntl (channel.fd, F_SETFD, FD_CLOEXEC);

    // XEmbed is an X11 protocol.
    ::setenv ("GDK_BACKEND", "x11", 1);
    if (! gtk_init_check (&argc, &argv))
    {
        std::fprintf (stderr, "zembroline-webview: no X11 display\n");
        return 2;
    }

    const auto settings = readSettings (channel);
    if (! settings)
        return 2;

    channel.view = std::make_unique<HelperView> (channel.fd, *settings);

    // Frames that came in the same read as the init frame wait in the decoder, and the
    // descriptor won't signal them again.
    while (auto body = channel.decoder.next())
        if (! channel.view->handleFrame (*body))
            return 0;

    g_unix_fd_add (channel.fd, (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR), &onChannelReadable, &channel);
    gtk_main();

    channel.view.reset();
    return 0;
}
