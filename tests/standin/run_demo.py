#!/usr/bin/env python3
"""Starts the stand-in cloud service, runs the service-layer demo against it and shows what the
stand-in received. Usage: run_demo.py <build folder>"""

import json
import os
import subprocess
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))


def control(base, name, payload=None):
    data = None if payload is None else json.dumps(payload).encode("utf-8")
    request = urllib.request.Request(base + "/_standin/" + name, data=data,
                                     method="POST" if data is not None else "GET")
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read().decode("utf-8"))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
    demo = os.path.join(build, "src", "net", "demo", "zb_net_demo")
    if not os.path.exists(demo):
        sys.exit("run_demo: %s is missing; build first (scripts/build)" % demo)

    server = subprocess.Popen([sys.executable, os.path.join(HERE, "server.py"), "--no-https"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        info = json.loads(server.stdout.readline())
        base = "http://127.0.0.1:%d" % info["http"]
        print("Stand-in cloud service listening on %s" % base)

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

        print()
        result = subprocess.run([demo, base])

        print()
        print("What the stand-in received:")
        for record in control(base, "requests"):
            agent = next((v for k, v in record["headers"] if k.lower() == "user-agent"), "")
            print("  %-40s (%s)" % (record["requestLine"], agent))
        return result.returncode
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()


if __name__ == "__main__":
    sys.exit(main())
