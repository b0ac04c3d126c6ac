"""Stand-in of the page's projects and library endpoints.

Projects: POST /api/projects, GET|PATCH /api/projects/<id>, GET /api/projects/recent,
GET|POST /api/projects/<id>/messages. Library: GET /api/library (paged by afterId),
GET /api/library/info/<id>, POST /api/library/rename, /api/library/delete, /api/library/mint-url.
POST /_standin/library {"items": [...]} sets the library's items (newest first).
Minted addresses are https://cdn.example.com/<blobHash>/<role> with the asked lifetime in the
query, so a test can see what was asked.
"""

import itertools
import urllib.parse

_ids = itertools.count(1)


def register(standin):
    def store():
        with standin.lock:
            return standin.state.setdefault("library", {"projects": {}, "items": [], "messages": {}})

    def control(request):
        body = request.json() or {}
        with standin.lock:
            lib = standin.state.setdefault("library", {"projects": {}, "items": [], "messages": {}})
            if "items" in body:
                lib["items"] = list(body["items"])
            return {"items": len(lib["items"])}

    def create_project(request):
        body = request.json() or {}
        pid = "p-%d" % next(_ids)
        project = {"id": pid, "name": body.get("name", ""), "workspaceId": body.get("workspaceId")}
        with standin.lock:
            store()["projects"][pid] = project
        return {"json": {"project": project}}

    def project_item(request):
        rest = request.path[len("/api/projects/"):]
        if rest == "recent":
            with standin.lock:
                items = list(store()["projects"].values())
            return {"json": {"items": items, "nextCursor": None}}
        pid, _, tail = rest.partition("/")
        pid = urllib.parse.unquote(pid)
        with standin.lock:
            project = store()["projects"].get(pid)
            if tail == "messages":
                messages = store()["messages"].setdefault(pid, [])
                if request.method == "POST":
                    message = dict(request.json() or {})
                    message["sequenceNumber"] = len(messages) + 1
                    messages.append(message)
                    return {"json": {"message": message}}
                return {"json": {"messages": list(messages)}}
            if project is None:
                return {"status": 404, "json": {"message": "No such project"}}
            if request.method == "PATCH":
                project["name"] = (request.json() or {}).get("name", project["name"])
            return {"json": {"project": dict(project)}}

    def library_list(request):
        after = request.params.get("afterId", [""])[0]
        limit = int(request.params.get("pageLimit", ["50"])[0])
        with standin.lock:
            items = list(store()["items"])
        if after:
            ids = [i.get("id") for i in items]
            items = items[ids.index(after) + 1:] if after in ids else []
        return {"json": {"items": items[:limit]}}

    def library_info(request):
        fid = urllib.parse.unquote(request.path[len("/api/library/info/"):])
        with standin.lock:
            found = [i for i in store()["items"] if i.get("id") == fid]
        if not found:
            return {"status": 404, "json": {"message": "That item is gone"}}
        return {"json": found[0]}

    def library_change(request):
        body = request.json() or {}
        with standin.lock:
            items = store()["items"]
            for item in items:
                if item.get("id") == body.get("fileId"):
                    if request.path.endswith("/rename"):
                        item["name"] = body.get("name", item.get("name"))
                    else:
                        items.remove(item)
                    return {"json": {"ok": True}}
        return {"status": 404, "json": {"message": "That item is gone"}}

    def mint(request):
        body = request.json() or {}
        blob = urllib.parse.quote(str(body.get("blobHash", "")), safe="")
        role = urllib.parse.quote(str(body.get("role", "")), safe="") or "raw"
        ttl = body.get("expirySeconds", "none")
        return {"json": {"url": "https://cdn.example.com/%s/%s?ttl=%s" % (blob, role, ttl)}}

    standin.control("library", control)
    standin.route("POST", "/api/projects", create_project)
    standin.route("*", "/api/projects/", project_item, prefix=True)
    standin.route("GET", "/api/library", library_list)
    standin.route("GET", "/api/library/info/", library_info, prefix=True)
    standin.route("POST", "/api/library/rename", library_change)
    standin.route("POST", "/api/library/delete", library_change)
    standin.route("POST", "/api/library/mint-url", mint)
