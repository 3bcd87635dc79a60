#!/usr/bin/env python3
"""The refund authorization service's vendor list, over HTTPS on 127.0.0.1.

--make-ca DIR makes a CA and its server certificates with openssl (as
https_processor.py does). Two servers run: one with the certificate for
127.0.0.1 and localhost, one with a certificate for another name only.
Prints "READY <port> <wrong-name port> <CA file>" and serves until killed.
Every request goes to the transcript (JSON lines: server, method, path,
body length, checks).

The path picks the answer:
  /v1.0/api/tollis/refundAuthorization  200 application/json ["Visa","Amex"]
  /mixed-case                           200 application/json ["visa","AMEX"]
  /escaped                              200 application/json ["a\\\\b","c\\"d"]
  /null                                 200 application/json null
  /long                                 200 application/json, one string of
                                        5000 'V' in a list (5004 bytes)
  /text                                 200 text/plain "vendors: Visa"
  /bad-json                             200 application/json "[Visa,"
  /redirect                             302 to /v1.0/api/tollis/refundAuthorization
  /held-first                           as the service's own path; the first
                                        request waits (at most 120 s) until
                                        the file "release" stands beside the
                                        transcript, later ones are answered
                                        at once
  /huge, /huge-unsized                  200 application/json, one string of
                                        64 MiB in a list, sent in 64 KiB
                                        pieces, with and without Content-Length;
                                        a second transcript line tells how many
                                        bytes went out before the client stopped
  anything else                         404 text/plain "not found"
The service is strict: a request that is not a GET without a body is
answered 400.

--max-tls 1.1 makes both servers speak TLS 1.0 and 1.1 only (an old server).
"""
import json, os, ssl, sys, threading, warnings

from https_processor import make_ca
from loopback_http import RequestHandler, ThreadingLoopbackServer
import peer_options

DEFAULT_PATH = "/v1.0/api/tollis/refundAuthorization"
LOG_LOCK = threading.Lock()
HELD = {"release": None, "first": True}

ANSWERS = {
    DEFAULT_PATH: (200, "application/json", b'["Visa","Amex"]'),
    "/mixed-case": (200, "application/json", b'["visa","AMEX"]'),
    "/escaped": (200, "application/json", b'["a\\\\b","c\\"d"]'),
    "/null": (200, "application/json", b"null"),
    "/long": (200, "application/json", b'["' + b"V" * 5000 + b'"]'),
    "/text": (200, "text/plain", b"vendors: Visa"),
    "/bad-json": (200, "application/json", b"[Visa,"),
}


class Handler(RequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, ctype, body, location=None):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        checks = {"get": self.command == "GET", "no_body": not body and "Transfer-Encoding" not in self.headers}
        entry = {"server": self.server.name, "method": self.command, "path": self.path,
                 "body": len(body), "checks": checks}
        with LOG_LOCK:
            self.server.log.write(json.dumps(entry) + "\n")
            self.server.log.flush()
        if not all(checks.values()):
            return self.answer(400, "text/plain", b"bad request")
        if self.path == "/redirect":
            return self.answer(302, None, b"", "https://127.0.0.1:%d%s" % (self.server.server_port, DEFAULT_PATH))
        if self.path == "/held-first":
            with LOG_LOCK:
                first, HELD["first"] = HELD["first"], False
            waited = 0
            while first and waited < 12000 and not os.path.exists(HELD["release"]):
                threading.Event().wait(0.01)
                waited += 1
            return self.answer(*ANSWERS[DEFAULT_PATH])
        if self.path in ("/huge", "/huge-unsized"):
            return self.stream_huge(self.path == "/huge")
        status, ctype, body = ANSWERS.get(self.path, (404, "text/plain", b"not found"))
        self.answer(status, ctype, body)

    def stream_huge(self, sized):
        piece = b"V" * 65536
        count = 1024
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        if sized:
            self.send_header("Content-Length", str(len(piece) * count + 4))
        self.send_header("Connection", "close")
        self.end_headers()
        sent = 0
        try:
            self.wfile.write(b'["')
            for _ in range(count):
                self.wfile.write(piece)
                sent += len(piece)
            self.wfile.write(b'"]')
            self.wfile.flush()
        except (OSError, ValueError):
            pass
        self.close_connection = True
        with LOG_LOCK:
            self.server.log.write(json.dumps({"server": self.server.name, "path": self.path,
                                              "sent": sent}) + "\n")
            self.server.log.flush()

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


def serve(folder, name, log, max_tls=None):
    server = ThreadingLoopbackServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if max_tls == "1.1":
        context.set_ciphers("DEFAULT@SECLEVEL=0")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = ssl.TLSVersion.TLSv1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
    context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.name = name
    server.log = log
    # Blocks until a connection comes; the peer ends by its signal.
    threading.Thread(target=server.serve_forever, args=(None,), daemon=True).start()
    return server


def main():
    args = peer_options.parse(required=("make-ca", "transcript"), optional=("max-tls",),
                              choices={"max-tls": ["1.1"]})
    ca = make_ca(args.make_ca)
    log = open(args.transcript, "a")
    HELD["release"] = os.path.join(os.path.dirname(os.path.abspath(args.transcript)), "release")
    right = serve(args.make_ca, "server", log, args.max_tls)
    wrong = serve(args.make_ca, "wrong", log, args.max_tls)
    print("READY %d %d %s" % (right.server_port, wrong.server_port, ca), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
