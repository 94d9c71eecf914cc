#!/usr/bin/python3
"""The loopback web server of the HTTPS tests (see https_loopback.h).

Usage: https_server.py FOLDER

FOLDER holds good.pem/good.key (a certificate of the test CA), bad.pem/bad.key
(one of a CA nobody trusts) and, optionally, latest.json. The server answers
on 443 with the good certificate, on 8443 with the bad one and on 8080 in
plain HTTP, logs every request with its headers to FOLDER/requests.log, and
writes FOLDER/ready once it listens. It ends when its parent process ends,
and after ten minutes in any case.

Paths:
  /status/N          status N
  /bytes/N           N bytes of "x"
  /headers           the request's header lines as the body
  /redirect/N        N redirects (on the same host), then "redirected"
  /to-site           a redirect to https://SITE/status/200 (SITE from FOLDER/site)
  /to-http           a redirect to the plain-HTTP port
  /stall             the head of a 10-byte answer, then nothing for 20 s
  /slow-body         1 MB announced, 1000 bytes every 50 ms
  /repos/kelvor/vantor3-native/releases/latest
                     FOLDER/latest.json with 200, else 404
  /kelvor/vantor3-native/releases/download/TAG/NAME
                     a redirect to https://SECOND/files/NAME (SECOND from
                     FOLDER/second), as release downloads are answered
  /files/NAME        FOLDER/files/NAME with 200 (streamed), else 404; while
                     FOLDER/trickle exists, 4 KiB every 50 ms
"""
import http.server
import os
import ssl
import sys
import threading
import time

folder = sys.argv[1]
parent = os.getppid()
log_lock = threading.Lock()


def read(name):
    try:
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()
    except OSError:
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_file(self, path):
        try:
            f = open(path, "rb")
        except OSError:
            self.answer(404, b"no such file")
            return
        with f:
            size = os.fstat(f.fileno()).st_size
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            try:
                while True:
                    trickle = os.path.exists(os.path.join(folder, "trickle"))
                    chunk = f.read(4096 if trickle else 1 << 20)
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    if trickle:
                        self.wfile.flush()
                        time.sleep(0.05)
            except OSError:
                pass

    def do_GET(self):
        with log_lock, open(os.path.join(folder, "requests.log"), "a") as log:
            log.write("%s %s\n%s\n" % (self.command, self.path, self.headers.as_string()))
        host = self.headers.get("Host", "")
        parts = self.path.split("/")
        if len(parts) == 3 and parts[1] == "status":
            self.answer(int(parts[2]), b"status " + parts[2].encode())
        elif len(parts) == 3 and parts[1] == "bytes":
            self.answer(200, b"x" * int(parts[2]))
        elif self.path == "/headers":
            self.answer(200, self.headers.as_bytes())
        elif len(parts) == 3 and parts[1] == "redirect":
            n = int(parts[2])
            if n > 0:
                self.answer(302, b"", [("Location", "/redirect/%d" % (n - 1))])
            else:
                self.answer(200, b"redirected")
        elif self.path == "/to-site":
            site = (read("site") or b"").decode().strip()
            self.answer(302, b"", [("Location", "https://%s/status/200" % site)])
        elif self.path == "/to-http":
            name = host.split(":")[0]
            self.answer(302, b"", [("Location", "http://%s:8080/status/200" % name)])
        elif self.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.flush()
            time.sleep(20)
        elif self.path == "/slow-body":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            try:
                for _ in range(1000):
                    self.wfile.write(b"y" * 1000)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
        elif len(parts) == 7 and self.path.startswith("/kelvor/vantor3-native/releases/download/"):
            second = (read("second") or b"").decode().strip()
            self.answer(302, b"", [("Location", "https://%s/files/%s" % (second, parts[6]))])
        elif len(parts) == 3 and parts[1] == "files" and parts[2] not in ("", ".", ".."):
            self.send_file(os.path.join(folder, "files", parts[2]))
        elif self.path == "/repos/kelvor/vantor3-native/releases/latest":
            body = read("latest.json")
            if body is None:
                self.answer(404, b'{"message": "Not Found"}')
            else:
                self.answer(200, body)
        else:
            self.answer(404, b"no such path")


def serve(port, cert):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, cert + ".pem"), os.path.join(folder, cert + ".key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()


serve(443, "good")
serve(8443, "bad")
serve(8080, None)
with open(os.path.join(folder, "ready"), "w") as f:
    f.write("ready\n")

started = time.monotonic()
while os.getppid() == parent and time.monotonic() - started < 600:
    time.sleep(0.2)
