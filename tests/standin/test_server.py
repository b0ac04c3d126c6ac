#!/usr/bin/env python3
"""Checks of the stand-in itself: that it stops on its own, loads route modules and keeps to
its scripting rules. The C++ tests rely on all of this without seeing it."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))


def start(folder=HERE, *args):
    process = subprocess.Popen([sys.executable, os.path.join(folder, "server.py"), "--no-https", *args],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    info = json.loads(process.stdout.readline())
    return process, "http://127.0.0.1:%d" % info["http"]


def stop(process):
    process.stdin.close()
    code = process.wait(timeout=5)
    process.stdout.close()
    return code


def fetch(url, payload=None):
    data = None if payload is None else json.dumps(payload).encode()
    request = urllib.request.Request(url, data=data, method="POST" if data is not None else "GET")
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


class StopsByItself(unittest.TestCase):
    def test_when_its_standard_input_closes(self):
        process, _ = start()
        self.assertEqual(stop(process), 0)

    def test_after_the_idle_timeout(self):
        process, _ = start(HERE, "--idle-timeout", "1", "--ignore-stdin")
        try:
            self.assertEqual(process.wait(timeout=6), 0)
        finally:
            stop(process)


class Scripting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.process, cls.base = start()

    @classmethod
    def tearDownClass(cls):
        stop(cls.process)

    def setUp(self):
        fetch(self.base + "/_standin/reset", {})

    def test_answers_are_taken_in_order_exact_method_before_any(self):
        fetch(self.base + "/_standin/script", [
            {"method": "*", "path": "/x", "answers": [{"status": 202, "body": "any"}]},
            {"method": "GET", "path": "/x", "answers": [{"status": 201, "body": "one", "repeat": 2},
                                                        {"status": 200, "body": "two"}]},
        ])
        seen = [fetch(self.base + "/x") for _ in range(5)]
        self.assertEqual(seen, [(201, "one"), (201, "one"), (200, "two"), (202, "any"), (404, seen[4][1])])

    def test_a_sticky_answer_stays_until_reset(self):
        fetch(self.base + "/_standin/script", {"path": "/s", "answers": [{"status": 200, "body": "s", "sticky": True}]})
        self.assertEqual([fetch(self.base + "/s")[0] for _ in range(3)], [200, 200, 200])
        fetch(self.base + "/_standin/reset", {})
        self.assertEqual(fetch(self.base + "/s")[0], 404)

    def test_the_recording_keeps_order_and_skips_control_requests(self):
        fetch(self.base + "/a?q=1")
        fetch(self.base + "/b", {"k": 1})
        status, text = fetch(self.base + "/_standin/requests?wait=2")
        records = json.loads(text)
        self.assertEqual([(r["method"], r["target"], r["body"]) for r in records],
                         [("GET", "/a?q=1", ""), ("POST", "/b", '{"k": 1}')])
        self.assertEqual(records[0]["requestLine"], "GET /a?q=1 HTTP/1.1")

    def test_a_held_answer_goes_when_released(self):
        fetch(self.base + "/_standin/script", {"path": "/h", "answers": [{"status": 200, "body": "late", "waitFor": "g"}]})
        started = time.monotonic()
        releaser = subprocess.Popen([sys.executable, "-c",
                                     "import time,urllib.request;time.sleep(0.3);"
                                     "urllib.request.urlopen(urllib.request.Request(%r,data=b'{\"gate\":\"g\"}',method='POST'))"
                                     % (self.base + "/_standin/release")])
        self.assertEqual(fetch(self.base + "/h"), (200, "late"))
        releaser.wait(timeout=5)
        self.assertGreater(time.monotonic() - started, 0.25)

    def test_a_local_file_is_served_whole_and_in_ranges(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("0123456789" * 10)
        try:
            status, text = fetch(self.base + "/_standin/files", {"name": "local.txt", "fromFile": f.name})
            self.assertEqual(json.loads(text)["size"], 100)
            self.assertEqual(fetch(self.base + "/files/local.txt"), (200, "0123456789" * 10))
            request = urllib.request.Request(self.base + "/files/local.txt", headers={"Range": "bytes=5-14"})
            with urllib.request.urlopen(request, timeout=10) as answer:
                self.assertEqual((answer.status, answer.read().decode()), (206, "5678901234"))
        finally:
            os.unlink(f.name)


class RouteModules(unittest.TestCase):
    def test_every_routes_file_is_loaded_and_scripts_come_first(self):
        folder = tempfile.mkdtemp()
        try:
            shutil.copy(os.path.join(HERE, "server.py"), folder)
            with open(os.path.join(folder, "routes_probe.py"), "w") as f:
                f.write("def register(standin):\n"
                        "    standin.route('GET', '/probe/', lambda r: {'status': 200, 'json': {'path': r.path}}, prefix=True)\n"
                        "    standin.control('probe', lambda r: {'seen': len(standin.recorded())})\n")
            process, base = start(folder)
            try:
                self.assertEqual(fetch(base + "/probe/7"), (200, '{"path":"/probe/7"}'))
                fetch(base + "/_standin/script", {"path": "/probe/8", "answers": [{"status": 418}]})
                self.assertEqual(fetch(base + "/probe/8")[0], 418)
                self.assertEqual(fetch(base + "/_standin/probe", {}), (200, '{"seen":2}'))
            finally:
                stop(process)
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main()
