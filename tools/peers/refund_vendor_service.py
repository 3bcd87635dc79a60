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
  anything else                         404 text/plain "not found"
The service is strict: a request that is not a GET without a body is
answered 400.
"""
import argparse, http.server, json, os, ssl, sys, threading

from https_processor import make_ca

DEFAULT_PATH = "/v1.0/api/tollis/refundAuthorization"
LOG_LOCK = threading.Lock()

ANSWERS = {
    DEFAULT_PATH: (200, "application/json", b'["Visa","Amex"]'),
    "/mixed-case": (200, "application/json", b'["visa","AMEX"]'),
    "/escaped": (200, "application/json", b'["a\\\\b","c\\"d"]'),
    "/null": (200, "application/json", b"null"),
    "/long": (200, "application/json", b'["' + b"V" * 5000 + b'"]'),
    "/text": (200, "text/plain", b"vendors: Visa"),
    "/bad-json": (200, "application/json", b"[Visa,"),
}


class Handler(http.server.BaseHTTPRequestHandler):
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
        status, ctype, body = ANSWERS.get(self.path, (404, "text/plain", b"not found"))
        self.answer(status, ctype, body)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


def serve(folder, name, log):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.name = name
    server.log = log
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--make-ca", required=True)
    parser.add_argument("--transcript", required=True)
    args = parser.parse_args()
    ca = make_ca(args.make_ca)
    log = open(args.transcript, "a")
    right = serve(args.make_ca, "server", log)
    wrong = serve(args.make_ca, "wrong", log)
    print("READY %d %d %s" % (right.server_port, wrong.server_port, ca), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
