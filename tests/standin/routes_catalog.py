"""Stand-in of the page's account and catalogue endpoints.

GET /api/bootstrap, /api/account/balance, /api/v2/tools, /api/tools, /api/voice-models and
/api/timbra/<identity|public|byArtist|search|models>. Tests change the answers through
POST /_standin/catalog, a JSON object merged into the current settings:

    balance   the balance object {totalEffective, baseEffective, extraTokens, baseExpiresAt}
    tools     the registry rows of both tool lists (the two below, then the rows of
              registry/*.json beside this file, see _registry_rows)
    toolsV2   status of /api/v2/tools (200); any other status answers {"message": ...}
    timbra    items of the Timbra lists (public, byArtist and search, unless set below)
    voiceModels   {"<source>/<scope>": rows} of /api/voice-models ("voice/private",
              "instrument/community", ...); a pair not set answers no rows
    timbraPublic, timbraByArtist   items of those two lists
    artistId  the identity's artistId ("artist-1"; null leaves it out)
    styles    {timbra_id: [playlist ids]} answered by /api/timbra/models
    fail      names that answer 500: "<source>/<scope>" pairs, "public", "identity", "byArtist", "models"
"""

import glob
import json
import os


def _registry_rows():
    """One row per operation and model: the first file that has it wins. The files go in name
    order, except that ZB_STANDIN_REGISTRY_FIRST names one to read first (a test area's own
    rows, whose schemas its tests expect)."""
    first = os.environ.get("ZB_STANDIN_REGISTRY_FIRST", "")
    paths = sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "registry", "*.json")))
    paths.sort(key=lambda p: os.path.basename(p) != first + ".json")
    rows, seen = [], set()
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for row in json.load(f):
                key = (row.get("operation"), row.get("model"))
                if key not in seen:
                    seen.add(key)
                    rows.append(row)
    return rows


DEFAULTS = {
    "balance": {"totalEffective": 1250, "baseEffective": 1000, "extraTokens": 250, "baseExpiresAt": "2027-01-31T00:00:00Z"},
    "tools": [
        {"id": "t-sound-v7", "operation": "sound.generate", "name": "Sounds", "model": "v7", "inputSchemaJson": "{\"type\":\"object\"}"},
        {"id": "t-sound-v5", "operation": "sound.generate", "name": "Sounds", "model": "v5", "inputSchemaJson": "not json"},
    ] + _registry_rows(),
    "toolsV2": 200,
    "timbra": [],
    "voiceModels": {},
    "artistId": "artist-1",
    "styles": {},
    "fail": [],
}


def register(standin):
    def settings():
        with standin.lock:
            return standin.state.setdefault("catalog", {k: v for k, v in DEFAULTS.items()})

    def control(request):
        body = request.json() or {}
        with standin.lock:
            current = standin.state.setdefault("catalog", dict(DEFAULTS))
            current.update(body)
            return dict(current)

    def bootstrap(request):
        return {"json": {"balance": {"balance": settings()["balance"]}, "features": {}}}

    def balance(request):
        return {"json": {"balance": settings()["balance"]}}

    def tools_v2(request):
        status = int(settings()["toolsV2"])
        if status != 200:
            return {"status": status, "json": {"message": "registry unavailable"}}
        return {"json": {"tools": settings()["tools"]}}

    def tools_v1(request):
        return {"json": {"tools": settings()["tools"]}}

    def failed(name):
        if name in settings().get("fail", []):
            return {"status": 500, "json": {"message": "catalogue unavailable"}}
        return None

    def voice_models(request):
        pair = "%s/%s" % (request.params.get("source", [""])[0], request.params.get("scope", [""])[0])
        return failed(pair) or {"json": {"items": settings().get("voiceModels", {}).get(pair, [])}}

    def timbra(request):
        name = request.path.rsplit("/", 1)[-1]
        current = settings()
        if failed(name):
            return failed(name)
        if name == "identity":
            artist = current.get("artistId")
            return {"json": {"artistId": artist} if artist else {}}
        if name == "models":
            timbra_id = request.params.get("timbra_ids", [""])[0]
            ids = current.get("styles", {}).get(timbra_id, [])
            return {"json": {"playlists": [{"playlist_id": i} for i in ids]}}
        if name == "public" and "timbraPublic" in current:
            return {"json": {"items": current["timbraPublic"]}}
        if name == "byArtist" and "timbraByArtist" in current:
            return {"json": {"items": current["timbraByArtist"]}}
        return {"json": {"items": current["timbra"]}}

    standin.control("catalog", control)
    standin.route("GET", "/api/bootstrap", bootstrap)
    standin.route("GET", "/api/account/balance", balance)
    standin.route("GET", "/api/v2/tools", tools_v2)
    standin.route("GET", "/api/tools", tools_v1)
    standin.route("GET", "/api/voice-models", voice_models)
    standin.route("GET", "/api/timbra/", timbra, prefix=True)
