"""Stand-in of tool runs: POST /api/generation, GET /api/generation/<task> (the record that
polling reads), GET /api/generation/<task>/stream?after=<seq> (server-sent events) and
POST /api/generation/<task>/cancel.

A started run plays the frames set with POST /_standin/generation {"frames": [...], "record":
{...}, "end": "close" | "quiet"}: each frame is a generation event object; the stream sends
those whose seq is above "after" as "data:" lines, then ends ("quiet" keeps it open until the
test resets the stand-in). "byTool" {toolId: frames} gives the runs of one registry row their
own frames, and "{task}" in any frame text becomes the run's task id, so each run's outputs
have ids of their own. Without frames a run completes with the frames of the first of
standin.run_frames (functions of (start body, task) that other route modules add) that gives
some, else at once with one audio asset.
"""

import itertools
import json

_ids = itertools.count(1)
HOLD_LIMIT_S = 30.0


def _default_frames(task):
    return [
        {"type": "GENERATION_EVENT_TYPE_PROGRESS", "seq": "1", "progressPct": 50},
        {"type": "GENERATION_EVENT_TYPE_TERMINAL", "seq": "2", "terminalStatus": "GENERATION_STATUS_COMPLETED",
         "output": {"assets": [{"fileId": "out-" + task, "mimeType": "audio/mpeg", "role": "master",
                                "metadataJson": json.dumps({"title": "Run " + task, "bpm": 120})}]}},
    ]


def register(standin):

    def frames_for(body, task):
        for make in standin.run_frames:
            frames = make(body, task)
            if frames:
                return frames
        return _default_frames(task)

    def settings():
        with standin.lock:
            return standin.state.setdefault("generation", {"runs": {}, "setup": {}})

    def control(request):
        with standin.lock:
            gen = standin.state.setdefault("generation", {"runs": {}, "setup": {}})
            gen["setup"] = request.json() or {}
        return {"ok": True}

    def start(request):
        body = request.json() or {}
        task = "task-%d" % next(_ids)
        with standin.lock:
            gen = settings()
            setup = gen["setup"]
            frames = (setup.get("byTool") or {}).get(body.get("toolId")) or setup.get("frames")
            if frames:
                frames = json.loads(json.dumps(frames).replace("{task}", task))
            gen["runs"][task] = {"request": body, "frames": frames or frames_for(body, task),
                                 "record": setup.get("record"), "end": setup.get("end", "close"), "cancelled": False}
        return {"json": {"taskId": task}}

    def item(request):
        rest = request.path[len("/api/generation/"):]
        task, _, tail = rest.partition("/")
        with standin.lock:
            run = settings()["runs"].get(task)
        if run is None:
            return {"status": 404, "json": {"message": "No such run"}}
        if tail == "cancel" and request.method == "POST":
            run["cancelled"] = True
            return {"json": {"ok": True}}
        if tail == "stream" and request.method == "GET":
            after = request.params.get("after", ["0"])[0]
            after_n = int(after) if after.isdigit() else 0
            held = standin.until_reset()

            def body():
                for frame in run["frames"]:
                    if int(str(frame.get("seq", "0")) or 0) > after_n:
                        yield "data: %s\n\n" % json.dumps(frame)
                if run["end"] == "quiet":
                    held.wait(HOLD_LIMIT_S)

            return {"headers": [["Content-Type", "text/event-stream"]], "chunks": body()}
        if tail == "" and request.method == "GET":
            record = run["record"] or {"status": "GENERATION_STATUS_CANCELLED" if run["cancelled"] else "GENERATION_STATUS_PROCESSING"}
            return {"json": {"generation": record}}
        return None

    standin.control("generation", control)
    standin.route("POST", "/api/generation", start)
    standin.route("*", "/api/generation/", item, prefix=True)
