#!/usr/bin/env python3
"""The check-verification web service (SOAP 1.1, document/literal), on
127.0.0.1 over HTTPS.

--make-ca DIR makes a CA and the server certificates as https_processor.py
does. --namespace-host H gives the target namespace "http://H/webservices/".
Prints "READY <port> <CA file>" and serves until killed. Every post goes to
the transcript (JSON lines): the SOAPAction, the operation, the parameters
in the order they came (RegKey kept back as "**"), the checks, and "failed"
with the names of those that failed.

The service is strict. A post is checked for: the path
"/CheckVerifyWS/checkverifyws.asmx"; Content-Type text/xml; the SOAPAction
'"<namespace><operation>"' naming the body's operation; a SOAP 1.1 envelope
whose Body holds one element ACHDebit or ACHCredit in the target namespace;
its children in the target namespace, in the operation's order, each at
most once, with the required ones (Amount, BankAccountType, checkType)
present; Amount an xsd:decimal with two decimals; BankAccountType one of
"Checking", "Saving", "None"; checkType "Personal" or "Business"; and, when
the script names them, the merchant's MerchantID and RegKey. A post that
fails a check is answered with a SOAP fault (HTTP 500), as the service
answers a request it cannot take; no payment is made.

Script (JSON file, --script):
  "answer": "ok" (default), "missing" (RefID, AuthCode, Status and Message
            left out), "prefixed" (the result's elements with a prefix of
            their own), "faultinside" (a result holding an element named Fault),
            "fault", "status500" (HTML, no fault), "badfault"
            (500, text/xml that does not parse), "garbage" (200, not XML),
            "close" (no answer), "truncated" (200, the body cut short)
  "answers": a list of those, one a post in turn (the last one repeats)
  "trans_id" (default 4711), "auth_code", "status", "message"
  "fault_text": the faultstring of "fault" (default "Invalid merchant")
  "merchant", "key": the credentials the service expects
"""
import json, os, re, ssl, sys
import xml.etree.ElementTree as ET

from https_processor import escape, make_ca
from loopback_http import LoopbackServer, RequestHandler
import peer_options

SOAP = "http://schemas.xmlsoap.org/soap/envelope/"
PATH = "/CheckVerifyWS/checkverifyws.asmx"
PARAMETERS = ["MerchantID", "RegKey", "RefID", "Amount", "TransRoute", "BankAccountNo",
              "BankAccountType", "Name", "Address", "ZipCode", "ProcessDate", "checkType",
              "Description"]
REQUIRED = {"Amount", "BankAccountType", "checkType"}
ACCOUNT_TYPES = {"Checking", "Saving", "None"}
CHECK_TYPES = {"Personal", "Business"}


def split(tag):
    if tag.startswith("{"):
        ns, local = tag[1:].split("}", 1)
        return ns, local
    return "", tag


def check_envelope(body, namespace, action):
    """The checks of one post and its operation and parameters."""
    checks, operation, params = {}, None, []
    try:
        root = ET.fromstring(body)
    except ET.ParseError:
        checks["envelope"] = False
        return checks, operation, params
    checks["envelope"] = root.tag == "{%s}Envelope" % SOAP
    soap_body = root.find("{%s}Body" % SOAP)
    calls = list(soap_body) if soap_body is not None else []
    checks["body"] = len(calls) == 1
    if not calls:
        return checks, operation, params
    ns, operation = split(calls[0].tag)
    checks["operation"] = ns == namespace and operation in ("ACHDebit", "ACHCredit")
    checks["soapaction"] = action == '"%s%s"' % (namespace, operation)
    names = []
    for child in calls[0]:
        child_ns, name = split(child.tag)
        params.append([name, child.text or ""])
        names.append(name)
        if child_ns != namespace:
            checks["namespace"] = False
    positions = [PARAMETERS.index(n) if n in PARAMETERS else -1 for n in names]
    checks["order"] = -1 not in positions and positions == sorted(set(positions))
    checks["required"] = REQUIRED <= set(names)
    values = dict(params)
    checks["amount"] = re.fullmatch(r"\d+\.\d\d", values.get("Amount", "")) is not None
    checks["account_type"] = values.get("BankAccountType") in ACCOUNT_TYPES
    checks["check_type"] = values.get("checkType") in CHECK_TYPES
    checks.setdefault("namespace", True)
    return checks, operation, params


def fault(text):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s"><soap:Body>'
            "<soap:Fault><faultcode>soap:Client</faultcode><faultstring>%s</faultstring>"
            "</soap:Fault></soap:Body></soap:Envelope>" % (SOAP, escape(text))).encode()


def result(script, operation, namespace, params, mode):
    values = dict(params)
    fields = [("Success", "1"), ("TransID", str(script.get("trans_id", 4711))),
              ("RefID", values.get("RefID", "")), ("PostedDate", "12/13/2026"),
              ("AuthCode", script.get("auth_code", "A1B2")), ("Status", script.get("status", "Approved")),
              ("Message", script.get("message", "Accepted")), ("Amount", values.get("Amount", "0.00"))]
    if mode == "missing":
        fields = [f for f in fields if f[0] not in ("RefID", "AuthCode", "Status", "Message")]
    prefix = "r:" if mode == "prefixed" else ""
    inner = "".join("<%s%s>%s</%s%s>" % (prefix, k, escape(v), prefix, k) for k, v in fields)
    if mode == "faultinside":
        # An element of the result that happens to be named Fault: no SOAP fault.
        inner += "<Fault><faultcode>none</faultcode><faultstring>none</faultstring></Fault>"
    declare = ' xmlns:r="%s"' % namespace if prefix else ""
    return ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="%s"><s:Body>'
            '<%sResponse xmlns="%s"%s><%sResult>%s</%sResult></%sResponse></s:Body></s:Envelope>'
            % (SOAP, operation, namespace, declare, operation, inner, operation, operation)).encode()


class Handler(RequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, ctype, body, length=None):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        server = self.server
        script = server.script
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        action = self.headers.get("SOAPAction", "")
        checks, operation, params = check_envelope(body, server.namespace, action)
        checks["path"] = self.path == PATH
        checks["content_type"] = self.headers.get("Content-Type", "").startswith("text/xml")
        values = dict(params)
        if "merchant" in script:
            checks["merchant"] = values.get("MerchantID") == script["merchant"]
        if "key" in script:
            checks["key"] = values.get("RegKey") == script["key"]
        shown = [[k, "**" if k == "RegKey" else v] for k, v in params]
        entry = {"soapaction": action, "operation": operation, "params": shown, "checks": checks}
        failed = [name for name, ok in checks.items() if ok is not True]
        if failed:
            entry["failed"] = failed
        server.log.write(json.dumps(entry) + "\n")
        server.log.flush()
        if failed:
            return self.answer(500, "text/xml; charset=utf-8", fault("refused: " + ", ".join(failed)))
        mode = script.get("answer", "ok")
        if "answers" in script:
            posts = script.setdefault("_answered", 0)
            script["_answered"] = posts + 1
            mode = script["answers"][min(posts, len(script["answers"]) - 1)]
        if mode == "close":
            self.close_connection = True
            self.connection.close()
            return
        if mode == "fault":
            return self.answer(500, "text/xml; charset=utf-8",
                               fault(script.get("fault_text", "Invalid merchant")))
        if mode == "status500":
            return self.answer(500, "text/html", b"<html>server error</html>")
        if mode == "badfault":
            return self.answer(500, "text/xml; charset=utf-8", b"<soap:Envelope><soap:Fault>")
        if mode == "garbage":
            return self.answer(200, "text/xml; charset=utf-8", b"this is no xml <at all")
        data = result(script, operation, server.namespace, params, mode)
        if mode == "truncated":
            return self.answer(200, "text/xml; charset=utf-8", data[:40], length=len(data))
        self.answer(200, "text/xml; charset=utf-8", data)


def main():
    args = peer_options.parse(required=("make-ca", "script", "transcript", "namespace-host"))
    ca = make_ca(args.make_ca)
    server = LoopbackServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.make_ca, "server.pem"), os.path.join(args.make_ca, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.script = json.load(open(args.script))
    server.namespace = "http://%s/webservices/" % args.namespace_host
    server.log = open(args.transcript, "a")
    print("READY %d %s" % (server.server_port, ca), flush=True)
    # Blocks until a connection comes (no wake-up every half second): the
    # peer ends by its signal, never by shutdown().
    server.serve_forever(poll_interval=None)


if __name__ == "__main__":
    sys.exit(main())
