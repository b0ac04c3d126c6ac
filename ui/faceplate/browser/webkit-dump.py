#!/usr/bin/env python3
# Loads a page in WebKitGTK (the slot window's engine on Linux), waits, and prints the text of
# its element #out. Used by the faceplate's real-engine check; run under xvfb-run.
#   webkit-dump.py <file url> [wait ms]
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

url = sys.argv[1]
wait_ms = int(sys.argv[2]) if len(sys.argv) > 2 else 800
result = {"text": None}

window = Gtk.OffscreenWindow()
view = WebKit2.WebView()
settings = view.get_settings()
settings.set_allow_file_access_from_file_urls(True)
window.add(view)
window.set_default_size(1000, 800)
window.show_all()


def read_out():
    def done(v, res):
        try:
            js = v.run_javascript_finish(res)
            result["text"] = js.get_js_value().to_string()
        except Exception as e:  # noqa: BLE001
            result["text"] = "ERROR " + str(e)
        # The page writes #out once its checks are through; until then look again.
        if result["text"]:
            Gtk.main_quit()
        else:
            GLib.timeout_add(100, read_out)

    view.run_javascript("document.getElementById('out').textContent", None, done)
    return False


def on_load(v, event):
    if event == WebKit2.LoadEvent.FINISHED:
        GLib.timeout_add(wait_ms, read_out)


view.connect("load-changed", on_load)
GLib.timeout_add(30000, Gtk.main_quit)
view.load_uri(url)
Gtk.main()
print(result["text"] or "")
