"""The VisaNet authorization answer both processor peers build (the modem
simulator and the HTTPS processor) from their script."""
import time

FS, GS = "\x1c", "\x1d"


def build_response(request, script):
    """The authorization answer: "response" as given, the request's own text
    when the script has no "code", else a record built from the script:
    "code" (2), "approval" (6), "text" (16), "identifier" (15),
    "validation" (4), "card_production" (group 034), "group061" (group 061),
    "partial_amount" (cents, with code "10"; with "85" only when given),
    "answer_sequence" (4: the sequence number of another request in place of
    the request's own)."""
    script = answer_script(request, script)
    if "response" in script:
        return script["response"]
    if "code" not in script:
        return request
    # The request's "Tran.Sequence Number" (after the fixed merchant fields).
    sequence = (request[56:60] if len(request) >= 60 else "0001").ljust(4, "0")
    sequence = script.get("answer_sequence", sequence)[:4].ljust(4, "0")
    record = ("E" + "00" + "A" + " " * 8 + "5" + sequence + script["code"][:2].ljust(2)
              + script.get("approval", "")[:6].ljust(6) + time.strftime("%m%d%y%H%M%S")
              + script.get("text", "")[:16].ljust(16) + "Y" + "123456789012" + FS
              + script.get("identifier", "")[:15] + FS + script.get("validation", "")[:4] + FS)
    if script["code"] == "10" or (script["code"] == "85" and "partial_amount" in script):
        # Group 025: three fields, then the granted amount in cents.
        record += GS + "025" + FS + "a" + FS + "b" + FS + "c" + FS + "%012d" % int(
            script.get("partial_amount", 0))
    if "card_production" in script:
        record += GS + "034" + script["card_production"][:2]
    if "group061" in script:
        record += GS + "061" + script["group061"][:1]
    return record


def approval_values(request):
    """The transaction identifier and the approval group (approval code,
    local date and time, retrieval reference) of a request: the two fields
    before the Group III records ("007" CVV2, then "020")."""
    at = request.find("020000382")
    if at < 0:
        return None
    head = request[:at]
    if head.endswith(GS):
        head = head[:head.rfind(FS) + 1]  # the "007" record
    fields = head[:-1].split(FS)
    if len(fields) < 3:
        return None
    return fields[-2], fields[-1]


def request_fault(request):
    """What the processor refuses in a request, or None: a refund ("CR") of
    a stored charge (cardholder id code '@', the card not present) names
    the charge by its approval values (approval code 6, date MMDDYY, time
    HHMMSS, retrieval reference 12); a refund keyed at the counter has no
    charge to name."""
    if request_code(request) != "CR" or request[62:63] != "@":
        return None
    values = approval_values(request)
    group = values[1] if values else ""
    if (len(group) != 30 or not group[6:18].isdigit() or not group[:6].strip()
            or not group[18:].strip()):
        return "refund without the approval values of its charge"
    return None


# The processor's answer to a request it refuses.
REFUSED = {"code": "12", "text": "INVALID TRANS"}


def request_code(request):
    """The request's "Auth.Transaction Code" ("54" sale, "59" void, "CR"
    refund), after its sequence number."""
    return request[60:62] if len(request) >= 62 else ""


def answer_script(request, script):
    """The script with the keys of "by_code" for the request's transaction
    code laid over it: {"by_code": {"59": {"code": "00"}}} answers a void
    otherwise than a sale."""
    override = script.get("by_code", {}).get(request_code(request))
    return dict(script, **override) if override else script
