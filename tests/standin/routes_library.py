"""Stand-in of the cloud library's listing and download-address endpoints.

GET /api/library pages through the items set with POST /_standin/library, newest first
("createdAt" descending, then "id" descending): "pageLimit" items per page (100), "tag" keeps
the items whose "tags" hold it, "q" those whose display or file name contains it, "afterCreatedAt" and "afterId" start after that item. POST
/api/library/mint-url ({"blobHash", "downloadFilename"}) and POST /api/library/stream-url
({"blobHash", "kind"}) answer {"url": an https address of the blob}; GET /blobs/<hash> serves
the blob's bytes, with "Range: bytes=a-b" answered 206. A mint request that names a "role" (the
page's) is answered with https://cdn.example.com/<blobHash>/<role>?ttl=<expirySeconds>, so a
test sees what was asked (in the demo run, ZB_STANDIN_DEMO set, with the blob's own address). GET /api/library/info/<id> answers the item, POST /api/library/rename
({"fileId", "name"}, which sets "name" and "displayName") and /api/library/delete ({"fileId"})
change the list. Items without a
"createdAt" keep the order they were given in, and "afterId" alone starts after that item.
Every /api/ route wants a bearer token the issuer of routes_auth.py handed out.

POST /_standin/library, a JSON object merged into the current settings:

    items      the library, a list of item objects (replaces the earlier list)
    append     items added to the list
    generate   {"count": n, "kind": "audio" | "plugin", "start": first index (0)}: adds n
               audio items (audio/mpeg, prompt, tags, metadata) or plug-in items tagged
               "zb_plugin" whose blobs are not set
    blobs      {hash: base64 bytes} added to the blobs
    answers    {"<n>": answer dict}: the n-th listing request since the reset (from 1) gets
               that answer instead of its page
    requireAuth  (true) refuse requests without a valid access token with 401

The control answers {"count": number of items}.
"""

import base64
import os
import re
import urllib.parse


def _settings(standin):
    with standin.lock:
        lib = standin.state.get("library")
        if lib is None:
            lib = {"items": [], "blobs": {}, "answers": {}, "requireAuth": True, "listings": 0}
            standin.state["library"] = lib
        return lib


def _bearer_ok(request):
    standin = request.standin
    with standin.lock:
        if not standin.state.get("library", {}).get("requireAuth", True):
            return True
        access = standin.state.get("auth", {}).get("access", set())
        value = request.header("Authorization", "")
        return value.startswith("Bearer ") and value[len("Bearer "):] in access


def _generated(kind, start, count):
    items = []
    for n in range(start, start + count):
        created = "2026-01-01T00:00:00.%06dZ" % (999999 - n)
        if kind == "plugin":
            meta = {"zb_plugin": {"plugin_id": "zbp_gen%08d" % n, "version": "1.0.%d" % n,
                                  "name": "Generated %d" % n, "kind": "instrument"}}
            items.append({"id": "pl-%06d" % n, "mimeType": "application/zip", "blobHash": "sha256:pl%06d" % n,
                          "createdAt": created, "tags": ["zb_plugin"], "metadataJson": meta})
        else:
            meta = {"prompt": "warm analog pad number %d with slow attack" % n, "bpm": 90 + n % 60,
                    "key": "C minor", "duration_ms": 1000 + n, "kind": "song" if n % 3 == 0 else "sfx",
                    "genre": ["ambient", "techno", "house", "jazz"][n % 4]}
            items.append({"id": "au-%06d" % n, "mimeType": "audio/mpeg", "blobHash": "sha256:au%06d" % n,
                          "createdAt": created, "displayName": "Take %d" % n, "tags": ["drum", "loop%d" % (n % 10)],
                          "provenanceModel": "zb-gen-2", "metadataJson": meta})
    return items


def _control(request):
    lib = _settings(request.standin)
    payload = request.json() or {}
    with request.standin.lock:
        if "items" in payload:
            lib["items"] = list(payload["items"])
        lib["items"].extend(payload.get("append", []))
        generate = payload.get("generate")
        if generate:
            lib["items"].extend(_generated(generate.get("kind", "audio"), int(generate.get("start", 0)),
                                           int(generate["count"])))
        for key, text in payload.get("blobs", {}).items():
            lib["blobs"][key] = base64.b64decode(text)
        lib["answers"].update(payload.get("answers", {}))
        if "requireAuth" in payload:
            lib["requireAuth"] = bool(payload["requireAuth"])
        return {"count": len(lib["items"])}


def _sort_key(item):
    return (str(item.get("createdAt", "")), str(item.get("id", "")))


def _listing(request):
    if not _bearer_ok(request):
        return {"status": 401, "json": {"error": "unauthenticated"}}
    standin = request.standin
    lib = _settings(standin)
    with standin.lock:
        lib["listings"] += 1
        scripted = lib["answers"].get(str(lib["listings"]))
        items = list(lib["items"])
    if scripted is not None:
        return scripted

    def first(name, default=""):
        values = request.params.get(name)
        return values[0] if values else default

    limit = int(first("pageLimit", "100") or 100)
    tag = first("tag", None)
    after_created, after_id = first("afterCreatedAt", None), first("afterId", None)
    if tag is not None:
        items = [i for i in items if isinstance(i.get("tags"), list) and tag in i["tags"]]
    query = first("q", "").strip().lower()
    if query:
        items = [i for i in items if query in " ".join(str(i.get(k, "")) for k in ("displayName", "originalFilename")).lower()]
    dated = all("createdAt" in i for i in items)
    if dated:
        items.sort(key=_sort_key, reverse=True)
    if after_id and after_created is not None and dated:
        cursor = (after_created, after_id)
        items = [i for i in items if _sort_key(i) < cursor]
    elif after_id:
        ids = [i.get("id") for i in items]
        items = items[ids.index(after_id) + 1:] if after_id in ids else []
    return {"status": 200, "json": {"items": items[:limit]}}


def _info(request):
    if not _bearer_ok(request):
        return {"status": 401, "json": {"error": "unauthenticated"}}
    wanted = urllib.parse.unquote(request.path[len("/api/library/info/"):])
    with request.standin.lock:
        found = [dict(i) for i in _settings(request.standin)["items"] if i.get("id") == wanted]
    if not found:
        return {"status": 404, "json": {"message": "That item is gone"}}
    return {"status": 200, "json": found[0]}


def _change(request):
    if not _bearer_ok(request):
        return {"status": 401, "json": {"error": "unauthenticated"}}
    body = request.json() or {}
    with request.standin.lock:
        items = _settings(request.standin)["items"]
        for item in items:
            if item.get("id") == body.get("fileId"):
                if request.path.endswith("/rename"):
                    item["name"] = body.get("name", item.get("name"))
                    # The page shows display names; the library renames those.
                    item["displayName"] = item["name"]
                else:
                    items.remove(item)
                return {"status": 200, "json": {"ok": True}}
    return {"status": 404, "json": {"message": "That item is gone"}}


def _address(request):
    if not _bearer_ok(request):
        return {"status": 401, "json": {"error": "unauthenticated"}}
    body = request.json() or {}
    blob = str(body.get("blobHash", ""))
    if not blob:
        return {"status": 400, "json": {"error": "blobHash missing"}}
    quoted = urllib.parse.quote(blob, safe="")
    if os.environ.get("ZB_STANDIN_DEMO"):
        # Like the service's signed addresses, the demo's end in a file name with its type.
        with request.standin.lock:
            data = _settings(request.standin)["blobs"].get(blob) or b""
        return {"status": 200, "json": {"url": request.standin.base_url("https") + "/blobs/" + quoted + "/file." + _sniffed_extension(data)}}
    if "role" in body:
        role = urllib.parse.quote(str(body.get("role", "")), safe="") or "raw"
        ttl = body.get("expirySeconds", "none")
        return {"status": 200, "json": {"url": "https://cdn.example.com/%s/%s?ttl=%s" % (quoted, role, ttl)}}
    return {"status": 200, "json": {"url": request.standin.base_url("https") + "/blobs/" + quoted}}


def _sniffed_extension(data):
    if data[:4] == b"RIFF":
        return "wav"
    if data[:4] == b"fLaC":
        return "flac"
    if data[:4] == b"MThd":
        return "mid"
    if data[:4] == b"\x89PNG":
        return "png"
    if data[:4] == b"PK\x03\x04":
        return "zip"
    return "mp3"


def _blob(request):
    # /blobs/<hash>, or /blobs/<hash>/<file name> as the demo's addresses read
    name = urllib.parse.unquote(request.path[len("/blobs/"):].split("/", 1)[0])
    with request.standin.lock:
        data = _settings(request.standin)["blobs"].get(name)
    if data is None:
        return {"status": 404, "json": {"error": "no such blob"}}
    match = re.fullmatch(r"bytes=(\d+)-(\d*)", request.header("Range", "") or "")
    if match and len(data) > 0:
        first = int(match.group(1))
        last = min(int(match.group(2)) if match.group(2) else len(data) - 1, len(data) - 1)
        if first > last:
            return {"status": 416, "headers": [["Content-Range", "bytes */%d" % len(data)]], "body": ""}
        return {"status": 206, "headers": [["Content-Range", "bytes %d-%d/%d" % (first, last, len(data))]],
                "bodyBase64": base64.b64encode(data[first:last + 1]).decode("ascii")}
    return {"status": 200, "bodyBase64": base64.b64encode(data).decode("ascii")}


def register(standin):
    standin.route("GET", "/api/library", _listing)
    standin.route("POST", "/api/library/mint-url", _address)
    standin.route("POST", "/api/library/stream-url", _address)
    standin.route("GET", "/api/library/info/", _info, prefix=True)
    standin.route("POST", "/api/library/rename", _change)
    standin.route("POST", "/api/library/delete", _change)
    standin.route("GET", "/blobs/", _blob, prefix=True)
    standin.control("library", _control)
