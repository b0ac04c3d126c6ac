"""Stand-in of the page's likes: POST /api/social {"fileId", "kind", "on"} answers {"ok": true}.
POST /_standin/social {"status": n, "message": text} makes the following likes fail with that
status and message (status 200 undoes it)."""


def register(standin):
    def settings():
        with standin.lock:
            return standin.state.setdefault("social", {"status": 200, "message": ""})

    def control(request):
        body = request.json() or {}
        with standin.lock:
            current = standin.state.setdefault("social", {"status": 200, "message": ""})
            current.update(body)
            return dict(current)

    def social(request):
        s = settings()
        status = int(s.get("status", 200))
        if status != 200:
            return {"status": status, "json": {"message": s.get("message") or "That didn't work"}}
        body = request.json() or {}
        return {"json": {"ok": True, "fileId": body.get("fileId"), "on": bool(body.get("on"))}}

    standin.control("social", control)
    standin.route("POST", "/api/social", social)
