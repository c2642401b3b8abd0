#!/usr/bin/env python3
"""The release and documentation server for the tests: HTTPS on 127.0.0.1
with the build tree's test certificate. Every path answers in a scripted way,
the error paths too, and every request is logged, one path a line, to
STATE/requests.log.

  release_fixture.py start STATE CERT KEY [PORT]   start in the background
  release_fixture.py stop STATE                    stop the one started there

Paths:
  /bytes/N                      200 with N bytes
  /status/N                     status N
  /redirect                     302 to /bytes/10
  /cut/ANNOUNCED/SENT           Content-Length ANNOUNCED, SENT bytes, then closed
  /stall/ANNOUNCED/SENT/SECONDS SENT bytes, then nothing for SECONDS
  /chunked/N                    N bytes in chunks, no Content-Length
  /plugin-market/catalog.json   STATE/catalog.json
  /v1/apps/vell-browser/check?...                    STATE/check-answer: a status
                                                     line, then the body
  /v1/apps/vell-browser/PLATFORM/releases/N/download STATE/package
"""
import http.server
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time

BYTE = b"v"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = ""

    def log_message(self, *args):
        pass

    def log_request_path(self):
        with open(os.path.join(self.state, "requests.log"), "a") as log:
            log.write(self.path + "\n")

    def head(self, status, length=None, extra=()):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()

    def answer(self, status, body):
        self.head(status, len(body))
        self.wfile.write(body)

    def state_file(self, name):
        try:
            with open(os.path.join(self.state, name), "rb") as file:
                return file.read()
        except FileNotFoundError:
            return None

    def do_GET(self):
        self.log_request_path()
        self.close_connection = True
        path = self.path.split("?", 1)[0]
        parts = path.strip("/").split("/")
        try:
            self.route(path, parts)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def route(self, path, parts):
        if parts[0] == "bytes" and len(parts) == 2:
            return self.answer(200, BYTE * int(parts[1]))
        if parts[0] == "status" and len(parts) == 2:
            return self.answer(int(parts[1]), b"x")
        if path == "/redirect":
            self.head(302, 0, [("Location", "https://127.0.0.1/bytes/10")])
            return
        if parts[0] == "cut" and len(parts) == 3:
            self.head(200, int(parts[1]))
            self.wfile.write(BYTE * int(parts[2]))
            self.wfile.flush()
            return
        if parts[0] == "stall" and len(parts) == 4:
            self.head(200, int(parts[1]))
            self.wfile.write(BYTE * int(parts[2]))
            self.wfile.flush()
            time.sleep(float(parts[3]))
            return
        if parts[0] == "chunked" and len(parts) == 2:
            self.head(200, None, [("Transfer-Encoding", "chunked")])
            left = int(parts[1])
            while left > 0:
                piece = min(left, 1000)
                self.wfile.write(b"%x\r\n" % piece + BYTE * piece + b"\r\n")
                left -= piece
            self.wfile.write(b"0\r\n\r\n")
            return
        if path == "/plugin-market/catalog.json":
            body = self.state_file("catalog.json")
            return self.answer(404, b"") if body is None else self.answer(200, body)
        if path == "/v1/apps/vell-browser/check":
            scripted = self.state_file("check-answer")
            if scripted is None:
                return self.answer(404, b"")
            status, _, body = scripted.partition(b"\n")
            return self.answer(int(status), body)
        if len(parts) == 7 and parts[:3] == ["v1", "apps", "vell-browser"] and parts[3:5] != [] and \
                parts[4] == "releases" and parts[6] == "download":
            body = self.state_file("package")
            return self.answer(404, b"") if body is None else self.answer(200, body)
        return self.answer(404, b"")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(state, cert, key, port):
    Handler.state = state
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", port), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    server.serve_forever()


def pid_file(state):
    return os.path.join(state, "fixture.pid")


def stop(state):
    try:
        with open(pid_file(state)) as file:
            pid = int(file.read())
    except (FileNotFoundError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(50):
            os.kill(pid, 0)
            time.sleep(0.1)
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.remove(pid_file(state))


def start(state, cert, key, port):
    os.makedirs(state, exist_ok=True)
    stop(state)
    open(os.path.join(state, "requests.log"), "w").close()
    with open(os.path.join(state, "fixture.log"), "w") as log:
        child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", state, cert, key, str(port)],
                                 stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                 start_new_session=True, close_fds=True)
    with open(pid_file(state), "w") as file:
        file.write(str(child.pid))
    for _ in range(100):
        if child.poll() is not None:
            sys.exit("release fixture: the server ended at once; see " + os.path.join(state, "fixture.log"))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    stop(state)
    sys.exit("release fixture: the server did not start listening")


def main():
    action = sys.argv[1]
    if action == "serve":
        serve(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    elif action == "start":
        start(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]) if len(sys.argv) > 5 else 443)
    elif action == "stop":
        stop(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
