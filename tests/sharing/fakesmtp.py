#!/usr/bin/env python3
"""A fake SMTP server for the e-mail tests, on 127.0.0.1 only, built on aiosmtpd. It listens four
times (and once more, below): without encryption ("plain PORT"), with STARTTLS required before anything else
("starttls PORT"), with TLS from the first byte ("smtps PORT"), and without encryption reading
messages slowly but steadily ("slow PORT": a pause of 100 ms after every 256 KiB), and stops when
its standard input closes.

AUTH PLAIN and LOGIN accept only --user/--password (535 otherwise); every attempt is noted in
--out/auth.log as "MODE LOGIN" before it is judged. Recipients whose local part is "refused" get
550, "greylisted" 450 and "closing" 421; a message to a local part "drop" is read to its end, then
the connection is cut without an answer; one to a local part "silent" is read to its end and never
answered; one to a local part "rejected" is read to its end and refused with 500, one to "closing-after"
with 421; DATA itself is refused with 554 when a recipient's local part is "nodata"; after a message
to a local part "mute" is accepted, QUIT is never answered. Senders whose local part is
"refused-sender" get 553, "later-sender" 451 and "closing-sender" 421; senders "login-sender" and
"anonymous-sender" get 530 and "invalid-sender" 535 (a login wanted), recipients "login" 530, "relay"
550 "Proper authentication required" and "relay-refused" 554 "Relay access denied". A fifth listener ("busy
PORT") greets every connection with 421 and closes it. Every accepted message is written to --out
as mail-N.eml (the bytes as received) with mail-N.json beside it (mode, sender, recipients, the
user that logged in), the JSON last.

"fakesmtp.py --parse FILE" prints a received message as the standard library's e-mail parser
reads it (JSON: decoded headers, the text body, the attachments' names and Base64 bytes): an
oracle independent of the code that wrote the message.
"""
import argparse, asyncio, base64, email, email.policy, json, logging, os, socket, ssl, sys, threading

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

logging.getLogger("mail.log").setLevel(logging.CRITICAL)  # its deprecation notes and the failures tests cause
ARGS = None
COUNTER = iter(range(1, 1 << 30))


def authenticator(server, session, envelope, mechanism, auth_data):
    login = auth_data.login.decode(errors="replace") if isinstance(auth_data, LoginPassword) else "?"
    with open(os.path.join(ARGS.out, "auth.log"), "a") as f:
        f.write("%s %s\n" % (server.event_handler.mode, login))
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == ARGS.user.encode()
          and auth_data.password == ARGS.password.encode())
    if ok:
        session.fake_login = auth_data.login.decode()
    return AuthResult(success=ok, handled=False)


SENDER_REPLIES = {
    "refused-sender": "553 5.7.1 <%s>: Sender address rejected: not owned by user",
    "later-sender": "451 4.3.0 <%s>: Temporary lookup failure",
    "closing-sender": "421 4.3.2 Service shutting down, closing channel (%s)",
    "login-sender": "530 5.7.0 Authentication Required (%s)",
    "anonymous-sender": "530 5.7.1 Client was not authenticated (%s)",
    "invalid-sender": "535 5.7.8 Authentication credentials invalid (%s)",
}
RECIPIENT_REPLIES = {
    "refused": "550 5.1.1 <%s>: Recipient address rejected",
    "greylisted": "450 4.2.0 <%s>: Recipient address rejected: Greylisted, try again later",
    "closing": "421 4.3.2 Service shutting down, closing channel (%s)",
    "login": "530 5.7.0 Authentication required (%s)",
    "relay": "550 5.7.1 <%s>... Relaying denied. Proper authentication required.",
    "relay-refused": "554 5.7.1 <%s>: Relay access denied",
}


class Handler:
    def __init__(self, mode):
        self.mode = mode

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        reply = SENDER_REPLIES.get(address.split("@")[0])
        if reply:
            return reply % address
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        reply = RECIPIENT_REPLIES.get(address.split("@")[0])
        if reply:
            return reply % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(r.split("@")[0] == "drop" for r in envelope.rcpt_tos):
            server.transport.abort()
            return "421 gone"
        if any(r.split("@")[0] == "rejected" for r in envelope.rcpt_tos):
            return "500 5.7.0 Message refused by policy"
        if any(r.split("@")[0] == "closing-after" for r in envelope.rcpt_tos):
            return "421 4.3.2 Service shutting down, closing channel"
        if any(r.split("@")[0] == "silent" for r in envelope.rcpt_tos):
            await asyncio.sleep(3600)
        session.fake_mute = any(r.split("@")[0] == "mute" for r in envelope.rcpt_tos)
        n = next(COUNTER)
        base = os.path.join(ARGS.out, "mail-%d" % n)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        record = {"mode": self.mode, "from": envelope.mail_from, "to": envelope.rcpt_tos,
                  "login": getattr(session, "fake_login", "")}
        with open(base + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(base + ".tmp", base + ".json")
        return "250 Message accepted"

    async def handle_QUIT(self, server, session, envelope):
        if getattr(session, "fake_mute", False):
            await asyncio.sleep(3600)
        return "221 Bye"


class FakeSMTP(SMTP):
    """Refuses DATA itself, before the message, for a recipient "nodata"."""
    async def smtp_DATA(self, arg):
        if self.envelope is not None and any(r.split("@")[0] == "nodata" for r in self.envelope.rcpt_tos):
            await self.push("554 5.7.1 No message accepted for these recipients")
            return
        await super().smtp_DATA(arg)


class SlowReader:
    """The connection's reader, pausing after every 256 KiB taken from it."""
    CHUNK, PAUSE = 256 * 1024, 0.1

    def __init__(self, reader):
        self.reader, self.taken = reader, 0

    def __getattr__(self, name):
        return getattr(self.reader, name)

    async def _paced(self, data):
        self.taken += len(data)
        if self.taken >= self.CHUNK:
            self.taken = 0
            await asyncio.sleep(self.PAUSE)
        return data

    async def readuntil(self, *args):
        return await self._paced(await self.reader.readuntil(*args))

    async def readline(self):
        return await self._paced(await self.reader.readline())

    async def read(self, *args):
        return await self._paced(await self.reader.read(*args))


class SlowSMTP(FakeSMTP):
    def _client_connected_cb(self, reader, writer):
        super()._client_connected_cb(SlowReader(reader), writer)


async def busy(reader, writer):
    """A server that cannot take mail now: it says so at once and closes."""
    writer.write(b"421 4.3.2 fake.smtp.test Service not available, closing transmission channel\r\n")
    await writer.drain()
    writer.close()


def listening(name):
    """A socket on 127.0.0.1 for a listener. The slow one takes a small receive buffer: the client's
    progress then follows what the server has read, and what both sides' buffers hold when the client
    has sent its last byte drains in well under a second at its pace (with the system's buffers, up
    to ten megabytes took seconds more with no progress to be seen, on a loaded machine longer than
    an idle limit)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if name == "slow":
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
    sock.bind(("127.0.0.1", 0))
    sock.listen(100)
    sock.setblocking(False)
    return sock


async def serve():
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(ARGS.cert, ARGS.key)
    loop = asyncio.get_running_loop()
    common = dict(hostname="fake.smtp.test", authenticator=authenticator, auth_require_tls=False)
    servers = [
        ("plain", lambda: FakeSMTP(Handler("plain"), **common), None),
        ("starttls", lambda: FakeSMTP(Handler("starttls"), tls_context=context, require_starttls=True, **common), None),
        ("smtps", lambda: FakeSMTP(Handler("smtps"), **common), context),
        ("slow", lambda: SlowSMTP(Handler("slow"), **common), None),
    ]
    for name, factory, tls in servers:
        server = await loop.create_server(factory, sock=listening(name), ssl=tls)
        print(name, server.sockets[0].getsockname()[1], flush=True)
    closing = await asyncio.start_server(busy, host="127.0.0.1", port=0)
    print("busy", closing.sockets[0].getsockname()[1], flush=True)
    stopped = asyncio.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), loop.call_soon_threadsafe(stopped.set)), daemon=True).start()
    await stopped.wait()


def parse(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    body = msg.get_body(preferencelist=("plain",))
    result = {
        "headers": {k: str(msg[k]) for k in ("From", "To", "Subject", "Date", "Message-ID", "MIME-Version")},
        "from_name": msg["From"].addresses[0].display_name, "from_address": msg["From"].addresses[0].addr_spec,
        "to_name": msg["To"].addresses[0].display_name, "to_address": msg["To"].addresses[0].addr_spec,
        "header_lines": [line.decode("latin-1") for line in open(path, "rb").read().split(b"\r\n\r\n")[0].split(b"\r\n")],
        "body": body.get_content() if body is not None else None,
        "attachments": [{"name": part.get_filename(), "type": part.get_content_type(),
                         "data": base64.b64encode(part.get_content()).decode()}
                        for part in msg.iter_attachments()],
        "defects": [str(d) for d in msg.defects],
    }
    print(json.dumps(result))


def main():
    global ARGS
    if len(sys.argv) == 3 and sys.argv[1] == "--parse":
        parse(sys.argv[2])
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    ARGS = parser.parse_args()
    asyncio.run(serve())


if __name__ == "__main__":
    main()
