#!/usr/bin/env python3
"""A fake web service for the sharing tests, on 127.0.0.1 only, over HTTP and (with --cert/--key)
over TLS. Every request is recorded as one JSON line in --log before it is answered, together with
an OAuth 1.0a check made here from RFC 5849, independently of the code under test.

Prints "http PORT", "https PORT" and "slow PORT" once listening; stops when its standard input
closes. The "slow" side is plain HTTP whose listening socket has a small receive buffer, which its
connections inherit: an upload waits in the client's own send queue and drains at the pace the
handler reads it, as over a slow uplink.

Paths:
  /status/N             reply status N with a short body
  /bytes/N              N bytes (i % 251), with Content-Length
  /nolength/N           N bytes without Content-Length (connection closed at the end)
  /zeros/N              N zero bytes sent in pieces of 1 MiB, without Content-Length ("?length=1":
                        with it)
  /drip/N/MS            N pieces of 100 bytes, MS milliseconds apart, with Content-Length
  /echo                 200, the request body back
  /hold/NAME            waits until the file NAME exists in --gate-dir, then 200 "released"
  /sleep                never answers within the tests' timeouts
  /slowread/N/MS        reads the body N bytes at a time, MS milliseconds apart, then 200
                        "received COUNT" (not recorded); N = 0 never reads it
  /signin?callback=URL  a page that sends the browser on to /authorize
  /authorize?callback=URL  302 to URL?oauth_token=...&oauth_verifier=...
  /oauth/token          oauth_token=...&oauth_token_secret=...&x=y when the signature checks
  anything else         asked of each fake_*.py beside this file (its route(handler, split,
                        query, body, valid) answers and returns True, or returns False), else
                        200 "ok"
"""
import argparse, base64, glob, hashlib, hmac, importlib.util, json, os, socket, ssl, sys, threading, time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ARGS = None
LOG_LOCK = threading.Lock()
VERIFIER = "v3r1f13r~x"


def enc(text):
    return urllib.parse.quote(text, safe="-._~")


def oauth_check(handler, scheme, query_pairs, body_pairs):
    """Returns (present, valid, base) for the request's OAuth 1.0a signature (RFC 5849, 3.4)."""
    params = list(query_pairs) + list(body_pairs)
    auth = handler.headers.get("Authorization", "")
    if auth.startswith("OAuth "):
        for item in auth[6:].strip().split(","):
            name, _, value = item.strip().partition("=")
            value = value.strip().strip('"')
            if name != "realm":
                params.append((urllib.parse.unquote(name), urllib.parse.unquote(value)))
    sig = [v for n, v in params if n == "oauth_signature"]
    if not sig:
        return False, False, ""
    params = [(n, v) for n, v in params if n != "oauth_signature"]
    norm = "&".join("%s=%s" % p for p in sorted((enc(n), enc(v)) for n, v in params))
    host = handler.headers.get("Host", "").lower()
    path = urllib.parse.urlsplit(handler.path).path
    base = "&".join([handler.command.upper(), enc("%s://%s%s" % (scheme, host, path)), enc(norm)])
    token = dict(params).get("oauth_token", "")
    key = enc(ARGS.consumer_secret) + "&" + enc(ARGS.secrets.get(token, ""))
    expected = base64.b64encode(hmac.new(key.encode(), base.encode(), hashlib.sha1).digest()).decode()
    return True, hmac.compare_digest(expected, sig[0]), base


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        split = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        if split.path.startswith("/slowread/"):
            return self.read_slowly(split, length)
        body = self.rfile.read(length) if length else b""
        query_pairs = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        body_pairs = []
        if self.headers.get("Content-Type", "").startswith("application/x-www-form-urlencoded"):
            body_pairs = urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True)
        scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        present, valid, base = oauth_check(self, scheme, query_pairs, body_pairs)
        record = {
            "scheme": scheme, "method": self.command, "path": split.path, "query": split.query,
            "version": self.request_version, "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode(), "oauth": present, "oauth_valid": valid,
            "oauth_base": base,
        }
        with LOG_LOCK, open(ARGS.log, "a") as log:
            log.write(json.dumps(record) + "\n")
        self.route(split, dict(query_pairs), body, valid)

    def read_slowly(self, split, length):
        piece, pause = (int(p) for p in split.path.split("/")[2:4])
        if piece == 0:
            time.sleep(120)
            return None
        received = 0
        while received < length:
            if received:
                time.sleep(pause / 1000.0)
            data = self.rfile.read(min(piece, length - received))
            if not data:
                return None
            received += len(data)
        return self.reply(200, b"received %d" % received)

    def reply(self, status, body, headers=(), length=True):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def route(self, split, query, body, valid):
        parts = split.path.strip("/").split("/")
        if parts[0] == "status":
            return self.reply(int(parts[1]), b"status %s body" % parts[1].encode())
        if parts[0] in ("bytes", "nolength"):
            data = bytes(i % 251 for i in range(int(parts[1])))
            return self.reply(200, data, length=parts[0] == "bytes")
        if parts[0] == "zeros":
            total = int(parts[1])
            self.send_response(200)
            if query.get("length"):
                self.send_header("Content-Length", str(total))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            piece = bytes(1 << 20)
            while total > 0:
                self.wfile.write(piece[:min(total, len(piece))])
                total -= len(piece)
            return None
        if parts[0] == "drip":
            count, pause = int(parts[1]), int(parts[2]) / 1000.0
            self.send_response(200)
            self.send_header("Content-Length", str(100 * count))
            self.end_headers()
            for i in range(count):
                if i:
                    time.sleep(pause)
                self.wfile.write(b"d" * 100)
                self.wfile.flush()
            return None
        if parts[0] == "cut":
            # Declares twice what it sends, then closes the connection: a reply that breaks off.
            sent = int(parts[1])
            self.send_response(200)
            self.send_header("Content-Length", str(2 * sent))
            self.end_headers()
            self.wfile.write(bytes(i % 251 for i in range(sent)))
            self.wfile.flush()
            self.close_connection = True
            return None
        if parts[0] == "echo":
            return self.reply(200, body)
        if parts[0] == "hold":
            gate = os.path.join(ARGS.gate_dir, parts[1])
            while not os.path.exists(gate):
                time.sleep(0.01)
            return self.reply(200, b"released")
        if parts[0] == "sleep":
            time.sleep(120)
            return self.reply(200, b"late")
        if parts[0] == "signin":
            target = "/authorize?callback=" + enc(query.get("callback", ""))
            page = ("<html><head><title>Sign in</title></head><body><p>Sign in</p>"
                    "<script>window.location.href = %s;</script></body></html>" % json.dumps(target))
            return self.reply(200, page.encode(), [("Content-Type", "text/html")])
        if parts[0] == "authorize":
            to = query.get("callback", "") + "?oauth_token=tok&oauth_verifier=" + enc(VERIFIER)
            return self.reply(302, b"", [("Location", to)])
        if split.path == "/oauth/token":
            if valid:
                return self.reply(200, b"oauth_token=at&oauth_token_secret=ats&user_id=7")
            return self.reply(401, b"bad signature")
        for service in SERVICES:
            if service.route(self, split, query, body, valid):
                return None
        return self.reply(200, b"ok")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


def load_services():
    """The fakes of the single services, one module each, named fake_<service>.py."""
    here = os.path.dirname(os.path.abspath(__file__))
    modules = []
    for path in sorted(glob.glob(os.path.join(here, "fake_*.py"))):
        found = importlib.util.spec_from_file_location(os.path.basename(path)[:-3], path)
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        modules.append(module)
    return modules


SERVICES = load_services()


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up (timeouts, refused certificates) are part of the tests


class SlowServer(Server):
    def server_bind(self):
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        super().server_bind()


def serve(server):
    server.serve_forever(poll_interval=0.05)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--log", required=True)
    p.add_argument("--gate-dir", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--consumer-secret", default="")
    p.add_argument("--secret", action="append", default=[], help="TOKEN=SECRET")
    ARGS = p.parse_args()
    ARGS.secrets = dict(s.split("=", 1) for s in ARGS.secret)

    servers = []
    http = Server(("127.0.0.1", 0), Handler)
    servers.append(("http", http))
    servers.append(("slow", SlowServer(("127.0.0.1", 0), Handler)))
    if ARGS.cert:
        https = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        https.socket = context.wrap_socket(https.socket, server_side=True)
        servers.append(("https", https))
    for name, server in servers:
        threading.Thread(target=serve, args=(server,), daemon=True).start()
        print("%s %d" % (name, server.server_address[1]), flush=True)
    sys.stdin.read()  # until the test closes the pipe


if __name__ == "__main__":
    main()
