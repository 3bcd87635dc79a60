"""What the test peers' transcripts keep of card data and secrets.

A transcript keeps the bytes a terminal sent as hexadecimal text, with "**"
in place of every byte that held card data or a secret, so the length of
each field and every other byte stay as sent:
  - a card number (13 to 19 digits standing alone) but its last four digits;
  - track data after the card number (from '^' or '=' to the track's end);
  - the fourth part of a keyed VisaNet request's customer data (account,
    expiry, blank, then the CVD, ZIP or track text);
  - the gateway form's GlobalPassword, CVNum and MagData values, and its
    CardNum but the last four.
The checks (parity, LRC) are made on the bytes as sent, before masking.
"""
import re

FS = "\x1c"
MASKED = "**"

# A card number stands alone: no digit right before or after it.
_CARD = re.compile(r"(?<![0-9])([0-9]{9,15})([0-9]{4})(?![0-9])")
# Track data goes on after the card number to the track's end ('?'), a
# field separator or the end of the frame.
_TRACK_REST = re.compile(r"[\^=][^?\x1c\x03\x17]*")
_FORM_HIDDEN = {"GlobalPassword": 0, "CVNum": 0, "MagData": 0, "CardNum": 4}
# A VisaNet authorization request: "D", the application type, "." and the
# fixed fields; its customer data starts at 64.
_CUSTOMER_DATA = 64


def _card_spans(text):
    spans = []
    for match in _CARD.finditer(text):
        spans.append((match.start(1), match.end(1)))
        rest = _TRACK_REST.match(text, match.end(2))
        if rest:
            spans.append((rest.start(), rest.end()))
    return spans


def _request_spans(text):
    """The CVD (or what stands in its place) of a keyed VisaNet request."""
    start = 1 if text.startswith("\x02") else 0
    if text[start:start + 1] != "D" or text[start + 2:start + 3] != "." or len(text) <= start + _CUSTOMER_DATA:
        return []
    at = start + _CUSTOMER_DATA
    parts = text[at:].split(FS)
    if len(parts) < 4 or not parts[0].isdigit():
        return []
    begin = at + len(parts[0]) + len(parts[1]) + len(parts[2]) + 3
    return [(begin, begin + len(parts[3]))]


def _form_spans(text):
    spans = []
    at = 0
    for pair in text.split("&"):
        key, sep, value = pair.partition("=")
        if sep and key in _FORM_HIDDEN:
            keep = _FORM_HIDDEN[key]
            begin = at + len(key) + 1
            spans.append((begin, begin + max(0, len(value) - keep)))
        at += len(pair) + 1
    return spans


def masked_hex(data):
    """The bytes as hexadecimal text, "**" for each masked byte."""
    text = bytes(b & 0x7F for b in data).decode("latin-1")
    hidden = set()
    for begin, end in _card_spans(text) + _request_spans(text) + _form_spans(text):
        hidden.update(range(begin, end))
    return "".join(MASKED if i in hidden else "%02x" % b for i, b in enumerate(data))


def masked_value(key, value):
    """A gateway form value as the transcript keeps it."""
    if key not in _FORM_HIDDEN or not value:
        return value
    keep = _FORM_HIDDEN[key]
    return "*" * max(0, len(value) - keep) + value[len(value) - keep:] if keep else "*" * len(value)
