"""Stand-in of Timbra training: the training operations and the dataset upload.

Runs of the training rows of registry/timbra.json ("vocal_clone", "train_artist_timbra",
"train_voice") started without frames set through /_standin/generation end with the output
the page reads, and the model joins the catalogue's own lists (routes_catalog.py):

    vocal_clone          metadata {"zb_voice_id": "vc-<n>"}; a "voice/private" clone row
    train_artist_timbra  metadata {"timbra_id": <the first own artist item's id, else "tb-own">}
    train_voice          metadata {"status": "queued"}; a "voice/private" row of the model's
                         name and kind with the status set by "trainedStatus" ("queued")

An upload tagged "training-dataset" (POST /api/library/upload) is answered with the upload
report of routes_auth.py plus the new library item {"id", "blobHash", "name", "tags",
"metadataJson"}. POST /_standin/timbra {"trainedStatus": ...} changes the settings.
"""

import copy
import itertools
import json
import os

_ids = itertools.count(1)
TRAINING = ("vocal_clone", "train_artist_timbra", "train_voice")


def _training_rows():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "registry", "timbra.json")
    with open(path, encoding="utf-8") as f:
        return {row["id"]: row["operation"] for row in json.load(f) if row["operation"] in TRAINING}


def _wrap(standin, method, path, make):
    """Puts make(original handler) in place of every route other modules added for this path
    (the first that answers wins, so wrapping only one would miss runs another one answers)."""
    for i, (m, p, prefix, handler) in enumerate(standin.routes):
        if m == method and p == path:
            standin.routes[i] = (m, p, prefix, make(handler))


def register(standin):
    operations = _training_rows()

    def settings():
        with standin.lock:
            return standin.state.setdefault("timbra", {"trainedStatus": "queued"})

    def control(request):
        body = request.json() or {}
        with standin.lock:
            current = standin.state.setdefault("timbra", {"trainedStatus": "queued"})
            current.update(body)
            return dict(current)

    def add_own_row(pair, row):
        with standin.lock:
            catalog = standin.state.get("catalog")
            if catalog is None:
                return
            models = copy.deepcopy(catalog.get("voiceModels", {}))
            models.setdefault(pair, []).append(row)
            catalog["voiceModels"] = models

    def outcome(operation, payload):
        n = next(_ids)
        if operation == "vocal_clone":
            voice = "vc-%d" % n
            add_own_row("voice/private", {"zb_voice_id": voice, "name": payload.get("name", ""), "created_at": "2026-12-27T09:00:00Z"})
            return {"zb_voice_id": voice}
        if operation == "train_artist_timbra":
            with standin.lock:
                own = (standin.state.get("catalog") or {}).get("timbraByArtist") or []
            return {"timbra_id": own[0].get("timbra_id") if own else "tb-own"}
        add_own_row("voice/private", {"id": "vm-%d" % n, "modelName": payload.get("model_name", ""), "kind": payload.get("kind", "voice"),
                                      "status": settings()["trainedStatus"], "createdAt": "2026-12-27T09:00:00Z"})
        return {"status": "queued"}

    def start(original):
        def handler(request):
            answer = original(request)
            body = request.json() or {}
            operation = operations.get(body.get("toolId"))
            task = (answer or {}).get("json", {}).get("taskId")
            if not operation or not task:
                return answer
            try:
                payload = json.loads(body.get("payloadJson") or "{}")
            except ValueError:
                payload = {}
            with standin.lock:
                gen = standin.state.get("generation", {})
                run = gen.get("runs", {}).get(task)
                scripted = bool(gen.get("setup", {}).get("frames"))
            if run is None or scripted:
                return answer
            meta = outcome(operation, payload)
            run["frames"] = [{"type": "GENERATION_EVENT_TYPE_TERMINAL", "seq": "1", "terminalStatus": "GENERATION_STATUS_COMPLETED",
                              "output": {"assets": [], "metadataJson": json.dumps(meta)}}]
            return answer
        return handler

    def upload(original):
        def handler(request):
            answer = original(request)
            report = (answer or {}).get("json") or {}
            if "training-dataset" not in report.get("tags", []):
                return answer
            n = next(_ids)
            files = report.get("files") or [{}]
            report["item"] = {"id": "ds-%d" % n, "blobHash": "dsblob%d" % n, "name": files[0].get("name", "dataset.zip"),
                              "tags": report.get("tags", []), "metadataJson": report.get("fields", {}).get("metadataJson", "")}
            return answer
        return handler

    standin.control("timbra", control)
    _wrap(standin, "POST", "/api/generation", start)
    _wrap(standin, "POST", "/api/library/upload", upload)
