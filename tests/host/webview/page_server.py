"""Serves the test pages as `python3 -m http.server` does, on 127.0.0.1 and a free port, and asks
for HTTP sign-in (basic, never satisfied) for anything under /sign-in/REALM/, for the host's
sign-in tests. /slow/MS/... answers after MS milliseconds (at most 5000) with a small page.

Usage: page_server.py DIRECTORY
"""

import functools
import http.server
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/slow/"):
            self.slow()
            return
        if not self.path.startswith("/sign-in/"):
            super().do_GET()
            return
        realm = self.path.split("/")[2]
        body = b"<!doctype html><title>Sign in required</title><p>Sign in required</p>"
        self.send_response(401)
        self.send_header("WWW-Authenticate", f'Basic realm="{realm}"')
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def slow(self):
        delay = self.path.split("/")[2]
        time.sleep(min(int(delay) if delay.isdigit() else 0, 5000) / 1000)
        body = b"<!doctype html><title>Slow page</title><p>Slow page</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        pass


if __name__ == "__main__":
    # Prints "Serving HTTP on 127.0.0.1 port N ...", which the tests read the port from.
    http.server.test(HandlerClass=functools.partial(Handler, directory=sys.argv[1]),
                     ServerClass=http.server.ThreadingHTTPServer, port=0, bind="127.0.0.1")
