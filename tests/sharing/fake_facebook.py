"""The Facebook fake: the sign-in dialog of the web host and the Graph API calls the client makes,
answered in the service's layouts.

The token is read only from the "Authorization: Bearer" header; a token in an address or a body is
ignored (the call is refused as one without a token).
  /dialog/oauth          302 to redirect_uri with "#access_token=...&expires_in=...&state=..." (the
                         state as given; client_id "refused": "?error=access_denied" instead, as
                         when the user says no; "foreign": 302 to /elsewhere on another host name
                         of this machine, "localhost")
  /elsewhere             another site's page: 302 to redirect_uri with a token of its own
  /connect/login_success.html  the success page
  GET /me, /<user id>    the profile ("me" is user 1000001)
  GET /me/albums         two albums; album "2002" refuses uploads
  GET /me/friends        the friends, name and id
  GET /<user>/feed       newest first; "limit", "offset" and "since" (yyyy-mm-dd[Thh:mm:ss]) apply
  GET /<post>/comments   the comments of a post
  GET /<id>/likes        pages a user likes; people who like a post or a comment
  GET /<album>/photos    the photos of album 2001
  GET /<photo>           a photo; "?fields=id,source" gives only these
  POST /<id>/photos      multipart upload of "message" and "source"; {"id": ...}
  POST /me/feed          form "message", "link", "picture"; {"id": ...}
  POST /<id>/comments    form "message"; {"id": ...}
  POST /<id>/likes       form empty, or "method=delete" to take a like back; true
Any other path is left to the other fakes.
"""
import datetime
import json
import urllib.parse

TOKEN = "EAAB.fake-Token_123"
ALBUMS = [
    {"id": "2001", "name": "Holidays", "description": "At the sea", "created_time": "2026-07-01T10:00:00+0000",
     "updated_time": "2026-07-03T11:30:00+0000", "cover_photo": "5001", "link": "https://fb.example/album/2001"},
    {"id": "2002", "name": "Locked", "description": "Takes no photos"},
]
UPLOADS = [0]
POSTS = [0]

ANN = {"id": "1000001", "name": "Ann Example"}
BOB = {"id": "1000002", "name": "Bob Friend"}
CARA = {"id": "1000003", "name": "Cara Friend"}

PROFILES = {
    "1000001": {"id": "1000001", "name": "Ann Example", "gender": "female", "timezone": 2},
    "1000002": {
        "id": "1000002", "name": "Bob Friend", "first_name": "Bob", "middle_name": "Q", "last_name": "Friend",
        "link": "https://fb.example/bob.friend", "username": "bob.friend", "gender": "male",
        "birthday": "04/01/1990", "email": "bob@example.com", "website": "https://bob.example",
        "relationship_status": "Married", "timezone": -5, "locale": "en_GB", "verified": True,
        "updated_time": "2026-03-04T05:06:07+0000",
        "location": {"id": "110001", "name": "Harbour Town"},
        "hometown": {"id": "110002", "name": "Hill Village"},
        "significant_other": {"id": "1000003", "name": "Cara Friend"},
    },
    "1000003": {"id": "1000003", "name": "Cara Friend", "gender": "unknown", "timezone": "soon"},
}

COMMENTS = {
    "1000001_501": [
        {"id": "501_1", "from": BOB, "message": "Lovely light", "created_time": "2026-07-02T09:00:00+0000",
         "like_count": 1, "user_likes": True},
        {"id": "501_2", "from": CARA, "message": "Where is this?", "created_time": "2026-07-02T09:30:00+0000",
         "like_count": 0},
    ],
}

FEED = [
    {"id": "1000001_501", "from": ANN, "to": {"data": [BOB, CARA]}, "message": "Evening at the sea",
     "picture": "https://fb.example/p/501_s.jpg", "link": "https://fb.example/photo/5001", "name": "Sunset",
     "caption": "fb.example", "description": "The last light", "object_id": "5001", "type": "photo",
     "created_time": "2026-07-02T08:00:00+0000", "updated_time": "2026-07-02T09:30:00+0000",
     "likes": {"data": [BOB], "count": 1},
     "comments": {"data": COMMENTS["1000001_501"], "count": 2}},
    {"id": "1000001_502", "from": ANN, "story": "Ann Example updated her profile picture.", "type": "status",
     "created_time": "2026-06-01T12:00:00+0000", "updated_time": "2026-06-01T12:00:00+0000"},
    {"id": "1000001_503", "from": ANN, "message": "First post", "type": "status",
     "created_time": "2026-05-01T00:00:00+0000", "updated_time": "2026-05-01T00:00:00+0000"},
]

LIKES = {
    "1000001": [{"name": "Lighthouses", "category": "Interest", "id": "4001",
                 "created_time": "2026-01-01T00:00:00+0000"},
                {"name": "Sea Kayaks", "category": "Product/service", "id": "4002",
                 "created_time": "2026-02-01T00:00:00+0000"}],
    "1000001_501": [BOB],
    "501_1": [ANN, CARA],
}

PHOTOS = {
    "2001": [
        {"id": "5001", "from": ANN, "name": "Sunset", "picture": "https://fb.example/p/5001_s.jpg",
         "source": "https://fb.example/p/5001_n.jpg", "link": "https://fb.example/photo/5001",
         "created_time": "2026-07-01T20:00:00+0000", "updated_time": "2026-07-01T20:05:00+0000"},
        {"id": "5002", "from": ANN, "picture": "https://fb.example/p/5002_s.jpg",
         "source": "https://fb.example/p/5002_n.jpg", "link": "https://fb.example/photo/5002",
         "created_time": "2026-07-01T20:10:00+0000"},
    ],
}
PHOTO_BY_ID = {p["id"]: p for photos in PHOTOS.values() for p in photos}


def send_json(handler, status, obj):
    handler.reply(status, json.dumps(obj).encode(), [("Content-Type", "application/json")])


def error(handler, status, message, code=190):
    send_json(handler, status, {"error": {"message": message, "type": "OAuthException", "code": code}})


def authorised(handler):
    return handler.headers.get("Authorization", "") == "Bearer " + TOKEN


def multipart_fields(handler, body):
    """{name: (filename or None, bytes)} of a multipart/form-data body; None when malformed."""
    ctype = handler.headers.get("Content-Type", "")
    if not ctype.startswith("multipart/form-data; boundary="):
        return None
    boundary = ("--" + ctype.split("boundary=", 1)[1]).encode()
    if not body.startswith(boundary + b"\r\n") or not body.endswith(b"\r\n" + boundary + b"--\r\n"):
        return None
    fields = {}
    for part in body[len(boundary) + 2:-(len(boundary) + 6)].split(b"\r\n" + boundary + b"\r\n"):
        head, sep, value = part.partition(b"\r\n\r\n")
        if not sep:
            return None
        disposition = head.split(b"\r\n")[0].decode("latin-1")
        params = dict(p.strip().split("=", 1) for p in disposition.split(";")[1:])
        name = params.get("name", "").strip('"')
        filename = params.get("filename")
        fields[name] = (filename.strip('"') if filename else None, value)
    return fields


def form_fields(handler, body):
    if not handler.headers.get("Content-Type", "").startswith("application/x-www-form-urlencoded"):
        return {}
    return dict(urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True))


def created(item):
    return datetime.datetime.strptime(item["created_time"][:19], "%Y-%m-%dT%H:%M:%S")


def feed_page(handler, query):
    items = list(FEED)
    since = query.get("since")
    if since is not None:
        try:
            moment = datetime.datetime.fromisoformat(since)
        except ValueError:
            error(handler, 400, "(#100) Invalid since: " + since, 100)
            return
        items = [i for i in items if created(i) >= moment]
    offset = int(query.get("offset", "0"))
    limit = int(query.get("limit", "25"))
    send_json(handler, 200, {"data": items[offset:offset + limit],
                             "paging": {"next": "https://graph.fb.example/me/feed?offset=%d" % (offset + limit)}})


def user_id(name):
    return "1000001" if name == "me" else name


def route_get(handler, parts, query):
    """The Graph's read calls; False for a path of no known object."""
    first = user_id(parts[0])
    if len(parts) == 1:
        if first in PROFILES:
            send_json(handler, 200, PROFILES[first])
        elif first in PHOTO_BY_ID:
            photo = PHOTO_BY_ID[first]
            fields = query.get("fields")
            send_json(handler, 200, {k: photo[k] for k in fields.split(",")} if fields else photo)
        else:
            return False
        return True
    edge = parts[1]
    if edge == "albums" and first == "1000001":
        send_json(handler, 200, {"data": ALBUMS})
    elif edge == "friends" and first == "1000001":
        send_json(handler, 200, {"data": [BOB, CARA], "summary": {"total_count": 2}})
    elif edge == "feed" and first in PROFILES:
        feed_page(handler, query)
    elif edge == "comments" and first in COMMENTS:
        send_json(handler, 200, {"data": COMMENTS[first]})
    elif edge == "likes" and first in LIKES:
        send_json(handler, 200, {"data": LIKES[first]})
    elif edge == "photos" and first in PHOTOS:
        send_json(handler, 200, {"data": PHOTOS[first]})
    else:
        return False
    return True


def route_post(handler, parts, body):
    """The Graph's form posts; False for a path that is none."""
    if len(parts) != 2 or parts[1] not in ("feed", "comments", "likes"):
        return False
    form = form_fields(handler, body)
    if not authorised(handler):
        error(handler, 401, "An active access token must be used to query information about the current user.", 2500)
        return True
    target, edge = user_id(parts[0]), parts[1]
    known = target in PROFILES or target in COMMENTS or target in LIKES or target in PHOTO_BY_ID
    if not known:
        error(handler, 400, "Unsupported post request.", 100)
    elif edge == "feed":
        if not form.get("message") and not form.get("link"):
            error(handler, 400, "(#100) Missing message or attachment", 100)
        else:
            POSTS[0] += 1
            send_json(handler, 200, {"id": "%s_%d" % (target, 6000 + POSTS[0])})
    elif edge == "comments":
        if not form.get("message"):
            error(handler, 400, "(#100) Missing message", 100)
        else:
            POSTS[0] += 1
            send_json(handler, 200, {"id": "%s_%d" % (parts[0], 7000 + POSTS[0])})
    else:
        send_json(handler, 200, True)
    return True


def route(handler, split, query, body, valid):
    path = split.path
    if path == "/dialog/oauth":
        target = query.get("redirect_uri", "")
        state = urllib.parse.quote(query.get("state", ""), safe="")
        if query.get("client_id") == "refused":
            to = target + "?error=access_denied&error_reason=user_denied&state=" + state
        elif query.get("client_id") == "foreign":
            to = "http://localhost:%d/elsewhere?redirect_uri=%s" % (
                handler.server.server_address[1], urllib.parse.quote(target, safe=""))
        else:
            to = (target + "#access_token=" + urllib.parse.quote(TOKEN, safe="") + "&expires_in=5183999&state="
                  + state)
        handler.reply(302, b"", [("Location", to)])
        return True
    if path == "/elsewhere":
        to = query.get("redirect_uri", "") + "#access_token=planted-token&expires_in=5183999"
        handler.reply(302, b"", [("Location", to)])
        return True
    if path == "/connect/login_success.html":
        handler.reply(200, b"<html><body>Success</body></html>", [("Content-Type", "text/html")])
        return True
    parts = path.strip("/").split("/")
    if len(parts) == 2 and parts[1] == "photos" and handler.command == "POST":
        if not authorised(handler):
            error(handler, 400, "Invalid OAuth access token.")
            return True
        if parts[0] == "2002":
            error(handler, 403, "Permissions error", 200)
            return True
        fields = multipart_fields(handler, body)
        if not fields or "source" not in fields or fields["source"][0] is None:
            error(handler, 400, "Requires upload file", 324)
            return True
        UPLOADS[0] += 1
        send_json(handler, 200, {"id": str(3000 + UPLOADS[0]), "post_id": "1000001_%d" % UPLOADS[0]})
        return True
    if handler.command == "POST":
        return route_post(handler, parts, body)
    if handler.command != "GET" or not parts[0] or len(parts) > 2:
        return False
    if not (parts[0] == "me" or parts[0] in PROFILES or parts[0] in COMMENTS or parts[0] in LIKES
            or parts[0] in PHOTO_BY_ID or parts[0] in PHOTOS):
        return False
    if not authorised(handler):
        error(handler, 400, "Invalid OAuth access token.")
        return True
    if not route_get(handler, parts, query):
        error(handler, 400, "Unsupported get request.", 100)
    return True
