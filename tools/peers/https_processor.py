#!/usr/bin/env python3
"""The card processor's HTTPS gateway, on 127.0.0.1.

--make-ca DIR makes a CA and two server certificates with openssl: one for
127.0.0.1 and localhost, one for another name only. Prints
"READY <port> <CA file>" and serves until killed. Every request goes to the
transcript (JSON lines: path, headers, body in hex, the checks).

Script (JSON file, --script):
  "answer": "ok" (default), "status500", "xact-error", "other-type", "long"
            (5000 bytes more), "huge" (70000 more), "slow" (long, in pieces),
            "redirect", "close", "empty"
  "answers": a list of those, one a post in turn (the last one repeats)
  "posts": a list of answer keys ("code", "result", ...) laid over the
           script, one an authorization post in turn (the last one repeats)
  "hold_at": N           the Nth authorization post (from 1) is written to
                         the transcript and never answered: the connection
                         is held until the client drops it (at most 120 s);
                         the server then serves each connection on a thread
                         of its own, so that others are answered meanwhile
  "release_file": path   with "hold_at": the held post is answered as the
                         script says once that file exists
  "bad_parity": true     a VisaNet answer frame with one byte of odd parity
  "wrong_name": true     serve the certificate of another name
  "user", "password"     the Canadian gateway's credentials
  "pnref"                the reference (PNRef) of every gateway answer;
                         without it each Sale, Force, Return and Void the
                         gateway takes gets a reference of its own, 4242
                         and up in turn
  "strict_voids": true   a gateway Void naming (by PNRef) no charge or
                         Return the gateway holds uncaptured is refused
                         ("Original Transaction Not Found", a failed
                         check "void"); without it such a Void is approved
                         as of a transaction taken before the peer started
  "response"             the VisaNet answer text (default: the request's)
  "code", "approval", "text", "partial_amount", "by_code"
                         a VisaNet answer built as the modem simulator
                         builds it (visanet_answer.py)
Authorization answers (see the section below):
  "no_stx": true         the VisaNet frame without its STX
  "result", "message"    the Canadian gateway's Result and RespMSG
                         (default "0", "Approved"); "result": null leaves
                         the Result element empty
  "answer_invoice"       the gateway's answer names that invoice ("InvNum"
                         in its ExtData: another request's)
  "answer_sequence"      the VisaNet answer names that sequence number
                         (another request's)
  "settle", "capture"    the settlement answers (settlement_host.py); a
                         list of "capture" answers is taken by the
                         settlement post's number
  "lose_answer_at": N    the Nth authorization post is taken (the ledger
                         keeps it) and its connection closed, no answer sent
  "close_before_at": N   the Nth authorization post is refused unread: the
                         connection closed before the processor took it
                         (nothing in the ledger)
  "settle_faults": {...} "hold_at", "release_file", "lose_answer_at" and
                         "close_before_at" for the settlement posts (a
                         VisaNet batch, the gateway's CaptureAll), counted
                         apart from the authorization posts
  The post numbers of "hold_at", "lose_answer_at" and "close_before_at" may
  be lists: each post named takes the fault.
  "restart_on_change": true
                         the script file is read again at each post; when
                         its text changed, the processor starts over with it
                         (post counts, open charges): one server for many
                         short runs, its ledger and transcript kept going
  "charges_from_ledger": true
                         with "restart_on_change": what the gateway holds
                         (its open charges by login, the references it
                         gave) and the ledger's counts read back from the
                         ledger file as it then stands, not started
                         afresh: runs that go on with the same books
With --ledger FILE the processor keeps its own ledger (ledger.py): each
authorization, charge, credit, void and deposit it took, before its answer
goes out, and which answers went out whole.
The transcript keeps card data and secrets masked: the body as hex with
"**" for each masked byte, the form's card number but its last four, its
password, CVD and track data as '*' (transcript_mask.py).
The processor is strict: a post whose checks fail (headers, content type,
frame parity and LRC, a refund ("CR") of a stored charge without the
charge's approval values, settlement records and their order, the CaptureAll form) is
answered 400 with "x-data/xact-error" and the failed checks, no
approval, and the transcript entry lists them under "failed"; a gateway
post with a wrong login gets the gateway's "Invalid Login" (and "failed"
too).
VisaNet posts carry "Content-Type: x-Visa-II/x-auth" or ".../x-settle";
their body is a frame (STX, data, ETX, LRC, 7-bit even parity) and the
answer is one too, as "x-data/xact-response". A path ending in '?' is the
Canadian gateway: a form with GlobalUserName and GlobalPassword (the
script's "user" and "password", or one of its "logins", user to password,
of further merchants), answered as text/xml with the ExtData element
escaped.
"""
import fcntl, json, os, socket, ssl, sys, threading, time

from loopback_http import LoopbackServer, RequestHandler, ThreadingLoopbackServer

import peer_options
import settlement_host
from settlement_host import escape
from ledger import Ledger, batch_merchant, gateway_cents, visanet_merchant, visanet_outcome, visanet_request
from visanet_answer import build_response, request_fault
from transcript_mask import masked_hex, masked_value

STX, ETX = 0x82, 0x03
FIRST_REFERENCE = 4242  # the gateway's first PNRef


def parity(b):
    b &= 0x7F
    return b | 0x80 if bin(b).count("1") % 2 else b


def frame(text):
    body = bytes(parity(c) for c in text.encode("latin-1")) + bytes([parity(ETX)])
    lrc = 0
    for c in body:
        lrc ^= c
    return bytes([STX]) + body + bytes([lrc])


def check_frame(data):
    if len(data) < 3 or data[0] != STX or data[-2] != ETX:
        return "not a frame"
    body = data[1:-1]
    x = 0
    for b in body:
        x ^= b
    if any(parity(b) != b for b in body):
        return "bad parity"
    return "ok" if x == data[-1] else "bad lrc"


def openssl(*args):
    # Imported here: only a start that makes the certificates runs openssl.
    import subprocess
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


CA_FILES = ("ca.key", "ca.pem", "server.key", "server.pem", "wrong.key", "wrong.pem")


def make_ca_files(folder):
    """Makes the CA and both server certificates in `folder`."""
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", ca_key, "-out", ca,
            "-days", "2", "-subj", "/CN=Test Processor CA")
    for name, san in (("server", "IP:127.0.0.1,DNS:localhost"), ("wrong", "DNS:wrong.example")):
        key, csr, pem = (os.path.join(folder, name + ext) for ext in (".key", ".csr", ".pem"))
        ext = os.path.join(folder, name + ".ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=" + san + "\n")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + name)
        openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                "-out", pem, "-days", "2", "-extfile", ext)


def copy_cached_ca_files(cache, folder):
    """Copies the set of TEKRA_TEST_CA_CACHE into `folder`. The set is made
    under the cache's lock when it is missing or older than a day (the
    certificates last two), so that a test run makes it once, not once a
    peer."""
    os.makedirs(cache, exist_ok=True)
    made = os.path.join(cache, "made")
    with open(os.path.join(cache, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not (os.path.exists(made) and time.time() - os.path.getmtime(made) < 24 * 3600):
            renew_cached_ca_files(cache, made)
        for name in CA_FILES:
            copy_file(os.path.join(cache, name), os.path.join(folder, name))


def copy_file(source, target):
    # Read and written whole: shutil's imports (the archive formats'
    # modules among them) cost more than the copy of a key or certificate.
    with open(source, "rb") as data, open(target, "wb") as out:
        out.write(data.read())


def renew_cached_ca_files(cache, made):
    import shutil
    if os.path.exists(made):
        os.remove(made)
    fresh = os.path.join(cache, "new")
    shutil.rmtree(fresh, ignore_errors=True)
    os.makedirs(fresh)
    make_ca_files(fresh)
    for name in CA_FILES:
        os.replace(os.path.join(fresh, name), os.path.join(cache, name))
    shutil.rmtree(fresh)
    # Written last: a maker killed before this leaves the set to the next.
    with open(made, "w") as f:
        f.write("made\n")


def make_ca(folder):
    os.makedirs(folder, exist_ok=True)
    ca = os.path.join(folder, "ca.pem")
    # A folder that holds them all already (the next case of the same test)
    # keeps its certificates.
    if all(os.path.exists(os.path.join(folder, name)) for name in CA_FILES):
        return ca
    cache = os.environ.get("TEKRA_TEST_CA_CACHE")
    if not cache:
        make_ca_files(folder)
        return ca
    copy_cached_ca_files(cache, folder)
    return ca


# ---- authorization answers ----

def masked_form(form):
    """The form as the transcript keeps it (transcript_mask.py)."""
    return {key: masked_value(key, value) for key, value in form.items()}


def gateway_answer(script, reference=None):
    """The Canadian gateway's XML answer (its PNRef `reference`, or the
    script's)."""
    # "answer_invoice": the answer names that invoice (another request's).
    invoice = "InvNum=%s," % script["answer_invoice"] if "answer_invoice" in script else ""
    ext = escape(invoice + "<RefNo>1234</RefNo><Tip>0.00</Tip>")
    result = script.get("result", "0")
    result_element = "<Result/>" if result is None else "<Result>%s</Result>" % result
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?><Response>%s"
            "<RespMSG>%s</RespMSG><AuthCode>123456</AuthCode><PNRef>%s</PNRef><ExtData>%s</ExtData></Response>"
            % (result_element, escape(script.get("message", "Approved")), reference or script.get("pnref", "4242"), ext))


def visanet_answer(text, script):
    """The VisaNet answer frame (without its STX when the script says so)."""
    data = frame(text)
    if script.get("bad_parity"):
        data = data[:1] + bytes([data[1] ^ 0x80]) + data[2:]
    return data[1:] if script.get("no_stx") else data


def at(faults, key, post):
    """Whether the fault `key` hits post number `post` (a number or a list)."""
    named = faults.get(key)
    return post in named if isinstance(named, list) else post == named


class Handler(RequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, ctype, body, slow=False, entry=0):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if slow:
            for i in range(0, len(body), 512):
                self.wfile.write(body[i:i + 512])
                self.wfile.flush()
                time.sleep(0.05)
        else:
            self.wfile.write(body)
        self.wfile.flush()
        self.server.ledger.delivered(entry or getattr(self, "entry", 0))

    def take(self, script, body, form, canadian, settle, checks):
        """The request in the processor's ledger; its entry number (0: none)."""
        ledger = self.server.ledger
        if canadian:
            kind = form.get("TransType", "")
            if kind == "CaptureAll":
                capture = script.get("capture", {})
                if isinstance(capture, list):
                    at = script.get("_captures", 0)
                    capture = capture[min(at, len(capture) - 1)] if capture else {}
                approved = str(capture.get("result", "0")) == "0"
                # A merchant's CaptureAll deposits its own charges and
                # Returns, none of another login's.
                opened = self.server.open_charges.setdefault(form.get("GlobalUserName", ""), [])
                details = list(opened) if approved else []
                if approved:
                    opened.clear()
                self.captured = details
                return ledger.take("deposit", "gateway", capture.get("batch", "1234"),
                                   sum(int(d.split()[-1]) for d in details), approved,
                                   details=details, merchant=form.get("GlobalUserName", ""))
            kinds = {"Sale": "charge", "Force": "charge", "Return": "credit", "Void": "void"}
            if kind not in kinds:
                return 0
            approved = script.get("result", "0") == "0"
            invoice, cents = form.get("InvNum", ""), gateway_cents(form.get("Amount", ""))
            merchant = form.get("GlobalUserName", "")
            with self.server.count_lock:
                self.reference = script.get("pnref") or str(self.server.next_reference)
                if "pnref" not in script:
                    self.server.next_reference += 1
                if kinds[kind] == "void":
                    # A Void names what it voids by its reference: the
                    # ledger keeps the invoice of the transaction voided.
                    named = form.get("PNRef", "")
                    held = self.server.held(merchant, named)
                    if held is not None:
                        invoice = held.split()[1]
                        if approved:
                            self.server.open_charges[merchant].remove(held)
                    return ledger.take("void", "gateway", invoice, cents, approved, what=kind,
                                       pnref=named, merchant=merchant)
                if approved:
                    held = "%s %s %d" % (kinds[kind], invoice or "-", cents)
                    self.server.open_charges.setdefault(merchant, []).append(held)
                    self.server.references[self.reference] = (merchant, held)
            return ledger.take(kinds[kind], "gateway", invoice, cents, approved, what=kind,
                               pnref=self.reference, merchant=merchant)
        if settle:
            _, trailer, header, details = settlement_host.split_records(body)
            if trailer is None:
                return 0
            net = int(trailer[57:73]) if trailer[57:73].isdigit() else 0
            approved = "accepted" in checks
            return ledger.take("deposit", "https", trailer[13:16], net, approved,
                               details=checks.get("accepted") or
                               ["%s %d" % d for d in details if d is not None],
                               merchant=batch_merchant(header))
        request = bytes(b & 0x7F for b in body[1:-2]).decode("latin-1")
        taken = visanet_request(request)
        if taken is None:
            return 0
        kind, sequence, asked = taken
        approved, cents = visanet_outcome(build_response(request, script), asked)
        return ledger.take(kind, "https", sequence, cents, approved, asked=asked,
                           merchant=visanet_merchant(request))

    def hold(self, release=None):
        """Answers nothing until the client drops the connection, or (True)
        until the file `release` exists."""
        self.close_connection = True
        if release:
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline:
                if os.path.exists(release):
                    return True
                time.sleep(0.02)
            return False
        self.connection.settimeout(1.0)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            try:
                if not self.connection.recv(1):
                    return False
            except (socket.timeout, ssl.SSLWantReadError):
                continue
            except OSError:
                return False
        return False

    def do_POST(self):
        self.server.reread()
        script = self.server.script
        self.entry = 0
        self.reference = None
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        ctype = self.headers.get("Content-Type", "")
        entry = {"path": self.path, "headers": dict(self.headers.items()), "body": masked_hex(body)}
        checks = {"accept": self.headers.get("Accept") == "text/*",
                  "agent": self.headers.get("User-Agent") == "Halvix",
                  "expect": "Expect" not in self.headers}
        canadian = self.path.endswith("?")
        settle = capture = False
        if canadian:
            # Imported here: only the gateway's posts are forms.
            from urllib.parse import parse_qs
            form = parse_qs(body.decode("latin-1"), keep_blank_values=True)
            entry["form"] = masked_form({k: v[0] for k, v in form.items()})
            logins = dict(script.get("logins", {}))
            logins[script.get("user")] = script.get("password")
            user = form.get("GlobalUserName", [""])[0]
            checks["credentials"] = user in logins and form.get("GlobalPassword", [""])[0] == logins[user]
            checks["type"] = ctype == "application/x-www-form-urlencoded"
            capture = entry["form"].get("TransType") == "CaptureAll"
            if entry["form"].get("TransType") == "Void" and script.get("strict_voids"):
                with self.server.count_lock:
                    holds = self.server.held(user, form.get("PNRef", [""])[0]) is not None
                checks["void"] = holds or "a Void naming no transaction the gateway holds"
            if capture:
                checks["capture"] = (all(entry["form"].get(k) == "" for k in ("CardNum", "ExpDate", "MagData",
                                                                               "NameOnCard", "Amount"))
                                     and entry["form"].get("ExtData")
                                     == "<ExtData><CardType>CREDIT:DEBIT</CardType></ExtData>")
        else:
            checks["type"] = ctype in ("x-Visa-II/x-auth", "x-Visa-II/x-settle")
            settle = ctype == "x-Visa-II/x-settle"
            if settle:
                settle_checks, settle_text = settlement_host.settle_answer(script, body)
                checks.update(settle_checks)
            else:
                checks["frame"] = check_frame(body)
                fault = request_fault(bytes(b & 0x7F for b in body[1:-2]).decode("latin-1"))
                if fault:
                    checks["request"] = fault
        entry["checks"] = checks
        failed = [name for name, value in checks.items()
                  if name not in ("records", "accepted") and value is not True and value != "ok"]
        if failed:
            entry["failed"] = failed
        self.server.log.write(json.dumps(entry) + "\n")
        self.server.log.flush()
        if failed == ["void"]:
            return self.answer(200, "text/xml; charset=utf-8", gateway_answer(
                {"result": "-2", "message": "Original Transaction Not Found"}, "0").encode())
        if failed and failed != ["credentials"]:
            return self.answer(400, "x-data/xact-error", ("refused: " + ", ".join(failed)).encode())
        authorization = not capture if canadian else not settle
        # The faults count the authorization posts, or (under
        # "settle_faults") the settlement and CaptureAll posts.
        faults = script if authorization else script.get("settle_faults", {})
        with self.server.count_lock:
            counter = "posts" if authorization else "settle_posts"
            count = getattr(self.server, counter)
            setattr(self.server, counter, count + 1)
            # A list of CaptureAll answers is taken by the settlement post's
            # number (a post cut or unanswered keeps its place).
            if capture and isinstance(script.get("capture"), list):
                script["_captures"] = count
        if at(faults, "close_before_at", count + 1):
            # Refused unread: a batch the answer would have accepted is not
            # the processor's.
            if settle and checks.get("accepted") is not None:
                accepted = self.server.script.get("_accepted", [])
                if accepted:
                    accepted.pop()
            self.close_connection = True
            self.connection.close()
            return
        if authorization:
            if "posts" in script:
                script = dict(script, **script["posts"][min(count, len(script["posts"]) - 1)])
        mode = script.get("answer", "ok")
        if "answers" in script:
            posts = self.server.script.setdefault("_answered", 0)
            self.server.script["_answered"] = posts + 1
            mode = script["answers"][min(posts, len(script["answers"]) - 1)]
        if at(faults, "lose_answer_at", count + 1):
            mode = "close"
        # The processor takes what it would answer (an answer cut on its way
        # leaves it taken); an error status or a refused login takes nothing.
        if mode in ("ok", "close", "long", "slow", "huge") and (not canadian or checks["credentials"]):
            self.entry = self.take(script, body, entry.get("form"), canadian, settle, checks)
        if at(faults, "hold_at", count + 1) and not self.hold(faults.get("release_file")):
            return
        if mode == "close":
            self.close_connection = True
            self.connection.close()
            return
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", "https://127.0.0.1:%d/elsewhere" % self.server.server_port)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "status500":
            return self.answer(500, "text/html", b"<html>server error</html>")
        if mode == "xact-error":
            return self.answer(200, "x-data/xact-error", b"declined by gateway")
        if mode == "other-type":
            return self.answer(200, "text/plain", b"something else")
        if mode == "empty":
            return self.answer(200, "x-data/xact-response", b"")
        if canadian:
            if not checks["credentials"]:
                return self.answer(200, "text/xml", b"<Response><Result>-1</Result><RespMSG>Invalid Login</RespMSG></Response>")
            if capture:
                return self.answer(200, "text/xml; charset=utf-8",
                                   settlement_host.capture_all_answer(script, entry["form"],
                                                                      getattr(self, "captured", None)).encode())
            return self.answer(200, "text/xml; charset=utf-8",
                               gateway_answer(script, getattr(self, "reference", None)).encode())
        if settle:
            settle_script = {"bad_parity": script.get("bad_parity")}
            return self.answer(200, "x-data/xact-response", visanet_answer(settle_text, settle_script))
        request = bytes(b & 0x7F for b in body[1:-2]).decode("latin-1")
        text = build_response(request, script)
        if mode in ("long", "slow"):
            text = text + "Y" * 5000
        if mode == "huge":
            text = text + "Y" * 70000
        self.answer(200, script.get("content_type", "x-data/xact-response"), visanet_answer(text, script),
                    slow=(mode == "slow"))


def gateway_state(path):
    """What the gateway holds as its ledger file tells it: the open charges
    by login (each charge and Return approved, less those voided since and
    those its login's CaptureAll deposited), each reference given to its
    login and held entry, and the next reference to give."""
    held, references, given = {}, {}, FIRST_REFERENCE
    if not path or not os.path.exists(path):
        return held, references, given
    with open(path) as ledger:
        for line in ledger:
            entry = json.loads(line)
            if entry.get("link") != "gateway":
                continue
            kind, merchant = entry.get("kind"), entry.get("merchant", "")
            if kind in ("charge", "credit", "void"):
                # Each request took a reference of its own.
                given += 1
                if str(entry.get("pnref", "")).isdigit() and kind != "void":
                    given = max(given, int(entry["pnref"]) + 1)
            if not entry.get("approved"):
                continue
            if kind in ("charge", "credit"):
                charge = "%s %s %d" % (kind, entry["id"] or "-", entry["amount"])
                held.setdefault(merchant, []).append(charge)
                references[str(entry.get("pnref", ""))] = (merchant, charge)
            elif kind == "void":
                owner, charge = references.get(str(entry.get("pnref", "")), (None, None))
                if owner == merchant and charge in held.get(owner, []):
                    held[owner].remove(charge)
            elif kind == "deposit":
                held.pop(merchant, None)
    return held, references, given


def main():
    args = peer_options.parse(required=("make-ca", "script", "transcript"), optional=("ledger",))
    ca = make_ca(args.make_ca)
    script = json.load(open(args.script))
    held = ("hold_at" in script or "hold_at" in script.get("settle_faults", {})
            or script.get("restart_on_change"))
    server_class = ThreadingLoopbackServer if held else LoopbackServer
    server = server_class(("127.0.0.1", 0), Handler)
    server.count_lock = threading.Lock()
    name = "wrong" if script.get("wrong_name") else "server"
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.make_ca, name + ".pem"), os.path.join(args.make_ca, name + ".key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.script = script
    server.posts = 0
    server.settle_posts = 0
    server.script_text = open(args.script).read()

    def reread():
        if not server.script.get("restart_on_change"):
            return
        with server.count_lock:
            text = open(args.script).read()
            if text == server.script_text:
                return
            server.script_text = text
            server.script = json.loads(text)
            server.posts = server.settle_posts = 0
            if server.script.get("charges_from_ledger"):
                (server.open_charges, server.references,
                 server.next_reference) = gateway_state(args.ledger)
                server.ledger.resume()
            else:
                server.open_charges, server.references = {}, {}
                server.next_reference = FIRST_REFERENCE
                server.ledger.restart()
    server.reread = reread
    server.log = open(args.transcript, "a")
    server.ledger = Ledger(args.ledger)
    # What the gateway holds uncaptured, by login: "<kind> <invoice>
    # <cents>"; each reference given, to its login and held entry.
    server.open_charges, server.references = {}, {}
    server.next_reference = FIRST_REFERENCE

    def held(merchant, reference):
        """The entry the login `merchant` holds uncaptured under
        `reference`, or None."""
        owner, entry = server.references.get(reference, (None, None))
        return entry if owner == merchant and entry in server.open_charges.get(owner, []) else None
    server.held = held
    print("READY %d %s" % (server.server_port, ca), flush=True)
    # Blocks until a connection comes (no wake-up every half second): the
    # peer ends by its signal, never by shutdown().
    server.serve_forever(poll_interval=None)


if __name__ == "__main__":
    sys.exit(main())
