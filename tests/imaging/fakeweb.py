#!/usr/bin/env python3
"""A small web server for the image library's download tests, on 127.0.0.1 only.

Serves the files of --root over HTTP and, with --cert/--key, over TLS. Prints "http PORT" (and
"https PORT") once listening; stops when its standard input closes. A request whose target is a
whole address ("GET http://host/path") is answered as a proxy would, and its Proxy-Authorization
header is appended as one line to --proxy-log.

Paths besides the files:
  /redirect?to=URL   302 to URL
  /status/N          reply status N
  /stall             announces 1000 bytes, sends 10, then nothing until the client leaves
  /endless           16 MiB without Content-Length (far beyond what the tests accept)
  /bytes/N           N bytes (i % 251) with Content-Length; "?length=0": without it
  /chain/N           302 to /chain/N-1; /chain/0 is pic.png
  /loop/a, /loop/b   302 to each other; after 500 of them in all, 508 (so a client that follows
                     for ever fails instead of hanging)
  /drip/N/SIZE/MS    N pieces of SIZE bytes, MS milliseconds apart, with Content-Length
  /slow/NAME?piece=P&ms=MS&length=0|1
                     the file NAME in pieces of P bytes, MS milliseconds apart; appends "NAME
                     started" to --root/served.log when it begins and "NAME left" (the client
                     closed the connection first) or "NAME whole" when it ends
"""
import argparse, os, ssl, sys, threading, time, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ARGS = None
LOOPS = [0]
LOG_LOCK = threading.Lock()


def served(line):
    with LOG_LOCK, open(os.path.join(ARGS.root, "served.log"), "a") as log:
        log.write(line + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, kind="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        target = self.path
        if target.startswith("http://"):
            with open(ARGS.proxy_log, "a") as log:
                log.write(self.headers.get("Proxy-Authorization", "-") + "\n")
            target = urllib.parse.urlsplit(target)._replace(scheme="", netloc="").geturl()
        split = urllib.parse.urlsplit(target)
        query = urllib.parse.parse_qs(split.query)
        path = split.path
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", query["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path.startswith("/status/"):
            self.send_body(int(path[8:]), b"status")
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            self.wait_for_client_to_leave()
        elif path.startswith("/bytes/"):
            total = int(path[7:])
            body = bytes(i % 251 for i in range(251)) * (total // 251 + 1)
            self.send_response(200)
            if query.get("length", ["1"])[0] == "0":
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(total))
            self.end_headers()
            self.write_quietly(body[:total])
        elif path.startswith("/chain/"):
            left = int(path[7:])
            if left == 0:
                with open(os.path.join(ARGS.root, "pic.png"), "rb") as f:
                    self.send_body(200, f.read())
            else:
                self.redirect("/chain/%d" % (left - 1))
        elif path in ("/loop/a", "/loop/b"):
            LOOPS[0] += 1
            if LOOPS[0] > 500:
                self.send_body(508, b"loop")
            else:
                self.redirect("/loop/b" if path == "/loop/a" else "/loop/a")
        elif path.startswith("/drip/"):
            count, size, pause = (int(x) for x in path[6:].split("/"))
            self.send_response(200)
            self.send_header("Content-Length", str(count * size))
            self.end_headers()
            for i in range(count):
                if i:
                    time.sleep(pause / 1000.0)
                if not self.write_quietly(b"d" * size):
                    return
        elif path.startswith("/slow/"):
            self.send_slowly(os.path.basename(path), int(query["piece"][0]), int(query["ms"][0]),
                             query.get("length", ["1"])[0] != "0")
        elif path == "/endless":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                for _ in range(256):
                    self.wfile.write(b"\0" * 65536)
            except OSError:
                pass
            self.close_connection = True
        else:
            name = os.path.join(ARGS.root, os.path.basename(path))
            if os.path.isfile(name):
                with open(name, "rb") as f:
                    self.send_body(200, f.read())
            else:
                self.send_body(404, b"not found")

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def write_quietly(self, data):
        try:
            self.wfile.write(data)
            self.wfile.flush()
            return True
        except OSError:
            self.close_connection = True
            return False

    def send_slowly(self, name, piece, pause, with_length):
        with open(os.path.join(ARGS.root, name), "rb") as f:
            data = f.read()
        served(name + " started")
        self.send_response(200)
        if with_length:
            self.send_header("Content-Length", str(len(data)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        for at in range(0, len(data), piece):
            if at:
                time.sleep(pause / 1000.0)
            if not self.write_quietly(data[at:at + piece]):
                served(name + " left")
                return
        served(name + " whole")

    def wait_for_client_to_leave(self):
        self.connection.settimeout(0.2)
        while True:
            try:
                if self.connection.recv(1) == b"":
                    return
            except TimeoutError:
                continue
            except OSError:
                return


def serve(name, context):
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(name, server.server_address[1], flush=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--proxy-log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    ARGS = parser.parse_args()
    serve("http", None)
    if ARGS.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        serve("https", context)
    sys.stdin.read()


main()
