#!/usr/bin/env python3
"""A Hayes AT modem with a card-authorization host behind it, on a pty.

Prints "READY <pty path>" once the line can be opened, then serves until
killed. Every event goes to the transcript as one JSON object a line.

Script (JSON file given with --script):
  "numbers": {"<number>": outcome or [outcome per dial]}, "default": outcome
      outcome: "connect", "busy", "no carrier", "no answer", "no dialtone",
               "error", "silence"
  "code", "approval", "text", ..., "by_code": the answer (visanet_answer.py)
  "host": what the host does after CONNECT (default "auth"):
      "auth"    ENQ; read the request (parity and LRC checked, NAK on error);
                answer "response" (or the request's own text) framed; ACK
                ends with EOT, NAK gets a resend
      "silence" nothing
      "settle"  the settlement host (settlement_host.py: its script keys)
      a list of steps: {"send": "<hex>"} | {"pause_ms": n} |
                       {"read": "frame"} | {"read": "byte"}
  faults of "auth": "silent_after_request", "bad_lrc": k, "bad_parity": k,
      "nak": k,
      "early_eot", "noise": "<hex>", "split": true, "oversize": true,
      "no_carrier_mid": true
  "calls": a list of answer keys laid over the script, one a call in turn
      (the last one repeats): {"calls": [{"code": "05"}, {}]} declines the
      first call and answers the next ones by the script
  "port_held": true   another program holds the modem's port (an exclusive
      lock on the line for as long as the simulator runs): no dial gets through
  "restart_on_change": true   the script file is read again at each dial;
      when its text changed, the simulator starts over with it (dial and
      call counts, the batches it accepted; its ledger counts on from what
      its file holds): one simulator for many short runs, its ledger and
      transcript kept going
  "batch": n   with "auth": n exchanges over the one call, each opened by
      ENQ and ended by the terminal's ACK; EOT after the last; "bad_lrc": k
      spoils the first k responses of the call; "answers": a list of answer
      keys laid over the script, one an exchange in turn (the last one
      repeats); "early_eot": EOT instead of the first ENQ
The host is as strict as the processor: a request that is not a sound frame
(a lone control byte, bad parity, bad LRC) gets NAK, and the third in a row
ends the call with EOT; a reply to the response other than ACK (NAK: the
response again) ends the call with EOT and nothing approved; a refund ("CR")
of a stored charge ('@') without the charge's approval values is declined
("12"). Each such fault
of the terminal goes to the transcript as a "failure" event.
The transcript keeps the bytes as hex with card data and secrets masked
(transcript_mask.py).
With --ledger FILE the host keeps the processor's own ledger (ledger.py):
each authorization, refund and void it took (a request it answers, or one
after which the script leaves it silent or drops the line: the processor has
it), and each batch it accepted for deposit; an answer the terminal took
with ACK is noted delivered.
Frames are STX, data, ETX, LRC; data and ETX carry 7-bit even parity; the
LRC is the XOR of every byte after STX through ETX (or ETB).
"""
import fcntl, json, os, select, sys, time, tty

import peer_options
import settlement_host
from ledger import Ledger, visanet_merchant, visanet_outcome, visanet_request
from visanet_answer import REFUSED, build_response, request_fault
from transcript_mask import masked_hex

STX, ETX, ETB = 0x82, 0x03, 0x17
ENQ, ACK, NAK, EOT, DLE = 0x05, 0x06, 0x95, 0x84, 0x90
CONTROLS = (ACK, NAK, EOT, ENQ, DLE)


def parity(b):
    b &= 0x7F
    return b | 0x80 if bin(b).count("1") % 2 else b


def frame(text, bad_lrc=False, bad_parity=False):
    body = bytes(parity(c) for c in text.encode("latin-1")) + bytes([parity(ETX)])
    if bad_parity:
        body = bytes([body[0] ^ 0x80]) + body[1:]
    lrc = 0
    for c in body:
        lrc ^= c
    if bad_lrc:
        lrc ^= 0x55
    return bytes([STX]) + body + bytes([lrc])


class Line:
    def __init__(self, transcript, ledger=None):
        self.ledger = Ledger(ledger)
        self.master, slave = os.openpty()
        tty.setraw(self.master)
        self.path = os.ttyname(slave)
        os.close(slave)
        self.log = open(transcript, "a", buffering=1)
        self.pending = b""

    def note(self, **event):
        event["t"] = round(time.time(), 3)
        self.log.write(json.dumps(event) + "\n")

    def read(self, timeout=None):
        """Bytes, b"" on time-out (None: wait for them), None when the other
        side hung up."""
        if self.pending:
            data, self.pending = self.pending, b""
            return data
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return b""
        try:
            data = os.read(self.master, 4096)
        except OSError:
            return None
        return data if data else None

    def failure(self, what, data=b""):
        """A fault of the terminal that the processor would refuse."""
        self.note(event="failure", what=what, hex=masked_hex(data))

    def send(self, data):
        self.note(event="send", hex=masked_hex(data))
        os.write(self.master, data)

    def wait_open(self):
        """Waits, without a time-out, until the terminal opens the line and
        writes to it. With no side open the master reads EIO at once, so
        the wait holds a side open itself: the master is then read as soon
        as the terminal writes, and its own side closed before that is
        handed on, so that the terminal's close reads EIO again."""
        try:
            side = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError:
            side = None
        try:
            while True:
                r, _, _ = select.select([self.master], [], [], None if side is not None else 0.02)
                if not r:
                    return
                try:
                    self.pending += os.read(self.master, 4096)
                    return
                except OSError:
                    time.sleep(0.02)
        finally:
            if side is not None:
                os.close(side)


def read_frame(line, timeout=180.0):
    """(data bytes, ok, detail) or None on hang-up/time-out; single control bytes too.
    The time-out is only a guard against a hang: the terminal's own waits run
    on the test's fake clock, and a busy machine may take long to answer."""
    buf = b""
    end = time.time() + timeout
    while time.time() < end:
        data = line.read(max(0.0, end - time.time()))
        if data is None:
            return None
        buf += data
        while buf and buf[0] != STX and len(buf) >= 1 and buf[0] not in CONTROLS:
            buf = buf[1:]
        if buf and buf[0] in CONTROLS:
            line.pending = buf[1:]
            return bytes([buf[0]]), True, "control"
        for i, c in enumerate(buf):
            if i > 0 and c in (ETX, ETB) and i + 1 < len(buf):
                body, lrc = buf[1:i + 1], buf[i + 1]
                line.pending = buf[i + 2:]
                x = 0
                for b in body:
                    x ^= b
                par = all(parity(b) == b for b in body)
                ok = x == lrc and par
                return buf[:i + 2], ok, ("ok" if ok else ("bad parity" if not par else "bad lrc"))
    return None


BAD_REQUESTS = 3  # bad requests in a row after which the host ends the call


def read_request(line, naks=0):
    """The terminal's request after the ENQ: anything but a sound frame (a
    lone control byte, bad parity or LRC) is a failure answered with NAK, and
    the third in a row ends the call with EOT; the first `naks` sound ones
    are NAKed as scripted. None when the call ended."""
    bad = 0
    while True:
        got = read_frame(line)
        if got is None:
            line.note(event="hangup")
            return None
        data, ok, detail = got
        line.note(event="request", hex=masked_hex(data), check=detail)
        if len(data) == 1 and data[0] in (EOT, DLE):
            line.note(event="terminal ended")
            return None
        if ok and data[0] != STX:
            ok = False
            line.failure("a lone control byte for a request", data)
        elif not ok:
            line.failure("request with " + detail, data)
        if ok and naks == 0:
            return data
        if ok:
            naks -= 1
        else:
            bad += 1
            if bad >= BAD_REQUESTS:
                line.send(bytes([EOT]))
                return None
        line.send(bytes([NAK]))


def send_reply(line, text, faults, noise=None, split=False):
    """Sends the answer until the terminal takes it with ACK (NAK: the
    answer again); any other reply is a failure that ends the call with EOT,
    the transaction not approved. The counts in `faults` ("bad_lrc",
    "bad_parity") spoil that many sends. `noise` (hex) goes before each
    send; `split` sends it in two halves. False when the call ended."""
    while True:
        out = frame(text, faults["bad_lrc"] > 0, faults["bad_parity"] > 0)
        faults["bad_lrc"] = max(0, faults["bad_lrc"] - 1)
        faults["bad_parity"] = max(0, faults["bad_parity"] - 1)
        if noise is not None:
            line.send(bytes.fromhex(noise))
        if split:
            line.send(out[:len(out) // 2])
            time.sleep(0.15)
            line.send(out[len(out) // 2:])
        else:
            line.send(out)
        got = read_frame(line)
        if got is None:
            line.note(event="hangup")
            return False
        line.note(event="reply", hex=masked_hex(got[0]), check=got[2])
        if got[0] == bytes([ACK]):
            return True
        if got[0] != bytes([NAK]):
            line.failure("reply to the response is not ACK", got[0])
            line.send(bytes([EOT]))
            return False


def answer_request(line, data, request, script):
    """The answer to a request and its entry in the ledger; one the
    processor refuses is a failure of the terminal and gets a decline."""
    fault = request_fault(request)
    if fault:
        line.failure(fault, data)
        text = build_response(request, REFUSED)
    else:
        text = build_response(request, script)
    return text, take(line, request, text)


def take(line, request, answer):
    """The request in the ledger, as the processor took it with `answer`
    (None: it took the request and its answer never left)."""
    taken = visanet_request(request)
    if taken is None:
        return 0
    kind, sequence, asked = taken
    approved, cents = visanet_outcome(answer if answer is not None else build_response(
        request, line.script), asked)
    return line.ledger.take(kind, "modem", sequence, cents, approved, asked=asked,
                            merchant=visanet_merchant(request))


def run_host(line, script):
    host = script.get("host", "auth")
    if host == "silence":
        return
    if host == "settle":
        settlement_host.run(line, script, read_frame, frame)
        return
    if host == "auth" and script.get("batch"):
        return run_auth_batch(line, script)
    if isinstance(host, list):
        for step in host:
            if "send" in step:
                line.send(bytes.fromhex(step["send"]))
            elif "pause_ms" in step:
                time.sleep(step["pause_ms"] / 1000)
            elif "read" in step:
                got = read_frame(line)
                if got is None:
                    line.note(event="hangup")
                    return
                line.note(event="received", hex=masked_hex(got[0]), check=got[2])
        return
    faults = {"bad_lrc": script.get("bad_lrc", 0), "bad_parity": script.get("bad_parity", 0)}
    line.send(bytes([ENQ]))
    data = read_request(line, naks=script.get("nak", 0))
    if data is None:
        return
    request = bytes(b & 0x7F for b in data[1:-2]).decode("latin-1")
    if script.get("silent_after_request"):
        take(line, request, None)
        return
    if script.get("no_carrier_mid"):
        take(line, request, None)
        line.send(b"\r\nNO CARRIER\r\n")
        return
    if script.get("early_eot"):
        line.send(bytes([EOT]))
        return
    text, entry = answer_request(line, data, request, script)
    if script.get("oversize"):
        text = "X" * 600
    if not send_reply(line, text, faults, script.get("noise"), script.get("split")):
        return
    line.ledger.delivered(entry)
    line.send(bytes([EOT]))
    # A line that stays up after the EOT gets the next enquiry.
    if line.read(0.5) is not None:
        run_host(line, script)


# ---- batch authorization ----

def run_auth_batch(line, script):
    """Several authorization exchanges over one call (see "batch")."""
    faults = {"bad_lrc": script.get("bad_lrc", 0), "bad_parity": 0}
    if script.get("early_eot"):
        line.send(bytes([EOT]))
        return
    answers = script.get("answers", [{}])
    for exchange in range(script["batch"]):
        line.send(bytes([ENQ]))
        data = read_request(line)
        if data is None:
            return
        request = bytes(b & 0x7F for b in data[1:-2]).decode("latin-1")
        answer = dict(script, **answers[min(exchange, len(answers) - 1)])
        text, entry = answer_request(line, data, request, answer)
        if not send_reply(line, text, faults):
            return
        line.ledger.delivered(entry)
    try:
        line.send(bytes([EOT]))
    except OSError:
        pass


def main():
    args = peer_options.parse(required=("script", "transcript"), optional=("ledger",))
    script_text = open(args.script).read()
    script = json.loads(script_text)
    line = Line(args.transcript, args.ledger)
    line.script = script
    if script.get("port_held"):
        held = os.open(line.path, os.O_RDWR | os.O_NOCTTY)
        fcntl.flock(held, fcntl.LOCK_EX)
        line.note(event="port_held")
    dials = {}
    connected = 0
    print("READY " + line.path, flush=True)
    text = b""
    while True:
        data = line.read()
        if data is None:
            line.wait_open()
            text = b""
            continue
        text += data
        while b"\r" in text:
            command, text = text.split(b"\r", 1)
            command = command.decode("latin-1").strip()
            if not command:
                continue
            line.note(event="at", line=command)
            if not command.upper().startswith("ATD"):
                line.send(b"\r\nOK\r\n")
                continue
            if script.get("restart_on_change"):
                fresh = open(args.script).read()
                if fresh != script_text:
                    script_text, script = fresh, json.loads(fresh)
                    line.script = script
                    dials, connected = {}, 0
                    line.ledger.resume()
            number = command[4:] if command.upper().startswith(("ATDT", "ATDP")) else command[3:]
            outcomes = script.get("numbers", {}).get(number, script.get("default", "connect"))
            if isinstance(outcomes, list):
                count = dials.get(number, 0)
                outcome = outcomes[min(count, len(outcomes) - 1)]
            else:
                outcome = outcomes
            dials[number] = dials.get(number, 0) + 1
            line.note(event="dial", number=number, outcome=outcome)
            if outcome == "silence":
                continue
            if outcome != "connect":
                line.send(("\r\n" + outcome.upper() + "\r\n").encode())
                continue
            line.send(b"\r\nCONNECT 2400\r\n")
            calls = script.get("calls")
            # A call's own answers are laid over the script; what the host
            # counts across calls (dropped trailers, the batches it
            # accepted) stays the script's own.
            script.setdefault("_dropped", {})
            script.setdefault("_accepted", [])
            line.script = (dict(script, **calls[min(connected, len(calls) - 1)])
                           if calls else script)
            connected += 1
            run_host(line, line.script)
            # The call ends when our side closes the line.
            while line.read() is not None:
                pass
            line.note(event="hangup")
            line.wait_open()
            text = b""


if __name__ == "__main__":
    sys.exit(main())
