"""The VisaNet settlement host behind modem_sim.py ("host": "settle").

For each batch the host sends ENQ, then expects the header, parameter,
detail* and trailer records (record kinds H, P, D, T in that order; each
frame's parity and LRC checked, a bad frame gets NAK) and acknowledges them
with ACK, BEL, ACK ... in turn (the trailer is not acknowledged). It may send
DC2, then the trailer response: data "K1.ZR@@@@", the trailer's record count
(9) and net deposit (16), the response code (2), two blanks, the batch
number (3), then by code: 'G' the text (9), 'Q' the trailer's date (4), 'R'
the error (error type, record sequence (4), record type, field number (2),
error data). It waits for the ACK (NAK: the response again), then opens the
next batch with ENQ.

Script: "batches": a list, one object a batch (default one, {}):
  "code": "G" | "Q" | "R" (default "G"); "text": the 'G' text;
  "error": the 'R' part after the batch number (default "V0003D25000001234");
  "response": the whole data text instead
  "answer_batch": "nnn"      the answer names that batch number (another's)
  "answer_count": "nnnnnnnnn"  the answer's record count (a disagreeing one)
  "dc2": true                DC2 before the response
  faults (k counts the batch's records from 0: 0 header, 1 parameter ...):
  "repeat_ack": k            record k gets the previous acknowledgement again
  "silent_after": k          say nothing after record k ("silent_times", 1);
  "enq_answer": what the terminal's ENQ then gets: "previous" (the last
                acknowledgement again: the record was lost; default), "ack"
                (the record's own), "silence"
  "nak": k                   NAK record k ("nak_times" times, default 1)
  "bad_response": n          the first n responses with a bad LRC
  "eot_after": k | "start" | "nak"   EOT after record k, instead of the
                opening ENQ, or after the terminal's first NAK of a response
  "drop": true               the line drops once the batch's trailer is in
  "silent_after_trailer": true   nothing is said once the trailer is in
  top-level "drop_after_trailer": {"<batch number>": n | true}: the line
                drops (the modem's NO CARRIER) once the trailer of that batch
                is in, no answer sent: the first n times, or every time
  top-level "commit_at_trailer": true: a batch whose trailer agrees and
                that is not to be refused ('R') is deposited as its trailer
                comes in, before any answer (a line dropped or silent then
                leaves it deposited); else a batch is deposited when the
                terminal acknowledges its 'G' answer
The host counts the detail records it received and sums their amounts:
a trailer whose record count, hashing total (every amount) or net deposit
(charges less refunds "CR", as an absolute value) disagrees is refused
with an 'R' answer naming the trailer, and noted as a "failure". A batch
whose answer 'G' the terminal acknowledged is settled: it is noted as
"accepted" (batch number and each detail's code and amount), and the same
batch (the same header) sent again is answered 'Q' (duplicate) and noted
as a "failure": the bank would deposit it twice.
The host is as strict as the processor: a record out of order (not the
header, parameter, detail or trailer the batch is at) or a damaged one gets
NAK and is not counted; a control byte other than ENQ, EOT or DLE while
records are due gets NAK; a reply to the response other than ACK or NAK
ends the call with EOT, the batch not settled. Each such fault of the
terminal goes to the transcript as a "failure" event.
Transcript events: "record" (index, kind, check, order, hex), "control" (a
control byte the terminal sent), "reply" (the terminal's answer to the
response), "send", "failure", "dropped", "accepted". Bytes are kept as hex with card data masked.
"""
import re

from ledger import batch_merchant

from transcript_mask import masked_hex


STX, ETX, ETB = 0x82, 0x03, 0x17
ENQ, ACK, NAK, EOT, BEL, DC2, DLE = 0x05, 0x06, 0x95, 0x84, 0x87, 0x12, 0x90


def escape(text):
    """The text as XML character data: '&', '<' and '>' as entities (as
    xml.sax.saxutils.escape gives it, without that module's imports, which
    cost a peer's start more than all it does itself)."""
    return text.replace("&", "&amp;").replace(">", "&gt;").replace("<", "&lt;")


def _plain(data):
    return bytes(b & 0x7F for b in data).decode("latin-1")


DETAIL_AMOUNTS = re.compile(r"(\d{12})(\d{12})(@RB@|@@B@|@@b@)")


def detail_amount(text):
    """(transaction code, settlement amount in cents) of a detail record's
    text, or None when it cannot be read."""
    found = DETAIL_AMOUNTS.search(text, 84)
    if len(text) < 11 or not found:
        return None
    return text[9:11], int(found.group(1))


def trailer_disagrees(trailer, details):
    """What of the trailer's figures disagrees with the details received
    ([(code, cents)]), or "" when all agree."""
    if any(d is None for d in details):
        return "a detail record without its amount"
    count = len(details) + 3
    hashed = sum(cents for _, cents in details)
    net = abs(sum(-cents if code == "CR" else cents for code, cents in details))
    wrong = []
    if trailer[16:25] != "%09d" % count:
        wrong.append("record count %s for %d records" % (trailer[16:25], count))
    if trailer[25:41] != "%016d" % hashed:
        wrong.append("hashing total %s for %d" % (trailer[25:41], hashed))
    if trailer[57:73] != "%016d" % net:
        wrong.append("net deposit %s for %d" % (trailer[57:73], net))
    return "; ".join(wrong)


def _refusal(trailer, what):
    """The 'R' answer naming the trailer (record type T) for `what`."""
    count, net, number = trailer[16:25], trailer[57:73], trailer[13:16]
    return "K1.ZR@@@@" + count + net + "RB  " + number + "V0000T05" + what[:32]


def _response_text(batch, trailer, refused=""):
    """The response data from the trailer's text (no STX, end byte or LRC)."""
    if refused:
        return _refusal(trailer, refused)
    if "response" in batch:
        return batch["response"]
    date, number, count, net = trailer[9:13], trailer[13:16], trailer[16:25], trailer[57:73]
    code = batch.get("code", "G")
    # An answer naming another batch, or another record count than the
    # trailer's.
    number = batch.get("answer_batch", number)
    count = batch.get("answer_count", count)
    head = "K1.ZR@@@@" + count + net
    if code == "Q":
        return head + "QD  " + number + date
    if code == "R":
        return head + "RB  " + number + batch.get("error", "V0003D25000001234")
    return head + "GB  " + number + batch.get("text", "ACCEPTED ")[:9].ljust(9)


def _drops(script, trailer):
    """True when the script drops the line after this batch's trailer."""
    drops = script.get("drop_after_trailer", {})
    key = str(int(trailer[13:16])) if trailer[13:16].isdigit() else trailer[13:16]
    if key not in drops:
        return False
    dropped = script.setdefault("_dropped", {})
    dropped[key] = dropped.get(key, 0) + 1
    return drops[key] is True or dropped[key] <= drops[key]


def _one_batch(line, batch, read_frame, frame, script=None):
    """True when the batch was answered and acknowledged."""
    script = {} if script is None else script
    if batch.get("eot_after") == "start":
        line.send(bytes([EOT]))
        return False
    line.send(bytes([ENQ]))
    index, ack = 0, ACK
    silent_left = batch.get("silent_times", 1) if "silent_after" in batch else 0
    nak_left = batch.get("nak_times", 1) if "nak" in batch else 0
    trailer = None
    header = None
    details = {}
    while trailer is None:
        got = read_frame(line)
        if got is None:
            line.note(event="hangup")
            return False
        data, ok, detail = got
        if len(data) == 1:
            line.note(event="control", hex=masked_hex(data))
            if data[0] in (EOT, DLE):
                return False
            if data[0] != ENQ:
                line.failure("a lone control byte for a record", data)
                line.send(bytes([NAK]))
            else:
                answer = batch.get("enq_answer", "previous")
                if answer == "ack":
                    line.send(bytes([ack]))
                    ack = BEL if ack == ACK else ACK
                    index += 1
                elif answer == "previous":
                    line.send(bytes([BEL if ack == ACK else ACK]))
            continue
        text = _plain(data[1:-2])
        kind = text[4:5]
        want = "H" if index == 0 else "P" if index == 1 else "DT"
        in_order = len(kind) == 1 and kind in want
        line.note(event="record", index=index, kind=kind, check=detail, order=in_order,
                  hex=masked_hex(data))
        if not ok:
            line.failure("record with " + detail, data)
            line.send(bytes([NAK]))
            continue
        if not in_order:
            line.failure("record %s out of order: %s due" % (kind or "?", " or ".join(want)), data)
            line.send(bytes([NAK]))
            continue
        if kind == "H":
            header = text
        if kind == "D":
            details[index] = detail_amount(text)
        if batch.get("eot_after") == index:
            line.send(bytes([EOT]))
            return False
        if batch.get("nak") == index and nak_left > 0:
            nak_left -= 1
            line.send(bytes([NAK]))
            continue
        if batch.get("silent_after") == index and silent_left > 0:
            silent_left -= 1
            continue
        if kind == "T":
            trailer = text
            break
        if batch.get("repeat_ack") == index:
            line.send(bytes([BEL if ack == ACK else ACK]))
            continue
        line.send(bytes([ack]))
        ack = BEL if ack == ACK else ACK
        index += 1
    received = [details.get(i) for i in range(2, index)]
    refused = trailer_disagrees(trailer, received)
    accepted = script.setdefault("_accepted", [])
    duplicate = not refused and header in accepted
    committed = (script.get("commit_at_trailer") and not refused and not duplicate
                 and batch.get("code", "G") == "G")
    if committed:
        accepted.append(header)
        line.note(event="accepted", batch=trailer[13:16],
                  details=["%s %d" % d for d in received])
        deposit(line, trailer, ["%s %d" % d for d in received], True,
                merchant=batch_merchant(header))
    if batch.get("drop") or _drops(script, trailer):
        line.note(event="dropped", batch=trailer[13:16])
        line.send(b"\r\nNO CARRIER\r\n")
        return False
    if batch.get("silent_after_trailer"):
        line.note(event="silent")
        return False
    if refused:
        line.failure("trailer disagrees: " + refused, trailer.encode("latin-1"))
    if duplicate:
        line.failure("batch %s sent again after it was accepted" % trailer[13:16])
        batch = dict(batch, code="Q")
        batch.pop("response", None)
    if batch.get("dc2"):
        line.send(bytes([DC2]))
    response = _response_text(batch, trailer, refused)
    bad_left = batch.get("bad_response", 0)
    while True:
        line.send(frame(response, bad_left > 0))
        bad_left -= 1
        got = read_frame(line)
        if got is None:
            line.note(event="hangup")
            return False
        line.note(event="reply", hex=masked_hex(got[0]), check=got[2])
        if got[0] == bytes([NAK]):
            if batch.get("eot_after") == "nak":
                line.send(bytes([EOT]))
                return False
            continue
        if got[0] != bytes([ACK]):
            line.failure("reply to the batch response is not ACK", got[0])
            line.send(bytes([EOT]))
            return False
        if response[34:35] == "G" and not refused and not duplicate and not committed:
            accepted.append(header)
            line.note(event="accepted", batch=trailer[13:16],
                      details=["%s %d" % d for d in received])
            deposit(line, trailer, ["%s %d" % d for d in received], True,
                    merchant=batch_merchant(header))
        elif duplicate:
            deposit(line, trailer, ["%s %d" % d for d in received], False, duplicate=True,
                    merchant=batch_merchant(header))
        return True


def deposit(line, trailer, details, approved, **extra):
    """A batch in the processor's ledger (when the line keeps one)."""
    ledger = getattr(line, "ledger", None)
    if ledger is None:
        return
    net = int(trailer[57:73]) if trailer[57:73].isdigit() else 0
    entry = ledger.take("deposit", "modem", trailer[13:16], net, approved, details=details, **extra)
    ledger.delivered(entry)


def run(line, script, read_frame, frame):
    for batch in script.get("batches", [{}]):
        if not _one_batch(line, batch, read_frame, frame, script):
            return


# ---- HTTPS (https_processor.py) -------------------------------------------------

def parity(b):
    b &= 0x7F
    return b | 0x80 if bin(b).count("1") % 2 else b


def split_records(body):
    """The records of an "x-settle" body: [(kind, check)] and the trailer's text."""
    records, trailer, start = [], None, 0
    header, details = None, []
    while start < len(body):
        end = start + 1
        while end < len(body) and body[end] not in (ETX, ETB):
            end += 1
        if body[start] != STX or end + 1 >= len(body):
            records.append(("?", "not a frame"))
            break
        framed = body[start + 1:end + 1]
        lrc, x = body[end + 1], 0
        for b in framed:
            x ^= b
        check = ("ok" if x == lrc else "bad lrc") if all(parity(b) == b for b in framed) else "bad parity"
        text = _plain(body[start + 1:end])
        records.append((text[4:5], check))
        if text[4:5] == "T":
            trailer = text
        if text[4:5] == "H":
            header = text
        if text[4:5] == "D":
            details.append(detail_amount(text))
        start = end + 2
    return records, trailer, header, details


def settle_answer(script, body):
    """The checks of an "x-settle" body for the transcript and the response
    data text ("settle": one batch object of the modem host's form, or a list
    taken in turn by the posts)."""
    records, trailer, header, details = split_records(body)
    kinds = "".join(kind for kind, _ in records)
    checks = {"records": kinds, "frames": all(check == "ok" for _, check in records),
              "order": len(kinds) >= 3 and kinds[0] == "H" and kinds[1] == "P" and kinds[-1] == "T"
              and set(kinds[2:-1]) <= {"D"}}
    if trailer and checks["order"]:
        refused = trailer_disagrees(trailer, details)
        checks["totals"] = refused or True
    accepted = script.setdefault("_accepted", [])
    checks["once"] = header not in accepted or "batch sent again after it was accepted"
    batches = script.get("settle", {})
    if isinstance(batches, list):
        index = script.setdefault("_posts", 0)
        script["_posts"] = index + 1
        batches = batches[min(index, len(batches) - 1)]
    text = _response_text(batches, trailer or " " * 73)
    if all(value is True or value == "ok" for name, value in checks.items() if name != "records"):
        if text[34:35] == "G":
            accepted.append(header)
            checks["accepted"] = ["%s %d" % d for d in details]
    return checks, text


def capture_all_answer(script, form, captured=None):
    """The gateway's XML answer to "CaptureAll" ("capture": "result", "batch",
    "count", "amount", "message", "text"; or a list of such objects taken in
    turn by the posts, the last one repeated). "from_charges": true gives the
    count and net amount of what the capture deposited (`captured`, the
    ledger's details "<kind> <invoice> <cents>": charges less returns),
    "count_off": n a count n more than that."""
    capture = script.get("capture", {})
    if isinstance(capture, list):
        index = script.setdefault("_captures", 0)
        script["_captures"] = index + 1
        capture = capture[min(index, len(capture) - 1)] if capture else {}
    count, amount = capture.get("count", "1"), capture.get("amount", "12.34")
    if capture.get("from_charges"):
        details = captured or []
        net = sum(-int(d.split()[-1]) if d.startswith("credit") else int(d.split()[-1])
                  for d in details)
        count = str(len(details) + capture.get("count_off", 0))
        amount = "%d.%02d" % (abs(net) // 100, abs(net) % 100)
    ext = "BatchNum=%s,Net_Count=%s,Net_Amount=%s" % (capture.get("batch", "1234"), count, amount)
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?><Response><Result>%s</Result>"
            "<RespMSG>%s</RespMSG><Message>%s</Message><ExtData>%s</ExtData></Response>" % (
                escape(capture.get("result", "0")), escape(capture.get("text", "Batch Closed")),
                escape(capture.get("message", "")), escape(ext)))
