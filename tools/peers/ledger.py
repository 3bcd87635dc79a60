"""The processor's own ledger, which the processor peers keep beside their
transcript (--ledger FILE): what the processor holds, whatever the terminal
made of the answer.

One JSON object a line:
  {"entry": n, "kind": k, "link": l, "id": i, "amount": cents, "approved": b,
   "nth": m, ...}
      written when the processor has taken a request and decided its answer
      (before a byte of the answer goes out: an answer lost or cut on its way
      leaves the entry, as the processor keeps it);
      kind  "authorization" (a VisaNet sale, "54"), "charge" (the Canadian
            gateway's Sale or Force), "credit" (a refund: VisaNet "CR", the
            gateway's Return), "void" (VisaNet "59"/"5A", the gateway's
            Void), "deposit" (a settlement batch, the gateway's CaptureAll)
      link  "modem", "https" or "gateway"
      id    the request's own number: the VisaNet sequence number, the
            gateway's invoice (a void: the reference it voids), a batch's
            number
      amount  the amount asked (a partial approval: the part granted; a
            deposit: its net)
      "asked" (VisaNet requests): the amount the request asked
      nth   how often the processor has now taken this same request (kind,
            link, id, amount): 2 and more is a request sent again
      "details" (deposits): the transactions deposited, "<code> <cents>" for
            VisaNet, "<kind> <invoice> <cents>" for the gateway
      merchant  whose request it is: the VisaNet merchant number (of the
            request, or of a batch's header), the gateway's login
      "pnref" (the gateway): the reference its answer gave (a void: the
            reference it names)
      "at"  when (seconds since the epoch): the order of the requests the
            ledgers of two peers took
  {"delivered": n}  the answer of entry n went out whole (over the modem:
      the terminal took it with ACK)
No card number, track data or secret is ever written here.
"""
import json
import threading
import time

FS = "\x1c"


class Ledger:
    def __init__(self, path):
        self._file = open(path, "a", buffering=1) if path else None
        self._lock = threading.Lock()
        self._entries = 0
        self._seen = {}

    def take(self, kind, link, ident, amount, approved, **extra):
        """Notes a request taken; returns its entry number (0 without a file)."""
        if self._file is None:
            return 0
        with self._lock:
            key = (kind, link, str(ident), int(amount))
            self._seen[key] = self._seen.get(key, 0) + 1
            self._entries += 1
            line = {"entry": self._entries, "kind": kind, "link": link, "id": str(ident),
                    "amount": int(amount), "approved": bool(approved), "nth": self._seen[key],
                    "at": round(time.time(), 6)}
            line.update(extra)
            self._file.write(json.dumps(line) + "\n")
            return self._entries

    def restart(self):
        """Counts each request afresh (the file emptied by its reader)."""
        with self._lock:
            self._entries = 0
            self._seen = {}

    def resume(self):
        """Counts on from what the file holds (kept, or put back, by its
        reader)."""
        if self._file is None:
            return
        with self._lock:
            self._entries, self._seen = 0, {}
            with open(self._file.name) as kept:
                for line in kept:
                    entry = json.loads(line)
                    if "entry" not in entry:
                        continue
                    self._entries = max(self._entries, entry["entry"])
                    key = (entry["kind"], entry["link"], entry["id"], entry["amount"])
                    self._seen[key] = self._seen.get(key, 0) + 1

    def delivered(self, entry):
        if self._file is None or not entry:
            return
        with self._lock:
            self._file.write(json.dumps({"delivered": entry}) + "\n")


VISANET_KINDS = {"54": "authorization", "CR": "credit", "59": "void", "5A": "void"}


def visanet_request(request):
    """(kind, sequence, amount in cents) of a VisaNet authorization request's
    text (no STX, ETX or LRC), or None when it is none of the kinds above."""
    if len(request) < 62:
        return None
    kind = VISANET_KINDS.get(request[60:62])
    # The customer data holds separators of its own (account, expiry ...):
    # the amount is found back from the merchant's name, city and state
    # (25 + 13 + 2), which follow it: amount, settlement amount, "", name.
    fields = request.split(FS)
    named = [k for k in range(3, len(fields)) if len(fields[k]) == 40 and fields[k - 1] == ""]
    if kind is None or not named or not fields[named[0] - 3].isdigit():
        return None
    return kind, request[56:60], int(fields[named[0] - 3])


def merchant_number(field):
    """A merchant number field as a number's text ("" when it is none)."""
    field = field.strip()
    return str(int(field)) if field.isdigit() else field


def visanet_merchant(request):
    """The merchant number of a VisaNet authorization request's text."""
    return merchant_number(request[9:21])


def batch_merchant(header):
    """The merchant number of a settlement batch's header record text."""
    return merchant_number(header[27:39]) if header else ""


def visanet_outcome(answer, amount):
    """(approved, amount held) of a VisaNet answer text for a request of
    `amount`: "00" approves it, "10" approves the part its group 025 names."""
    code = answer[17:19] if len(answer) >= 19 and answer[:1] == "E" else ""
    if code == "00":
        return True, amount
    if code == "10":
        at = answer.find("\x1d025")
        part = answer[at:].split(FS)[-1] if at >= 0 else ""
        return True, int(part[:12]) if part[:12].isdigit() else amount
    return False, amount


def gateway_cents(text):
    """The gateway form's "12.34" as cents (0 when it is no amount)."""
    try:
        return int(round(float(text) * 100))
    except ValueError:
        return 0
