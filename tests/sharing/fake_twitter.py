"""The Twitter fake: the three sign-in steps and the API calls the client makes, each checked with
the OAuth 1.0a signature fakeservice.py verifies.
  /oauth/request_token   a new request token (its secret becomes known to the signature check)
  /oauth/authorize       a page that sends the browser on to oauth_callback with the token and the
                         verifier (a request token asked for with consumer key "deny-me": with
                         "denied=" instead, as when the user says no)
  /oauth/access_token    the access token of fakeservice.h for a signed exchange with the verifier
  /1.1/account/verify_credentials.json   the account, for the access token only
  /1.1/statuses/update_with_media.json   multipart "status" and "media[]"; status "duplicate" is
                                         refused
"""
import __main__
import json
import secrets
import urllib.parse

# kAccessToken and kAccessSecret of fakeservice.h, which the signature check knows.
ACCESS_TOKEN = "nnch734d00sl2jdk"
ACCESS_SECRET = "pfkkdhi9sl3r4s00"
VERIFIER = "v3r1f13r~x"
DENIED = set()


def send_json(handler, status, obj):
    handler.reply(status, json.dumps(obj).encode(), [("Content-Type", "application/json")])


def errors(handler, status, code, message):
    send_json(handler, status, {"errors": [{"code": code, "message": message}]})


def oauth_params(handler, query):
    params = dict(query)
    auth = handler.headers.get("Authorization", "")
    if auth.startswith("OAuth "):
        for item in auth[6:].strip().split(","):
            name, _, value = item.strip().partition("=")
            params[urllib.parse.unquote(name)] = urllib.parse.unquote(value.strip().strip('"'))
    return params


def route(handler, split, query, body, valid):
    path = split.path
    params = oauth_params(handler, query)
    if path == "/oauth/request_token":
        if not valid or "oauth_token" in params:
            handler.reply(401, b"Failed to validate oauth signature and token")
            return True
        token, secret = "req" + secrets.token_hex(6), "rs" + secrets.token_hex(8)
        __main__.ARGS.secrets[token] = secret
        if params.get("oauth_consumer_key") == "deny-me":
            DENIED.add(token)
        handler.reply(200, ("oauth_token=%s&oauth_token_secret=%s&oauth_callback_confirmed=true"
                            % (token, secret)).encode())
        return True
    if path == "/oauth/authorize":
        token = query.get("oauth_token", "")
        if token not in __main__.ARGS.secrets:
            handler.reply(400, b"no such request token")
            return True
        callback = query.get("oauth_callback", "")
        if token in DENIED:
            target = callback + "?denied=" + token
        else:
            target = callback + "?oauth_token=" + token + "&oauth_verifier=" + urllib.parse.quote(VERIFIER, safe="~")
        page = ("<html><head><title>Authorize</title></head><body><p>Authorize</p>"
                "<script>window.location.href = %s;</script></body></html>" % json.dumps(target))
        handler.reply(200, page.encode(), [("Content-Type", "text/html")])
        return True
    if path == "/oauth/access_token":
        if valid and params.get("oauth_verifier") == VERIFIER and params.get("oauth_token", "").startswith("req"):
            handler.reply(200, ("oauth_token=%s&oauth_token_secret=%s&user_id=7&screen_name=tester"
                                % (ACCESS_TOKEN, ACCESS_SECRET)).encode())
        else:
            handler.reply(401, b"Invalid request token")
        return True
    if path.startswith("/1.1/"):
        if not valid or params.get("oauth_token") != ACCESS_TOKEN or split.query:
            errors(handler, 401, 89, "Invalid or expired token.")
            return True
        if path == "/1.1/account/verify_credentials.json":
            send_json(handler, 200, {"id": 7, "id_str": "7", "screen_name": "tester", "name": "Test Er"})
            return True
        if path == "/1.1/statuses/update_with_media.json" and handler.command == "POST":
            if b'name="status"\r\n\r\nduplicate\r\n' in body:
                errors(handler, 403, 187, "Status is a duplicate.")
            else:
                send_json(handler, 200, {"id": 987654321098765432, "id_str": "987654321098765432"})
            return True
    return False
