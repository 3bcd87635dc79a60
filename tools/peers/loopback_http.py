"""The HTTP side of the HTTPS peers: a server on 127.0.0.1 and a request
handler that reads and answers as the standard library's http.server does
(BaseHTTPRequestHandler: HTTP/1.1 with keep-alive, "100 Continue" for an
Expect, the same errors for a request line or header it cannot take, the
same Server and Date headers), without its imports: http.server brings
http.client and the email package (for the header parser), html, mimetypes,
datetime and more, some two fifths of an HTTPS peer's start.

A handler names its methods do_<METHOD> and reads self.command, self.path,
self.request_version, self.headers (get, "in", items: case-insensitive
names, first match, as the email parser's message gives them), self.rfile,
self.wfile and self.connection; it answers with send_response, send_header,
end_headers and the body on self.wfile, and sets self.close_connection to
end the connection after the answer.
"""
import socketserver
import sys
import time
from http import HTTPStatus

MAX_LINE = 65536  # a request or header line's longest
MAX_HEADERS = 100

ERROR_MESSAGE = """\
<!DOCTYPE HTML>
<html lang="en">
    <head>
        <meta charset="utf-8">
        <title>Error response</title>
    </head>
    <body>
        <h1>Error response</h1>
        <p>Error code: %(code)d</p>
        <p>Message: %(message)s.</p>
        <p>Error code explanation: %(code)s - %(explain)s.</p>
    </body>
</html>
"""

WEEKDAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


class LoopbackServer(socketserver.TCPServer):
    """A TCP server that names its address as an HTTP server does, without
    HTTPServer's look-up of the host's full name (socket.getfqdn: a
    resolver call at every start), which only CGI scripts would read."""
    allow_reuse_address = True

    def server_bind(self):
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


class ThreadingLoopbackServer(socketserver.ThreadingMixIn, LoopbackServer):
    """The same, each connection served on a thread of its own."""
    daemon_threads = True


class HeaderTooLarge(Exception):
    pass


class Headers:
    """A request's header fields in the order they came."""

    def __init__(self, fields):
        self._fields = fields

    def get(self, name, default=None):
        name = name.lower()
        for key, value in self._fields:
            if key.lower() == name:
                return value
        return default

    def __getitem__(self, name):
        return self.get(name)

    def __contains__(self, name):
        return self.get(name) is not None

    def items(self):
        return list(self._fields)

    def keys(self):
        return [key for key, _ in self._fields]


def is_field_start(line):
    """Whether `line` opens a header field: a name of printable characters
    but the colon, then a colon (as the email parser tells a header line)."""
    colon = line.find(":")
    return colon >= 0 and all("\041" <= c <= "\176" for c in line[:colon])


def read_headers(rfile):
    """The header fields up to the blank line. A line longer than MAX_LINE
    or more than MAX_HEADERS lines raise HeaderTooLarge. A line that is no
    field and no continuation ends the fields, as the email parser takes
    it for the start of a body."""
    lines = []
    while True:
        line = rfile.readline(MAX_LINE + 1)
        if len(line) > MAX_LINE:
            raise HeaderTooLarge("Line too long", "got more than %d bytes when reading header line" % MAX_LINE)
        lines.append(line)
        if len(lines) > MAX_HEADERS:
            raise HeaderTooLarge("Too many headers", "got more than %d headers" % MAX_HEADERS)
        if line in (b"\r\n", b"\n", b""):
            break
    fields = []
    for line in lines:
        line = line.decode("iso-8859-1")
        if line in ("\r\n", "\n"):
            break
        if line[:1] in (" ", "\t"):
            # A continuation, kept with its line end.
            if fields:
                fields[-1] = (fields[-1][0], fields[-1][1] + line)
            continue
        if line.startswith("From "):
            continue
        if not is_field_start(line):
            break
        if line.startswith(":"):
            continue
        name, value = line.split(":", 1)
        fields.append((name, value.lstrip(" \t")))
    return Headers([(name, value.rstrip("\r\n")) for name, value in fields])


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class RequestHandler(socketserver.StreamRequestHandler):
    protocol_version = "HTTP/1.0"
    default_request_version = "HTTP/0.9"
    server_version = "BaseHTTP/0.6"
    sys_version = "Python/" + sys.version.split()[0]
    responses = {status: (status.phrase, status.description) for status in HTTPStatus}
    wbufsize = 0

    def log_message(self, format, *args):
        pass

    def handle(self):
        self.close_connection = True
        self.handle_one_request()
        while not self.close_connection:
            self.handle_one_request()

    def handle_one_request(self):
        try:
            self.raw_requestline = self.rfile.readline(MAX_LINE + 1)
            if len(self.raw_requestline) > MAX_LINE:
                self.requestline = self.request_version = self.command = ""
                self.send_error(HTTPStatus.REQUEST_URI_TOO_LONG)
                return
            if not self.raw_requestline:
                self.close_connection = True
                return
            if not self.parse_request():
                return
            method = getattr(self, "do_" + self.command, None)
            if method is None:
                self.send_error(HTTPStatus.NOT_IMPLEMENTED, "Unsupported method (%r)" % self.command)
                return
            method()
            self.wfile.flush()
        except TimeoutError:
            self.close_connection = True

    def parse_request(self):
        self.command = None
        self.request_version = version = self.default_request_version
        self.close_connection = True
        self.requestline = str(self.raw_requestline, "iso-8859-1").rstrip("\r\n")
        words = self.requestline.split()
        if not words:
            return False
        if len(words) >= 3:
            version = words[-1]
            try:
                if not version.startswith("HTTP/"):
                    raise ValueError
                number = version.split("/", 1)[1].split(".")
                if len(number) != 2:
                    raise ValueError
                number = int(number[0]), int(number[1])
            except (ValueError, IndexError):
                self.send_error(HTTPStatus.BAD_REQUEST, "Bad request version (%r)" % version)
                return False
            if number >= (1, 1) and self.protocol_version >= "HTTP/1.1":
                self.close_connection = False
            if number >= (2, 0):
                self.send_error(HTTPStatus.HTTP_VERSION_NOT_SUPPORTED,
                                "Invalid HTTP version (%s)" % version.split("/", 1)[1])
                return False
            self.request_version = version
        if not 2 <= len(words) <= 3:
            self.send_error(HTTPStatus.BAD_REQUEST, "Bad request syntax (%r)" % self.requestline)
            return False
        command, path = words[:2]
        if len(words) == 2:
            self.close_connection = True
            if command != "GET":
                self.send_error(HTTPStatus.BAD_REQUEST, "Bad HTTP/0.9 request type (%r)" % command)
                return False
        self.command, self.path = command, path
        if self.path.startswith("//"):
            self.path = "/" + self.path.lstrip("/")
        try:
            self.headers = read_headers(self.rfile)
        except HeaderTooLarge as error:
            self.send_error(HTTPStatus.REQUEST_HEADER_FIELDS_TOO_LARGE, error.args[0], error.args[1])
            return False
        connection = self.headers.get("Connection", "").lower()
        if connection == "close":
            self.close_connection = True
        elif connection == "keep-alive" and self.protocol_version >= "HTTP/1.1":
            self.close_connection = False
        if (self.headers.get("Expect", "").lower() == "100-continue"
                and self.protocol_version >= "HTTP/1.1" and self.request_version >= "HTTP/1.1"):
            self.send_response_only(HTTPStatus.CONTINUE)
            self.end_headers()
        return True

    def send_error(self, code, message=None, explain=None):
        short, long = self.responses.get(code, ("???", "???"))
        message = short if message is None else message
        explain = long if explain is None else explain
        self.send_response(code, message)
        self.send_header("Connection", "close")
        body = None
        if code >= 200 and code not in (HTTPStatus.NO_CONTENT, HTTPStatus.RESET_CONTENT,
                                        HTTPStatus.NOT_MODIFIED):
            body = (ERROR_MESSAGE % {"code": code, "message": escape(message),
                                     "explain": escape(explain)}).encode("UTF-8", "replace")
            self.send_header("Content-Type", "text/html;charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def send_response(self, code, message=None):
        self.send_response_only(code, message)
        self.send_header("Server", self.server_version + " " + self.sys_version)
        self.send_header("Date", date_time_string())

    def send_response_only(self, code, message=None):
        if self.request_version != "HTTP/0.9":
            if message is None:
                message = self.responses[code][0] if code in self.responses else ""
            self._buffer().append(("%s %d %s\r\n" % (self.protocol_version, code, message))
                                  .encode("latin-1", "strict"))

    def send_header(self, keyword, value):
        if self.request_version != "HTTP/0.9":
            self._buffer().append(("%s: %s\r\n" % (keyword, value)).encode("latin-1", "strict"))
        if keyword.lower() == "connection":
            if value.lower() == "close":
                self.close_connection = True
            elif value.lower() == "keep-alive":
                self.close_connection = False

    def end_headers(self):
        if self.request_version != "HTTP/0.9":
            self._buffer().append(b"\r\n")
            self.wfile.write(b"".join(self._headers_buffer))
            self._headers_buffer = []

    def _buffer(self):
        if not hasattr(self, "_headers_buffer"):
            self._headers_buffer = []
        return self._headers_buffer


def date_time_string():
    """Now as an HTTP date ("Wed, 16 Dec 2026 09:30:00 GMT")."""
    now = time.gmtime()
    return "%s, %02d %s %04d %02d:%02d:%02d GMT" % (WEEKDAYS[now.tm_wday], now.tm_mday,
                                                    MONTHS[now.tm_mon - 1], now.tm_year,
                                                    now.tm_hour, now.tm_min, now.tm_sec)
