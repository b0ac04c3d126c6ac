"""Stand-in of the page's project endpoints.

POST /api/projects, GET|PATCH /api/projects/<id>, GET /api/projects/recent,
GET|POST /api/projects/<id>/messages.
"""

import itertools
import urllib.parse

_ids = itertools.count(1)


def register(standin):
    def store():
        with standin.lock:
            return standin.state.setdefault("projects", {"projects": {}, "messages": {}})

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

    standin.route("POST", "/api/projects", create_project)
    standin.route("*", "/api/projects/", project_item, prefix=True)
