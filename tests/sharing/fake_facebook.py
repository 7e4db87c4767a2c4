"""The Facebook fake: the sign-in dialog of the web host and the Graph API calls the client makes.

The token is read only from the "Authorization: Bearer" header; a token in an address is ignored.
  /dialog/oauth          302 to redirect_uri with "#access_token=...&expires_in=..." (client_id
                         "refused": "?error=access_denied" instead, as when the user says no)
  /connect/login_success.html  the success page
  GET /me                the user, or an error reply for any other token
  GET /me/albums         two albums; album "2002" refuses uploads
  POST /<id>/photos      multipart upload of "message" and "source"; {"id": ...}
"""
import json
import urllib.parse

TOKEN = "EAAB.fake-Token_123"
ALBUMS = [
    {"id": "2001", "name": "Holidays", "description": "At the sea", "created_time": "2026-07-01T10:00:00+0000"},
    {"id": "2002", "name": "Locked", "description": "Takes no photos"},
]
UPLOADS = [0]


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


def route(handler, split, query, body, valid):
    path = split.path
    if path == "/dialog/oauth":
        target = query.get("redirect_uri", "")
        if query.get("client_id") == "refused":
            to = target + "?error=access_denied&error_reason=user_denied"
        else:
            to = target + "#access_token=" + urllib.parse.quote(TOKEN, safe="") + "&expires_in=5183999"
        handler.reply(302, b"", [("Location", to)])
        return True
    if path == "/connect/login_success.html":
        handler.reply(200, b"<html><body>Success</body></html>", [("Content-Type", "text/html")])
        return True
    if path in ("/me", "/me/albums"):
        if not authorised(handler):
            error(handler, 400, "Invalid OAuth access token.")
        elif path == "/me":
            send_json(handler, 200, {"id": "1000001", "name": "Ann Example", "gender": "female", "timezone": 2})
        else:
            send_json(handler, 200, {"data": ALBUMS})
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
    return False
