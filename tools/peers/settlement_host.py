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
The host is as strict as the processor: a record out of order (not the
header, parameter, detail or trailer the batch is at) or a damaged one gets
NAK and is not counted; a control byte other than ENQ, EOT or DLE while
records are due gets NAK; a reply to the response other than ACK or NAK
ends the call with EOT, the batch not settled. Each such fault of the
terminal goes to the transcript as a "failure" event.
Transcript events: "record" (index, kind, check, order), "control" (a
control byte the terminal sent), "reply" (the terminal's answer to the
response), "send", "failure". Bytes are kept as hex with card data masked.
"""
from transcript_mask import masked_hex


STX, ETX, ETB = 0x82, 0x03, 0x17
ENQ, ACK, NAK, EOT, BEL, DC2, DLE = 0x05, 0x06, 0x95, 0x84, 0x87, 0x12, 0x90


def _plain(data):
    return bytes(b & 0x7F for b in data).decode("latin-1")


def _response_text(batch, trailer):
    """The response data from the trailer's text (no STX, end byte or LRC)."""
    if "response" in batch:
        return batch["response"]
    date, number, count, net = trailer[9:13], trailer[13:16], trailer[16:25], trailer[57:73]
    code = batch.get("code", "G")
    head = "K1.ZR@@@@" + count + net
    if code == "Q":
        return head + "QD  " + number + date
    if code == "R":
        return head + "RB  " + number + batch.get("error", "V0003D25000001234")
    return head + "GB  " + number + batch.get("text", "ACCEPTED ")[:9].ljust(9)


def _one_batch(line, batch, read_frame, frame):
    """True when the batch was answered and acknowledged."""
    if batch.get("eot_after") == "start":
        line.send(bytes([EOT]))
        return False
    line.send(bytes([ENQ]))
    index, ack = 0, ACK
    silent_left = batch.get("silent_times", 1) if "silent_after" in batch else 0
    nak_left = batch.get("nak_times", 1) if "nak" in batch else 0
    trailer = None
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
        line.note(event="record", index=index, kind=kind, check=detail, order=in_order)
        if not ok:
            line.failure("record with " + detail, data)
            line.send(bytes([NAK]))
            continue
        if not in_order:
            line.failure("record %s out of order: %s due" % (kind or "?", " or ".join(want)), data)
            line.send(bytes([NAK]))
            continue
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
    if batch.get("dc2"):
        line.send(bytes([DC2]))
    response = _response_text(batch, trailer)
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
        return True


def run(line, script, read_frame, frame):
    for batch in script.get("batches", [{}]):
        if not _one_batch(line, batch, read_frame, frame):
            return


# ---- HTTPS (https_processor.py) -------------------------------------------------

def parity(b):
    b &= 0x7F
    return b | 0x80 if bin(b).count("1") % 2 else b


def split_records(body):
    """The records of an "x-settle" body: [(kind, check)] and the trailer's text."""
    records, trailer, start = [], None, 0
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
        start = end + 2
    return records, trailer


def settle_answer(script, body):
    """The checks of an "x-settle" body for the transcript and the response
    data text ("settle": one batch object of the modem host's form, or a list
    taken in turn by the posts)."""
    records, trailer = split_records(body)
    kinds = "".join(kind for kind, _ in records)
    checks = {"records": kinds, "frames": all(check == "ok" for _, check in records),
              "order": len(kinds) >= 3 and kinds[0] == "H" and kinds[1] == "P" and kinds[-1] == "T"
              and set(kinds[2:-1]) <= {"D"}}
    batches = script.get("settle", {})
    if isinstance(batches, list):
        index = script.setdefault("_posts", 0)
        script["_posts"] = index + 1
        batches = batches[min(index, len(batches) - 1)]
    return checks, _response_text(batches, trailer or " " * 73)


def capture_all_answer(script, form):
    """The gateway's XML answer to "CaptureAll" ("capture": "result", "batch",
    "count", "amount", "message", "text"; or a list of such objects taken in
    turn by the posts, the last one repeated)."""
    from xml.sax.saxutils import escape
    capture = script.get("capture", {})
    if isinstance(capture, list):
        index = script.setdefault("_captures", 0)
        script["_captures"] = index + 1
        capture = capture[min(index, len(capture) - 1)] if capture else {}
    ext = "BatchNum=%s,Net_Count=%s,Net_Amount=%s" % (
        capture.get("batch", "1234"), capture.get("count", "1"), capture.get("amount", "12.34"))
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?><Response><Result>%s</Result>"
            "<RespMSG>%s</RespMSG><Message>%s</Message><ExtData>%s</ExtData></Response>" % (
                escape(capture.get("result", "0")), escape(capture.get("text", "Batch Closed")),
                escape(capture.get("message", "")), escape(ext)))
