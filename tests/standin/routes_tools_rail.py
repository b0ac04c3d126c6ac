"""Stand-in of the tool panel's and the rail's service parts.

GET /api/tools/pricing?toolId=<id> answers {"pricing": {costBase, costBaseMultiplier, costMode}}
(404 for a tool without a price); POST /api/social {fileId, kind, on} answers {"ok": true}.
Runs of the rows in registry/tools-rail.json (in the demo run, of every registry file) stream progress, a "tool_progress" and a "status"
partial and a terminal frame whose output fits the operation: audio takes, stems, MIDI, an
image, a plug-in package, a report or text. Their blobs (short WAV files) are served by the
library's /blobs/ route.

POST /_standin/tools-rail, a JSON object merged into the current settings:

    pricing   {toolId: pricing object or null}
    social    status code of /api/social (200)
"""

import io
import json
import math
import os
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))

PRICING = {
    "tr-music-v7": {"costBase": 40, "costBaseMultiplier": 1.5, "costMode": "fixed"},
    "tr-music-v5": {"costBase": 30},
    "tr-stems-v5": {"costBase": 25, "costMode": "fixed"},
    "tr-master-v2": {"costBase": 12, "costMode": "usage"},
}


def _rows():
    """This area's rows; for the demo run (ZB_STANDIN_DEMO set) every area's, so whatever the
    page runs there gives outputs that play."""
    names = ["tools-rail.json"]
    if os.environ.get("ZB_STANDIN_DEMO"):
        names = sorted(os.listdir(os.path.join(HERE, "registry")))
    rows = {}
    for name in names:
        with open(os.path.join(HERE, "registry", name), encoding="utf-8") as f:
            rows.update({row["id"]: row for row in json.load(f) if row["id"] not in rows})
    return rows


def _wav(seconds=0.5, hz=220.0, rate=22050):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(9000 * math.sin(2 * math.pi * hz * n / rate)))
                               for n in range(int(seconds * rate))))
    return out.getvalue()


def _audio(task, n, title, role="master", extra=None):
    meta = {"title": title, "bpm": 124, "duration_ms": 15500, "key": "F minor"}
    meta.update(extra or {})
    return {"fileId": "%s-%d" % (task, n), "blobHash": "sha256:%s-%d" % (task, n), "mimeType": "audio/wav", "role": role,
            "metadataJson": json.dumps(meta)}


def _output(operation, model, task):
    if operation == "separate_stems":
        return {"assets": [_audio(task, i, role.title(), role) for i, role in enumerate(["vocals", "drums", "bass", "other"], 1)]}
    if operation == "convert" and "audio-to-midi" in (model or ""):
        return {"assets": [{"fileId": task + "-1", "blobHash": "sha256:%s-1" % task, "mimeType": "audio/midi", "role": "primary",
                            "metadataJson": json.dumps({"title": "Notes", "bpm": 124})}]}
    if operation == "generate_image":
        return {"assets": [{"fileId": task + "-1", "blobHash": "sha256:%s-1" % task, "mimeType": "image/png", "role": "album_art",
                            "metadataJson": json.dumps({"title": "Cover"})}]}
    if operation == "build_plugin":
        return {"assets": [{"fileId": task + "-1", "blobHash": "sha256:%s-1" % task, "mimeType": "application/zip", "role": "primary",
                            "metadataJson": json.dumps({"zb_plugin": {"plugin_id": "zbp_tapedelay01", "version": "1.0.0",
                                                                      "name": "Tape Delay", "kind": "effect"}})}]}
    if operation == "tempo_key":
        return {"text": "Tempo 124 BPM, key F minor", "metadataJson": json.dumps({"tempo": 124, "key": "F minor", "key_strength": 0.82})}
    if operation == "copyright_check":
        return {"text": "No close matches found.", "metadataJson": json.dumps({"duration_seconds": 15.5, "sample_rate": 48000})}
    if operation == "workflow_list":
        return {"metadataJson": json.dumps({"workflows": [
            {"id": "wf-release", "name": "Release-ready master", "description": "Mix notes, a master and cover art", "step_count": 3,
             "heading": "Finish a track", "requirements": [{"id": "track", "type": "upload"}]},
            {"id": "wf-stems", "name": "Remix pack", "description": "Stems, MIDI and a tempo map", "step_count": 4,
             "heading": "Finish a track", "requirements": [{"id": "song", "type": "upload"}]},
            {"id": "wf-idea", "name": "Idea to demo", "description": "A song from a hum", "step_count": 5, "requirements": []}]})}
    if operation in ("transcribe_lyrics", "write_press_release", "mix_feedback"):
        return {"text": "The low end is a touch heavy around 120 Hz; the vocal sits well."}
    return {"assets": [_audio(task, 1, "Take 1"), _audio(task, 2, "Take 2")]}


def register(standin):
    rows = _rows()

    def settings():
        with standin.lock:
            return standin.state.setdefault("tools-rail", {"pricing": dict(PRICING), "social": 200})

    def control(request):
        body = request.json() or {}
        current = settings()
        with standin.lock:
            current["pricing"].update(body.get("pricing", {}))
            if "social" in body:
                current["social"] = int(body["social"])
        return {"ok": True}

    def pricing(request):
        tool = (request.params.get("toolId") or [""])[0]
        price = settings()["pricing"].get(tool)
        if not price:
            return {"status": 404, "json": {"message": "No price for this tool"}}
        return {"json": {"pricing": price}}

    def social(request):
        status = settings()["social"]
        if status != 200:
            return {"status": status, "json": {"message": "Couldn't save that"}}
        return {"json": {"ok": True}}

    def frames(body, task):
        row = rows.get(body.get("toolId"))
        if row is None:
            return None
        output = _output(row["operation"], row.get("model"), task)
        lib = standin.state.setdefault("library", {"items": [], "blobs": {}, "answers": {}, "requireAuth": True, "listings": 0})
        with standin.lock:
            for asset in output.get("assets", []):
                lib["blobs"][asset["blobHash"]] = _wav()
        return [
            {"type": "GENERATION_EVENT_TYPE_PROGRESS", "seq": "1", "progressPct": 10},
            {"type": "GENERATION_EVENT_TYPE_PARTIAL", "seq": "2", "partialOutputJson": json.dumps({"kind": "tool_progress", "progress": 35, "message": "Listening to the input"})},
            {"type": "GENERATION_EVENT_TYPE_PARTIAL", "seq": "3", "partialOutputJson": json.dumps({"kind": "status", "progress": 70, "label": "Rendering"})},
            {"type": "GENERATION_EVENT_TYPE_TERMINAL", "seq": "4", "terminalStatus": "GENERATION_STATUS_COMPLETED", "output": output},
        ]

    standin.control("tools-rail", control)
    standin.route("GET", "/api/tools/pricing", pricing)
    standin.route("POST", "/api/social", social)
    standin.run_frames.append(frames)
