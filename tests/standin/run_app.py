#!/usr/bin/env python3
"""Starts the stand-in cloud service and the standalone Zembroline application against it,
signed out, with its window showing the embedded page.

Usage: run_app.py <build folder> [--check]

Without a display (no DISPLAY), a private Xvfb is started, a screenshot is taken once the page
has booted and the program ends; with a display the window stays until it is closed. --check
(CTest) always uses a private Xvfb, puts a recording xdg-open first on PATH and exits 0 only when
the page booted through the bridge, the screenshot shows it and nothing was left running.
HOME and the XDG folders point into a temporary folder that is removed at the end; the
screenshot stays in <build folder>/app-output."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.stdout.reconfigure(line_buffering=True)

HERE = os.path.dirname(os.path.abspath(__file__))
BOOT_TIMEOUT_S = 45
BOOT_LINE = "page booted: Standalone"


def start_xvfb():
    """A private Xvfb, never on display 0: a JUCE process without DISPLAY opens ":0.0" and would
    end when this server goes. A number already taken ends that server at once; the next is tried."""
    for attempt in range(64):
        display = ":%d" % (100 + (os.getpid() * 7 + attempt) % 800)
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", display, "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                                   "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if number.strip():
            return server, ":" + number.decode().strip()
        server.wait()
    raise RuntimeError("Xvfb did not start")


def process_tree(pid):
    """The pid and every descendant's pid."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def pss_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    check = "--check" in sys.argv[2:]
    app = os.path.join(build, "apps", "zembroline", "zembroline_artefacts", "RelWithDebInfo", "Standalone", "Zembroline")
    if not os.path.exists(app):
        candidates = [os.path.join(root, "Zembroline") for root, _, files in os.walk(os.path.join(build, "apps"))
                      if "Zembroline" in files and root.endswith("Standalone")]
        if not candidates:
            print("The standalone application is not built: %s" % app)
            return 1
        app = candidates[0]

    output_folder = os.path.join(build, "app-output")
    os.makedirs(output_folder, exist_ok=True)
    screenshot = os.path.join(output_folder, "zembroline.png")
    scratch = tempfile.mkdtemp(prefix="zb-app-")
    problems = []

    # The demo stand-in serves its audio over HTTPS (the program fetches nothing else), signed by
    # its own throw-away CA, which the program is told to trust.
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "server.py")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              env=dict(os.environ, ZB_STANDIN_DEMO="1"))
    xvfb = None
    process = None
    try:
        info = json.loads(server.stdout.readline())
        base = "http://127.0.0.1:%d" % info["http"]
        print("Stand-in cloud service listening on %s" % base)

        folders = {name: os.path.join(scratch, name) for name in ("home", "config", "data", "cache", "slots", "bin")}
        for folder in folders.values():
            os.makedirs(folder)
        env = dict(os.environ)
        env.pop("ZEMBROLINE_DEV_UI", None)
        env.update({
            "HOME": folders["home"], "XDG_CONFIG_HOME": folders["config"], "XDG_DATA_HOME": folders["data"],
            "XDG_CACHE_HOME": folders["cache"], "ZB_SLOTS_DIR": folders["slots"],
            "ZEMBROLINE_LOGTO_ISSUER": base + "/oidc", "ZEMBROLINE_API_BASE": base,
            "ZEMBROLINE_API_RESOURCE": base, "ZEMBROLINE_LOGTO_CLIENT_ID": "zbdemoclient",
            "SSL_CERT_FILE": info["ca"],
        })
        if check:
            # Links the program opens are written down here instead of reaching a browser.
            opened = os.path.join(scratch, "xdg-open.log")
            fake = os.path.join(folders["bin"], "xdg-open")
            with open(fake, "w") as script:
                script.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % opened)
            os.chmod(fake, 0o755)
            env["PATH"] = folders["bin"] + os.pathsep + env.get("PATH", "")

        headless = check or not env.get("DISPLAY")
        if headless:
            xvfb, env["DISPLAY"] = start_xvfb()
            print("No display to show the window on: started Xvfb on %s" % env["DISPLAY"])

        # JUCE's application data folder is ~/.config whatever XDG_CONFIG_HOME says.
        log_file = os.path.join(folders["home"], ".config", "Zembroline", "logs", "plugin.log")
        started = time.monotonic()
        app_log = open(os.path.join(scratch, "app-output.log"), "w")
        process = subprocess.Popen([app], env=env, stdout=app_log, stderr=subprocess.STDOUT)
        print("Started %s (signed out)" % app)

        booted_after = None
        while time.monotonic() - started < BOOT_TIMEOUT_S and process.poll() is None:
            if os.path.exists(log_file) and BOOT_LINE in open(log_file, encoding="utf-8", errors="replace").read():
                booted_after = time.monotonic() - started
                break
            time.sleep(0.05)

        if booted_after is None:
            problems.append("the page did not boot within %d s" % BOOT_TIMEOUT_S)
        else:
            print("The page booted through the bridge %.2f s after start (app_info, settings_get, "
                  "state_load, host_getContext, auth_state, log)" % booted_after)
            time.sleep(0.5)
            memory = pss_mb(process_tree(process.pid))
            print("Memory of the program, its web view helper and WebKit's processes: %.0f MB PSS" % memory)

        if headless and booted_after is not None:
            # The page paints a moment after its boot calls: take the picture once the middle of
            # the window (below the title bar, where only the page draws) shows more than a few
            # colours, or after 20 s.
            colours = ""
            deadline = time.monotonic() + 20
            while True:
                subprocess.run(["import", "-window", "root", screenshot], env=env, check=False)
                if os.path.exists(screenshot):
                    colours = subprocess.run(["convert", screenshot, "-gravity", "center", "-crop", "60%x50%+0+0",
                                              "-format", "%k", "info:"], capture_output=True, text=True).stdout.strip()
                if (colours.isdigit() and int(colours) >= 16) or time.monotonic() > deadline:
                    break
                time.sleep(0.5)
            if os.path.exists(screenshot):
                print("Screenshot of the window: %s" % screenshot)
                if check and (not colours.isdigit() or int(colours) < 16):
                    problems.append("the screenshot shows no page (%s colours)" % colours)
            else:
                problems.append("no screenshot could be taken (ImageMagick's import)")
        elif booted_after is not None:
            print("The window is open; close it to end.")
            process.wait()

        if open(log_file, encoding="utf-8", errors="replace").read().count(BOOT_LINE) != 1 if os.path.exists(log_file) else False:
            problems.append("the page booted more than once")
    finally:
        helpers = []
        if process is not None:
            helpers = [pid for pid in process_tree(process.pid) if pid != process.pid]
            if process.poll() is None:
                process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        # The helper ends with the program that started it.
        deadline = time.monotonic() + 5
        while helpers and time.monotonic() < deadline:
            helpers = [pid for pid in helpers if os.path.exists("/proc/%d" % pid) and
                       open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0] != "Z"]
            time.sleep(0.1)
        if helpers:
            problems.append("processes left running after the program ended: %s" % helpers)
            for pid in helpers:
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        server.stdin.close()
        server.wait(timeout=10)
        try:
            app_output = "".join(open(os.path.join(scratch, "app-output.log"), errors="replace").readlines()[-20:])
        except OSError:
            app_output = ""
        shutil.rmtree(scratch, ignore_errors=True)

    if problems:
        print("Problems: " + "; ".join(problems))
        if app_output:
            print("The program's last output:\n" + app_output)
        return 1
    print("Done.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
