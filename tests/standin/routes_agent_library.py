"""Stand-in of the agent's runs, chat history pages and project messages.

Agent and workflow runs: POST /api/generation with the toolId of a row of
registry/agent-library.json starts a scripted agent run ("task-ag-<n>"); its stream
GET /api/generation/<task>/stream?after=<seq> sends partial frames (plan, tool_call,
tool_progress, tool_result, suggestions, questions) and a terminal frame. The "pro" row's run is
cut: its first connection closes after "cutAfter" frames, and a resumed connection starts one
frame before "after", as a service that replays its last event does.

GET /api/projects/recent?limit=&cursor= pages through the chats (cursor: the offset as text,
"nextCursor" while more remain). GET /api/projects/<id>/messages?afterSequenceNumber=&pageLimit=
pages through a project's messages; POST adds one (roles and statuses become the service's
MESSAGE_ROLE_* / MESSAGE_STATUS_* names, with an id, sequenceNumber and createdAt).

POST /_standin/agent-library, a JSON object:

    runs        {toolId: {"frames": [...], "cutAfter": n, "hold": true}}: the frames of that row's
                runs (seq is set when missing); "hold" keeps the stream open after them
    chats       the chats listed before the projects made with POST /api/projects
    messages    {projectId: [message, ...]} replaces that project's messages
    generate    {"projectId": id, "count": n}: n alternating user and assistant messages
"""

import itertools
import json
import urllib.parse

_ids = itertools.count(1)
_msg_ids = itertools.count(1)
HOLD_LIMIT_S = 30.0
ROLES = {"user": "MESSAGE_ROLE_USER", "assistant": "MESSAGE_ROLE_ASSISTANT"}
STATUSES = {"completed": "MESSAGE_STATUS_COMPLETED", "pending": "MESSAGE_STATUS_PENDING", "failed": "MESSAGE_STATUS_FAILED"}


def _rows():
    import os
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "registry", "agent-library.json")
    with open(path, encoding="utf-8") as f:
        return {row["id"]: row for row in json.load(f)}


def _partial(seq, obj):
    return {"type": "GENERATION_EVENT_TYPE_PARTIAL", "seq": str(seq), "partialOutputJson": json.dumps(obj)}


def default_frames(task, cut):
    meta = {"plan": {"steps": [{"tool": "generate_music", "label": "Write the song"}, {"tool": "v5_separate_stems"},
                               {"tool": "wait_for_task"}]},
            "steps": [{"tool": "generate_music", "input_chips": ["Prompt: warm neo-soul groove", "Bpm: 124"], "duration_ms": 41000,
                       "output_text": "Two takes at 124 BPM.",
                       "asset_refs": [{"file_id": "ag-song-" + task, "blob_hash": "sha256:agsong" + task, "mime": "audio/mpeg",
                                       "song_name": "Late Night Groove", "duration_ms": 32000}]},
                      {"tool": "v5_separate_stems", "input_chips": ["Audio: Late Night Groove"], "duration_ms": 18000}]}
    frames = [
        _partial(1, {"kind": "plan", "steps": meta["plan"]["steps"]}),
        _partial(2, {"kind": "tool_call", "call_id": "c1", "tool": "generate_music",
                     "arguments": {"prompt": "warm neo-soul groove", "bpm": 124, "_trace": "x", "source": "https://cdn.example.com/a"}}),
        _partial(3, {"kind": "tool_progress", "call_id": "c1", "message": "Composing", "progress": 42.4}),
        _partial(4, {"kind": "tool_call", "call_id": "w1", "tool": "wait_for_task", "arguments": {}}),
        _partial(5, {"kind": "tool_result", "call_id": "c1", "status": "ok"}),
        _partial(6, {"kind": "tool_call", "call_id": "c2", "tool": "v5_separate_stems", "arguments": {"audio": "<@file:ag-song:Late Night Groove>"}}),
        _partial(7, {"kind": "tool_result", "call_id": "c2", "status": "ok"}),
        _partial(8, {"kind": "suggestions", "items": [{"prompt": "Add a vocal hook"}, {"label": "Make it darker"}]}),
        {"type": "GENERATION_EVENT_TYPE_TERMINAL", "seq": "9", "terminalStatus": "GENERATION_STATUS_COMPLETED",
         "output": {"text": "Here is a warm neo-soul groove at 124 BPM. I split it into stems too.",
                    "assets": [{"fileId": "ag-song-" + task, "blobHash": "sha256:agsong" + task, "mimeType": "audio/mpeg", "role": "master",
                                "metadataJson": json.dumps({"title": "Late Night Groove", "duration_ms": 32000, "bpm": 124})},
                               {"fileId": "ag-art-" + task, "blobHash": "sha256:agart" + task, "mimeType": "image/png", "role": "album_art"}],
                    "metadataJson": json.dumps(meta)}},
    ]
    return {"frames": frames, "cutAfter": 4 if cut else 0, "hold": False}


def register(standin):
    rows = _rows()

    def settings():
        with standin.lock:
            return standin.state.setdefault("agent-library", {"runs": {}, "setup": {}, "chats": [], "tasks": {}})

    def projects():
        with standin.lock:
            return standin.state.setdefault("projects", {"projects": {}, "messages": {}})

    def control(request):
        body = request.json() or {}
        s = settings()
        p = projects()
        with standin.lock:
            for tool_id, run in (body.get("runs") or {}).items():
                frames = []
                for i, frame in enumerate(run.get("frames") or []):
                    frame = dict(frame)
                    frame.setdefault("seq", str(i + 1))
                    frames.append(frame)
                s["setup"][tool_id] = {"frames": frames, "cutAfter": int(run.get("cutAfter", 0)), "hold": bool(run.get("hold"))}
            if "chats" in body:
                s["chats"] = list(body["chats"])
            for pid, messages in (body.get("messages") or {}).items():
                p["messages"][pid] = [dict(m, sequenceNumber=m.get("sequenceNumber", i + 1)) for i, m in enumerate(messages)]
            gen = body.get("generate")
            if gen:
                out = []
                for i in range(int(gen["count"])):
                    user = i % 2 == 0
                    m = {"id": "gm-%d" % (i + 1), "sequenceNumber": i + 1, "createdAt": "2026-12-26T10:%02d:00Z" % (i % 60),
                         "role": "MESSAGE_ROLE_USER" if user else "MESSAGE_ROLE_ASSISTANT", "status": "MESSAGE_STATUS_COMPLETED"}
                    if user:
                        m["promptText"] = "Idea %d for <@file:lib-%d:Take %d>" % (i + 1, i, i)
                    else:
                        m["outputText"] = "Made take %d." % (i + 1)
                        m["metadataJson"] = json.dumps({"steps": [{"tool": "generate_music", "duration_ms": 2000, "input_chips": ["Prompt: idea"],
                                                                   "asset_refs": [{"file_id": "gm-file-%d" % i, "blob_hash": "sha256:gm%d" % i}]}]})
                    out.append(m)
                p["messages"][gen["projectId"]] = out
        return {"ok": True}

    def start(request):
        body = request.json() or {}
        tool_id = body.get("toolId")
        if tool_id not in rows:
            return None
        task = "task-ag-%d" % next(_ids)
        s = settings()
        with standin.lock:
            setup = s["setup"].get(tool_id) or default_frames(task, rows[tool_id].get("model") == "pro")
            s["tasks"][task] = {"request": body, "setup": setup, "connections": 0}
            # The service writes the run's answer into the assistant message it was started for,
            # so a reopened chat reads it.
            final = next((f for f in setup["frames"] if f.get("type") == "GENERATION_EVENT_TYPE_TERMINAL"), None)
            output = (final or {}).get("output") or {}
            for messages in projects()["messages"].values():
                for m in messages:
                    if body.get("messageId") and m.get("id") == body.get("messageId") and final:
                        m.update({"outputText": output.get("text", ""), "metadataJson": output.get("metadataJson", ""),
                                  "status": "MESSAGE_STATUS_COMPLETED"})
        return {"json": {"taskId": task}}

    def item(request):
        rest = request.path[len("/api/generation/"):]
        task, _, tail = rest.partition("/")
        s = settings()
        with standin.lock:
            run = s["tasks"].get(task)
        if run is None:
            return None
        if tail == "cancel":
            return {"json": {"ok": True}}
        if tail == "":
            return {"json": {"generation": {"status": "GENERATION_STATUS_PROCESSING"}}}
        if tail != "stream":
            return None
        after = request.params.get("after", ["0"])[0]
        after_n = int(after) if after.isdigit() else 0
        setup = run["setup"]
        with standin.lock:
            run["connections"] += 1
            first = run["connections"] == 1
        frames = setup["frames"]
        if setup["cutAfter"] and first:
            frames, closes = frames[:setup["cutAfter"]], True
        else:
            closes = False
            if setup["cutAfter"]:
                after_n = max(0, after_n - 1)
        held = standin.until_reset()

        def body():
            for frame in frames:
                if int(str(frame.get("seq", "0")) or 0) > after_n:
                    yield "data: %s\n\n" % json.dumps(frame)
            if setup["hold"] and not closes:
                held.wait(HOLD_LIMIT_S)

        return {"headers": [["Content-Type", "text/event-stream"]], "chunks": body()}

    def project_item(request):
        rest = request.path[len("/api/projects/"):]
        p = projects()
        if rest == "recent":
            limit = int((request.params.get("limit") or ["20"])[0] or 20)
            cursor = (request.params.get("cursor") or [""])[0]
            offset = int(cursor) if cursor.isdigit() else 0
            with standin.lock:
                items = list(settings()["chats"]) + [dict(v, kind="chat") for v in p["projects"].values()]
            page = items[offset:offset + limit]
            more = offset + limit < len(items)
            return {"json": {"items": page, "nextCursor": str(offset + limit) if more else None}}
        pid, _, tail = rest.partition("/")
        if tail != "messages":
            return None
        pid = urllib.parse.unquote(pid)
        with standin.lock:
            messages = p["messages"].setdefault(pid, [])
            if request.method == "POST":
                body = dict(request.json() or {})
                body["role"] = ROLES.get(body.get("role"), body.get("role"))
                body["status"] = STATUSES.get(body.get("status"), body.get("status"))
                body.update({"id": "msg-%d" % next(_msg_ids), "sequenceNumber": len(messages) + 1, "createdAt": "2026-12-27T09:00:00Z"})
                messages.append(body)
                return {"json": {"message": body}}
            after = (request.params.get("afterSequenceNumber") or ["0"])[0]
            after_n = int(after) if after.isdigit() else 0
            limit = int((request.params.get("pageLimit") or ["100"])[0] or 100)
            page = [m for m in messages if int(m.get("sequenceNumber", 0)) > after_n][:limit]
        return {"json": {"messages": page}}

    standin.control("agent-library", control)
    standin.route("POST", "/api/generation", start)
    standin.route("*", "/api/generation/", item, prefix=True)
    standin.route("*", "/api/projects/", project_item, prefix=True)
