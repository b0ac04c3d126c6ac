"""Stand-in of event streams and of downloadable files.

Event streams: GET /api/events/<name> plays the stream registered under that name with
POST /_standin/events, a JSON object:

    name          the last segment of the stream's path
    status        status of the answer (200); any other status sends "body" and ends
    body          the body of a non-2xx answer
    frames        texts sent one after the other, each as it is (chunked transfer encoding)
    frameDelayMs  pause before each frame (0)
    end           "close": end the body properly (default); "drop": close the connection
                  without ending the body; "quiet": send nothing more until the test resets
                  the stand-in (at most 30 s), then end properly; "closeDelimited": no length
                  and no chunks, the body ends when the connection closes

Files: GET /files/<name> and GET /api/library/stream/<name> serve the file registered under
that name with POST /_standin/files, a JSON object:

    name          the file's name in the paths above
    size          its size in bytes; the content is pseudo-random, the same for the same seed
    seed          (0)
    fromFile      instead of size and seed: serve the bytes of this local file (read once)
    ranges        answer "Range: bytes=a-b" with 206 and Content-Range (true)
    pace          {"bytes": n, "delayMs": m}: send n bytes, then pause m ms, and so on
    failures      answers to give instead of the file, taken in order; each is
                  {"on": "probe" (Range bytes=0-0) | "part" (any other range) | "full" (no
                  Range) | "any", "start": only a range starting at this byte, "times": n (1),
                  and one of:
                  "status": n          that status with a short text body
                  "ignoreRange": true  200 with the whole file
                  "dropHalf": true     the right headers, half the body, then close
                  "extraBytes": n      206 whose body is n bytes longer than the range
                  "stall": true        the right headers and 64 KiB, then silence until reset}

The control answers {"sha256": hex digest, "size": n}. Which requests arrived, with their Range
headers, is in the stand-in's recording (GET /_standin/requests).
"""

import hashlib
import random
import re
import time

EVENTS = "/api/events/"
FILE_PREFIXES = ("/files/", "/api/library/stream/")
PIECE = 1 << 20
HOLD_LIMIT_S = 30.0


class _Dropped(ConnectionAbortedError):
    """Raised by a body generator to make the server close the connection mid-body."""


def _content(size, seed):
    rng = random.Random(seed)
    return rng.randbytes(size)


def register(standin):

    def streams():
        with standin.lock:
            return standin.state.setdefault("events", {})

    def files():
        with standin.lock:
            return standin.state.setdefault("files", {})

    # -- event streams ---------------------------------------------------------------------

    def add_stream(request):
        setup = request.json()
        streams()[setup["name"]] = setup
        return {"ok": True}

    def play_stream(request):
        setup = streams().get(request.path[len(EVENTS):])
        if setup is None:
            return None
        status = int(setup.get("status", 200))
        if status < 200 or status > 299:
            return {"status": status, "body": setup.get("body", "")}

        end = setup.get("end", "close")
        delay = int(setup.get("frameDelayMs", 0))
        held = standin.until_reset()

        def body():
            for frame in setup.get("frames", []):
                if delay:
                    time.sleep(delay / 1000.0)
                yield frame
            if end == "drop":
                raise _Dropped()
            if end == "quiet":
                held.wait(HOLD_LIMIT_S)

        answer = {"status": status, "headers": [["Content-Type", "text/event-stream"], ["Cache-Control", "no-cache"]],
                  "chunks": body()}
        if end == "closeDelimited":
            answer["closeDelimited"] = True
        return answer

    standin.control("events", add_stream)
    standin.route("GET", EVENTS, play_stream, prefix=True)

    # -- files -----------------------------------------------------------------------------

    def add_file(request):
        setup = dict(request.json())
        if "fromFile" in setup:
            with open(setup["fromFile"], "rb") as f:
                data = f.read()
        else:
            data = _content(int(setup["size"]), setup.get("seed", 0))
        setup["data"] = data
        setup["failures"] = [dict(f) for f in setup.get("failures", [])]
        files()[setup["name"]] = setup
        return {"sha256": hashlib.sha256(data).hexdigest(), "size": len(data)}

    def parse_range(header, size):
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", (header or "").strip())
        if not match:
            return None
        first = int(match.group(1))
        last = int(match.group(2)) if match.group(2) else size - 1
        return first, min(last, size - 1)

    def take_failure(setup, kind, first):
        with standin.lock:
            for failure in setup["failures"]:
                if failure.get("on", "any") not in ("any", kind):
                    continue
                if "start" in failure and failure["start"] != first:
                    continue
                if int(failure.get("times", 1)) <= 0:
                    continue
                failure["times"] = int(failure.get("times", 1)) - 1
                return failure
        return None

    def pieces(data, first, last, pace, drop_half=False, stall=False):
        held = standin.until_reset()
        step = int(pace.get("bytes", PIECE)) if pace else PIECE
        pause = int(pace.get("delayMs", 0)) / 1000.0 if pace else 0.0
        end = first + (last - first + 1) // 2 if drop_half else last + 1
        if stall:
            end = min(end, first + 65536)
        position = first
        while position < end:
            yield data[position:min(position + step, end)]
            position += step
            if pause:
                time.sleep(pause)
        if stall:
            held.wait(HOLD_LIMIT_S)
            raise _Dropped()
        if drop_half:
            raise _Dropped()

    def serve_file(request):
        name = None
        for prefix in FILE_PREFIXES:
            if request.path.startswith(prefix):
                name = request.path[len(prefix):]
        setup = files().get(name)
        if setup is None:
            return None

        data = setup["data"]
        size = len(data)
        range_header = request.header("Range")
        wanted = parse_range(range_header, size) if range_header and setup.get("ranges", True) else None
        if range_header and setup.get("ranges", True) and wanted is None:
            return {"status": 416, "headers": [["Content-Range", "bytes */%d" % size]], "body": ""}
        kind = "full" if wanted is None else ("probe" if wanted == (0, 0) else "part")
        failure = take_failure(setup, kind, wanted[0] if wanted else None)

        if failure and "status" in failure:
            return {"status": int(failure["status"]), "body": "scripted failure %d" % failure["status"]}
        if failure and failure.get("ignoreRange"):
            wanted = None

        first, last = wanted if wanted else (0, size - 1)
        extra = int(failure.get("extraBytes", 0)) if failure else 0
        headers = [["Content-Type", "application/octet-stream"], ["Accept-Ranges", "bytes"]]
        if wanted:
            headers.append(["Content-Range", "bytes %d-%d/%d" % (first, last, size)])
        if extra:
            last = min(size - 1, last + extra)
        return {"status": 206 if wanted else 200, "headers": headers, "contentLength": last - first + 1,
                "chunks": pieces(data, first, last, setup.get("pace"),
                                 drop_half=bool(failure and failure.get("dropHalf")),
                                 stall=bool(failure and failure.get("stall")))}

    standin.control("files", add_file)
    for prefix in FILE_PREFIXES:
        standin.route("GET", prefix, serve_file, prefix=True)
