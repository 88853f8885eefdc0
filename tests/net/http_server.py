#!/usr/bin/env python3
"""A small HTTP(S) server for the network tests, on 127.0.0.1 and a free port.

Prints "PORT n" on its standard output once it listens. Serves the files of --root at
/files/NAME with an ETag and a Last-Modified (answering 304 to a request that still holds
them), and a few addresses that misbehave on purpose:
  /missing          404
  /self             a redirect to itself
  /loop             a redirect to /loop1, to /loop2 ... for ever
  /redirect/NAME    a redirect to /files/NAME
  /large            a Content-Length above any small bound, and no body
  /endless          a body without a length that never ends
  /stall            headers never come
  /private/NAME     /files/NAME behind Basic authentication (--user USER:PASSWORD)
  /log              what was asked so far, one "METHOD PATH" a line
  /answers          each file asked for so far: "PATH STATUS CONDITIONAL" a line, CONDITIONAL
                    being "conditional" when the request carried If-None-Match or
                    If-Modified-Since, else "plain"
"""
import argparse
import base64
import email.utils
import hashlib
import http.server
import os
import ssl
import sys
import threading
import time

log = []
answers = []
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answered(self, status):
        conditional = self.headers.get("If-None-Match") or self.headers.get("If-Modified-Since")
        with log_lock:
            answers.append("%s %d %s" % (self.path, status, "conditional" if conditional else "plain"))

    def send_file(self, name):
        path = os.path.join(self.server.root, os.path.basename(name))
        if not os.path.isfile(path):
            self.answered(404)
            return self.simple(404, b"not here\n")
        with open(path, "rb") as f:
            body = f.read()
        etag = '"%s"' % hashlib.sha1(body).hexdigest()[:16]
        modified = email.utils.formatdate(int(os.path.getmtime(path)), usegmt=True)
        if self.headers.get("If-None-Match") == etag or (
            self.headers.get("If-None-Match") is None and self.headers.get("If-Modified-Since") == modified
        ):
            self.answered(304)
            self.send_response(304)
            self.send_header("ETag", etag)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.answered(200)
        self.send_response(200)
        self.send_header("Content-Type", "text/calendar" if name.endswith(".ics") else "application/octet-stream")
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", modified)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def simple(self, status, body, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with log_lock:
            log.append("%s %s" % (self.command, self.path))
        p = self.path
        if p.startswith("/files/"):
            return self.send_file(p[len("/files/"):])
        if p == "/missing":
            return self.simple(404, b"not here\n")
        if p == "/self":
            return self.simple(302, b"moved\n", [("Location", "/self")])
        if p.startswith("/loop"):  # /loop, /loop1, /loop2 ... for ever
            return self.simple(302, b"moved\n", [("Location", "/loop%d" % (int(p[5:] or 0) + 1))])
        if p.startswith("/redirect/"):
            return self.simple(302, b"moved\n", [("Location", "/files/" + p[len("/redirect/"):])])
        if p == "/large":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 40))
            self.end_headers()
            return
        if p == "/endless":
            self.send_response(200)
            self.end_headers()  # no length: the body runs until the connection closes
            try:
                while True:
                    self.wfile.write(b"x" * 65536)
            except OSError:
                return
        if p == "/stall":
            time.sleep(3600)
            return
        if p.startswith("/private/"):
            expected = "Basic " + base64.b64encode(self.server.login.encode()).decode()
            if self.headers.get("Authorization") != expected:
                return self.simple(401, b"who are you?\n", [("WWW-Authenticate", 'Basic realm="tnv"')])
            return self.send_file(p[len("/private/"):])
        if p == "/answers":
            with log_lock:
                body = "".join(line + "\n" for line in answers).encode()
            return self.simple(200, body)
        if p == "/log":
            with log_lock:
                body = "".join(line + "\n" for line in log).encode()
            return self.simple(200, body)
        return self.simple(404, b"not here\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="ann:secret")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.login = args.user
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
