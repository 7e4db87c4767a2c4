"""The fake of the Google sign-in and the web-albums data interface (loaded by fakeservice.py).

Sign-in: /o/oauth2/auth sends the browser to redirect_uri with the state it was given and a code;
the client id picks a misbehaving service: "wrong-state" (a state of its own), "refuse" (a code
the token endpoint refuses with 400), "no-tokens" (401 with a JSON error and no tokens); a client
id starting with "held-token" has its code exchange wait until the gate file of that name exists.
/o/oauth2/token exchanges "good-code" for ya-access/ya-refresh and the refresh token for
ya-access-2. Bearer tokens ya-access, ya-access-2 and stored-access are valid.

Albums: per client id (the "key" of the query), so tests do not see each other's albums. An album
titled "refuse-album" is not made; a photo whose title contains "fail-upload" is not taken. The
upload's reply tells what arrived: the title, the image part's type, size and MD5. Entries are
updated (PUT) and deleted (DELETE, "If-Match: *") below /data/entry/api/user/default; a photo's
comments are read from the feed of any user (the user path is recorded, not checked).
"""
import hashlib, json, os, re, sys, time, urllib.parse
import xml.etree.ElementTree as ET
from email.parser import BytesParser

VALID = {"ya-access", "ya-access-2", "stored-access"}
ATOM = "{http://www.w3.org/2005/Atom}"
ACCOUNTS = {}  # key -> {"albums": [...], "photos": {album id: [...]}}


def _json(handler, status, obj):
    handler.reply(status, json.dumps(obj).encode(), [("Content-Type", "application/json")])
    return True


def _bearer(handler):
    auth = handler.headers.get("Authorization", "")
    return auth[7:] if auth.startswith("Bearer ") else ""


def _account(query):
    return ACCOUNTS.setdefault(query.get("key", ""), {"albums": [], "photos": {}})


def _t(text):
    return {"$t": text}


def _album_entry(album):
    return {"gphoto$id": _t(album["id"]), "title": _t(album["title"]), "summary": _t(album["summary"]),
            "updated": _t("2026-12-13T10:00:00.000Z"),
            "media$group": {"media$content": [{"url": "https://img.invalid/%s.jpg" % album["id"]}]}}


def _auth(handler, query):
    redirect = query.get("redirect_uri", "")
    client = query.get("client_id", "")
    state = query.get("state", "")
    code = {"refuse": "refused", "no-tokens": "no-tokens"}.get(client, "good-code")
    if client == "wrong-state":
        state = "forged-state"
    to = redirect + "?" + urllib.parse.urlencode([("state", state), ("code", code)])
    handler.reply(302, b"", [("Location", to)])
    return True


def _token(handler, body):
    form = dict(urllib.parse.parse_qsl(body.decode("utf-8"), keep_blank_values=True))
    if not form.get("client_secret"):
        return _json(handler, 401, {"error": "invalid_client"})
    grant = form.get("grant_type")
    if form.get("client_id", "").startswith("held-token"):
        gate = os.path.join(sys.modules["__main__"].ARGS.gate_dir, os.path.basename(form["client_id"]))
        while not os.path.exists(gate):
            time.sleep(0.01)
    if grant == "authorization_code":
        code = form.get("code")
        if code == "good-code" and form.get("redirect_uri", "").startswith("http://127.0.0.1:"):
            return _json(handler, 200, {"access_token": "ya-access", "refresh_token": "ya-refresh",
                                        "expires_in": 3600, "token_type": "Bearer"})
        if code == "no-tokens":
            return _json(handler, 401, {"error": "invalid_grant"})
        handler.reply(400, b'{"error": "invalid_grant"}', [("Content-Type", "application/json")])
        return True
    if grant == "refresh_token" and form.get("refresh_token") == "ya-refresh":
        return _json(handler, 200, {"access_token": "ya-access-2", "expires_in": 3600})
    handler.reply(400, b'{"error": "invalid_grant"}', [("Content-Type", "application/json")])
    return True


def _parse_related(handler, body):
    ctype = handler.headers.get("Content-Type", "")
    if not ctype.startswith("multipart/related"):
        return None
    msg = BytesParser().parsebytes(b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
    if not msg.is_multipart() or msg.defects:
        return None
    return msg.get_payload()


def _upload(handler, query, body, account, album_id):
    if album_id not in account["photos"]:
        return _json(handler, 404, {"error": "no such album"})
    parts = _parse_related(handler, body)
    if not parts or len(parts) != 2 or parts[0].get_content_type() != "application/atom+xml":
        handler.reply(400, b"malformed multipart body")
        return True
    try:
        entry = ET.fromstring(parts[0].get_payload(decode=True))
    except ET.ParseError:
        handler.reply(400, b"malformed entry")
        return True
    title = entry.findtext(ATOM + "title") or ""
    if "fail-upload" in title:
        handler.reply(500, b"upload refused")
        return True
    data = parts[1].get_payload(decode=True)
    photo = {"id": "p%d" % (sum(len(p) for p in account["photos"].values()) + 1), "title": title}
    account["photos"][album_id].append(photo)
    return _json(handler, 201, {"entry": {
        "gphoto$id": _t(photo["id"]), "gphoto$albumid": _t(album_id), "title": _t(title),
        "summary": _t(entry.findtext(ATOM + "summary") or ""),
        "content": {"src": "https://img.invalid/%s" % photo["id"], "type": parts[1].get_content_type()},
        "gphoto$size": _t(str(len(data))), "gphoto$checksum": _t(hashlib.md5(data).hexdigest())}})


COMMENT_PATH = re.compile(r"^/data/feed/api/user/([^/]+)/albumid/([^/]+)/photoid/([^/]+)$")
ENTRY_PATH = re.compile(r"^/data/entry/api/user/default/albumid/([^/]+)(?:/photoid/([^/]+))?$")


def _comments(handler, photo_id):
    """Two comments on every photo, the second by an author listed twice (the last one counts)."""
    return _json(handler, 200, {"feed": {"entry": [
        {"gphoto$id": _t(photo_id + "-c1"), "title": _t("Schön & <scharf>"), "content": _t("Wie gemalt!"),
         "published": _t("2026-12-01T08:30:00.000Z"),
         "author": [{"name": _t("Anna Berg"), "gphoto$nickname": _t("anna"), "gphoto$user": _t("111")}]},
        {"gphoto$id": _t(photo_id + "-c2"), "title": _t(""), "content": _t("second"),
         "published": _t("2026-12-02T09:00:00.000Z"),
         "author": [{"name": _t("Old Name"), "gphoto$user": _t("000")},
                    {"name": _t("Bo Lind"), "gphoto$nickname": _t("bo"), "gphoto$user": _t("222")}]}]}})


def _entry(handler, query, body, album_id, photo_id):
    """PUT and DELETE of an album or a photo entry of the account."""
    if _bearer(handler) not in VALID:
        handler.reply(401, b"Token invalid")
        return True
    account = _account(query)
    photos = account["photos"].get(album_id)
    found = [p for p in (photos or []) if p["id"] == photo_id]
    if photos is None or (photo_id is not None and not found):
        handler.reply(404, b"no such entry")
        return True
    if handler.command == "DELETE":
        if handler.headers.get("If-Match") != "*":
            handler.reply(412, b"precondition failed")
            return True
        if photo_id is None:
            account["albums"] = [a for a in account["albums"] if a["id"] != album_id]
            del account["photos"][album_id]
        else:
            photos.remove(found[0])
        handler.reply(200, b"")
        return True
    if handler.command == "PUT" and photo_id is not None:
        if not handler.headers.get("Content-Type", "").startswith("application/atom+xml"):
            handler.reply(415, b"not an entry")
            return True
        try:
            entry = ET.fromstring(body)
        except ET.ParseError:
            handler.reply(400, b"malformed entry")
            return True
        found[0]["title"] = entry.findtext(ATOM + "title") or ""
        found[0]["summary"] = entry.findtext(ATOM + "summary") or ""
        return _json(handler, 200, {"entry": {"gphoto$id": _t(photo_id), "title": _t(found[0]["title"])}})
    return False


def route(handler, split, query, body, valid):
    path = split.path
    entry = ENTRY_PATH.match(path)
    if entry:
        return _entry(handler, query, body, urllib.parse.unquote(entry.group(1)),
                      urllib.parse.unquote(entry.group(2)) if entry.group(2) else None)
    comments = COMMENT_PATH.match(path)
    if comments and query.get("kind") == "comment" and _bearer(handler) in VALID:
        return _comments(handler, urllib.parse.unquote(comments.group(3)))
    if path == "/o/oauth2/auth":
        return _auth(handler, query)
    if path == "/o/oauth2/token" and handler.command == "POST":
        return _token(handler, body)
    if path == "/calendar/v3/users/me/settings":
        if _bearer(handler) in VALID:
            return _json(handler, 200, {"kind": "calendar#settings", "items": []})
        return _json(handler, 401, {"error": {"code": 401}})
    if path == "/data/feed/api/all" and _bearer(handler) in VALID:
        # Three matches in all, pages as asked.
        start, size = int(query.get("start-index", "1")), int(query.get("max-results", "10"))
        found = ["%s-%d" % (query.get("q", ""), i) for i in range(1, 4)][start - 1:start - 1 + size]
        links = [{"rel": "next", "href": "x"}] if start - 1 + size < 3 else []
        return _json(handler, 200, {"feed": {"link": links, "entry": [
            {"gphoto$id": _t(f), "title": _t(f), "georss$where": {"gml$Point": {"gml$pos": _t("1.5 -2.25")}}}
            for f in found]}})
    if not path.startswith("/data/feed/api/user/default"):
        return False
    if _bearer(handler) not in VALID:
        # An error page that names the feed it was asked for.
        handler.reply(403, ("Token invalid - AuthSub token has wrong scope for %s" % path).encode())
        return True
    account = _account(query)
    rest = path[len("/data/feed/api/user/default"):]
    if rest == "" and handler.command == "GET":
        return _json(handler, 200, {"feed": {"entry": [_album_entry(a) for a in account["albums"]]}})
    if rest == "" and handler.command == "POST":
        try:
            entry = ET.fromstring(body)
        except ET.ParseError:
            handler.reply(400, b"malformed entry")
            return True
        title = entry.findtext(ATOM + "title") or ""
        if title == "refuse-album":
            handler.reply(500, b"album refused")
            return True
        album = {"id": "a%d" % (len(account["albums"]) + 1), "title": title,
                 "summary": entry.findtext(ATOM + "summary") or ""}
        account["albums"].append(album)
        account["photos"][album["id"]] = []
        return _json(handler, 201, {"entry": _album_entry(album)})
    if rest.startswith("/albumid/"):
        album_id = urllib.parse.unquote(rest[len("/albumid/"):])
        if handler.command == "POST":
            return _upload(handler, query, body, account, album_id)
        photos = account["photos"].get(album_id, [])
        return _json(handler, 200, {"feed": {"entry": [
            {"gphoto$id": _t(p["id"]), "gphoto$albumid": _t(album_id), "title": _t(p["title"]),
             "summary": _t(p.get("summary", ""))} for p in photos]}})
    return False
