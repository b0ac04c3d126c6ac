#!/usr/bin/env python3
"""Local stand-in of the Zembroline cloud service and its sign-in issuer.

Listens on 127.0.0.1 over HTTP and HTTPS (a throw-away CA and server certificate made with
openssl), records every request, answers from per-test scripts or from the route modules
(routes_*.py beside this file) and stops by itself. The control API is described in README.md.

First line on stdout, one JSON object:
    {"http": <port>, "https": <port>, "ca": "<path of the CA certificate>", "pid": <pid>}
"""

import argparse
import base64
import collections
import glob
import importlib.util
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONTROL_PREFIX = "/_standin/"
HERE = os.path.dirname(os.path.abspath(__file__))


class Request:
    """One request as route handlers and the recording see it."""

    def __init__(self, standin, scheme, method, target, version, request_line, headers, body):
        self.standin = standin
        self.scheme = scheme
        self.method = method
        self.target = target
        self.version = version
        self.request_line = request_line
        self.headers = headers  # list of (name, value) in the order received
        self.body = body
        split = urllib.parse.urlsplit(target)
        self.path = split.path
        self.query = split.query
        self.params = urllib.parse.parse_qs(split.query, keep_blank_values=True)

    def header(self, name, default=None):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return default

    def text(self):
        return self.body.decode("utf-8", errors="replace")

    def json(self):
        try:
            return json.loads(self.body.decode("utf-8"))
        except ValueError:
            return None

    def form(self):
        """The form-encoded body as a dict of first values."""
        pairs = urllib.parse.parse_qsl(self.text(), keep_blank_values=True)
        out = {}
        for key, value in pairs:
            out.setdefault(key, value)
        return out

    def record(self, seq):
        return {
            "seq": seq,
            "scheme": self.scheme,
            "method": self.method,
            "target": self.target,
            "path": self.path,
            "query": self.query,
            "version": self.version,
            "requestLine": self.request_line,
            "headers": [[k, v] for k, v in self.headers],
            "body": self.text(),
            "bodyBase64": base64.b64encode(self.body).decode("ascii"),
            "time": time.time(),
        }


class Standin:
    """Shared state of both listeners: scripts, recording, routes and the module API."""

    def __init__(self):
        self.lock = threading.Condition()
        self.scripts = collections.OrderedDict()  # (METHOD or "*", path) -> deque of answers
        self.recording = []
        self.routes = []  # (method, path, prefix, handler)
        self.controls = {}  # name -> handler
        self.reset_hooks = []
        self.gates = {}  # name -> threading.Event
        self.released = threading.Event()  # set by the next reset; see until_reset
        self.run_frames = []  # make(start body, task id) -> frames or None, for tool runs
        self.state = {}
        self.ports = {}
        self.ca_path = ""
        self.last_activity = time.monotonic()

    # -- API for route modules -------------------------------------------------------------

    def route(self, method, path, handler, prefix=False):
        """Answers method (or "*") on path (or every path below it when prefix is true) with
        handler(request), which returns an answer dict, or None to pass the request on."""
        self.routes.append((method.upper(), path, prefix, handler))

    def control(self, name, handler):
        """Adds the control endpoint /_standin/<name>; handler(request) returns a JSON value
        (sent with status 200) or an answer dict."""
        self.controls[name.strip("/")] = handler

    def until_reset(self):
        """The event a held stream or download waits on: the next reset sets it, so nothing a
        test left hanging outlives that test."""
        with self.lock:
            return self.released

    def on_reset(self, hook):
        """hook() runs on every /_standin/reset, after the scripts and recording are cleared."""
        self.reset_hooks.append(hook)

    def base_url(self, scheme="http"):
        return "%s://127.0.0.1:%d" % (scheme, self.ports[scheme])

    def recorded(self):
        with self.lock:
            return list(self.recording)

    # -- scripts and recording -------------------------------------------------------------

    def add_script(self, method, path, answers):
        with self.lock:
            queue = self.scripts.setdefault((method.upper(), path), collections.deque())
            for answer in answers:
                queue.append(dict(answer))

    def take_script(self, method, path):
        with self.lock:
            for key in ((method, path), ("*", path)):
                queue = self.scripts.get(key)
                if not queue:
                    continue
                answer = queue[0]
                if answer.get("sticky"):
                    return dict(answer)
                remaining = int(answer.get("repeat", 1)) - 1
                if remaining > 0:
                    answer["repeat"] = remaining
                else:
                    queue.popleft()
                return dict(answer)
        return None

    def record(self, request):
        with self.lock:
            self.recording.append(request.record(len(self.recording) + 1))
            self.lock.notify_all()

    def reset(self):
        with self.lock:
            self.scripts.clear()
            self.recording.clear()
            for gate in self.gates.values():
                gate.set()
            self.gates.clear()
            self.released.set()
            self.released = threading.Event()
            self.state.clear()
        for hook in self.reset_hooks:
            hook()

    def gate(self, name):
        with self.lock:
            return self.gates.setdefault(name, threading.Event())

    def wait_for_requests(self, count, timeout_ms):
        deadline = time.monotonic() + timeout_ms / 1000.0
        with self.lock:
            while len(self.recording) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.lock.wait(left)
            return list(self.recording)


def _answer_body(answer):
    if "bodyBase64" in answer:
        return base64.b64decode(answer["bodyBase64"])
    if "json" in answer:
        return json.dumps(answer["json"], separators=(",", ":")).encode("utf-8")
    body = answer.get("body", b"")
    return body.encode("utf-8") if isinstance(body, str) else bytes(body)


def _answer_headers(answer):
    headers = answer.get("headers", [])
    if isinstance(headers, dict):
        headers = list(headers.items())
    headers = [(str(k), str(v)) for k, v in headers]
    if "json" in answer and not any(k.lower() == "content-type" for k, _ in headers):
        headers.insert(0, ("Content-Type", "application/json"))
    return headers


def _chunk_bytes(chunk):
    if isinstance(chunk, (bytes, bytearray)):
        return bytes(chunk), 0
    if isinstance(chunk, str):
        return chunk.encode("utf-8"), 0
    if "bodyBase64" in chunk:
        data = base64.b64decode(chunk["bodyBase64"])
    else:
        data = chunk.get("text", "").encode("utf-8")
    return data, int(chunk.get("delayMs", 0))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZembrolineStandin/1"
    sys_version = ""

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_any(self):
        standin = self.server.standin
        standin.last_activity = time.monotonic()
        body = self._read_body()
        if body is None:
            return
        request = Request(standin, self.server.scheme, self.command, self.path, self.request_version,
                          self.requestline, list(self.headers.items()), body)

        if request.path.startswith(CONTROL_PREFIX):
            self._control(request)
            return

        standin.record(request)
        answer = standin.take_script(request.method, request.path)
        if answer is None:
            answer = self._route(request)
        if answer is None:
            answer = {"status": 404, "json": {"error": "not_found", "path": request.path}}
        self._send(answer)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = do_any

    def _read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size_line = self.rfile.readline()
                if not size_line:
                    return None
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def _route(self, request):
        for method, path, prefix, handler in self.server.standin.routes:
            if method not in ("*", request.method):
                continue
            if request.path == path or (prefix and request.path.startswith(path)):
                try:
                    answer = handler(request)
                except Exception:  # a broken route answers 500 and says why
                    return {"status": 500, "body": traceback.format_exc()}
                if answer is not None:
                    return answer
        return None

    def _control(self, request):
        standin = self.server.standin
        name = request.path[len(CONTROL_PREFIX):].strip("/")
        payload = request.json() if request.body else None
        result = None
        try:
            if name == "script":
                items = payload if isinstance(payload, list) else [payload]
                for item in items:
                    standin.add_script(item.get("method", "*"), item["path"], item.get("answers", []))
                result = {"ok": True}
            elif name == "requests":
                count = int(request.params.get("wait", ["0"])[0])
                timeout_ms = int(request.params.get("timeoutMs", ["5000"])[0])
                records = standin.wait_for_requests(count, timeout_ms)
                if "path" in request.params:
                    records = [r for r in records if r["path"] == request.params["path"][0]]
                result = records
            elif name == "clear-requests":
                with standin.lock:
                    standin.recording.clear()
                result = {"ok": True}
            elif name == "reset":
                standin.reset()
                result = {"ok": True}
            elif name == "release":
                standin.gate(payload["gate"]).set()
                result = {"ok": True}
            elif name == "info":
                result = {"http": standin.ports.get("http"), "https": standin.ports.get("https"),
                          "ca": standin.ca_path, "pid": os.getpid()}
            elif name in standin.controls:
                result = standin.controls[name](request)
                if isinstance(result, dict) and "status" in result and ("body" in result or "json" in result):
                    self._send(result)
                    return
            else:
                self._send({"status": 404, "json": {"error": "unknown control", "name": name}})
                return
        except Exception:
            self._send({"status": 400, "body": traceback.format_exc()})
            return
        self._send({"status": 200, "json": result})

    def _send(self, answer):
        try:
            self._write_answer(answer)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    def _drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _write_answer(self, answer):
        delay = int(answer.get("delayMs", 0))
        gate = answer.get("waitFor")
        if gate:
            self.server.standin.gate(gate).wait(float(answer.get("waitTimeoutMs", 30000)) / 1000.0)
        if delay:
            time.sleep(delay / 1000.0)

        if "rawBase64" in answer:
            self.wfile.write(base64.b64decode(answer["rawBase64"]))
            self.wfile.flush()
            if answer.get("rawHoldMs"):
                time.sleep(int(answer["rawHoldMs"]) / 1000.0)
            self._drop()
            return

        drop = answer.get("drop")
        if drop == "beforeStatus":
            self._drop()
            return

        status = int(answer.get("status", 200))
        headers = _answer_headers(answer)
        body = _answer_body(answer)
        chunks = answer.get("chunks")
        chunked = bool(answer.get("chunked")) or (chunks is not None and "contentLength" not in answer
                                                   and not answer.get("closeDelimited"))
        head_only = self.command == "HEAD"

        self.send_response_only(status, answer.get("reason"))
        names = {k.lower() for k, _ in headers}
        for key, value in headers:
            self.send_header(key, value)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif answer.get("closeDelimited"):
            self.send_header("Connection", "close")
            self.close_connection = True
        elif "content-length" not in names:
            length = answer.get("contentLength", len(body))
            self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.flush()

        if drop == "afterHeaders" or head_only:
            if drop:
                self._drop()
            return

        if answer.get("bodyDelayMs"):
            time.sleep(int(answer["bodyDelayMs"]) / 1000.0)

        pieces = []
        if chunks is not None:
            pieces = [_chunk_bytes(c) for c in chunks] if isinstance(chunks, list) else (_chunk_bytes(c) for c in chunks)
        else:
            size = int(answer.get("chunkSize", 0)) or max(len(body), 1)
            step_delay = int(answer.get("chunkDelayMs", 0))
            pieces = [(body[i:i + size], step_delay) for i in range(0, len(body), size)]

        if drop == "midBody":
            pieces = list(pieces)
            joined = b"".join(p for p, _ in pieces)
            pieces = [(joined[: len(joined) // 2], 0)]

        for data, piece_delay in pieces:
            if piece_delay:
                time.sleep(piece_delay / 1000.0)
            if not data:
                continue
            if chunked:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            else:
                self.wfile.write(data)
            self.wfile.flush()
            self.server.standin.last_activity = time.monotonic()

        if drop == "midBody":
            self._drop()
            return
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        if answer.get("closeDelimited"):
            self._drop()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, standin, scheme, context=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.standin = standin
        self.scheme = scheme
        self.context = context

    def get_request(self):
        sock, address = super().get_request()
        if self.context is not None:
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def finish_request(self, request, client_address):
        if self.context is not None:
            try:
                request.settimeout(30)
                request.do_handshake()
                request.settimeout(None)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # a client that hangs up mid-answer is normal in these tests


def make_certificates(folder):
    """A throw-away CA and a server certificate for 127.0.0.1 and localhost signed by it."""
    ca_key, ca_cert = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")

    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca_cert, "-days", "2",
        "-subj", "/CN=Zembroline stand-in test CA")
    run("req", "-new", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "2", "-extfile", ext)
    return ca_cert, cert, key


def load_route_modules(standin, folder):
    for path in sorted(glob.glob(os.path.join(folder, "routes_*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        module_spec = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(module_spec)
        module_spec.loader.exec_module(module)
        module.register(standin)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--idle-timeout", type=float, default=600.0,
                        help="seconds without any request after which the server stops")
    parser.add_argument("--no-https", action="store_true", help="serve plain HTTP only")
    parser.add_argument("--ignore-stdin", action="store_true",
                        help="keep running when standard input closes")
    args = parser.parse_args()

    standin = Standin()
    folder = tempfile.mkdtemp(prefix="zb-standin-")
    servers = []
    try:
        servers.append(Server(standin, "http"))
        if not args.no_https:
            ca, cert, key = make_certificates(folder)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            servers.append(Server(standin, "https", context))
            standin.ca_path = ca
        for server in servers:
            standin.ports[server.scheme] = server.server_address[1]

        load_route_modules(standin, HERE)

        for server in servers:
            threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

        print(json.dumps({"http": standin.ports.get("http"), "https": standin.ports.get("https"),
                          "ca": standin.ca_path, "pid": os.getpid()}), flush=True)

        stop = threading.Event()
        if not args.ignore_stdin:
            def watch_stdin():
                # The parent holds our stdin; when it exits (or closes it) we stop.
                try:
                    while sys.stdin.buffer.read(4096):
                        pass
                except (OSError, ValueError):
                    pass
                stop.set()
            threading.Thread(target=watch_stdin, daemon=True).start()

        parent = os.getppid()
        while not stop.wait(0.5):
            if os.getppid() != parent:
                break
            if time.monotonic() - standin.last_activity > args.idle_timeout:
                break
    finally:
        for server in servers:
            server.server_close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
