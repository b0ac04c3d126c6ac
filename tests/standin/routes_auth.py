"""Stand-in of the sign-in issuer and of the account and upload endpoints of the API.

Issuer (form-encoded POSTs): /oidc/device/auth, /oidc/token (device-code and refresh-token
grants), /oidc/token/revocation. API: GET /api/account, POST /api/library/upload (multipart).

Every issued token is unique and tracked: a refresh token works until it is rotated away or
revoked, an access token until it expires or the test voids it. Tests steer the issuer through
POST /_standin/auth (a JSON object of settings, merged into the current ones):

    expiresIn        seconds put in token answers (null leaves "expires_in" out), default 3600
    rotate           a refresh grant issues a new refresh token and voids the old one (true)
    grantRefresh     the device grant includes a refresh token (true)
    device           fields of the /device/auth answer to override; a null value leaves it out
    polls            outcomes of successive polls of one device code: "pending", "slow_down",
                     "denied", "expired", "grant", or an answer dict; the last one repeats
    user             the "user" object of /api/account
    voidAccess       true: every access token issued so far stops working (one-shot)
    rejectRefresh    error code answered (400) to every refresh grant, e.g. "invalid_grant"

POST /_standin/auth/issue issues a refresh token as if a sign-in had happened and answers
{"refreshToken": ...}. GET /_standin/auth/tokens answers the live refresh and access tokens.
Errors of the issuer follow OAuth: {"error": ..., "error_description": ...} with status 400.
"""

import hashlib
import itertools
import threading

ISSUER = "/oidc"

DEFAULTS = {
    "expiresIn": 3600,
    "rotate": True,
    "grantRefresh": True,
    "device": {},
    "polls": ["grant"],
    "user": {"id": 42, "name": "Ada Lovelace", "email": "ada@example.com", "imageUrl": "https://img.example.com/ada.png"},
    "rejectRefresh": None,
}

_counter = itertools.count(1)
_lock = threading.Lock()


def _state(standin):
    with standin.lock:
        auth = standin.state.get("auth")
        if auth is None:
            auth = {"settings": dict(DEFAULTS), "refresh": set(), "access": set(), "devices": {}}
            standin.state["auth"] = auth
        return auth


def _oauth_error(code, description=None, status=400):
    body = {"error": code}
    if description is not None:
        body["error_description"] = description
    return {"status": status, "json": body}


def _new(prefix):
    with _lock:
        return "%s-%d-%s" % (prefix, next(_counter), hashlib.sha1(str(next(_counter)).encode()).hexdigest()[:12])


def _token_answer(auth, with_refresh):
    settings = auth["settings"]
    access = _new("at")
    auth["access"].add(access)
    answer = {"access_token": access, "token_type": "Bearer", "scope": "openid profile email offline_access"}
    if settings.get("expiresIn") is not None:
        answer["expires_in"] = settings["expiresIn"]
    if with_refresh:
        refresh = _new("rt")
        auth["refresh"].add(refresh)
        answer["refresh_token"] = refresh
    return answer


def _device_auth(request):
    standin = request.standin
    auth = _state(standin)
    form = request.form()
    if not form.get("client_id"):
        return _oauth_error("invalid_client", "client_id is missing", 401)
    code = _new("dc")
    with standin.lock:
        auth["devices"][code] = {"polls": list(auth["settings"]["polls"]), "done": False}
        answer = {
            "device_code": code,
            "user_code": "WDJB-MJHT",
            "verification_uri": standin.base_url(request.scheme) + "/activate",
            "verification_uri_complete": standin.base_url(request.scheme) + "/activate?user_code=WDJB-MJHT",
            "expires_in": 600,
            "interval": 5,
        }
        for key, value in auth["settings"].get("device", {}).items():
            if value is None:
                answer.pop(key, None)
            else:
                answer[key] = value
    return {"status": 200, "json": answer}


def _poll(request, auth, form):
    standin = request.standin
    with standin.lock:
        device = auth["devices"].get(form.get("device_code", ""))
        if device is None or device["done"]:
            return _oauth_error("invalid_grant", "unknown device code")
        polls = device["polls"]
        outcome = polls.pop(0) if len(polls) > 1 else polls[0]
        if isinstance(outcome, dict):
            return outcome
        if outcome == "pending":
            return _oauth_error("authorization_pending")
        if outcome == "slow_down":
            return _oauth_error("slow_down")
        if outcome == "denied":
            device["done"] = True
            return _oauth_error("access_denied", "The user denied the request")
        if outcome == "expired":
            device["done"] = True
            return _oauth_error("expired_token")
        device["done"] = True
        return {"status": 200, "json": _token_answer(auth, auth["settings"].get("grantRefresh", True))}


def _refresh(request, auth, form):
    standin = request.standin
    with standin.lock:
        settings = auth["settings"]
        if settings.get("rejectRefresh"):
            return _oauth_error(settings["rejectRefresh"], "refresh refused by the test")
        token = form.get("refresh_token", "")
        if token not in auth["refresh"]:
            return _oauth_error("invalid_grant", "refresh token is not valid")
        rotate = settings.get("rotate", True)
        if rotate:
            auth["refresh"].discard(token)
        return {"status": 200, "json": _token_answer(auth, rotate)}


def _token(request):
    auth = _state(request.standin)
    form = request.form()
    grant = form.get("grant_type")
    if grant == "urn:ietf:params:oauth:grant-type:device_code":
        return _poll(request, auth, form)
    if grant == "refresh_token":
        return _refresh(request, auth, form)
    return _oauth_error("unsupported_grant_type")


def _revocation(request):
    standin = request.standin
    auth = _state(standin)
    with standin.lock:
        auth["refresh"].discard(request.form().get("token", ""))
    return {"status": 200, "body": ""}


def _bearer_ok(request):
    auth = _state(request.standin)
    value = request.header("Authorization", "")
    if not value.startswith("Bearer "):
        return False
    with request.standin.lock:
        return value[len("Bearer "):] in auth["access"]


def _account(request):
    if not _bearer_ok(request):
        return {"status": 401, "json": {"error": "unauthenticated"}}
    with request.standin.lock:
        user = _state(request.standin)["settings"].get("user")
    return {"status": 200, "json": {"user": user}}


def _parse_multipart(content_type, body):
    """The parts of a multipart/form-data body, checked strictly: every boundary line, every
    part's header block and the closing delimiter must be exactly where they belong."""
    marker = "boundary="
    if not content_type.lower().startswith("multipart/form-data;") or marker not in content_type:
        raise ValueError("not multipart/form-data: %r" % content_type)
    boundary = content_type.split(marker, 1)[1].strip().strip('"').encode()
    delimiter = b"--" + boundary
    if not body.startswith(delimiter + b"\r\n"):
        raise ValueError("body does not start with the boundary line")
    closing = b"\r\n" + delimiter + b"--\r\n"
    if not body.endswith(closing):
        raise ValueError("body does not end with the closing delimiter and CRLF")
    inner = body[len(delimiter) + 2:len(body) - len(closing)]
    parts = []
    for raw in inner.split(b"\r\n" + delimiter + b"\r\n"):
        head, sep, content = raw.partition(b"\r\n\r\n")
        if not sep:
            raise ValueError("a part has no blank line after its headers")
        headers = {}
        for line in head.decode("utf-8").split("\r\n"):
            name, colon, value = line.partition(":")
            if not colon:
                raise ValueError("bad part header line %r" % line)
            headers[name.strip().lower()] = value.strip()
        disposition = headers.get("content-disposition", "")
        if not disposition.startswith("form-data;"):
            raise ValueError("bad Content-Disposition %r" % disposition)
        params = {}
        for item in disposition.split(";")[1:]:
            key, _, value = item.strip().partition("=")
            params[key] = value.strip('"')
        parts.append({"name": params.get("name"), "filename": params.get("filename"),
                      "contentType": headers.get("content-type"), "content": content})
    return parts


def _upload(request):
    if not _bearer_ok(request):
        return {"status": 401, "json": {"error": "unauthenticated"}}
    try:
        parts = _parse_multipart(request.header("Content-Type", ""), request.body)
    except ValueError as problem:
        return {"status": 400, "json": {"error": "bad_multipart", "detail": str(problem)}}
    fields, tags, files, order = {}, [], [], []
    for part in parts:
        order.append(part["name"])
        if part["filename"] is not None:
            files.append({"field": part["name"], "name": part["filename"], "contentType": part["contentType"],
                          "size": len(part["content"]), "sha256": hashlib.sha256(part["content"]).hexdigest()})
        elif part["name"] == "tags":
            tags.append(part["content"].decode("utf-8"))
        else:
            fields[part["name"]] = part["content"].decode("utf-8")
    headers = {name: request.header(name) for name in ("X-Zembroline-Client", "Accept", "User-Agent")}
    return {"status": 201, "json": {"ok": True, "order": order, "fields": fields, "tags": tags, "files": files,
                                    "headers": headers}}


def _control(request):
    standin = request.standin
    auth = _state(standin)
    payload = request.json() or {}
    with standin.lock:
        if payload.pop("voidAccess", False):
            auth["access"].clear()
        auth["settings"].update(payload)
        return {"ok": True}


def _issue(request):
    standin = request.standin
    auth = _state(standin)
    with standin.lock:
        refresh = _new("rt")
        auth["refresh"].add(refresh)
    return {"refreshToken": refresh}


def _tokens(request):
    standin = request.standin
    auth = _state(standin)
    with standin.lock:
        return {"refresh": sorted(auth["refresh"]), "access": sorted(auth["access"])}


def register(standin):
    standin.route("POST", ISSUER + "/device/auth", _device_auth)
    standin.route("POST", ISSUER + "/token", _token)
    standin.route("POST", ISSUER + "/token/revocation", _revocation)
    standin.route("GET", "/api/account", _account)
    standin.route("POST", "/api/library/upload", _upload)
    standin.control("auth", _control)
    standin.control("auth/issue", _issue)
    standin.control("auth/tokens", _tokens)
