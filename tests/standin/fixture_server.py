#!/usr/bin/env python3
"""The fixture HTTP server of the engine tests (Python standard library only).

Serves fixed pages on 127.0.0.1 at a free port, writes the port to the file
named by --port-file once it listens, and appends one JSON line per request
(method, path, Host, User-Agent) to the file named by --request-log.

Paths:
  /page/initial, /page/second, /page/batch  pages titled "Vell fixture ..."
  /page/external       a page whose link and image point off the machine
  /page/host           a page whose title is the request's Host header
  /page/ads            a page with an image on ads.test and two sub-resources of its own
  /download            a text file sent as an attachment
  /download/bytes/<n>  an attachment "vell-bytes.bin" of n bytes (at most 64 MiB)
  /download/unsized    an attachment "vell-unsized.txt" without a length
  /download/paced?size=<n>&chunks=<c>&gap=<ms>&name=<file>[&wait=<ms>][&unsized=1]
                       an attachment of n bytes sent in c chunks with a pause of
                       gap ms before each chunk after the first and of wait ms
                       before the first (with unsized=1: no length)
  /download/drop/<n>   an attachment "vell-dropped.bin" announcing n bytes whose
                       connection closes after half of them
  /page/audio          a page with one <audio> element
  /no-length           a page sent without Content-Length
  /redirect?to=<path>  302 to <path>
  /status/<code>       an empty page with that status
  /asset/<name>        small sub-resources (png, js, css, mp4)
  /page/links          links to data:, blob: and file: addresses, an <a download> and a POST form
  /size/<n>            an HTML document of exactly n bytes (at most 16 MiB + 1)
  /octet               a body sent as application/octet-stream
  POST <any path>      a page titled "Vell fixture posted"
"""
import argparse
import http.server
import json
import os
import socket
import threading
import time
import urllib.parse

PAGES = {
    "/page/initial": """<!doctype html>
<html><head><title>Vell fixture initial</title>
<link rel="stylesheet" href="/asset/style.css"><script src="/asset/app.js"></script></head>
<body><h1>Initial</h1><p>The first fixture page.</p>
<a href="/page/second">Second page</a> <a href="/page/batch">Batch page</a>
<img src="/asset/pixel.png" alt="pixel"><video src="/asset/clip.mp4" controls></video>
<form action="/search"><input type="text" name="q"><button type="submit">Go</button></form>
</body></html>""",
    "/page/second": """<!doctype html>
<html><head><title>Vell fixture second</title></head>
<body><p>The second fixture page.</p><a href="/page/initial">Back to the first</a></body></html>""",
    "/page/batch": """<!doctype html>
<html><head><title>Vell fixture batch</title></head>
<body><p>The batch fixture page.</p></body></html>""",
    "/page/links": """<!doctype html>
<html><head><title>Vell fixture links</title></head>
<body><a href="data:text/html,x">Data link</a> <a href="blob:http://127.0.0.1/1">Blob link</a>
<a href="file:///C:/x.txt">File link</a> <a href="/download" download>Download link</a>
<form method="post" action="/posted"><input type="text" name="q"><button type="submit">Post</button></form>
</body></html>""",
    "/page/audio": """<!doctype html>
<html><head><title>Vell fixture audio</title></head>
<body><p>Audio fixture.</p><audio src="/asset/tone.wav" controls></audio></body></html>""",
    "/page/external": """<!doctype html>
<html><head><title>Vell fixture external</title></head>
<body><a href="http://example.com/">Off the machine</a><img src="http://203.0.113.7/remote.png"></body></html>""",
}

ASSETS = {
    "pixel.png": ("image/png", b"\x89PNG\r\n\x1a\n"),
    "app.js": ("text/javascript", b"void 0;\n"),
    "style.css": ("text/css", b"body{}\n"),
    "clip.mp4": ("video/mp4", b"\x00\x00\x00\x18ftypmp42"),
    "tone.wav": ("audio/wav", b"RIFF\x24\x00\x00\x00WAVEfmt "),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    request_log = None
    log_lock = threading.Lock()

    def log_message(self, format, *args):  # quiet: the request log is the record
        pass

    def record(self):
        line = json.dumps({"method": self.command, "path": self.path,
                           "host": self.headers.get("Host", ""),
                           "userAgent": self.headers.get("User-Agent", "")})
        with Handler.log_lock, open(Handler.request_log, "a", encoding="utf-8") as log:
            log.write(line + "\n")

    def reply(self, status, content_type, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        if path in PAGES:
            self.reply(200, "text/html; charset=utf-8", PAGES[path].encode("utf-8"))
        elif path == "/page/host":
            title = "Host " + self.headers.get("Host", "")
            body = "<html><head><title>%s</title></head><body>%s</body></html>" % (title, title)
            self.reply(200, "text/html; charset=utf-8", body.encode("utf-8"))
        elif path == "/page/ads":
            port = self.server.server_address[1]
            body = ("<!doctype html><html><head><title>Vell fixture ads</title>"
                    '<script src="/asset/app.js"></script></head><body><p>Ads fixture.</p>'
                    '<img src="http://ads.test:%d/x.png"><img src="/asset/pixel.png"></body></html>' % port)
            self.reply(200, "text/html; charset=utf-8", body.encode("utf-8"))
        elif path == "/download":
            self.reply(200, "text/plain", b"Vell fixture download\n",
                       [("Content-Disposition", 'attachment; filename="vell-fixture.txt"')])
        elif path.startswith("/download/bytes/") and path[16:].isdigit() and int(path[16:]) <= 64 * 1024 * 1024:
            size = int(path[16:])
            body = bytes(i % 251 for i in range(size))
            self.reply(200, "application/octet-stream", body,
                       [("Content-Disposition", 'attachment; filename="vell-bytes.bin"')])
        elif path == "/download/unsized":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Disposition", 'attachment; filename="vell-unsized.txt"')
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"Vell fixture without a length\n")
            self.close_connection = True
        elif path == "/download/paced":
            self.send_paced(urllib.parse.parse_qs(url.query))
        elif path.startswith("/download/drop/") and path[15:].isdigit() and int(path[15:]) <= 64 * 1024 * 1024:
            size = int(path[15:])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.send_header("Content-Disposition", 'attachment; filename="vell-dropped.bin"')
            self.end_headers()
            self.wfile.write(bytes(i % 251 for i in range(size // 2)))
            self.wfile.flush()
            time.sleep(0.2)
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif path == "/no-length":
            body = b"<html><head><title>Vell fixture no length</title></head><body>x</body></html>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True
        elif path == "/redirect":
            target = urllib.parse.parse_qs(url.query).get("to", ["/page/initial"])[0]
            self.reply(302, "text/html", b"", [("Location", target)])
        elif path.startswith("/status/") and path[8:].isdigit():
            self.reply(int(path[8:]), "text/html", b"<html><body>status</body></html>")
        elif path.startswith("/size/") and path[6:].isdigit() and int(path[6:]) <= 16 * 1024 * 1024 + 1:
            size = int(path[6:])
            head = b"<html><head><title>Vell fixture size</title></head><body>"
            body = (head + b"x" * size)[:size] if size >= len(head) else b"x" * size
            self.reply(200, "text/html", body)
        elif path == "/octet":
            self.reply(200, "application/octet-stream", b"\x00\x01 Vell fixture octets\n")
        elif path.startswith("/asset/") and path[7:] in ASSETS:
            content_type, body = ASSETS[path[7:]]
            self.reply(200, content_type, body)
        else:
            self.reply(404, "text/html", b"<html><head><title>Not found</title></head></html>")


    def send_paced(self, query):
        def number(name, default, limit):
            value = query.get(name, [str(default)])[0]
            return min(int(value), limit) if value.isdigit() else default
        size = number("size", 300000, 64 * 1024 * 1024)
        chunks = max(1, number("chunks", 3, 4096))
        gap = number("gap", 300, 60000)
        wait = number("wait", 0, 60000)
        name = query.get("name", ["vell-paced.bin"])[0]
        unsized = query.get("unsized", ["0"])[0] == "1"
        body = bytes(i % 251 for i in range(size))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if unsized:
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(size))
        self.send_header("Content-Disposition", 'attachment; filename="%s"' % name)
        self.end_headers()
        self.wfile.flush()
        step = -(-size // chunks)
        for index, start in enumerate(range(0, size, step)):
            pause = gap if index > 0 else wait
            if pause > 0:
                time.sleep(pause / 1000.0)
            try:
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
            except OSError:
                return
        if unsized:
            self.close_connection = True

    def do_POST(self):
        self.record()
        length = int(self.headers.get("Content-Length", "0") or "0")
        if length > 0:
            self.rfile.read(min(length, 1 << 20))
        self.reply(200, "text/html; charset=utf-8",
                   b"<html><head><title>Vell fixture posted</title></head><body>posted</body></html>")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--request-log", required=True)
    parser.add_argument("--port", type=int, default=0)
    arguments = parser.parse_args()
    Handler.request_log = arguments.request_log
    open(arguments.request_log, "a").close()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", arguments.port), Handler)
    server.daemon_threads = True
    temporary = arguments.port_file + ".tmp"
    with open(temporary, "w") as port_file:
        port_file.write(str(server.server_address[1]))
    os.replace(temporary, arguments.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
