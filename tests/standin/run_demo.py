#!/usr/bin/env python3
"""Starts the stand-in cloud service, scripts what it answers, runs the service-layer demo and
the slot-engine demo against it and shows what the stand-in received.

Usage: run_demo.py <build folder>

Run it under scripts/with-keyring: the sign-in is stored in that private keyring, never in the
user's own. HOME and the XDG folders of the demos point into a temporary folder that is removed
at the end; the rendered WAV file stays in <build folder>/demo-output. Exits 0 only when every
step worked and no token showed up on screen or in a file."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
STEP_TIMEOUT_S = 60
STREAM = "demo-progress"
FILE = "demo-sample-pack.bin"
FILE_SIZE = 6 * 1024 * 1024
# Shaped like every token the stand-in issuer hands out (access, refresh, device code).
TOKEN_PATTERN = re.compile(rb"(at|rt|dc)-[0-9]+-[0-9a-f]{12}")


def control(base, name, payload=None):
    data = None if payload is None else json.dumps(payload).encode("utf-8")
    request = urllib.request.Request(base + "/_standin/" + name, data=data,
                                     method="POST" if data is not None else "GET")
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read().decode("utf-8"))


def script_service(base):
    """Everything the stand-in is to answer during the demo; returns the file's SHA-256."""
    control(base, "script", [
        {"method": "GET", "path": "/api/status",
         "answers": [{"status": 200, "json": {"service": "zembroline stand-in", "ok": True}}]},
        # The retried call meets a busy server twice before it gets its answer.
        {"method": "GET", "path": "/api/library",
         "answers": [{"status": 503, "body": "{\"error\":\"busy\"}"},
                     {"status": 429, "headers": [["Retry-After", "1"]], "body": "{\"error\":\"slow down\"}"},
                     {"status": 200, "json": {"items": [{"id": "a1", "title": "Dusty break"},
                                                        {"id": "a2", "title": "Warm pad"}],
                                              "next": None}}]},
    ])
    # The person at the browser approves the code between the first and the second poll.
    control(base, "auth", {"device": {"interval": 1}, "polls": ["pending", "grant"],
                           "user": {"id": 42, "name": "Ada Lovelace", "email": "ada@example.com",
                                    "imageUrl": "https://img.example.com/ada.png"}})
    frames = ["event: progress\ndata: {\"stage\":\"queued\",\"pct\":0}\n\n",
              ": keepalive\n\n",
              "event: progress\ndata: {\"stage\":\"generating\",\"pct\":40}\n\n",
              "event: progress\ndata: {\"stage\":\"mastering\",\"pct\":90}\n\n",
              "event: done\ndata: {\"assetId\":\"a3\",\"title\":\"Night drive\"}\n\n"]
    control(base, "events", {"name": STREAM, "frames": frames, "frameDelayMs": 150, "end": "close"})
    # Paced so the progress of the parallel parts can be followed.
    answer = control(base, "files", {"name": FILE, "size": FILE_SIZE, "seed": 7,
                                     "pace": {"bytes": 131072, "delayMs": 25}})
    return answer["sha256"]


def run_and_show(command, env):
    """Runs a demo program, echoing its output as it comes; returns (exit code, output bytes)."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = bytearray()
    try:
        for line in iter(process.stdout.readline, b""):
            output += line
            sys.stdout.write(line.decode("utf-8", "replace"))
            sys.stdout.flush()
        return process.wait(timeout=STEP_TIMEOUT_S), bytes(output)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return -1, bytes(output)


def files_holding_tokens(folder, tokens):
    """Files below the folder that hold an issued token or something shaped like one."""
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as handle:
                    content = handle.read()
            except OSError:
                continue
            if TOKEN_PATTERN.search(content) or any(t.encode() in content for t in tokens):
                found.append(path)
    return found


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build"))
    net_demo = os.path.join(build, "src", "net", "demo", "zb_net_demo")
    engine_demo = os.path.join(build, "src", "engine", "demo", "zb_engine_demo")
    for program in (net_demo, engine_demo):
        if not os.path.exists(program):
            sys.exit("run_demo: %s is missing; build first (scripts/build)" % program)
    if os.environ.get("ZB_IN_KEYRING") != "1":
        sys.exit("run_demo: run me under scripts/with-keyring, so the sign-in stays out of your own keyring")

    scratch = tempfile.mkdtemp(prefix="zb-demo-")
    output_folder = os.path.join(build, "demo-output")
    os.makedirs(output_folder, exist_ok=True)
    wav = os.path.join(output_folder, "demo-saw.wav")

    server = subprocess.Popen([sys.executable, os.path.join(HERE, "server.py"), "--no-https"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        info = json.loads(server.stdout.readline())
        base = "http://127.0.0.1:%d" % info["http"]
        print("Stand-in cloud service listening on %s" % base)
        sha256 = script_service(base)

        folders = {name: os.path.join(scratch, name) for name in ("home", "config", "data", "cache", "slots", "work")}
        for folder in folders.values():
            os.makedirs(folder)
        env = dict(os.environ)
        env.pop("ZEMBROLINE_DEV_UI", None)  # would show a made-up user instead of the real sign-in
        env.update({
            "HOME": folders["home"], "XDG_CONFIG_HOME": folders["config"], "XDG_DATA_HOME": folders["data"],
            "XDG_CACHE_HOME": folders["cache"], "ZB_SLOTS_DIR": folders["slots"],
            "ZEMBROLINE_LOGTO_ISSUER": base + "/oidc", "ZEMBROLINE_API_BASE": base,
            "ZEMBROLINE_API_RESOURCE": base, "ZEMBROLINE_LOGTO_CLIENT_ID": "zbdemoclient",
        })

        print()
        net_code, net_output = run_and_show([net_demo, base, folders["work"], STREAM, FILE, sha256], env)
        engine_code, engine_output = run_and_show([engine_demo, folders["work"], wav], env)

        recorded = control(base, "requests")
        print()
        print("What the stand-in received:")
        for record in recorded:
            headers = {k.lower(): v for k, v in record["headers"]}
            extra = (", Range " + headers["range"]) if "range" in headers else ""
            print("  %-52s (%s%s)" % (record["requestLine"][:52], headers.get("user-agent", ""), extra))

        # Tokens still live at the issuer, plus anything shaped like one, must be nowhere to see.
        live = control(base, "auth/tokens")
        tokens = live["refresh"] + live["access"]
        shown = TOKEN_PATTERN.search(net_output + engine_output) or any(t.encode() in net_output for t in tokens)
        stored = files_holding_tokens(scratch, tokens) + files_holding_tokens(output_folder, tokens)
        revoked = any(r["path"] == "/oidc/token/revocation" for r in recorded)
        ranged = sum(1 for r in recorded if r["path"] == "/files/" + FILE
                     and any(k.lower() == "range" and v != "bytes=0-0" for k, v in r["headers"]))

        checks = [
            ("service layer (steps 1-5)", net_code == 0, "zb_net_demo exited %d" % net_code),
            ("slot engine (step 6)", engine_code == 0, "zb_engine_demo exited %d" % engine_code),
            ("no token on screen", not shown, "a token appeared in the demo's output"),
            ("no token in a file", not stored, "a token is in " + ", ".join(stored)),
            ("the refresh token was revoked at the issuer", revoked, "no revocation request arrived"),
            ("the file came in parallel ranged parts", ranged >= 2, "%d ranged part requests arrived" % ranged),
        ]
        print()
        print("Summary:")
        for title, ok, why in checks:
            print("  %-7s%s%s" % ("ok" if ok else "FAILED", title, "" if ok else ": " + why))
        if os.path.exists(wav):
            print("The rendered instrument is in %s" % wav)
        failed = [c for c in checks if not c[1]]
        print("Everything worked." if not failed else "%d of %d checks failed." % (len(failed), len(checks)))
        return 0 if not failed else 1
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
