"""The Twitter fake: the three sign-in steps and the API calls the client makes, each checked with
the OAuth 1.0a signature fakeservice.py verifies.
  /oauth/request_token   a new request token (its secret becomes known to the signature check)
  /oauth/authorize       a page that sends the browser on to oauth_callback with the token and the
                         verifier (a request token asked for with consumer key "deny-me": with
                         "denied=" instead, as when the user says no; "other-token": with another
                         request token; "odd-verifier": a verifier that holds "&oauth_token=...")
  /oauth/access_token    the access token of fakeservice.h for a signed exchange with the verifier
  /1.1/account/verify_credentials.json   the account, for the access token only
  /1.1/statuses/update_with_media.json   multipart "status" and "media[]"; status "duplicate" is
                                         refused
  /1.1/statuses/update.json              form "status" (and the client's flags); "duplicate" refused
  /1.1/statuses/retweet/<id>.json        a retweet of a known status
  /1.1/direct_messages/new.json          form "text", "screen_name" (a follower of the account)
  /1.1/friends/ids.json, followers/ids.json   the ids of the account "tester", one page
  /1.1/users/lookup.json                 the users of "user_id" (up to 100, comma-separated)
  /1.1/statuses/home_timeline.json, mentions_timeline.json   newest first; count, since_id, max_id
  /1.1/search/tweets.json                the statuses whose text holds "q"; count, since_id
The calls under /1.1/ take the signature only in the header, and their replies have the service's
layout (numbers and their "_str" twins, null for what is not there).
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
ODD = {}  # request token -> the consumer key's misbehaviour


def send_json(handler, status, obj):
    handler.reply(status, json.dumps(obj).encode(), [("Content-Type", "application/json")])


def errors(handler, status, code, message):
    send_json(handler, status, {"errors": [{"code": code, "message": message}]})


def created_at(day):
    return "Sat Dec %02d 10:20:30 +0000 2026" % day


def user(uid, screen_name, name, status=None, **extra):
    u = {"id": uid, "id_str": str(uid), "name": name, "screen_name": screen_name, "location": "",
         "description": "", "url": None, "protected": False, "followers_count": 0, "friends_count": 0,
         "listed_count": 0, "created_at": created_at(1), "favourites_count": 0, "utc_offset": None,
         "time_zone": None, "geo_enabled": False, "verified": False, "statuses_count": 0, "lang": "en",
         "profile_image_url": "http://pbs.example/%s_normal.png" % screen_name}
    u.update(extra)
    if status is not None:
        u["status"] = status
    return u


def status(sid, text, author, day, reply_to=None):
    s = {"created_at": created_at(day), "id": sid, "id_str": str(sid), "text": text,
         "source": "<a href=\"https://app.example\" rel=\"nofollow\">Example</a>", "truncated": False,
         "in_reply_to_status_id": None, "in_reply_to_status_id_str": None, "in_reply_to_user_id": None,
         "in_reply_to_user_id_str": None, "in_reply_to_screen_name": None, "user": author, "geo": None,
         "retweet_count": 0, "favorite_count": 0, "favorited": day % 2 == 0, "retweeted": False, "lang": "en"}
    if reply_to:
        sid_to, uid_to, name_to = reply_to
        s.update({"in_reply_to_status_id": sid_to, "in_reply_to_status_id_str": str(sid_to),
                  "in_reply_to_user_id": uid_to, "in_reply_to_user_id_str": str(uid_to),
                  "in_reply_to_screen_name": name_to})
    return s


BIG_ID = 4294967301  # beyond 32 bits
ALICE = user(12, "alice", "Alice Example", location="Harbour Town", followers_count=3)
BIG = user(BIG_ID, "bigid", "Big Id")
FIRST_STATUS = 1000000000000000001  # beyond what a double holds exactly
HOME = [status(FIRST_STATUS + 4 - i, text, author, 12 - i) for i, (text, author) in enumerate([
    ("Sunset at the harbour", ALICE), ("Lighthouse by night", BIG), ("Morning fog", ALICE),
    ("New lens arrived", BIG), ("First light at the harbour", ALICE)])]
MENTIONS = [
    status(2000000000000000002, "@tester nice shot!", ALICE, 11, (FIRST_STATUS + 1, 7, "tester")),
    status(2000000000000000001, "@tester where?", BIG, 10, (FIRST_STATUS, BIG_ID, "bigid")),
]
ACCOUNT = user(7, "tester", "Test Er", status=status(FIRST_STATUS + 9, "Testing", None, 13),
               location="Quay 7", description="Photos", url="https://tester.example", protected=True,
               followers_count=1, friends_count=3, listed_count=2, statuses_count=42, geo_enabled=True,
               time_zone="Europe/Berlin", created_at="Mon Mar 02 08:09:10 +0000 2015")
del ACCOUNT["status"]["user"]
USERS = {7: ACCOUNT, 12: ALICE, BIG_ID: BIG}
FRIENDS = [12, BIG_ID, 13]
FOLLOWERS = [12]
POSTED = [0]


def lookup(uid):
    """A known user, or one made up for the ids 100 to 199."""
    if uid in USERS:
        return USERS[uid]
    if 100 <= uid < 200:
        return user(uid, "user%d" % uid, "User %d" % uid)
    return None


def page(statuses, query):
    since = int(query.get("since_id", "0"))
    most = int(query["max_id"]) if "max_id" in query else None
    chosen = [s for s in statuses if s["id"] > since and (most is None or s["id"] <= most)]
    return chosen[:int(query.get("count", "20"))]


def form(handler, body):
    if not handler.headers.get("Content-Type", "").startswith("application/x-www-form-urlencoded"):
        return {}
    return dict(urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True))


def api(handler, path, query, body):
    """The calls for the signed-in account; False for a path that is none."""
    post = handler.command == "POST"
    if path == "/1.1/account/verify_credentials.json":
        send_json(handler, 200, ACCOUNT)
    elif path == "/1.1/statuses/update_with_media.json" and post:
        if b'name="status"\r\n\r\nduplicate\r\n' in body:
            errors(handler, 403, 187, "Status is a duplicate.")
        else:
            send_json(handler, 200, {"id": 987654321098765432, "id_str": "987654321098765432"})
    elif path == "/1.1/statuses/update.json" and post:
        text = form(handler, body).get("status", "")
        if text in ("", "duplicate"):
            errors(handler, 403, 187, "Status is a duplicate.")
        else:
            POSTED[0] += 1
            sid = 3000000000000000000 + POSTED[0]
            send_json(handler, 200, dict(status(sid, text, {"id": 7, "id_str": "7"}, 13)))
    elif path.startswith("/1.1/statuses/retweet/") and path.endswith(".json") and post:
        target = path[len("/1.1/statuses/retweet/"):-len(".json")]
        original = [s for s in HOME + MENTIONS if s["id_str"] == target]
        if not original:
            errors(handler, 404, 144, "No status found with that ID.")
        else:
            POSTED[0] += 1
            retweet = status(3000000000000000000 + POSTED[0], "RT " + original[0]["text"], ACCOUNT, 13)
            retweet["retweeted_status"] = original[0]
            send_json(handler, 200, retweet)
    elif path == "/1.1/direct_messages/new.json" and post:
        fields = form(handler, body)
        if fields.get("screen_name") not in ("alice",):
            errors(handler, 403, 150, "You cannot send messages to users who are not following you.")
        else:
            POSTED[0] += 1
            mid = 4000000000000000000 + POSTED[0]
            send_json(handler, 200, {"id": mid, "id_str": str(mid), "text": fields.get("text", ""),
                                     "sender_screen_name": "tester", "recipient_screen_name": "alice",
                                     "created_at": created_at(13)})
    elif path in ("/1.1/friends/ids.json", "/1.1/followers/ids.json"):
        if query.get("screen_name") != "tester" or query.get("cursor") != "-1":
            errors(handler, 404, 34, "Sorry, that page does not exist.")
        else:
            ids = FRIENDS if "friends" in path else FOLLOWERS
            send_json(handler, 200, {"ids": ids, "next_cursor": 0, "next_cursor_str": "0",
                                     "previous_cursor": 0, "previous_cursor_str": "0"})
    elif path == "/1.1/users/lookup.json":
        wanted = [w for w in query.get("user_id", "").split(",") if w]
        found = [lookup(int(w)) for w in wanted if w.isdigit() and lookup(int(w))]
        if len(wanted) > 100 or not found:
            errors(handler, 404, 17, "No user matches for specified terms.")
        else:
            send_json(handler, 200, found)
    elif path in ("/1.1/statuses/home_timeline.json", "/1.1/statuses/mentions_timeline.json"):
        send_json(handler, 200, page(HOME if "home" in path else MENTIONS, query))
    elif path == "/1.1/search/tweets.json":
        words = query.get("q", "").lower()
        hits = [s for s in HOME + MENTIONS if words in s["text"].lower()]
        found = page(hits, {k: v for k, v in query.items() if k != "max_id"})
        send_json(handler, 200, {"statuses": found, "search_metadata": {
            "count": len(found), "query": urllib.parse.quote(query.get("q", "")), "since_id": 0}})
    else:
        return False
    return True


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
        if params.get("oauth_consumer_key") in ("other-token", "odd-verifier"):
            ODD[token] = params["oauth_consumer_key"]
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
        elif ODD.get(token) == "other-token":
            target = callback + "?oauth_token=req" + secrets.token_hex(6) + "&oauth_verifier=" + VERIFIER
        elif ODD.get(token) == "odd-verifier":
            target = (callback + "?oauth_token=" + token + "&oauth_verifier="
                      + urllib.parse.quote(VERIFIER + "&oauth_token=reqforged", safe=""))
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
        signed_in_query = any(name.startswith("oauth_") for name in query)
        if not valid or params.get("oauth_token") != ACCESS_TOKEN or signed_in_query:
            errors(handler, 401, 89, "Invalid or expired token.")
            return True
        return api(handler, path, query, body)
    return False
