#!/usr/bin/env python3
"""An HTTP(S) server on 127.0.0.1 for the viewer's download tests.

Prints the port it listens on as the first line of standard output, then one
line per request ("GET /path"), flushed, so a test sees which requests reached
it. Ends when standard input closes (the test went away).

Paths:
  /status/<code>              an empty reply with that status (404, 500, ...)
  /stall                      declares 1000000 bytes, sends 1024, then sleeps 10 s
  /hang/<any>                 declares 1000000 bytes, sends 1, then sends nothing
                              until the client closes the connection (at most
                              120 s)
  /large/<bytes>/<any>        a body of that size with its Content-Length, sent
                              as fast as the client takes it
  /unannounced/<bytes>/<any>  the same without a Content-Length
  /nolength/<bytes>           a body of that size without Content-Length, in
                              four pieces 150 ms apart
  /drip/<kib>                 that many KiB, one every 200 ms
  /redirect/<n>/<path>        302 to /redirect/<n-1>/<path>, and at 0 to /<path>
  /redirect-to?code=C&url=U   status C (302 when absent) with Location U
  anything else               a file under --root (404 when missing)

Bodies made up by the server (stall, nolength, drip) are bytes i % 251.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse


def pattern(size):
    return bytes(i % 251 for i in range(size))


# Requests are answered on threads of their own: each request line is
# written whole under a lock, so two requests at once never share a line.
output_lock = threading.Lock()


def report(line):
    with output_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        report(f"GET {self.path}")
        try:
            self.answer()
        except (BrokenPipeError, ConnectionResetError):
            # The client gave up (a test's timeout or cancel).
            self.close_connection = True

    def answer(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.split("/")
        if len(parts) >= 3 and parts[1] == "status":
            self.send_response(int(parts[2]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(pattern(1024))
            self.wfile.flush()
            # Far longer than any client waits for data before it gives up.
            time.sleep(120)
            self.close_connection = True
        elif len(parts) >= 3 and parts[1] == "hang":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(pattern(1))
            self.wfile.flush()
            # The client sends nothing more: the read ends when it closes.
            self.connection.settimeout(120)
            try:
                self.rfile.read(1)
            except OSError:
                pass
            self.close_connection = True
        elif len(parts) >= 3 and parts[1] in ("large", "unannounced"):
            size = int(parts[2])
            self.send_response(200)
            if parts[1] == "large":
                self.send_header("Content-Length", str(size))
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            chunk = pattern(65536)
            sent = 0
            while sent < size:
                piece = chunk[:min(len(chunk), size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
            self.wfile.flush()
            self.close_connection = True
        elif len(parts) >= 3 and parts[1] == "nolength":
            body = pattern(int(parts[2]))
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            # In four pieces apart in time, so the client reports progress
            # before the end.
            piece = len(body) // 4 + 1
            for start in range(0, len(body), piece):
                self.wfile.write(body[start:start + piece])
                self.wfile.flush()
                time.sleep(0.15)
            self.close_connection = True
        elif len(parts) >= 3 and parts[1] == "drip":
            body = pattern(int(parts[2]) * 1024)
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for start in range(0, len(body), 1024):
                self.wfile.write(body[start:start + 1024])
                self.wfile.flush()
                time.sleep(0.2)
        elif len(parts) >= 3 and parts[1] == "redirect":
            left = int(parts[2])
            rest = "/".join(parts[3:])
            target = f"/redirect/{left - 1}/{rest}" if left > 0 else f"/{rest}"
            self.redirect(302, target)
        elif url.path == "/redirect-to":
            query = urllib.parse.parse_qs(url.query)
            self.redirect(int(query.get("code", ["302"])[0]), query["url"][0])
        else:
            super().do_GET()

    def redirect(self, code, location):
        self.send_response(code)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.getcwd())
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    def handler(*handler_args, **kwargs):
        return Handler(*handler_args, directory=args.root, **kwargs)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
