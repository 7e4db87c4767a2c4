"""The fake of the photo-stream service (loaded by fakeservice.py): OAuth 1.0a sign-in with the
service's positional token replies, the REST interface and the upload, all checked against
fakeservice.py's own signature check. The upload's check signs its title and description form
fields as well, as the service does.

The consumer key "refuse" gets no request token. The access token handed out is the first
--secret pair of fakeservice.py. A photo whose file name contains "fail-upload" is not taken.
Uploaded photos join the stream under their title (the file name without extension when none was
sent); a photo's tags come back in the service's own form beside the text sent; the photo
"broken" has sizes whose files answer 404. /logout.gne carries a logout key on 127.0.0.1 and none
when asked as "localhost"; with the key it sends the browser to "logout_ok".
"""
import html, itertools, json, ssl, sys, urllib.parse
from email.parser import BytesParser

MAIN = sys.modules["__main__"]
REQUESTS = {}   # request token -> (callback, verifier)
OTHER = set()   # request tokens whose callback brings another token
LOCATIONS = {}  # photo id -> (lat, lon) as sent
SETS = []       # {"id", "title", "description", "primary", "photos": [ids]}
GALLERIES = []  # {"id", "url", "owner", "date_create", "title", "description", "photos": [ids]}
LOGOUT_KEY = "k3y &?=/+"
META = {}       # photo id -> {"title", "description", "tags": [...]}
COUNTER = itertools.count(1)


def _json(handler, obj):
    handler.reply(200, json.dumps(obj).encode(), [("Content-Type", "application/json")])
    return True


def _text(handler, status, text):
    handler.reply(status, text.encode(), [("Content-Type", "text/plain")])
    return True


def _oauth_params(handler, query):
    params = dict(query)
    auth = handler.headers.get("Authorization", "")
    if auth.startswith("OAuth "):
        for item in auth[6:].strip().split(","):
            name, _, value = item.strip().partition("=")
            params[urllib.parse.unquote(name)] = urllib.parse.unquote(value.strip().strip('"'))
    return params


def _number(text):
    """A coordinate as the service reads it: "." is the only decimal separator."""
    try:
        return float(text) if "," not in text else None
    except ValueError:
        return None


def _tag(photo_id, index, text):
    """A tag as the service lists it: "raw" as it was sent, "_content" in the service's own form
    (lower case, letters and digits only), ids made of the author's, the photo's and a number."""
    return {"id": "12345-%s-%d" % (photo_id, 9000 + index), "author": "12345@N01", "authorname": "jane",
            "raw": text, "_content": "".join(c for c in text.lower() if c.isalnum()), "machine_tag": 0}


def _access_token():
    return next(iter(MAIN.ARGS.secrets))


def _rest(handler, query, valid):
    if not valid or _oauth_params(handler, query).get("oauth_token") != _access_token():
        return _json(handler, {"stat": "fail", "code": 98, "message": "Invalid signature"})
    if query.get("format") != "json" or query.get("nojsoncallback") != "1":
        return _json(handler, {"stat": "fail", "code": 111, "message": "Format not found"})
    method = query.get("method", "")
    if method == "flickr.test.login":
        return _json(handler, {"user": {"id": "12345@N01", "username": {"_content": "jane"}}, "stat": "ok"})
    if method == "flickr.photos.geo.setLocation":
        lat, lon = _number(query.get("lat", "")), _number(query.get("lon", ""))
        if lat is None or lon is None:
            return _json(handler, {"stat": "fail", "code": 3, "message": "Invalid coordinates"})
        LOCATIONS[query.get("photo_id")] = (query["lat"], query["lon"])
        return _json(handler, {"stat": "ok"})
    if method == "flickr.photos.geo.getLocation":
        lat, lon = LOCATIONS.get(query.get("photo_id"), ("0", "0"))
        return _json(handler, {"photo": {"id": query.get("photo_id"),
                                         "location": {"latitude": lat, "longitude": lon}}, "stat": "ok"})
    if method == "flickr.photos.getSizes":
        base = "https://%s/bytes/" % handler.headers.get("Host", "")
        if query.get("photo_id") == "broken":
            base = "https://%s/status/404?" % handler.headers.get("Host", "")
        return _json(handler, {"sizes": {"size": [
            {"label": "Square", "width": 75, "height": 75, "url": "u", "source": base + "5"},
            {"label": "Original", "width": "640", "height": "480", "url": "u", "source": base + "12"}]},
            "stat": "ok"})
    if method in ("flickr.photos.comments.getList", "flickr.photosets.comments.getList"):
        key = "photo_id" if method.startswith("flickr.photos.") else "photoset_id"
        return _json(handler, {"comments": {key: query.get(key), "comment": [
            {"id": "c1", "author": "111@N01", "authorname": "Anna Berg", "date_create": "1765612800",
             "permalink": "p", "_content": "Schön & <scharf>"},
            {"id": "c2", "author": "222@N01", "authorname": "bo", "date_create": "1765616400",
             "permalink": "p", "_content": "on " + str(query.get(key))}]}, "stat": "ok"})
    if method == "flickr.photos.delete":
        if META.pop(query.get("photo_id"), None) is None:
            return _json(handler, {"stat": "fail", "code": 1, "message": "Photo not found"})
        return _json(handler, {"stat": "ok"})
    if method == "flickr.photosets.delete":
        found = [p for p in SETS if p["id"] == query.get("photoset_id")]
        if not found:
            return _json(handler, {"stat": "fail", "code": 1, "message": "Photoset not found"})
        SETS.remove(found[0])
        return _json(handler, {"stat": "ok"})
    if method == "flickr.galleries.create":
        if not query.get("title"):
            return _json(handler, {"stat": "fail", "code": 2, "message": "Required parameter missing"})
        made = {"id": "66911286-%d" % next(COUNTER), "owner": "12345@N01", "date_create": "1765612800",
                "title": query["title"], "description": query.get("description", ""), "photos": []}
        made["url"] = "https://www.flickr.com/photos/jane/galleries/%s/" % made["id"]
        GALLERIES.append(made)
        return _json(handler, {"gallery": {"id": made["id"], "url": made["url"]}, "stat": "ok"})
    if method == "flickr.galleries.getlist":
        return _json(handler, {"galleries": {"gallery": [
            {"id": g["id"], "url": g["url"], "owner": g["owner"], "date_create": g["date_create"],
             "title": {"_content": g["title"]}, "description": {"_content": g["description"]}}
            for g in GALLERIES if g["owner"] == query.get("user_id")]}, "stat": "ok"})
    if method == "flickr.galleries.addPhoto":
        for g in GALLERIES:
            if g["id"] == query.get("gallery_id") and query.get("photo_id"):
                g["photos"].append(query["photo_id"])
                return _json(handler, {"photo": {"id": query["photo_id"], "owner": "12345@N01", "secret": "abc"},
                                       "stat": "ok"})
        return _json(handler, {"stat": "fail", "code": 1, "message": "Invalid gallery ID"})
    if method == "flickr.galleries.getPhotos":
        for g in GALLERIES:
            if g["id"] == query.get("gallery_id"):
                return _json(handler, {"photos": {"photo": [
                    {"id": i, "owner": "12345@N01", "secret": "abc"} for i in g["photos"]]}, "stat": "ok"})
        return _json(handler, {"stat": "fail", "code": 1, "message": "Invalid gallery ID"})
    if method == "flickr.photos.setMeta":
        meta = META.setdefault(query.get("photo_id"), {"title": "", "description": "", "tags": []})
        meta["title"], meta["description"] = query.get("title", ""), query.get("description", "")
        return _json(handler, {"stat": "ok"})
    if method == "flickr.photos.setTags":
        meta = META.setdefault(query.get("photo_id"), {"title": "", "description": "", "tags": []})
        meta["tags"] = query.get("tags", "").split(" ") if query.get("tags") else []
        return _json(handler, {"stat": "ok"})
    if method == "flickr.photos.getInfo":
        meta = META.get(query.get("photo_id"))
        if meta is None:
            return _json(handler, {"stat": "fail", "code": 1, "message": "Photo not found"})
        return _json(handler, {"photo": {"id": query["photo_id"], "title": {"_content": meta["title"]},
                                         "description": {"_content": meta["description"]},
                                         "tags": {"tag": [_tag(query["photo_id"], i, t)
                                                          for i, t in enumerate(meta["tags"])]}},
                               "stat": "ok"})
    if method == "flickr.people.getPhotos":
        return _json(handler, {"photos": {"page": 1, "photo": [
            {"id": i, "owner": query.get("user_id"), "secret": "abc", "server": "65535",
             "title": META[i]["title"]} for i in sorted(META)]}, "stat": "ok"})
    if method == "flickr.photosets.create":
        if not query.get("title") or not query.get("primary_photo_id"):
            return _json(handler, {"stat": "fail", "code": 2, "message": "No primary photo"})
        made = {"id": "72157%d" % next(COUNTER), "title": query["title"],
                "description": query.get("description", ""), "primary": query["primary_photo_id"],
                "photos": [query["primary_photo_id"]]}
        SETS.append(made)
        return _json(handler, {"photoset": {"id": made["id"], "server": "65535", "secret": "abc"}, "stat": "ok"})
    if method == "flickr.photosets.getlist":
        return _json(handler, {"photosets": {"photoset": [
            {"id": p["id"], "secret": "abc", "server": "65535", "primary": p["primary"],
             "title": {"_content": p["title"]}, "description": {"_content": p["description"]}}
            for p in SETS]}, "stat": "ok"})
    if method == "flickr.photosets.addPhoto":
        for p in SETS:
            if p["id"] == query.get("photoset_id") and query.get("photo_id"):
                p["photos"].append(query["photo_id"])
                return _json(handler, {"stat": "ok"})
        return _json(handler, {"stat": "fail", "code": 1, "message": "Photoset not found"})
    if method == "flickr.photosets.getPhotos":
        for p in SETS:
            if p["id"] == query.get("photoset_id"):
                return _json(handler, {"photoset": {"id": p["id"], "photo": [
                    {"id": i, "secret": "abc", "server": "65535", "title": "t" + i} for i in p["photos"]]},
                    "stat": "ok"})
        return _json(handler, {"stat": "fail", "code": 1, "message": "Photoset not found"})
    return _json(handler, {"stat": "fail", "code": 112, "message": "Method \"%s\" not found" % method})


def _upload(handler, split, body):
    ctype = handler.headers.get("Content-Type", "")
    msg = BytesParser().parsebytes(b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
    if not ctype.startswith("multipart/form-data") or not msg.is_multipart():
        return _text(handler, 400, "not a form")
    fields, photo_name = [], None
    for part in msg.get_payload():
        name = part.get_param("name", header="content-disposition")
        if name == "photo":
            photo_name = part.get_filename()
        else:
            fields.append((name, part.get_payload(decode=True).decode("utf-8")))
    scheme = "https" if isinstance(handler.connection, ssl.SSLSocket) else "http"
    present, valid, _ = MAIN.oauth_check(handler, scheme, [], fields)
    token = _oauth_params(handler, {}).get("oauth_token")
    if not present or not valid or token != _access_token() or photo_name is None:
        handler.reply(200, b'<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="fail">\n'
                           b'<err code="96" msg="Invalid signature" />\n</rsp>\n')
        return True
    if "fail-upload" in photo_name:
        handler.reply(200, b'<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="fail">\n'
                           b'<err code="5" msg="Filetype was not recognised" />\n</rsp>\n')
        return True
    photo_id = str(52000000000 + next(COUNTER))
    sent = dict(fields)
    META[photo_id] = {"title": sent.get("title") or photo_name.rsplit(".", 1)[0],
                      "description": sent.get("description", ""), "tags": []}
    handler.reply(200, ('<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="ok">\n'
                        '<photoid>%s</photoid>\n</rsp>\n' % photo_id).encode())
    return True


def _logout(handler, query):
    if "magic_cookie" in query:
        if query["magic_cookie"] != LOGOUT_KEY:
            return _text(handler, 400, "wrong key")
        handler.reply(302, b"", [("Location", "/services/?logout_ok=1")])
        return True
    key = "" if handler.headers.get("Host", "").startswith("localhost") else (
        '<input type="hidden" name="Magic_Cookie" value="%s">' % html.escape(LOGOUT_KEY))
    page = ('<html><body><form action="/logout.gne"><input type="text" name="other" value="x">%s'
            '<input type="submit" value="Sign out"></form></body></html>' % key)
    handler.reply(200, page.encode(), [("Content-Type", "text/html")])
    return True


def route(handler, split, query, body, valid):
    path = split.path
    if path == "/services/oauth/request_token":
        if not valid or "oauth_callback" not in query or query.get("oauth_consumer_key") == "refuse":
            return _text(handler, 401, "oauth_problem=signature_invalid")
        token, secret = "req%d" % next(COUNTER), "reqsecret%d" % next(COUNTER)
        MAIN.ARGS.secrets[token] = secret
        REQUESTS[token] = (query["oauth_callback"], "verif%d" % next(COUNTER))
        # Consumer key "unconfirmed": the callback is not taken.
        confirmed = "false" if query.get("oauth_consumer_key") == "unconfirmed" else "true"
        if query.get("oauth_consumer_key") == "other-token":
            OTHER.add(token)
        return _text(handler, 200, "oauth_callback_confirmed=%s&oauth_token=%s&oauth_token_secret=%s"
                     % (confirmed, token, secret))
    if path == "/services/oauth/authorize":
        callback, verifier = REQUESTS.get(query.get("oauth_token"), (None, None))
        if callback is None:
            return _text(handler, 400, "unknown request token")
        token = query["oauth_token"]
        if token in OTHER:
            # Consumer key "other-token": the callback of another request, with its own verifier.
            token = "req%d" % next(COUNTER)
            MAIN.ARGS.secrets[token] = "reqsecret%d" % next(COUNTER)
            REQUESTS[token] = (callback, verifier)
        to = callback + "?oauth_token=%s&oauth_verifier=%s" % (token, verifier)
        handler.reply(302, b"", [("Location", to)])
        return True
    if path == "/services/oauth/access_token":
        params = _oauth_params(handler, query)
        _, verifier = REQUESTS.get(params.get("oauth_token"), (None, None))
        if not valid or verifier is None or params.get("oauth_verifier") != verifier:
            return _text(handler, 401, "oauth_problem=token_rejected")
        del REQUESTS[params["oauth_token"]]
        token = _access_token()
        secret = MAIN.ARGS.secrets[token]
        return _text(handler, 200, "fullname=Jane%%20M%%C3%%BCller&oauth_token=%s&oauth_token_secret=%s"
                     "&user_nsid=12345%%40N01&username=jane" % (token, secret))
    if path == "/services/rest":
        return _rest(handler, query, valid)
    if path == "/logout.gne":
        return _logout(handler, query)
    if path == "/services/upload/" and handler.command == "POST":
        return _upload(handler, split, body)
    return False
